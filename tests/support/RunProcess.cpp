#include "support/RunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace ravlin_test {

namespace {

// Waits for the child; with a limit (seconds > 0) the child is killed once it
// has passed. True when it was killed.
bool waitFor(pid_t pid, unsigned seconds, int& status) {
    bool killed = false;
    if (seconds > 0) {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) throw std::runtime_error("pidfd_open failed");
        struct pollfd exited = {pidfd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&exited, 1, static_cast<int>(seconds * 1000));
        } while (ready < 0 && errno == EINTR);
        close(pidfd);
        if (ready == 0) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    while (waitpid(pid, &status, 0) < 0) {
    }
    return killed;
}

ProcessResult run(unsigned killAfterSeconds, const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& setEnv) {
    TempDir captures;
    const std::string outPath = captures.path() + "/out";
    const std::string errPath = captures.path() + "/err";

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : setEnv) env[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings = args;
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);

    int status = 0;
    ProcessResult result;
    result.killed = waitFor(pid, killAfterSeconds, status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& setEnv) {
    return run(0, program, args, setEnv);
}

ProcessResult runProcessKilledAfter(unsigned seconds, const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& setEnv) {
    return run(seconds, program, args, setEnv);
}

std::map<std::string, std::string> preloading(const char* library) {
    std::string asanOptions = "verify_asan_link_order=0";
    if (const char* inherited = std::getenv("ASAN_OPTIONS")) asanOptions = std::string(inherited) + ":" + asanOptions;
    return {{"LD_PRELOAD", library}, {"ASAN_OPTIONS", asanOptions}};
}

long largestChildKiB() {
    struct rusage usage;
    return ::getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss : -1;
}

namespace {

sqlite3* openDatabase(const std::string& databasePath, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + databasePath);
    }
    return db;
}

// Runs sql on db with collect called for each row, closes db and throws
// when the statements failed.
void execAndClose(sqlite3* db, const std::string& sql, sqlite3_callback collect, void* rows) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), collect, rows, &message);
    std::string reason = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("query failed: " + reason);
}

}  // namespace

std::vector<std::string> queryRows(const std::string& databasePath, const std::string& sql) {
    sqlite3* db = openDatabase(databasePath, SQLITE_OPEN_READONLY);
    std::vector<std::string> rows;
    auto collect = [](void* out, int count, char** values, char**) -> int {
        std::string row;
        for (int i = 0; i < count; ++i) {
            if (i > 0) row += '|';
            row += values[i] ? values[i] : "NULL";
        }
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
    };
    execAndClose(db, sql, collect, &rows);
    return rows;
}

void executeSql(const std::string& databasePath, const std::string& sql) {
    execAndClose(openDatabase(databasePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), sql, nullptr, nullptr);
}

}  // namespace ravlin_test
