// Runs a program as a child process and collects what a user would see.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace ravlin_test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    bool killed = false;  // runProcessKilledAfter killed it
    std::string out;
    std::string err;
};

// Runs program with args (argv[0] is the program) and the current environment,
// with the entries of setEnv added or replaced. Waits for the child.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& setEnv = {});

// As runProcess, but a child still running after seconds is killed
// (SIGKILL) and reported as killed, with exit code -1: a program that hangs
// fails its test instead of stopping the suite. The limit only guards against
// a hang; it measures nothing.
ProcessResult runProcessKilledAfter(unsigned seconds, const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& setEnv = {});

// The environment that preloads library into a program (which the sanitizer
// runtime must be told to allow): LD_PRELOAD, and ASAN_OPTIONS as inherited
// with verify_asan_link_order=0.
std::map<std::string, std::string> preloading(const char* library);

// The largest resident set of any child this process waited for, in KiB; -1
// when the system does not say.
long largestChildKiB();

// The rows of a query as "col|col" lines, in the query's order.
std::vector<std::string> queryRows(const std::string& databasePath, const std::string& sql);

// Runs statements on a database through the SQLite library, as the sqlite3
// shell would; creates the file when missing. Throws with SQLite's reason.
void executeSql(const std::string& databasePath, const std::string& sql);

}  // namespace ravlin_test
