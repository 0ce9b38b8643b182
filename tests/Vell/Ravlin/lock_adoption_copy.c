/* Preloaded into a ravlin run to stand for an account that holds SQLite's
 * shared lock on the adoption's copy from the moment it is created: when the
 * process creates a file whose name ends in "-adopted", a child process takes
 * a read lock on the bytes SQLite's shared locks use and holds it until the
 * run ends, so that the copy is never let to commit. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

static int isCopy(const char* name)
{
    static const char kSuffix[] = "-adopted";
    const size_t length = strlen(name);
    return length >= sizeof kSuffix - 1 && strcmp(name + length - (sizeof kSuffix - 1), kSuffix) == 0;
}

/* Back once the child holds the lock on fd's file; the child ends with this
 * process, when the pipe it reads from is closed. */
static void holdSharedLock(int fd)
{
    int ready[2];
    int ended[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(ended, O_CLOEXEC) != 0)
        return;
    char c = 0;
    if (fork() == 0) {
        struct flock lock;
        memset(&lock, 0, sizeof lock);
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000 + 2;
        lock.l_len = 510;
        fcntl(fd, F_SETLK, &lock);
        close(ended[1]);
        if (write(ready[1], &c, 1) == 1 && read(ended[0], &c, 1) < 0)
            _exit(1);
        _exit(0);
    }
    close(ready[1]);
    close(ended[0]);
    if (read(ready[0], &c, 1) != 1)
        c = 0;
    close(ready[0]);
}

static void beforeOpenat(int directory, const char* name, int flags)
{
    (void)directory;
    (void)name;
    (void)flags;
}

static void afterOpenat(int directory, const char* name, int flags, int fd)
{
    (void)directory;
    static int held = 0;
    if (fd >= 0 && (flags & O_CREAT) && !held && isCopy(name)) {
        held = 1;
        holdSharedLock(fd);
    }
}

#include "preloaded_openat.h"
