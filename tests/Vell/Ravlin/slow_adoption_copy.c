/* Preloaded into a ravlin run to make an adoption's copy cost more processor
 * time than a run's own work may take, as a slow machine would: when the run
 * creates the copy ("analytics.dat-adopted"), its thread first spends
 * RAVLIN_COPY_SPIN_MS milliseconds of its own processor time. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long threadMilliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void beforeOpenat(int directory, const char* name, int flags)
{
    (void)directory;
    const char* spin = getenv("RAVLIN_COPY_SPIN_MS");
    if (spin == NULL || (flags & O_CREAT) == 0 || strcmp(name, "analytics.dat-adopted") != 0) return;
    const long long end = threadMilliseconds() + atoll(spin);
    volatile unsigned long long turns = 0;
    while (threadMilliseconds() < end) ++turns;
}

static void afterOpenat(int directory, const char* name, int flags, int fd)
{
    (void)directory;
    (void)name;
    (void)flags;
    (void)fd;
}

#include "preloaded_openat.h"
