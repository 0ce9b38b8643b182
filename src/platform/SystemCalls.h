// The system calls the platform's file areas make on the way to a name and
// when they create, write, rename or delete it: the trusted walk, the
// write-open, the rename without replacing, the file replacement and the
// log's append. Internal to src/platform; no Windows call stands behind it.
//
// It is the layer's one seam for tests, in the manner of a test VFS layered
// over SQLite's real one: every call goes through the table installed, which
// is this class itself (the real calls) unless a test installed a subclass
// that injects a fault or changes an entry between two calls and passes the
// rest on to the real calls (SystemCalls::openat and so on). Production code
// never installs one.
//
// Synchronisation: the table in use is one atomic pointer, read (acquire)
// once per call. A test installs its table before the calls it watches start
// and puts the previous one back after they ended, while no other thread is
// inside the layer's file calls; the table must outlive every call made
// through it.
#ifndef RAVLIN_PLATFORM_SYSTEMCALLS_H
#define RAVLIN_PLATFORM_SYSTEMCALLS_H

#include <cstddef>

#include <sys/types.h>

struct stat;

namespace posix_files {

// Each function answers as the system call of its name: a result, or -1
// with errno.
class SystemCalls {
public:
    SystemCalls() = default;
    virtual ~SystemCalls() = default;
    SystemCalls(const SystemCalls&) = delete;
    SystemCalls& operator=(const SystemCalls&) = delete;

    virtual int openat(int directory, const char* name, int flags, mode_t mode);
    virtual int close(int fd);
    virtual int fstat(int fd, struct stat* info);
    virtual int fstatat(int directory, const char* name, struct stat* info, int flags);
    virtual ssize_t readlinkat(int directory, const char* name, char* buffer, size_t size);
    virtual int mkdirat(int directory, const char* name, mode_t mode);
    virtual int unlinkat(int directory, const char* name, int flags);
    virtual int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags);
    virtual int renameat(int fromDirectory, const char* from, int toDirectory, const char* to);
    virtual int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
    virtual ssize_t write(int fd, const void* data, size_t length);
    virtual int fsync(int fd);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int fchmod(int fd, mode_t mode);
    virtual int ftruncate(int fd, off_t length);
};

// The table every call goes through.
SystemCalls& systemCalls();

// For tests only: makes calls the table in use (null: the real calls) and
// returns the one in use before.
SystemCalls* installSystemCalls(SystemCalls* calls);

}  // namespace posix_files

#endif  // RAVLIN_PLATFORM_SYSTEMCALLS_H
