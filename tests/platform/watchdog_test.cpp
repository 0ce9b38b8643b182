// The watchdog fails closed: it ends the watched thread's work past its time
// whatever signal mask or handler the program inherited, counts the watched
// thread's own processor time, keeps every watchdog that lives, and, when
// the system refuses its timers, leaves nothing armed and says why.
#include "platform/Watchdog.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::chrono::steady_clock::time_point in(std::chrono::steady_clock::duration time) {
    return std::chrono::steady_clock::now() + time;
}

// Spends processor time on the calling thread until the process ends; a
// watchdog that does not end it fails the death test by SIGALRM instead of
// hanging it.
[[noreturn]] void spinForEver() {
    ::alarm(30);
    for (volatile unsigned long n = 0;; n = n + 1) {
    }
}

void setXcpu(int how) {
    sigset_t xcpu;
    sigemptyset(&xcpu);
    sigaddset(&xcpu, SIGXCPU);
    pthread_sigmask(how, &xcpu, nullptr);
}

bool xcpuBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGXCPU) == 1;
}

// What the program inherited: SIGXCPU blocked in the thread's mask, or
// ignored. Either way the watched work is ended, by processor time and by
// wall time alike.
TEST(Watchdog, EndsTheWorkWhateverMaskOrHandlerWasInherited) {
    struct Case {
        const char* what;
        void (*inherit)();
    };
    const Case cases[] = {
        {"SIGXCPU blocked", [] { setXcpu(SIG_BLOCK); }},
        {"SIGXCPU ignored", [] { ::signal(SIGXCPU, SIG_IGN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                c.inherit();
                const Watchdog watchdog(in(seconds(60)), milliseconds(300), "spent\n", 7);
                spinForEver();
            },
            ::testing::ExitedWithCode(7), "^spent\n$");
        EXPECT_EXIT(
            {
                c.inherit();
                const Watchdog watchdog(in(milliseconds(300)), seconds(60), "late\n", 9);
                std::this_thread::sleep_for(seconds(30));
                _exit(0);
            },
            ::testing::ExitedWithCode(9), "^late\n$");
    }
}

// The watched thread's mask lets SIGXCPU through while any of its watchdogs
// lives, and is as it was before the first once the last is gone: blocked
// again, or still let through.
TEST(Watchdog, GivesTheThreadsMaskBack) {
    for (const bool blockedBefore : {true, false}) {
        SCOPED_TRACE(blockedBefore ? "SIGXCPU blocked before" : "SIGXCPU let through before");
        setXcpu(blockedBefore ? SIG_BLOCK : SIG_UNBLOCK);
        {
            std::optional<Watchdog> first;
            first.emplace(in(seconds(60)), seconds(60), "first\n", 5);
            const Watchdog last(in(seconds(60)), seconds(60), "last\n", 6);
            ASSERT_EQ(first->Error(), 0);
            ASSERT_EQ(last.Error(), 0);
            EXPECT_FALSE(xcpuBlocked());
            first.reset();
            EXPECT_FALSE(xcpuBlocked());
        }
        EXPECT_EQ(xcpuBlocked(), blockedBefore);
        setXcpu(SIG_UNBLOCK);
    }
}

// A thread with a watchdog of its own.
struct Watched {
    bool blockedBefore;  // SIGXCPU in the thread's mask before its watchdog
    milliseconds processor;
    const char* lastWords;
    int exitCode;
};

// Whether a thread's SIGXCPU was blocked while its watchdog lived, and after.
struct Masks {
    bool whileWatched = true;
    bool after = false;
};

// Runs each on a thread of its own, all at once: each sets its mask, makes
// its watchdog in the order listed and, once every watchdog is made, runs
// work while its own lives. Returns when every thread has ended.
std::vector<Masks> watchOnThreads(const std::vector<Watched>& watched,
                                  const std::function<void(const Watched&)>& work) {
    std::mutex mutex;
    std::condition_variable turns;
    size_t made = 0;
    std::vector<Masks> masks(watched.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < watched.size(); ++i) {
        threads.emplace_back([&, i] {
            const Watched& mine = watched[i];
            setXcpu(mine.blockedBefore ? SIG_BLOCK : SIG_UNBLOCK);
            {
                std::unique_lock<std::mutex> lock(mutex);
                turns.wait(lock, [&] { return made == i; });
                const Watchdog watchdog(in(seconds(60)), mine.processor, mine.lastWords, mine.exitCode);
                ++made;
                turns.notify_all();
                turns.wait(lock, [&] { return made == watched.size(); });
                lock.unlock();
                masks[i].whileWatched = xcpuBlocked();
                work(mine);
            }
            masks[i].after = xcpuBlocked();
        });
    }
    for (std::thread& thread : threads) thread.join();
    return masks;
}

// Watchdogs on two threads at once, one of which blocked SIGXCPU before: each
// ends the process for its own thread's work, with its own words and code.
// The thread that let SIGXCPU through makes its watchdog first, so that a
// count of watchdogs shared by the threads would leave the other's mask
// blocked.
TEST(Watchdog, WatchdogsOnTwoThreadsEachWatchTheirOwn) {
    for (const bool blockedSpends : {true, false}) {
        SCOPED_TRACE(blockedSpends ? "the thread that blocked SIGXCPU spends"
                                   : "the thread that let it through spends");
        const std::vector<Watched> watched = {
            {false, blockedSpends ? seconds(60) : milliseconds(300), "let through\n", 5},
            {true, blockedSpends ? milliseconds(300) : seconds(60), "blocked\n", 6},
        };
        EXPECT_EXIT(
            {
                watchOnThreads(watched, [](const Watched& mine) {
                    if (mine.processor < seconds(1)) spinForEver();
                    std::this_thread::sleep_for(seconds(30));
                });
                _exit(0);
            },
            ::testing::ExitedWithCode(blockedSpends ? 6 : 5), blockedSpends ? "^blocked\n$" : "^let through\n$");
    }
}

// Once the watchdogs of two threads are gone without ending anything, each
// thread's mask is as it was before its own.
TEST(Watchdog, GivesEachThreadsMaskBack) {
    const std::vector<Masks> masks = watchOnThreads(
        {{false, seconds(60), "let through\n", 5}, {true, seconds(60), "blocked\n", 6}}, [](const Watched&) {});
    for (const Masks& mask : masks) EXPECT_FALSE(mask.whileWatched);
    EXPECT_FALSE(masks[0].after);
    EXPECT_TRUE(masks[1].after);
}

// The processor time is the watched thread's own: it sleeps while another
// thread spends far more than its bound, and is not ended.
TEST(Watchdog, CountsTheWatchedThreadsProcessorTimeAlone) {
    EXPECT_EXIT(
        {
            const Watchdog watchdog(in(seconds(60)), milliseconds(200), "spent\n", 7);
            std::atomic<bool> stop{false};
            std::thread other([&stop] {
                while (!stop) {
                }
            });
            std::this_thread::sleep_for(milliseconds(1500));
            stop = true;
            other.join();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// The wall time is a point of the monotonic clock, not a span from the
// watchdog's making: one already past ends the work at once.
TEST(Watchdog, AnEndAlreadyPastEndsTheWorkAtOnce) {
    EXPECT_EXIT(
        {
            const Watchdog watchdog(in(-seconds(1)), seconds(60), "past\n", 4);
            std::this_thread::sleep_for(seconds(30));
            _exit(0);
        },
        ::testing::ExitedWithCode(4), "^past\n$");
}

// Two watchdogs live at once on one thread, as two connections do: the one
// that lives on keeps watching after the other is gone, whichever goes
// first and whatever mask the program inherited (the first one gone must not
// block SIGXCPU again under the other).
TEST(Watchdog, OneThatLivesOnWatchesAfterAnotherIsGone) {
    struct Case {
        const char* what;
        bool inheritedBlocked;
        bool firstMadeGoesFirst;
    };
    const Case cases[] = {
        {"SIGXCPU let through, the first made goes first", false, true},
        {"SIGXCPU let through, the last made goes first", false, false},
        {"SIGXCPU blocked, the first made goes first", true, true},
        {"SIGXCPU blocked, the last made goes first", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                if (c.inheritedBlocked) setXcpu(SIG_BLOCK);
                std::optional<Watchdog> first;
                std::optional<Watchdog> second;
                first.emplace(in(seconds(60)), c.firstMadeGoesFirst ? seconds(60) : milliseconds(300), "first\n", 5);
                second.emplace(in(seconds(60)), c.firstMadeGoesFirst ? milliseconds(300) : seconds(60), "second\n", 6);
                (c.firstMadeGoesFirst ? first : second).reset();
                spinForEver();
            },
            ::testing::ExitedWithCode(c.firstMadeGoesFirst ? 6 : 5), c.firstMadeGoesFirst ? "^second\n$" : "^first\n$");
    }
}

// After two watchdogs that lived at once, in either order of their going, the
// handler the program had is back, and so is the thread's mask.
TEST(Watchdog, GivesTheHandlerAndMaskBackAfterTheLastOfTwo) {
    for (const bool firstMadeGoesFirst : {true, false}) {
        SCOPED_TRACE(firstMadeGoesFirst ? "the first made goes first" : "the last made goes first");
        EXPECT_EXIT(
            {
                ::signal(SIGXCPU, SIG_IGN);
                setXcpu(SIG_BLOCK);
                {
                    std::optional<Watchdog> first;
                    std::optional<Watchdog> second;
                    first.emplace(in(seconds(60)), seconds(60), "first\n", 5);
                    second.emplace(in(seconds(60)), seconds(60), "second\n", 6);
                    if (first->Error() != 0 || second->Error() != 0) _exit(2);
                    (firstMadeGoesFirst ? first : second).reset();
                    struct sigaction meanwhile;
                    ::sigaction(SIGXCPU, nullptr, &meanwhile);
                    if (meanwhile.sa_handler == SIG_IGN || xcpuBlocked()) _exit(3);
                }
                struct sigaction after;
                ::sigaction(SIGXCPU, nullptr, &after);
                if (after.sa_handler != SIG_IGN) _exit(4);
                if (!xcpuBlocked()) _exit(5);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "^$");
    }
}

// A SIGXCPU that no watchdog's timer sent, while one lives (the system's past
// RLIMIT_CPU, another process's), ends the process as SIGXCPU does by
// default, not with the watchdog's words and code.
TEST(Watchdog, ASignalNoTimerSentEndsTheProcessAsByDefault) {
    struct Case {
        const char* what;
        void (*send)();
    };
    const Case cases[] = {
        {"sent by a process", [] { ::kill(::getpid(), SIGXCPU); }},
        {"the system's, past RLIMIT_CPU",
         [] {
             struct rlimit cpu;
             ::getrlimit(RLIMIT_CPU, &cpu);
             cpu.rlim_cur = 1;
             ::setrlimit(RLIMIT_CPU, &cpu);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                struct rlimit noCore = {};
                ::setrlimit(RLIMIT_CORE, &noCore);
                const Watchdog watchdog(in(seconds(60)), seconds(60), "watchdog\n", 5);
                c.send();
                spinForEver();
            },
            ::testing::KilledBySignal(SIGXCPU), "^$");
    }
}

// Where the system refuses timers (no signal may be queued), the watchdog
// says why and leaves the handler, the mask and the process as they were:
// nothing ends the program later.
TEST(Watchdog, RefusedTimersLeaveNothingArmed) {
    EXPECT_EXIT(
        {
            struct rlimit none = {};
            if (::setrlimit(RLIMIT_SIGPENDING, &none) != 0) _exit(2);
            setXcpu(SIG_BLOCK);
            struct sigaction before;
            ::sigaction(SIGXCPU, nullptr, &before);
            {
                const Watchdog watchdog(in(milliseconds(100)), milliseconds(100), "armed\n", 5);
                if (watchdog.Error() != EAGAIN) _exit(3);
            }
            struct sigaction after;
            ::sigaction(SIGXCPU, nullptr, &after);
            if (after.sa_handler != before.sa_handler || !xcpuBlocked()) _exit(4);
            std::this_thread::sleep_for(milliseconds(500));
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
