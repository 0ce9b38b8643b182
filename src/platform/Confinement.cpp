#include "platform/Confinement.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define RAVLIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVLIN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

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

}  // namespace

// ---- Whose powers ------------------------------------------------------------

FileAccount AccountOwning(const HeldDirectory& place) {
    FileAccount account;
    struct stat info;
    if (geteuid() != 0 || fstat(place.Descriptor(), &info) != 0 || info.st_uid == 0) return account;
    account.change = true;
    account.user = info.st_uid;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        account.group = found->pw_gid;
    else if (info.st_gid != 0)
        account.group = info.st_gid;
    else
        account.group = info.st_uid;
    return account;
}

unsigned FileUserOfThread() {
    // An invalid id changes nothing and answers the one held.
    return setFileUser(static_cast<unsigned>(-1));
}

ActingAs::ActingAs(const FileAccount& account) {
    if (!account.change) return;
    changed_ = true;
    const int count = getgroups(0, nullptr);
    groups_.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups_.data()) != count) groups_.clear();
    user_ = FileUserOfThread();
    group_ = setFileGroup(static_cast<unsigned>(-1));
    const gid_t group = account.group;
    // The groups first: dropping them needs root's powers, which the change
    // of the file-system user then takes from the thread.
    const bool grouped = setThreadGroups(1, &group) == 0;
    setFileGroup(account.group);
    setFileUser(account.user);
    acting_ = grouped && FileUserOfThread() == account.user && setFileGroup(static_cast<unsigned>(-1)) == account.group;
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
    setThreadGroups(groups_.size(), groups_.data());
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
