/* Runs a program where /proc shows nothing: without_proc <program> <argv0> [args...]
 * The program gets a mount namespace of its own in which an empty file system
 * covers /proc, so that no name under /proc/self leads anywhere. Needs root
 * (or the right to make mount namespaces). Exits 77 when the namespace or the
 * mount cannot be made, 127 when the program cannot be started. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: without_proc <program> <argv0> [args...]\n");
        return 127;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0 ||
        mount("none", "/proc", "tmpfs", MS_RDONLY, "size=4k") != 0) {
        perror("without_proc");
        return 77;
    }
    execv(argv[1], argv + 2);
    perror("without_proc");
    return 127;
}
