// Work inside one call of a library cannot be stopped from within: a
// watchdog ends the program once the work runs past its time. No Windows
// counterpart: on Windows the process would run in a job object with a time
// limit.
#ifndef RAVLIN_PLATFORM_WATCHDOG_H
#define RAVLIN_PLATFORM_WATCHDOG_H

#include <chrono>
#include <string>
#include <vector>

#include <time.h>

// Watches the thread that makes it: when that thread has used more than
// processor of processor time since, or the monotonic clock
// (std::chrono::steady_clock, CLOCK_MONOTONIC) reaches wallEnd, the watchdog
// writes lastWords to standard error and ends the process at once with
// exitCode (_exit: no handler runs, nothing is flushed). Work inside one call
// of a library cannot be stopped any other way; what it had begun is left as
// after a crash. A wallEnd already past ends the process as soon as it is
// armed. Destroying it stops the watch.
//
// It works with two timers of the system that signal SIGXCPU to the watched
// thread alone, and a handler of its own for SIGXCPU while any watchdog of
// the process lives (the previous handler comes back after the last). The
// thread's mask is made to let SIGXCPU through while any watchdog of the
// thread lives, whatever the program inherited, and comes back as it was
// after the thread's last: each watchdog watches until its own end, in
// whatever order they are destroyed. A SIGXCPU that no watchdog's timer sent
// (the system's, past RLIMIT_CPU, or another process's) ends the process as
// by default. Up to kMostWatchdogs may live at once, on any threads; each
// must be destroyed on the thread that made it.
//
// Fails closed: when the handler cannot be set or a timer cannot be made or
// armed (the system refuses timers past RLIMIT_SIGPENDING), nothing is left
// armed, the handler and mask are as before and Error() tells why.
class Watchdog {
public:
    static constexpr int kMostWatchdogs = 16;

    Watchdog(std::chrono::steady_clock::time_point wallEnd, std::chrono::milliseconds processor,
             std::string lastWords, int exitCode);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // 0 while it watches; else the error number of the call that failed
    // (EAGAIN also when kMostWatchdogs already live).
    int Error() const { return error_; }

private:
    void release();

    const std::string lastWords_;  // the handler's while the slot is held
    int error_ = 0;
    int slot_ = -1;  // in the handler's table; -1: none held
    bool inThreadsCount_ = false;  // counted among the thread's watchdogs
    std::vector<timer_t> timers_;
};

#endif  // RAVLIN_PLATFORM_WATCHDOG_H
