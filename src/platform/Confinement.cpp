#include "platform/Confinement.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <grp.h>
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

// An account the system knows: its name and primary group.
struct KnownAccount {
    std::string name;
    gid_t primary = 0;
};

bool lookUp(uid_t user, KnownAccount& known) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    known.name = found->pw_name;
    known.primary = found->pw_gid;
    return true;
}

// Whether the known account is a member of group, by its primary group or
// the group database.
bool isMember(const KnownAccount& account, gid_t group) {
    if (account.primary == group) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (getgrouplist(account.name.c_str(), account.primary, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) return false;
        groups.resize(static_cast<size_t>(count));
    }
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// The group of an account's own powers: its primary group where the system
// knows it, else a group its file there shows, unless that is root's, else
// the group of the user's number.
gid_t groupOf(uid_t user, gid_t shown) {
    KnownAccount known;
    if (lookUp(user, known)) return known.primary;
    return shown != 0 ? shown : static_cast<gid_t>(user);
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
        account.change = true;
        account.user = directory.st_uid;
        account.group = groupOf(directory.st_uid, directory.st_gid);
        return account;
    }
    // Root's directory: only where others can put files there does the owner
    // of the store decide, since SQLite, run as root, gives the journal, the
    // WAL and the shared memory it opens, whoever's they were, to the store's
    // owner.
    if ((directory.st_mode & (S_IWGRP | S_IWOTH)) == 0) return account;
    struct stat store;
    if (fstatat(place.Descriptor(), place.Name().c_str(), &store, AT_SYMLINK_NOFOLLOW) != 0 || store.st_uid == 0)
        return account;
    account.change = true;
    account.user = store.st_uid;
    KnownAccount known;
    if (!lookUp(store.st_uid, known))
        account.group = groupOf(store.st_uid, store.st_gid);
    else if ((directory.st_mode & S_IWGRP) != 0 && isMember(known, directory.st_gid))
        account.group = directory.st_gid;
    else
        account.group = known.primary;
    return account;
}

unsigned FileUserOfThread() {
    // An invalid id changes nothing and answers the one held.
    return setFileUser(static_cast<unsigned>(-1));
}

ActingAs::ActingAs(const FileAccount& account) {
    if (!account.change) return;
    changed_ = true;
    acting_ = groupsOfThread(groups_);
    user_ = FileUserOfThread();
    group_ = fileGroupOfThread();
    const gid_t group = account.group;
    // The groups first: dropping them needs root's powers, which the change
    // of the file-system user then takes from the thread.
    groupsChanged_ = acting_ && setThreadGroups(1, &group) == 0;
    setFileGroup(account.group);
    setFileUser(account.user);
    acting_ = groupsChanged_ && FileUserOfThread() == account.user && fileGroupOfThread() == account.group;
    if (!acting_) {
        // Whatever failed, the thread keeps no power over files it should
        // not have: it acts as an id nobody holds.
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
// what this program maps at most before (it maps about 120 MiB).
constexpr unsigned long long kMappedAllowance = 256ull * 1024 * 1024;
#endif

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

}  // namespace

ProcessBounds::ProcessBounds(unsigned long long addressSpaceGrowth, unsigned long long largestFile) {
#ifndef RAVLIN_ADDRESS_SANITIZER
    unsigned long long mapped = mappedNow();
    if (mapped == 0) mapped = kMappedAllowance;
    addressSpaceSet_ = lowerSoftLimit(RLIMIT_AS, mapped + addressSpaceGrowth, addressSpace_);
#else
    (void)addressSpaceGrowth;
#endif
    fileSizeSet_ = lowerSoftLimit(RLIMIT_FSIZE, largestFile, fileSize_);
}

ProcessBounds::~ProcessBounds() {
    if (addressSpaceSet_) restoreSoftLimit(RLIMIT_AS, addressSpace_);
    if (fileSizeSet_) restoreSoftLimit(RLIMIT_FSIZE, fileSize_);
}

// ---- Work that cannot be stopped from within -------------------------------

namespace {

// What the handler needs, set before the timers start and never changed
// while they run: the handler only reads them.
std::atomic<bool> watchdogActive{false};
std::string* watchdogWords = nullptr;
int watchdogCode = 0;
struct sigaction previousHandler;

void endProgram(int) {
    const ssize_t written = write(STDERR_FILENO, watchdogWords->data(), watchdogWords->size());
    (void)written;
    _exit(watchdogCode);
}

struct itimerspec after(std::chrono::milliseconds time) {
    struct itimerspec when = {};
    const long long ms = time.count() > 0 ? time.count() : 1;
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    return when;
}

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds wall, std::chrono::milliseconds processor, std::string lastWords,
                   int exitCode) {
    bool expected = false;
    if (!watchdogActive.compare_exchange_strong(expected, true)) return;
    watching_ = true;
    watchdogWords = new std::string(std::move(lastWords));
    watchdogCode = exitCode;
    struct sigaction handler = {};
    handler.sa_handler = endProgram;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGXCPU, &handler, &previousHandler);
    clockid_t threadClock;
    const clockid_t clocks[] = {CLOCK_MONOTONIC,
                                pthread_getcpuclockid(pthread_self(), &threadClock) == 0 ? threadClock
                                                                                          : CLOCK_PROCESS_CPUTIME_ID};
    const std::chrono::milliseconds times[] = {wall, processor};
    for (size_t i = 0; i < 2; ++i) {
        struct sigevent event = {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGXCPU;
        timer_t timer;
        if (timer_create(clocks[i], &event, &timer) != 0) continue;
        const struct itimerspec when = after(times[i]);
        timer_settime(timer, 0, &when, nullptr);
        timers_.push_back(timer);
    }
}

Watchdog::~Watchdog() {
    if (!watching_) return;
    for (const timer_t timer : timers_) timer_delete(timer);
    sigaction(SIGXCPU, &previousHandler, nullptr);
    delete watchdogWords;
    watchdogWords = nullptr;
    watchdogActive = false;
}
