/* Writes a store as another program would, beside the tool:
 *   store_writer <database> <statements> <statements in a transaction> <hold>
 * runs the first statements (autocommit; "" for none), then, unless the second
 * are "", begins a write transaction (BEGIN IMMEDIATE), runs them, writes
 * "held\n" to standard output and either keeps the transaction open for
 * <hold> milliseconds and commits it, or, when <hold> is "kill", is killed at
 * once (SIGKILL, nothing cleaned up), as a crash in the middle of the
 * transaction. Waits up to 30 seconds for another program's locks. Exits 0
 * once committed; 1 with SQLite's reason on standard error. */
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int run(sqlite3* db, const char* sql)
{
    char* message = NULL;
    if (sqlite3_exec(db, sql, NULL, NULL, &message) == SQLITE_OK) return 1;
    fprintf(stderr, "store_writer: %s: %s\n", sql, message != NULL ? message : "?");
    sqlite3_free(message);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: store_writer <database> <statements> <statements in a transaction> <hold ms|kill>\n");
        return 1;
    }
    sqlite3* db = NULL;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        fprintf(stderr, "store_writer: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_busy_timeout(db, 30000);
    if (argv[2][0] != '\0' && !run(db, argv[2])) return 1;
    if (argv[3][0] == '\0') return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
    if (!run(db, "BEGIN IMMEDIATE;") || !run(db, argv[3])) return 1;
    fputs("held\n", stdout);
    fflush(stdout);
    if (strcmp(argv[4], "kill") == 0) raise(SIGKILL);
    const long ms = strtol(argv[4], NULL, 10);
    struct timespec hold = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&hold, NULL);
    if (!run(db, "COMMIT;")) return 1;
    return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
}
