/* The openat of a library preloaded into a ravlin run, which acts around the
 * process's calls: each goes to the next openat (the C library's) with the
 * mode the caller gave, between the including file's beforeOpenat and
 * afterOpenat (given the descriptor or -1). Include once, in the library's
 * one source file, after defining both. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>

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
    beforeOpenat(directory, name, flags);
    const int fd = next(directory, name, flags, mode);
    afterOpenat(directory, name, flags, fd);
    return fd;
}
