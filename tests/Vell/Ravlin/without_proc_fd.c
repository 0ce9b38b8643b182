/* Runs a program where /proc names none of its descriptors and tells nothing
 * of its memory:
 *   without_proc_fd <program> <argv0> [args...]
 * In a mount namespace of its own, an empty read-only file system covers this
 * process's /proc/<pid>/fd (which /proc/self/fd is once the program runs in
 * its place), so that no name of the form /proc/self/fd/<n>/<name> leads
 * anywhere, and an empty file covers /proc/<pid>/statm. The rest of /proc
 * stays, for the sanitizer runtimes that read it.
 * Needs root (or the right to make mount namespaces). Exits 77 when the
 * namespace or the mount cannot be made, 127 when the program cannot be
 * started. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: without_proc_fd <program> <argv0> [args...]\n");
        return 127;
    }
    char descriptors[64];
    char memory[64];
    snprintf(descriptors, sizeof descriptors, "/proc/%ld/fd", (long)getpid());
    snprintf(memory, sizeof memory, "/proc/%ld/statm", (long)getpid());
    if (unshare(CLONE_NEWNS) != 0 || mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0 ||
        mount("none", descriptors, "tmpfs", MS_RDONLY, "size=4k") != 0 ||
        mount("/dev/null", memory, NULL, MS_BIND, NULL) != 0) {
        perror("without_proc_fd");
        return 77;
    }
    execv(argv[1], argv + 2);
    perror("without_proc_fd");
    return 127;
}
