// Runs a program as a child process and collects what a user would see.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ravlin_test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args (argv[0] is the program) and the current environment,
// with the entries of setEnv added or replaced. Waits for the child.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& setEnv = {});

// A fresh directory under the system's temporary directory, removed with its
// contents when the object is destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);

// The rows of a query as "col|col" lines, in the query's order.
std::vector<std::string> queryRows(const std::string& databasePath, const std::string& sql);

}  // namespace ravlin_test
