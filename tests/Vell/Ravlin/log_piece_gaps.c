/* Preloaded into the ravlin processes of a test in which several of them
 * write one log at once. After a write to the log that does not end a line
 * (a line written in pieces) the process waits until another process has
 * appended to the log, so that the piece is certain to be followed by
 * another process's bytes instead of its own line's rest; the waits of one
 * process come to two seconds at most. A write that ends a line passes at
 * once, and writes to other files are not looked at. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static atomic_long waitedMilliseconds;

static int endsALine(const char* bytes, ssize_t count)
{
    return count >= 2 && bytes[count - 2] == '\r' && bytes[count - 1] == '\n';
}

static int isTheLog(int fd)
{
    static const char kName[] = "/ravlin.log";
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < (ssize_t)(sizeof kName - 1))
        return 0;
    target[length] = '\0';
    return strcmp(target + length - (sizeof kName - 1), kName) == 0;
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    static ssize_t (*realWrite)(int, const void*, size_t);
    if (realWrite == NULL)
        realWrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const ssize_t written = realWrite(fd, buffer, count);
    if (written <= 0 || endsALine((const char*)buffer, written))
        return written;
    const int savedErrno = errno;
    struct stat before;
    if (isTheLog(fd) && fstat(fd, &before) == 0) {
        const struct timespec tick = {0, 1000000};
        struct stat now;
        while (atomic_load(&waitedMilliseconds) < 2000 && fstat(fd, &now) == 0 && now.st_size == before.st_size) {
            nanosleep(&tick, NULL);
            atomic_fetch_add(&waitedMilliseconds, 1);
        }
    }
    errno = savedErrno;
    return written;
}
