/* Preloaded into a ravlin run to crash it in the middle of its transaction:
 * the process is killed (SIGKILL, no clean-up of any kind) when it is about to
 * remove a rollback journal, which is the commit point. By then the changed
 * pages are written to the database file and the journal still holds the
 * pages as they were, as after a crash at the worst moment. Both ways of
 * removing a name are watched (by path, and relative to a directory). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void killAtAJournal(const char* name)
{
    static const char kSuffix[] = "-journal";
    const size_t length = strlen(name);
    if (length >= sizeof kSuffix - 1 && strcmp(name + length - (sizeof kSuffix - 1), kSuffix) == 0)
        raise(SIGKILL);
}

int unlink(const char* name)
{
    killAtAJournal(name);
    int (*next)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    return next(name);
}

int unlinkat(int directory, const char* name, int flags)
{
    killAtAJournal(name);
    int (*next)(int, const char*, int) = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    return next(directory, name, flags);
}
