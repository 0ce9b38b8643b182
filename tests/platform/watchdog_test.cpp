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
#include <optional>
#include <thread>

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

// The watched thread's mask is as before once the watchdog is gone.
TEST(Watchdog, GivesTheThreadsMaskBack) {
    setXcpu(SIG_BLOCK);
    {
        const Watchdog watchdog(in(seconds(60)), seconds(60), "never\n", 5);
        ASSERT_EQ(watchdog.Error(), 0);
        EXPECT_FALSE(xcpuBlocked());
    }
    EXPECT_TRUE(xcpuBlocked());
    setXcpu(SIG_UNBLOCK);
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
