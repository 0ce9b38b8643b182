/* Preloaded into a ravlin run to kill it (SIGKILL, no clean-up of any kind)
 * at one step of an adoption of root's store: once the run's thread takes an
 * exclusive lock of a directory (the adoption's, flock), each call it then
 * makes that opens, writes, synchronizes, renames, removes or closes a file
 * counts as a step, until it closes the lock's descriptor; the process is
 * killed just before step RAVLIN_KILL_AT_STEP (from 1). A run that ends
 * without reaching it says so on standard error: "steps: <count>". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static pid_t lockingThread = 0;
static int lockFd = -1;
static long steps = 0;

static pid_t threadId(void)
{
    return (pid_t)syscall(SYS_gettid);
}

static void step(void)
{
    if (lockFd < 0 || threadId() != lockingThread) return;
    const char* at = getenv("RAVLIN_KILL_AT_STEP");
    if (at != NULL && ++steps == atol(at)) raise(SIGKILL);
}

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

int flock(int fd, int operation)
{
    const int result = NEXT("flock", int (*)(int, int))(fd, operation);
    struct stat info;
    if (result == 0 && operation == LOCK_EX && lockFd < 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        lockFd = fd;
        lockingThread = threadId();
    }
    return result;
}

int close(int fd)
{
    step();
    if (fd == lockFd && threadId() == lockingThread) {
        lockFd = -1;
        char said[64];
        const int length = snprintf(said, sizeof said, "steps: %ld\n", steps);
        if (write(2, said, (size_t)length) < 0) return -1;
    }
    return NEXT("close", int (*)(int))(fd);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    step();
    return NEXT("open", int (*)(const char*, int, ...))(name, flags, mode);
}

int open64(const char* name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    step();
    return NEXT("open64", int (*)(const char*, int, ...))(name, flags, mode);
}

int openat(int directory, const char* name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    step();
    return NEXT("openat", int (*)(int, const char*, int, ...))(directory, name, flags, mode);
}

int openat64(int directory, const char* name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    step();
    return NEXT("openat64", int (*)(int, const char*, int, ...))(directory, name, flags, mode);
}

ssize_t write(int fd, const void* buffer, size_t length)
{
    step();
    return NEXT("write", ssize_t (*)(int, const void*, size_t))(fd, buffer, length);
}

ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset)
{
    step();
    return NEXT("pwrite", ssize_t (*)(int, const void*, size_t, off_t))(fd, buffer, length, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t length, off_t offset)
{
    step();
    return NEXT("pwrite64", ssize_t (*)(int, const void*, size_t, off_t))(fd, buffer, length, offset);
}

int ftruncate(int fd, off_t length)
{
    step();
    return NEXT("ftruncate", int (*)(int, off_t))(fd, length);
}

int ftruncate64(int fd, off_t length)
{
    step();
    return NEXT("ftruncate64", int (*)(int, off_t))(fd, length);
}

int fsync(int fd)
{
    step();
    return NEXT("fsync", int (*)(int))(fd);
}

int fdatasync(int fd)
{
    step();
    return NEXT("fdatasync", int (*)(int))(fd);
}

int fchmod(int fd, mode_t mode)
{
    step();
    return NEXT("fchmod", int (*)(int, mode_t))(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    step();
    return NEXT("fchown", int (*)(int, uid_t, gid_t))(fd, owner, group);
}

int unlink(const char* name)
{
    step();
    return NEXT("unlink", int (*)(const char*))(name);
}

int unlinkat(int directory, const char* name, int flags)
{
    step();
    return NEXT("unlinkat", int (*)(int, const char*, int))(directory, name, flags);
}

int rename(const char* from, const char* to)
{
    step();
    return NEXT("rename", int (*)(const char*, const char*))(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to)
{
    step();
    return NEXT("renameat", int (*)(int, const char*, int, const char*))(fromDirectory, from, toDirectory, to);
}
