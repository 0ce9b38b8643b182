/* Preloaded into a ravlin run to stand for an account that swaps files in its
 * own directory while root's run works there: the n-th time (RAVLIN_SWAP_AT,
 * from 1) the process, with root's file-system powers, opens the store
 * (analytics.dat), the entry is first exchanged with "swapped.dat" beside it,
 * and exchanged back once the open returned, so that the name shows the store
 * again to every later look. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fsuid.h>
#include <unistd.h>

static int rootOpens = 0;
static int swapped = 0;

static void beforeOpenat(int directory, const char* name, int flags)
{
    (void)flags;
    const char* at = getenv("RAVLIN_SWAP_AT");
    swapped = strcmp(name, "analytics.dat") == 0 && setfsuid(-1) == 0 && at != NULL && ++rootOpens == atoi(at);
    if (swapped) renameat2(directory, "analytics.dat", directory, "swapped.dat", RENAME_EXCHANGE);
}

static void afterOpenat(int directory, const char* name, int flags, int fd)
{
    (void)name;
    (void)flags;
    (void)fd;
    if (swapped) renameat2(directory, "analytics.dat", directory, "swapped.dat", RENAME_EXCHANGE);
}

#include "preloaded_openat.h"
