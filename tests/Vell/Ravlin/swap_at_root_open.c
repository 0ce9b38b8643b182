/* Preloaded into a ravlin run to stand for an account that swaps files in its
 * own directory while root's run works there: the n-th time (RAVLIN_SWAP_AT,
 * from 1) the process, with root's file-system powers, opens the store
 * (analytics.dat), the entry is first exchanged with "swapped.dat" beside it,
 * and exchanged back once the open returned, so that the name shows the store
 * again to every later look. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fsuid.h>
#include <unistd.h>

static int rootOpens = 0;

int openat(int directory, const char* name, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    int (*next)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    const char* at = getenv("RAVLIN_SWAP_AT");
    const int swap = strcmp(name, "analytics.dat") == 0 && setfsuid(-1) == 0 && at != NULL && ++rootOpens == atoi(at);
    if (swap) renameat2(directory, "analytics.dat", directory, "swapped.dat", RENAME_EXCHANGE);
    const int fd = next(directory, name, flags, mode);
    if (swap) renameat2(directory, "analytics.dat", directory, "swapped.dat", RENAME_EXCHANGE);
    return fd;
}
