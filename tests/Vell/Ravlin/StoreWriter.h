// store_writer (store_writer.c) running beside the tool, for the black-box
// tests of the store. The including test defines RAVLIN_STORE_WRITER and
// RAVLIN_RUN_AS_ACCOUNT.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Vell/Ravlin/StoreRuns.h"

extern char** environ;

namespace ravlin_store_test {

// store_writer running beside the tool (as root, or as an account through
// run_as_account), started by the constructor and back once it wrote "held"
// (its transaction open) or ended.
class StoreWriter {
public:
    StoreWriter(const std::string& database, const std::string& autocommit, const std::string& inTransaction,
                const std::string& hold, uid_t as = 0) {
        std::vector<std::string> args;
        if (as != 0) args = {"run_as_account", std::to_string(as), RAVLIN_STORE_WRITER};
        for (const std::string& arg : {std::string("store_writer"), database, autocommit, inTransaction, hold})
            args.push_back(arg);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* program = as != 0 ? RAVLIN_RUN_AS_ACCOUNT : RAVLIN_STORE_WRITER;
        EXPECT_EQ(::posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Back at "held" or at the end of its output; a writer that hangs
        // before either is a failure, not a wait for ever.
        struct pollfd ready = {out[0], POLLIN, 0};
        char c;
        while (::poll(&ready, 1, static_cast<int>(kKillAfterSeconds) * 1000) == 1 && ::read(out[0], &c, 1) == 1) {
            said_ += c;
            if (said_ == "held\n") break;
        }
        ::close(out[0]);
    }
    ~StoreWriter() { Wait(); }

    bool Held() const { return said_ == "held\n"; }
    // The writer's exit code; -1 when it did not exit normally.
    int Wait() {
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
        }
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    std::string said_;
};

}  // namespace ravlin_store_test
