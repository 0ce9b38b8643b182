// Running a library over files another account controls (SQLite over a store
// the installation's owner may have prepared) with no more power than that
// account has, and within bounds that hold whatever the library does inside
// one call: the thread's file-system powers become the account's, with its
// groups, and the process's address space is limited. No Windows
// counterpart: on Windows the thread would impersonate the account
// (LookupAccountSid, ImpersonateLoggedOnUser) and the process would run in a
// job object with a memory limit. Which account a caller acts for is the
// caller's to judge; the watchdog that bounds the work's time is in
// Watchdog.h.
#ifndef RAVLIN_PLATFORM_CONFINEMENT_H
#define RAVLIN_PLATFORM_CONFINEMENT_H

#include <string>
#include <vector>

#include <sys/types.h>

// ---- Accounts -----------------------------------------------------------------

// An account the system knows: its name, its primary group, and its groups
// as at its login (initgroups): the primary one and every group that lists
// it in the group database.
struct KnownAccount {
    std::string name;
    unsigned primary = 0;
    std::vector<gid_t> groups;
};

// Whether the system knows the account of user; its entry into known.
bool LookUpAccount(unsigned user, KnownAccount& known);

// ---- Whose powers ------------------------------------------------------------

// The account whose powers a thread takes (ActingAs).
struct FileAccount {
    bool change = false;  // false: the process's own powers
    unsigned user = 0;
    unsigned group = 0;
    std::vector<gid_t> groups{};  // its supplementary groups
};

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

#endif  // RAVLIN_PLATFORM_CONFINEMENT_H
