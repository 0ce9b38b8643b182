#include "platform/Confinement.h"

#include "platform/DirectoryEntries.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define RAVLIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVLIN_ADDRESS_SANITIZER 1
#endif
#endif

// ---- Whose powers ------------------------------------------------------------

namespace {

// An account the system knows: its name, its primary group, and its groups
// as at its login (initgroups): the primary one and every group that lists
// it in the group database.
struct KnownAccount {
    std::string name;
    gid_t primary = 0;
    std::vector<gid_t> groups;
};

std::vector<gid_t> groupListOf(const std::string& name, gid_t primary) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) return {primary};
        groups.resize(static_cast<size_t>(count));
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

bool lookUp(uid_t user, KnownAccount& known) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    known.name = found->pw_name;
    known.primary = found->pw_gid;
    known.groups = groupListOf(known.name, known.primary);
    return true;
}

// The powers of user, whose file there shows the group shown: the group of a
// directory that lets its group write, when one is given and the account is
// a member of it (primary or supplementary), else the account's primary
// group, with the account's groups; for an account the system does not
// know, the group shown unless that is root's, else the group of the user's
// number, and no supplementary group.
FileAccount powersOf(uid_t user, gid_t shown, const struct stat* groupWritable) {
    FileAccount account;
    account.change = true;
    account.user = user;
    KnownAccount known;
    if (!lookUp(user, known)) {
        account.group = shown != 0 ? shown : static_cast<gid_t>(user);
        return account;
    }
    account.group = known.primary;
    account.groups = std::move(known.groups);
    if (groupWritable != nullptr && (groupWritable->st_mode & S_IWGRP) != 0 &&
        std::find(account.groups.begin(), account.groups.end(), groupWritable->st_gid) != account.groups.end())
        account.group = groupWritable->st_gid;
    return account;
}

// The raw calls: the C library's setgroups changes every thread of the
// process, the system call only the calling one; setfsuid and setfsgid
// answer the id held before.
long setThreadGroups(size_t count, const gid_t* groups) {
    return syscall(SYS_setgroups, count, groups);
}
unsigned setFileUser(unsigned user) {
    return static_cast<unsigned>(syscall(SYS_setfsuid, user));
}
unsigned setFileGroup(unsigned group) {
    return static_cast<unsigned>(syscall(SYS_setfsgid, group));
}
// An invalid id changes nothing and answers the one held.
unsigned fileGroupOfThread() {
    return setFileGroup(static_cast<unsigned>(-1));
}
// The thread's supplementary groups; false when they cannot be read.
bool groupsOfThread(std::vector<gid_t>& groups) {
    const int count = getgroups(0, nullptr);
    if (count < 0) return false;
    groups.resize(static_cast<size_t>(count));
    return count == 0 || getgroups(count, groups.data()) == count;
}

}  // namespace

FileAccount AccountOwning(const HeldDirectory& place) {
    FileAccount account;
    if (geteuid() != 0) return account;
    struct stat directory;
    if (fstat(place.Descriptor(), &directory) != 0) {
        // Nothing known of who may put files there: nobody's powers.
        account.change = true;
        account.user = static_cast<unsigned>(-2);
        account.group = static_cast<unsigned>(-2);
        return account;
    }
    if (directory.st_uid != 0) {
        account = powersOf(directory.st_uid, directory.st_gid, nullptr);
        account.ownsDirectory = true;
        return account;
    }
    // Root's directory: only where others can put files there does the owner
    // of the store decide, so that whatever is renamed there meanwhile, the
    // store's files are reached with no power its owner lacks. Which files
    // beside the store are used is not decided here but by the store's own
    // rule, judged on its owner whoever's powers are taken.
    if ((directory.st_mode & (S_IWGRP | S_IWOTH)) == 0) return account;
    struct stat store;
    if (directory_entries::StatusAt(place.Descriptor(), place.Name().c_str(), &store) != 0 || store.st_uid == 0)
        return account;
    return powersOf(store.st_uid, store.st_gid, &directory);
}

unsigned FileUserOfThread() {
    // An invalid id changes nothing and answers the one held.
    return setFileUser(static_cast<unsigned>(-1));
}

ActingAs::ActingAs(const FileAccount& account) {
    if (!account.change) return;
    changed_ = true;
    const bool groupsKnown = groupsOfThread(groups_);
    user_ = FileUserOfThread();
    group_ = fileGroupOfThread();
    // The groups first: setting them needs root's powers, which the change
    // of the file-system user then takes from the thread.
    groupsChanged_ = groupsKnown && setThreadGroups(account.groups.size(), account.groups.data()) == 0;
    setFileGroup(account.group);
    setFileUser(account.user);
    acting_ = groupsChanged_ && FileUserOfThread() == account.user && fileGroupOfThread() == account.group;
    if (!acting_) {
        // Whatever failed, the thread keeps what it can of no account's
        // powers: no supplementary group and ids nobody holds, where the
        // system lets it set them.
        if (groupsKnown && setThreadGroups(0, nullptr) == 0) groupsChanged_ = true;
        setFileGroup(static_cast<unsigned>(-2));
        setFileUser(static_cast<unsigned>(-2));
    }
}

ActingAs::~ActingAs() {
    if (!changed_) return;
    // The file-system user first: back at root's, the thread has the powers
    // to restore the rest.
    setFileUser(user_);
    setFileGroup(group_);
    const bool groupsBack = !groupsChanged_ || setThreadGroups(groups_.size(), groups_.data()) == 0;
    if (groupsBack && FileUserOfThread() == user_ && fileGroupOfThread() == group_) return;
    static const char kReason[] = "the thread's file-system powers could not be given back\n";
    const ssize_t written = write(STDERR_FILENO, kReason, sizeof kReason - 1);
    (void)written;
    abort();
}

// ---- Bounds of the process --------------------------------------------------

namespace {

#ifndef RAVLIN_ADDRESS_SANITIZER
// The address space the process maps now, from /proc/self/statm; 0 when it
// cannot be read.
unsigned long long mappedNow() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return 0;
    text[length] = '\0';
    unsigned long long pages = 0;
    if (std::sscanf(text, "%llu", &pages) != 1) return 0;
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Without /proc the process may map the growth on top of an allowance for
// what this program maps at most before (45 to 109 MiB were measured at a
// store's open).
constexpr unsigned long long kMappedAllowance = 160ull * 1024 * 1024;

// Lowers the soft limit to at most limit; the earlier one into before.
bool lowerSoftLimit(int resource, unsigned long long limit, unsigned long long& before) {
    struct rlimit current;
    if (getrlimit(resource, &current) != 0) return false;
    before = current.rlim_cur;
    if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur <= limit) return false;
    struct rlimit lowered = current;
    lowered.rlim_cur = limit;
    return setrlimit(resource, &lowered) == 0;
}

void restoreSoftLimit(int resource, unsigned long long before) {
    struct rlimit current;
    if (getrlimit(resource, &current) != 0) return;
    current.rlim_cur = before;
    setrlimit(resource, &current);
}
#endif

}  // namespace

ProcessBounds::ProcessBounds(unsigned long long addressSpaceGrowth) {
#ifndef RAVLIN_ADDRESS_SANITIZER
    // The C library gives a thread that allocates for the first time an arena
    // of its own: 64 MiB of address space, and twice that while it is being
    // aligned. A thread that did so under the bound (the log's worker, whose
    // first line may come late on a busy machine) would take that from the
    // allowance, and meanwhile fail the allocations of the thread at work.
    // Every thread from now on shares the arenas there are, as all of a
    // Windows process's threads share its heap.
    mallopt(M_ARENA_MAX, 1);
    unsigned long long mapped = mappedNow();
    if (mapped == 0) mapped = kMappedAllowance;
    addressSpaceSet_ = lowerSoftLimit(RLIMIT_AS, mapped + addressSpaceGrowth, addressSpace_);
#else
    (void)addressSpaceGrowth;
#endif
}

ProcessBounds::~ProcessBounds() {
#ifndef RAVLIN_ADDRESS_SANITIZER
    if (addressSpaceSet_) restoreSoftLimit(RLIMIT_AS, addressSpace_);
#endif
}

// ---- Work that cannot be stopped from within -------------------------------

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
