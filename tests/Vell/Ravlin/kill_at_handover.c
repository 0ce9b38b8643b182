/* Preloaded into a ravlin run to crash it the moment a file it created is
 * handed to another owner: the process is killed (SIGKILL, no clean-up of
 * any kind) when it calls fchown, as SQLite does, with root's powers, right
 * after creating a journal beside another account's store. The journal is
 * then root's and empty. */
#define _GNU_SOURCE
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

int fchown(int fd, uid_t owner, gid_t group)
{
    (void)fd;
    (void)owner;
    (void)group;
    raise(SIGKILL);
    return -1;
}
