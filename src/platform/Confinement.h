// Running a library over files another account controls (SQLite over a store
// the installation's owner may have prepared) with no more power than that
// account has, and within bounds that hold whatever the library does inside
// one call: the thread's file-system powers become the account's, the
// process's address space is limited, and a watchdog ends
// the program when the work runs past its time. No Windows counterpart: on
// Windows the thread would impersonate the account (ImpersonateLoggedOnUser)
// and the process would run in a job object with memory and time limits.
#ifndef RAVLIN_PLATFORM_CONFINEMENT_H
#define RAVLIN_PLATFORM_CONFINEMENT_H

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>
#include <time.h>

#include "platform/TrustedWalk.h"

// ---- Whose powers ------------------------------------------------------------

// The account whose powers the work over a directory's files gets.
struct FileAccount {
    bool change = false;  // false: the process's own powers
    unsigned user = 0;
    unsigned group = 0;
    std::vector<gid_t> groups{};  // its supplementary groups
    bool ownsDirectory = false;  // the user is the held directory's owner
};

// Judged on the held directory, the place where the library creates, renames
// and removes its files and where whoever may write it can put anything, and
// on the owner of what stands at its name (the store), when this process runs
// as root; otherwise the process's own powers (an account other than root has
// no powers beyond its own to give up):
//   - a directory of another account's: that account's user and group (its
//     primary group where the system knows the account, else the directory's
//     group unless that is root's, else the group of the user's number);
//   - root's directory that only root may write: root's own powers;
//   - root's directory that others may write too (group- or world-writable,
//     sticky or not), with nothing at the name yet or root's file there:
//     root's own powers (the library then gives what it opens only to root);
//   - such a directory with another account's file at the name: that
//     account's user, and the directory's group when the account is a member
//     of it (by its primary group or as one of its supplementary groups)
//     and the directory is group-writable (that is how it writes there),
//     else its primary group; for an account the system does not know, the
//     file's group unless that is root's, else the group of the user's
//     number.
// With the account go its supplementary groups as at its login: where the
// system knows it, its primary group and every group that lists it in the
// group database; none for an account it does not know. So whatever the
// library does as root over the directory's files, it could give a file only
// to root; and acting for an account it can read, write, give or truncate
// only what that account could, and reads what it reads through a group.
// REQUIRES: place.Error() == 0.
FileAccount AccountOwning(const HeldDirectory& place);

// The user whose file-system powers the calling thread has now.
unsigned FileUserOfThread();

// While it lives, the calling thread reaches files as the account: its
// file-system user and group are the account's and its supplementary groups
// are the account's (FileAccount::groups, in place of the thread's own), so
// that what it creates is the account's, and it may open, chown, truncate or
// write only what the account may (root's capabilities over files are off
// for the thread meanwhile). The process's other threads, and its own user
// ids and groups, are unchanged: the system calls that change the thread's
// alone are made, not the C library's, which change every thread. Destroy
// it on the thread that made it.
//
// Giving the powers back cannot be left half done: a thread that went on
// with part of the account's ids and part of root's would create, open or
// give files as neither. When the thread's user, group or supplementary
// groups cannot be restored, the destructor writes a reason to standard
// error and aborts the process (no handler of the program runs, nothing is
// flushed, and a core is left to show where).
class ActingAs {
public:
    explicit ActingAs(const FileAccount& account);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

    // False when the thread could not take the account's powers. It then
    // drops what the system lets it drop (its supplementary groups, and its
    // file-system user and group for ids nobody holds), but where the system
    // refused the change of ids it may still have root's powers over files:
    // callers must then reach no file at all.
    bool Acting() const { return acting_; }

private:
    bool changed_ = false;
    bool groupsChanged_ = false;
    bool acting_ = true;
    unsigned user_ = 0;
    unsigned group_ = 0;
    std::vector<gid_t> groups_;
};

// ---- Bounds of the process --------------------------------------------------

// While it lives, the process may map at most addressSpaceGrowth more than it
// maps now (an allocation or mapping past it fails). What it maps now comes
// from /proc/self/statm; where that cannot be read, from an allowance for
// the most this program maps before (45 to 109 MiB were measured at a
// store's open). A lower limit already set stays. Only the soft limit is
// set, and the earlier one comes back when it is destroyed. Under
// AddressSanitizer, whose shadow memory is address space too, nothing is
// limited. Files are not bounded here: a file-size limit is the whole
// process's and would cut the log and standard error too. Threads that
// allocate for the first time from then on, while the bounds live or after,
// take no arena of their own: the allowance stays the work's.
class ProcessBounds {
public:
    explicit ProcessBounds(unsigned long long addressSpaceGrowth);
    ~ProcessBounds();
    ProcessBounds(const ProcessBounds&) = delete;
    ProcessBounds& operator=(const ProcessBounds&) = delete;

private:
    bool addressSpaceSet_ = false;
    unsigned long long addressSpace_ = 0;  // the soft limit before
};

// ---- Work that cannot be stopped from within -------------------------------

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

#endif  // RAVLIN_PLATFORM_CONFINEMENT_H
