#include "platform/Watchdog.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

namespace {

// The glibc in use names the thread of SIGEV_THREAD_ID only by its field.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

// What the handler needs, one slot a watchdog: filled before its timers are
// armed and emptied only after they are deleted, so the handler only reads.
// A timer's signal carries its slot's number, which the handler checks
// against the table before it reads anything.
struct Ending {
    std::atomic<const std::string*> words{nullptr};  // the watchdog's own; none: the slot is free
    int code = 0;
};
Ending endings[Watchdog::kMostWatchdogs];

std::mutex handlerMutex;  // over the slots' taking, the count and the handler
int watchdogsLiving = 0;
struct sigaction previousHandler;

// The calling thread's own: how many of its watchdogs live, and whether
// SIGXCPU was blocked in its mask before the first of them.
thread_local int threadsWatchdogs = 0;
thread_local bool blockedBeforeThreads = false;

void endProgram(int signal, siginfo_t* info, void*) {
    if (info == nullptr || info->si_code != SI_TIMER) {
        // Not a watchdog's: the system's past the process's processor time,
        // or another process's.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigaction(signal, &byDefault, nullptr);
        raise(signal);
        return;
    }
    const int slot = info->si_value.sival_int;
    if (slot < 0 || slot >= Watchdog::kMostWatchdogs) return;
    const std::string* words = endings[slot].words.load(std::memory_order_acquire);
    if (words == nullptr) return;
    const ssize_t written = write(STDERR_FILENO, words->data(), words->size());
    (void)written;
    _exit(endings[slot].code);
}

// A timer's single expiry; never zero, which would disarm it.
struct itimerspec expiry(std::chrono::nanoseconds time) {
    const long long ns = std::max<long long>(1, time.count());
    struct itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    return when;
}

// Blocks or lets through SIGXCPU in the calling thread's mask, the mask
// before into before when given; pthread_sigmask's result.
int maskXcpu(int how, sigset_t* before) {
    sigset_t xcpu;
    sigemptyset(&xcpu);
    sigaddset(&xcpu, SIGXCPU);
    return pthread_sigmask(how, &xcpu, before);
}

}  // namespace

Watchdog::Watchdog(std::chrono::steady_clock::time_point wallEnd, std::chrono::milliseconds processor,
                   std::string lastWords, int exitCode)
    : lastWords_(std::move(lastWords)) {
    {
        const std::lock_guard<std::mutex> lock(handlerMutex);
        for (int i = 0; i < kMostWatchdogs && slot_ < 0; ++i)
            if (endings[i].words.load() == nullptr) slot_ = i;
        if (slot_ < 0) {
            error_ = EAGAIN;
            return;
        }
        if (watchdogsLiving == 0) {
            struct sigaction handler = {};
            handler.sa_sigaction = endProgram;
            handler.sa_flags = SA_SIGINFO;
            sigemptyset(&handler.sa_mask);
            if (sigaction(SIGXCPU, &handler, &previousHandler) != 0) {
                error_ = errno;
                slot_ = -1;
                return;
            }
        }
        ++watchdogsLiving;
        endings[slot_].code = exitCode;
        endings[slot_].words.store(&lastWords_, std::memory_order_release);
    }
    // Both timers made before either is armed: a failure leaves none armed.
    const clockid_t clocks[] = {CLOCK_MONOTONIC, CLOCK_THREAD_CPUTIME_ID};
    const pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
    for (const clockid_t clock : clocks) {
        struct sigevent event = {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGXCPU;
        event.sigev_value.sival_int = slot_;
        event.sigev_notify_thread_id = thread;
        timer_t timer;
        if (timer_create(clock, &event, &timer) != 0) {
            error_ = errno;
            release();
            return;
        }
        timers_.push_back(timer);
    }
    // A signal blocked in the mask the program inherited would wait for ever:
    // the thread's first watchdog lets it through, its last blocks it again.
    if (threadsWatchdogs == 0) {
        sigset_t before;
        if (maskXcpu(SIG_UNBLOCK, &before) != 0) {
            error_ = EINVAL;
            release();
            return;
        }
        blockedBeforeThreads = sigismember(&before, SIGXCPU) == 1;
    }
    ++threadsWatchdogs;
    inThreadsCount_ = true;
    // The steady clock reads CLOCK_MONOTONIC: its time point is the wall
    // timer's absolute expiry.
    const struct itimerspec wall = expiry(wallEnd.time_since_epoch());
    const struct itimerspec spent = expiry(std::max<std::chrono::nanoseconds>(processor, std::chrono::milliseconds(1)));
    if (timer_settime(timers_[0], TIMER_ABSTIME, &wall, nullptr) != 0 ||
        timer_settime(timers_[1], 0, &spent, nullptr) != 0) {
        error_ = errno;
        release();
    }
}

Watchdog::~Watchdog() {
    release();
}

// A signal a timer sent before its deletion reaches the thread, whose mask
// lets it through, on the return from the call that deletes it: the slot is
// emptied only after that.
void Watchdog::release() {
    if (slot_ < 0) return;
    for (const timer_t timer : timers_) timer_delete(timer);
    timers_.clear();
    if (inThreadsCount_) {
        if (--threadsWatchdogs == 0 && blockedBeforeThreads) maskXcpu(SIG_BLOCK, nullptr);
        inThreadsCount_ = false;
    }
    const std::lock_guard<std::mutex> lock(handlerMutex);
    endings[slot_].words.store(nullptr, std::memory_order_release);
    if (--watchdogsLiving == 0) sigaction(SIGXCPU, &previousHandler, nullptr);
    slot_ = -1;
}
