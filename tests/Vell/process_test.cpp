// The child-process runner with real children: feeding, capturing, limits,
// time-outs, the environment and working directory, failures to start, and
// the dumps that travel into error texts.
#include <gtest/gtest.h>

#include <apr_thread_proc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Vell/VellAprProcess.h"
#include "Vell/VellCalls.h"
#include "common/VellAprUtils.h"
#include "support/ScopedEnv.h"
#include "support/ScopedSeam.h"
#include "support/TempDir.h"

using namespace std::string_literals;

namespace {

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

// Bytes 0..250 over and over: every byte value a pipe must pass unchanged,
// NUL included.
std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

CmdStartInfo shellRun(const std::string& script)
{
    CmdStartInfo info;
    info.cmd_path = "/bin/sh";
    info.cmd_args = {"-c", script};
    return info;
}

// True when no process (not even a zombie) has this id any more.
bool processGone(const std::string& pid)
{
    apr_proc_t checker = {};
    spawnCommand(shellRun("kill -0 " + pid + " 2>/dev/null"), &checker);
    int exitCode = 0;
    apr_exit_why_e why = APR_PROC_SIGNAL;
    return apr_proc_wait(&checker, &exitCode, &why, APR_WAIT) == APR_CHILD_DONE && why == APR_PROC_EXIT &&
           exitCode != 0;
}

// Splits "<pid>\n<rest>" as the scripts that report their id print it.
bool splitPid(const std::string& output, std::string& pid, std::string& rest)
{
    const size_t end = output.find('\n');
    if (end == std::string::npos || end == 0 || output.find_first_not_of("0123456789") != end)
        return false;
    pid = output.substr(0, end);
    rest = output.substr(end + 1);
    return true;
}

const int kLessThanAll = -1;  // the child accepted some, not all, of its input

TEST(RunCommand, RealChildren)
{
    TempDir workDir;
    ScopedEnv marker("RUNNER_TEST_MARKER", "inherited");

    struct Row {
        const char* name;
        std::string script;
        std::string input;
        uint32_t timeLimit;
        uint32_t stdoutLimit;
        uint32_t stderrLimit;
        bool inherit;
        std::vector<std::string> env;
        bool inWorkDir;
        int32_t reason;
        int32_t specific;
        int32_t exitCode;
        bool pidFirst;           // stdout begins with the child's id; it must be gone afterwards
        std::string out;         // the rest of stdout; "{dir}" stands for the working directory
        std::string repeatUnit;  // when set: the rest of stdout is this, repeated, within the limit
        std::string err;
        int consumed;            // bytes of input accepted, or kLessThanAll
    };
    const std::string large = patternBytes(3 * 1024 * 1024 + 17);
    const std::string megabyte(1024 * 1024, 'x');
    const Row rows[] = {
        {"echo through cat", "cat", "hello\n", 10, 1000, 1000, true, {}, false,
         REASON_NORMAL, REASON_NORMAL, 0, false, "hello\n", "", "", 6},
        {"large input with every byte value, fully consumed and echoed", "cat", large, 20, 300000000, 1000, true, {},
         false, REASON_NORMAL, REASON_NORMAL, 0, false, large, "", "", static_cast<int>(large.size())},
        {"no input at all", "printf 'a\\000b'; echo oops >&2; exit 7", "", 10, 1000, 1000, true, {}, false,
         REASON_NORMAL, REASON_NORMAL, 7, false, "a\0b"s, "", "oops\n", 0},
        {"exits without reading 1 MB of input", "exit 3", megabyte, 10, 1000, 1000, true, {}, false,
         REASON_NORMAL, REASON_NORMAL, 3, false, "", "", "", kLessThanAll},
        {"outlives its limit after closing its output", "echo $$; exec sleep 30 >/dev/null 2>&1", "", 1, 1000, 1000,
         true, {}, false, REASON_TIMEUP, REASON_TIMEUP_WAIT, 0, true, "", "", "", 0},
        {"outlives its limit with its output open", "echo $$; exec sleep 30 2>/dev/null", "", 1, 1000, 1000, true,
         {}, false, REASON_TIMEUP, REASON_TIMEUP_STDOUT, 0, true, "", "", "", 0},
        {"outlives its limit without reading its input", "echo $$; exec sleep 30 >/dev/null 2>&1", megabyte, 1, 1000,
         1000, true, {}, false, REASON_TIMEUP, REASON_TIMEUP_STDIN, 0, true, "", "", "", kLessThanAll},
        {"endless writer hits the output limit", "echo $$; exec yes", "", 10, 100000, 1000, true, {}, false,
         REASON_LIMIT_STDOUT, REASON_NORMAL, 0, true, "", "y\n", "", 0},
        {"endless error writer hits the error limit", "yes >&2", "", 10, 1000, 100000, true, {}, false,
         REASON_LIMIT_STDERR, REASON_NORMAL, 0, false, "", "", "", 0},
        {"environment inherited", "printf '%s|%s' \"$RUNNER_TEST_MARKER\" \"$A\"", "", 10, 1000, 1000, true,
         {"A=1"}, false, REASON_NORMAL, REASON_NORMAL, 0, false, "inherited|", "", "", 0},
        {"environment not inherited when asked", "printf '%s|%s' \"$RUNNER_TEST_MARKER\" \"$A\"", "", 10, 1000,
         1000, false, {"A=1"}, false, REASON_NORMAL, REASON_NORMAL, 0, false, "|1", "", "", 0},
        {"working directory honoured", "pwd -P", "", 10, 1000, 1000, true, {}, true, REASON_NORMAL, REASON_NORMAL,
         0, false, "{dir}\n", "", "", 0},
        // As a shell reports it: 128 + the signal's number, not the bare number.
        {"ends itself with SIGKILL", "echo $$; kill -KILL $$", "", 10, 1000, 1000, true, {}, false, REASON_NORMAL,
         REASON_NORMAL, 137, true, "", "", "", 0},
        {"ends itself with SIGTERM", "echo $$; kill -TERM $$", "", 10, 1000, 1000, true, {}, false, REASON_NORMAL,
         REASON_NORMAL, 143, true, "", "", "", 0},
    };

    const std::string dir = std::filesystem::canonical(workDir.path()).string();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CmdStartInfo info = shellRun(row.script);
        info.cmd_stdin = row.input;
        info.timeLimitSeconds = row.timeLimit;
        info.limit_child_stdout = row.stdoutLimit;
        info.limit_child_stderr = row.stderrLimit;
        info.cmd_env_inherit = row.inherit;
        info.cmd_env = row.env;
        if (row.inWorkDir)
            info.cmd_run_from = workDir.windows();

        VellAprCmdResult result;
        ASSERT_NO_THROW(runCommand(info, result));
        EXPECT_EQ(result.exitReason, row.reason) << exitReasonName(result.exitReason);
        EXPECT_EQ(result.exitReasonSpecific, row.specific) << exitReasonName(result.exitReasonSpecific);
        EXPECT_EQ(result.cmd_exitcode, row.exitCode);

        std::string pid;
        std::string out = result.cmd_stdout;
        if (row.pidFirst) {
            ASSERT_TRUE(splitPid(result.cmd_stdout, pid, out)) << result.cmd_stdout.substr(0, 40);
            EXPECT_TRUE(processGone(pid)) << "process " << pid << " is still there";
        }
        if (!row.repeatUnit.empty()) {
            EXPECT_LE(result.cmd_stdout.size(), row.stdoutLimit);
            EXPECT_GT(out.size(), 0u);
            for (size_t i = 0; i < out.size(); i += row.repeatUnit.size())
                ASSERT_EQ(out.substr(i, row.repeatUnit.size()), row.repeatUnit.substr(0, out.size() - i)) << i;
        } else {
            std::string expected = row.out;
            if (expected.find("{dir}") != std::string::npos)
                expected.replace(expected.find("{dir}"), 5, dir);
            EXPECT_TRUE(out == expected) << "got " << out.size() << " bytes: " << out.substr(0, 60);
        }
        if (row.reason == REASON_LIMIT_STDERR) {
            EXPECT_LE(result.cmd_stderr.size(), row.stderrLimit);
            EXPECT_EQ(result.cmd_stderr.substr(0, 4), "y\ny\n");
        } else {
            EXPECT_EQ(result.cmd_stderr, row.err);
        }
        if (row.consumed == kLessThanAll)
            EXPECT_LT(result.size_child_consumed_stdin, static_cast<int32_t>(row.input.size()));
        else
            EXPECT_EQ(result.size_child_consumed_stdin, row.consumed);
    }
}

// Standard output is closed and the child writes errors without a pause:
// the time-up is noticed while standard error is drained, the errors read
// until then are kept, and the child is killed.
TEST(RunCommand, TimeUpWhileDrainingStandardError)
{
    CmdStartInfo info = shellRun("echo $$; exec >/dev/null;"
                                 " i=0; while [ $i -lt 100000000 ]; do echo e >&2; i=$((i+1)); done");
    info.timeLimitSeconds = 1;
    info.limit_child_stderr = 300000000;
    VellAprCmdResult result;
    ASSERT_NO_THROW(runCommand(info, result));
    EXPECT_EQ(result.exitReason, REASON_TIMEUP) << exitReasonName(result.exitReason);
    EXPECT_EQ(result.exitReasonSpecific, REASON_TIMEUP_STDERR) << exitReasonName(result.exitReasonSpecific);
    EXPECT_EQ(result.cmd_exitcode, 0);
    std::string pid;
    std::string rest;
    ASSERT_TRUE(splitPid(result.cmd_stdout, pid, rest)) << result.cmd_stdout;
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(processGone(pid)) << "process " << pid << " is still there";
    ASSERT_GT(result.cmd_stderr.size(), 0u);
    std::string whole;
    for (size_t i = 0; i < result.cmd_stderr.size() / 2; ++i)
        whole += "e\n";
    EXPECT_TRUE(result.cmd_stderr == whole) << result.cmd_stderr.size() << " bytes";
}

// The child exits at once, leaving a grandchild that holds its output and
// error pipes open. The runner, reading until the end of the output, does
// not wait for the grandchild beyond the time limit: the run ends as a
// time-up while reading output (the child's exit code unread), with the
// child reaped.
TEST(RunCommand, GrandchildHoldingThePipesEndsTheRunAtTheTimeLimit)
{
    TempDir dir;
    const std::string release = dir.path() + "/release";
    // The grandchild waits for the test's release, 30 seconds at most.
    CmdStartInfo info = shellRun("echo $$; (i=0; while [ ! -e '" + release +
                                 "' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done) & echo $!; exit 5");
    info.timeLimitSeconds = 1;
    VellAprCmdResult result;
    ASSERT_NO_THROW(runCommand(info, result));
    std::ofstream(release).put('\n');

    EXPECT_EQ(result.exitReason, REASON_TIMEUP) << exitReasonName(result.exitReason);
    // Whichever of the two pipes was being waited on when the time was up.
    EXPECT_TRUE(result.exitReasonSpecific == REASON_TIMEUP_STDOUT || result.exitReasonSpecific == REASON_TIMEUP_STDERR)
        << exitReasonName(result.exitReasonSpecific);
    EXPECT_EQ(result.cmd_exitcode, 0);  // the child's own code is never read
    std::string child;
    std::string rest;
    std::string grandchild;
    std::string nothing;
    ASSERT_TRUE(splitPid(result.cmd_stdout, child, rest)) << result.cmd_stdout;
    ASSERT_TRUE(splitPid(rest, grandchild, nothing)) << result.cmd_stdout;
    EXPECT_EQ(nothing, "");
    EXPECT_TRUE(processGone(child)) << "child " << child << " is still there";
}

TEST(RunCommand, FailuresToStartNameTheLineAndTheVectors)
{
    struct Row {
        const char* name;
        const char* path;
        std::vector<std::string> args;
        bool inherit;
        std::vector<std::string> env;
        const char* runFrom;
        const char* step;
        apr_status_t status;
    };
    const Row rows[] = {
        {"missing program", "C:\\no\\such\\program.exe", {}, true, {}, ".",
         "apr_proc_create(C:\\no\\such\\program.exe,[C:\\no\\such\\program.exe],[])", APR_ENOENT},
        // The environment's values stay out of the text; only the names show.
        {"missing program with arguments and environment", "C:\\no\\such\\program.exe", {"-v", "x y"}, false,
         {"TOKEN=hunter2", "LANG=C"}, ".",
         "apr_proc_create(C:\\no\\such\\program.exe,[C:\\no\\such\\program.exe,-v,x y],[TOKEN,LANG])",
         APR_ENOENT},
        {"missing working directory", "/bin/sh", {"-c", "exit 0"}, true, {}, "C:\\no\\such\\dir",
         "apr_proc_create(/bin/sh,[/bin/sh,-c,exit 0],[])", APR_ENOENT},
        {"empty program path", "", {}, true, {}, ".", "apr_proc_create(,[],[])", APR_ENOENT},
        {"drive alone as program path", "C:", {"-c", "exit 0"}, true, {}, ".", "apr_proc_create(C:,[C:,-c,exit 0],[])",
         APR_ENOENT},
        {"directory as program", "C:\\usr", {}, true, {}, ".", "apr_proc_create(C:\\usr,[C:\\usr],[])", APR_EACCES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CmdStartInfo info;
        info.cmd_path = row.path;
        info.cmd_args = row.args;
        info.cmd_env_inherit = row.inherit;
        info.cmd_env = row.env;
        info.cmd_run_from = row.runFrom;
        VellAprCmdResult result;
        try {
            runCommand(info, result);
            ADD_FAILURE() << "no exception";
        } catch (const VellAprException& e) {
            const std::string expected =
                "VellAprProcess (line 316) status " + aprStatusName(row.status) + ": " + row.step + ": ";
            EXPECT_EQ(e.text.substr(0, expected.size()), expected) << e.text;
            EXPECT_EQ(e.text.find("hunter2"), std::string::npos);
        }
    }
}

// A result that takes the first chunk of output and refuses the rest.
class FirstChunkOnly : public VellAprCmdResult {
public:
    bool appendStdout(const char* chunk, std::size_t length) override
    {
        ++calls;
        cmd_stdout.append(chunk, length);
        return false;
    }
    int calls = 0;
};

TEST(RunCommand, ResultThatRefusesOutputStopsTheRunWithAReasonOfItsOwn)
{
    CmdStartInfo info = shellRun("echo $$; exec yes");
    info.timeLimitSeconds = 10;
    FirstChunkOnly result;
    runCommand(info, result);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.exitReason, REASON_STOPPED);
    EXPECT_STREQ(exitReasonName(result.exitReason), "REASON_STOPPED");
    EXPECT_EQ(result.cmd_exitcode, 0);
    std::string pid;
    std::string rest;
    ASSERT_TRUE(splitPid(result.cmd_stdout, pid, rest));
    EXPECT_TRUE(processGone(pid));
}

// A result that calls back on its first chunk of output, with the run's
// pipes open, and keeps every chunk.
class OnFirstOutput : public VellAprCmdResult {
public:
    explicit OnFirstOutput(std::function<void()> callback) : callback(std::move(callback)) {}
    bool appendStdout(const char* chunk, std::size_t length) override
    {
        cmd_stdout.append(chunk, length);
        if (callback) {
            callback();
            callback = nullptr;
        }
        return true;
    }

private:
    std::function<void()> callback;
};

// "<fd> <target>" for every open file of this process: what any child
// inherits from the test itself rather than from a run.
std::set<std::string> filesOfThisProcess()
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        files.insert(entry.path().filename().string() + " " + target.string());
    }
    return files;
}

// A child of another run, on a thread of its own, that lists the files it
// holds besides its standard streams and then waits until the test releases
// it.
class OtherRun {
public:
    explicit OtherRun(const TempDir& dir) : release(dir.path() + "/release"), ownFiles(filesOfThisProcess())
    {
        // No command substitution: its own pipe would be listed. The glob's
        // directory is closed again by then, so its number shows no target.
        info = shellRun("for fd in /proc/$$/fd/*; do n=${fd##*/}; case $n in 0|1|2) ;;"
                        " *) printf '%s ' $n; readlink $fd || echo;; esac; done;"
                        " echo listed; while [ ! -e '" + release + "' ]; do sleep 0.02; done");
        info.timeLimitSeconds = 30;
    }
    ~OtherRun() { end(); }

    void start()
    {
        thread = std::thread([this] {
            try {
                runCommand(info, result);
            } catch (const VellAprException& e) {
                failure = e.text;
            }
        });
    }

    // Until the child has listed its files, or at most the given time.
    void waitUntilListed(std::chrono::milliseconds most)
    {
        const auto until = std::chrono::steady_clock::now() + most;
        while (!listed() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Releases the child; its run must have ended normally with a child that
    // held no file it did not inherit from the test itself.
    void expectEndedHoldingNoForeignFile()
    {
        end();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(result.exitReason, REASON_NORMAL);
        EXPECT_EQ(foreignFiles(), "");
    }

private:
    // Shares the output with the test's thread while the run goes on.
    struct Watched : VellAprCmdResult {
        explicit Watched(OtherRun& owner) : owner(owner) {}
        bool appendStdout(const char* chunk, std::size_t length) override
        {
            cmd_stdout.append(chunk, length);
            std::lock_guard<std::mutex> lock(owner.mutex);
            owner.seen.append(chunk, length);
            return true;
        }
        OtherRun& owner;
    };

    bool listed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.find("listed\n") != std::string::npos;
    }

    void end()
    {
        if (!thread.joinable())
            return;
        std::ofstream(release).put('x');
        thread.join();
    }

    std::string foreignFiles() const
    {
        std::string foreign;
        std::istringstream lines(result.cmd_stdout);
        for (std::string line; std::getline(lines, line);) {
            if (line != "listed" && line.back() != ' ' && ownFiles.count(line) == 0)
                foreign += line + "\n";
        }
        return foreign;
    }

    std::string release;
    std::set<std::string> ownFiles;
    CmdStartInfo info;
    Watched result{*this};
    std::string failure;
    std::thread thread;
    std::mutex mutex;
    std::string seen;
};

// Calls pipesCreated on the thread that starts a child once the child's
// pipes exist and before the child is created, while no other thread may
// create a child; installed for the object's lifetime.
class ChildCreationSeam : public VellCalls {
public:
    explicit ChildCreationSeam(std::function<void()> pipesCreated)
        : pipesCreated_(std::move(pipesCreated)), seam_(*this)
    {
    }

    apr_status_t procattrIoSet(apr_procattr_t* attr, apr_int32_t in, apr_int32_t out, apr_int32_t err) override
    {
        const apr_status_t status = VellCalls::procattrIoSet(attr, in, out, err);
        pipesCreated_();
        return status;
    }

private:
    std::function<void()> pipesCreated_;
    ravlin_test::ScopedSeam<VellCalls, installVellCalls> seam_;
};

// Another thread asks for a child just when this run's pipes exist, before
// this run's child is created: it must wait. Had it created its child then,
// that child would hold this run's pipe ends, and this run would see the end
// of its child's output only when the foreign child ended.
TEST(ConcurrentRuns, NoChildIsCreatedWhileAnotherRunsPipesWaitForItsChild)
{
    TempDir dir;
    OtherRun other(dir);
    std::atomic<bool> called{false};
    const ChildCreationSeam seam([&] {
        if (called.exchange(true))
            return;
        other.start();
        other.waitUntilListed(std::chrono::milliseconds(500));
    });
    CmdStartInfo info = shellRun("cat");
    info.cmd_stdin = "fed\n";
    info.timeLimitSeconds = 5;
    VellAprCmdResult result;
    // The other child waits for its release until after this run.
    ASSERT_NO_THROW(runCommand(info, result));
    EXPECT_EQ(result.exitReason, REASON_NORMAL) << exitReasonName(result.exitReasonSpecific);
    EXPECT_EQ(result.cmd_stdout, "fed\n");
    other.expectEndedHoldingNoForeignFile();
}

// A child created while another run still feeds its child holds none of that
// run's pipe ends: the fed child sees the end of its input without it.
TEST(ConcurrentRuns, AChildHoldsNoPipeOfARunInProgress)
{
    TempDir dir;
    OtherRun other(dir);
    CmdStartInfo info = shellRun("cat");
    info.cmd_stdin = patternBytes(1024 * 1024);  // far more than a pipe holds: input is still being fed
    info.timeLimitSeconds = 5;
    OnFirstOutput result([&] {
        other.start();
        other.waitUntilListed(std::chrono::seconds(10));
    });
    ASSERT_NO_THROW(runCommand(info, result));
    EXPECT_EQ(result.exitReason, REASON_NORMAL) << exitReasonName(result.exitReasonSpecific);
    EXPECT_TRUE(result.cmd_stdout == info.cmd_stdin) << result.cmd_stdout.size() << " bytes";
    other.expectEndedHoldingNoForeignFile();
}

// Runs started at the same moment, again and again: each child holds only
// its own pipes, and each run ends without waiting for the other child.
TEST(ConcurrentRuns, EveryRunEndsWithoutWaitingForTheOther)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        OtherRun other(dir);
        CmdStartInfo info = shellRun("cat");
        info.cmd_stdin = "round input\n";
        info.timeLimitSeconds = 5;
        VellAprCmdResult result;
        other.start();
        ASSERT_NO_THROW(runCommand(info, result));
        EXPECT_EQ(result.exitReason, REASON_NORMAL) << exitReasonName(result.exitReasonSpecific);
        EXPECT_EQ(result.cmd_stdout, "round input\n");
        other.waitUntilListed(std::chrono::seconds(10));
        other.expectEndedHoldingNoForeignFile();
    }
}

TEST(SpawnCommand, StartsWithoutWatchingAndReportsItsOwnLines)
{
    CmdStartInfo info;
    info.cmd_path = "/bin/sh";
    info.cmd_args = {"-c", "exit 5"};
    apr_proc_t process = {};
    spawnCommand(info, &process);
    EXPECT_EQ(process.in, nullptr);
    EXPECT_EQ(process.out, nullptr);
    EXPECT_EQ(process.err, nullptr);
    int exitCode = -1;
    apr_exit_why_e why = APR_PROC_SIGNAL;
    ASSERT_EQ(apr_proc_wait(&process, &exitCode, &why, APR_WAIT), APR_CHILD_DONE);
    EXPECT_EQ(exitCode, 5);
    EXPECT_EQ(why, APR_PROC_EXIT);

    info.cmd_path = "C:\\no\\such\\program.exe";
    info.cmd_args.clear();
    try {
        spawnCommand(info, &process);
        ADD_FAILURE() << "no exception";
    } catch (const VellAprException& e) {
        const std::string expected = "VellAprProcess (line 821) status " + aprStatusName(APR_ENOENT) +
                                     ": apr_proc_create(C:\\no\\such\\program.exe,[C:\\no\\such\\program.exe],[]): ";
        EXPECT_EQ(e.text.substr(0, expected.size()), expected) << e.text;
    }
}

TEST(CmdStartInfo, DefaultsAndReset)
{
    CmdStartInfo info;
    info.cmd_run_from = "C:\\x";
    info.cmd_path = "p";
    info.cmd_args = {"a"};
    info.cmd_env_inherit = false;
    info.cmd_env = {"A=1"};
    info.cmd_stdin = "in";
    info.timeLimitSeconds = 1;
    info.limit_child_stdout = 2;
    info.limit_child_stderr = 3;
    info.reset();
    const CmdStartInfo fresh;
    for (const CmdStartInfo* each : {static_cast<const CmdStartInfo*>(&info), &fresh}) {
        EXPECT_EQ(each->cmd_run_from, ".");
        EXPECT_EQ(each->cmd_path, "");
        EXPECT_TRUE(each->cmd_args.empty());
        EXPECT_TRUE(each->cmd_env_inherit);
        EXPECT_TRUE(each->cmd_env.empty());
        EXPECT_EQ(each->cmd_stdin, "");
        EXPECT_EQ(each->timeLimitSeconds, 300u);
        EXPECT_EQ(each->limit_child_stdout, 300000000u);
        EXPECT_EQ(each->limit_child_stderr, 10000000u);
    }
}

TEST(Dumps, ShowInputSizeAndEnvironmentNamesOnly)
{
    CmdStartInfo info;
    info.cmd_run_from = "C:\\work";
    info.cmd_path = "C:\\ls\\lmver.exe";
    info.cmd_args = {"-a", "b c"};
    info.cmd_env_inherit = false;
    info.cmd_env = {"TOKEN=hunter2", "EMPTY=", "BARE"};
    info.cmd_stdin = "password\n";
    info.timeLimitSeconds = 60;

    EXPECT_EQ(info.toText(),
              "cmd_run_from       : {C:\\work}\n"
              "cmd_path           : {C:\\ls\\lmver.exe}\n"
              "cmd_args[ 0]       : {-a}\n"
              "cmd_args[ 1]       : {b c}\n"
              "cmd_env_inherit    : false\n"
              "cmd_env[ 0]        : {TOKEN}\n"
              "cmd_env[ 1]        : {EMPTY}\n"
              "cmd_env[ 2]        : {BARE}\n"
              "cmd_stdin          : {9 bytes}\n"
              "timeLimitSeconds   : 60\n"
              "limit_child_stdout : 300000000\n"
              "limit_child_stderr : 10000000\n");
    EXPECT_EQ(info.toXml(),
              "<cmd_start_info><cmd_run_from>C:\\work</cmd_run_from><cmd_path>C:\\ls\\lmver.exe</cmd_path>"
              "<cmd_args><item>-a</item><item>b c</item></cmd_args><cmd_env_inherit>false</cmd_env_inherit>"
              "<cmd_env><item>TOKEN</item><item>EMPTY</item><item>BARE</item></cmd_env>"
              "<cmd_stdin>9 bytes</cmd_stdin><timeLimitSeconds>60</timeLimitSeconds>"
              "<limit_child_stdout>300000000</limit_child_stdout>"
              "<limit_child_stderr>10000000</limit_child_stderr></cmd_start_info>");

    VellAprCmdResult result;
    result.cmd_stdout = "a\0b"s;
    result.cmd_stderr = "warning";
    result.cmd_exitcode = -2;
    result.exitReason = REASON_TIMEUP;
    result.exitReasonSpecific = 12;
    result.size_child_consumed_stdin = 9;
    EXPECT_EQ(result.toText(), "cmd_stdout                : {a\0b}\n"s +
                                   "cmd_stderr                : {warning}\n"
                                   "cmd_exitcode              : -2\n"
                                   "exitReason                : REASON_TIMEUP\n"
                                   "exitReasonSpecific        : !UNKNOWN!\n"
                                   "size_child_consumed_stdin : 9\n");
    EXPECT_EQ(result.toXml(), "<cmd_result><cmd_stdout>a\0b</cmd_stdout>"s +
                                  "<cmd_stderr>warning</cmd_stderr><cmd_exitcode>-2</cmd_exitcode>"
                                  "<exitReason>REASON_TIMEUP</exitReason><exitReasonSpecific>!UNKNOWN!"
                                  "</exitReasonSpecific><size_child_consumed_stdin>9</size_child_consumed_stdin>"
                                  "</cmd_result>");

    result.reset();
    EXPECT_EQ(result.cmd_stdout, "");
    EXPECT_EQ(result.cmd_stderr, "");
    EXPECT_EQ(result.cmd_exitcode, 0);
    EXPECT_EQ(result.exitReason, 0);
    EXPECT_EQ(result.exitReasonSpecific, 0);
    EXPECT_EQ(result.size_child_consumed_stdin, 0);
}

TEST(Dumps, ReasonNames)
{
    const char* const names[] = {"REASON_NORMAL",        "REASON_TIMEUP",       "REASON_TIMEUP_STDIN",
                                 "REASON_TIMEUP_STDOUT", "REASON_TIMEUP_STDERR", "REASON_TIMEUP_WAIT",
                                 "REASON_LIMIT_STDOUT",  "REASON_LIMIT_STDERR",  "REASON_ERROR",
                                 "REASON_STOPPED"};
    for (int32_t value = 0; value < 10; ++value)
        EXPECT_STREQ(exitReasonName(value), names[value]);
    EXPECT_STREQ(exitReasonName(-1), "!UNKNOWN!");
    EXPECT_STREQ(exitReasonName(10), "!UNKNOWN!");
}

}  // namespace
