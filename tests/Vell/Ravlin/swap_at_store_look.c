/* Preloaded into a ravlin run to stand for an account that swaps files in a
 * directory while root's run works there: the n-th time (RAVLIN_SWAP_AT,
 * from 1) the process looks at the store's name (analytics.dat, or the name
 * RAVLIN_SWAP_NAME gives), opening it with any powers or asking its status,
 * the entry is first exchanged with "swapped.dat" beside it, and exchanged
 * back once the call returned, so that only that look sees the other file.
 * With RAVLIN_SWAP_AT_OPENS set, only the opens count as looks; with
 * RAVLIN_SWAP_AT_ROOTS_OPENS set, only the opens with root's file-system
 * powers. A run whose looks were fewer says so on standard error at its end:
 * "looks: <count>". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

static int looks = 0;

static const char* swappedName(void)
{
    const char* name = getenv("RAVLIN_SWAP_NAME");
    return name != NULL ? name : "analytics.dat";
}

/* opening: 0 for a status, 1 for an open with other powers, 2 with root's */
static int swapHere(const char* name, int opening)
{
    const char* at = getenv("RAVLIN_SWAP_AT");
    if (strcmp(name, swappedName()) != 0 || at == NULL) return 0;
    if (opening == 0 && getenv("RAVLIN_SWAP_AT_OPENS") != NULL) return 0;
    if (opening != 2 && getenv("RAVLIN_SWAP_AT_ROOTS_OPENS") != NULL) return 0;
    return ++looks == atoi(at);
}

static void exchange(int directory)
{
    renameat2(directory, swappedName(), directory, "swapped.dat", RENAME_EXCHANGE);
}

static __thread int swapping = 0;  /* the look the calling thread is in */

static void beforeOpenat(int directory, const char* name, int flags)
{
    (void)flags;
    swapping = swapHere(name, setfsuid(-1) == 0 ? 2 : 1);
    if (swapping) exchange(directory);
}

static void afterOpenat(int directory, const char* name, int flags, int fd)
{
    (void)name;
    (void)flags;
    (void)fd;
    if (swapping) exchange(directory);
}

#include "preloaded_openat.h"

int fstatat(int directory, const char* name, struct stat* status, int flags)
{
    int (*next)(int, const char*, struct stat*, int) =
        (int (*)(int, const char*, struct stat*, int))dlsym(RTLD_NEXT, "fstatat");
    const int swap = swapHere(name, 0);
    if (swap) exchange(directory);
    const int result = next(directory, name, status, flags);
    if (swap) exchange(directory);
    return result;
}

__attribute__((destructor)) static void sayLooks(void)
{
    const char* at = getenv("RAVLIN_SWAP_AT");
    if (at == NULL || looks >= atoi(at)) return;
    char said[64];
    const int length = snprintf(said, sizeof said, "looks: %d\n", looks);
    if (write(2, said, (size_t)length) < 0) return;
}
