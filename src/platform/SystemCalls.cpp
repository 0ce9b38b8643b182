/*
 * Gives the virtuals of SystemCalls their real behaviour, each passing its arguments unchanged to
 * the POSIX function of the same name and returning its result and errno as they are. It also
 * holds the one atomic pointer that decides which table is in use. systemCalls() reads that
 * pointer and, when it is null, falls back to a single built-in table of real calls.
 * installSystemCalls swaps a new pointer in and hands back the old one, so a caller can put it
 * back later.
 */
#include "platform/SystemCalls.h"

#include <atomic>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_files {

// The global-scope qualifier is needed in every forwarder, because inside the class the member's
// own name would hide the system function and the call would recurse into itself.
int SystemCalls::openat(int directory, const char* name, int flags, mode_t mode) {
    return ::openat(directory, name, flags, mode);
}

int SystemCalls::close(int fd) { return ::close(fd); }

int SystemCalls::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

int SystemCalls::fstatat(int directory, const char* name, struct stat* info, int flags) {
    return ::fstatat(directory, name, info, flags);
}

ssize_t SystemCalls::readlinkat(int directory, const char* name, char* buffer, size_t size) {
    return ::readlinkat(directory, name, buffer, size);
}

int SystemCalls::mkdirat(int directory, const char* name, mode_t mode) { return ::mkdirat(directory, name, mode); }

int SystemCalls::unlinkat(int directory, const char* name, int flags) { return ::unlinkat(directory, name, flags); }

int SystemCalls::renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    return ::renameat2(fromDirectory, from, toDirectory, to, flags);
}

int SystemCalls::renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    return ::renameat(fromDirectory, from, toDirectory, to);
}

int SystemCalls::linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
    return ::linkat(fromDirectory, from, toDirectory, to, flags);
}

ssize_t SystemCalls::write(int fd, const void* data, size_t length) { return ::write(fd, data, length); }

int SystemCalls::fsync(int fd) { return ::fsync(fd); }

int SystemCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int SystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int SystemCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

namespace {

// Null means the real calls. The acq_rel exchange pairs with the acquire load in systemCalls(), so
// a thread that sees an installed pointer also sees the fully built object behind it.
std::atomic<SystemCalls*> installed{nullptr};

// A function-local static is built on first use, so systemCalls() works even when called from
// another static's initialiser, whatever order the translation units initialise in.
SystemCalls& realCalls() {
    static SystemCalls calls;
    return calls;
}

}  // namespace

SystemCalls& systemCalls() {
    SystemCalls* const calls = installed.load(std::memory_order_acquire);
    return calls != nullptr ? *calls : realCalls();
}

SystemCalls* installSystemCalls(SystemCalls* calls) { return installed.exchange(calls, std::memory_order_acq_rel); }

}  // namespace posix_files
