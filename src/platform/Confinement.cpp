#include "platform/Confinement.h"

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// ---- Accounts -----------------------------------------------------------------

namespace {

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

}  // namespace

bool LookUpAccount(unsigned user, KnownAccount& known) {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    known.name = found->pw_name;
    known.primary = found->pw_gid;
    known.groups = groupListOf(known.name, found->pw_gid);
    return true;
}

// ---- Whose powers ------------------------------------------------------------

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
