/* Runs a program as another account: run_as_account <uid> <program> <argv0> [args...]
 * The account's id serves as its group id too; supplementary groups are dropped.
 * Needs root. Exits 127 when the ids cannot be set or the program not started. */
#define _GNU_SOURCE
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: run_as_account <uid> <program> <argv0> [args...]\n");
        return 127;
    }
    const unsigned long id = strtoul(argv[1], NULL, 10);
    if (setgroups(0, NULL) != 0 || setresgid((gid_t)id, (gid_t)id, (gid_t)id) != 0 ||
        setresuid((uid_t)id, (uid_t)id, (uid_t)id) != 0) {
        perror("run_as_account");
        return 127;
    }
    execv(argv[2], argv + 3);
    perror("run_as_account");
    return 127;
}
