// Running a program as a child process through APR: feed it a prepared
// standard input, capture its standard output and standard error, and end
// it when a wall-clock limit or a size limit on the captured output is
// reached. spawnCommand starts a program the same way without watching it.
//
// Paths in CmdStartInfo keep their Windows form; they are mapped to native,
// absolute paths (relative ones against this process's working directory)
// only where they reach APR, and every text and dump shows them as given.
#pragma once

#include <apr_thread_proc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a run ended. exitReason holds one of NORMAL, TIMEUP, LIMIT_*, STOPPED
// (or ERROR while an exception leaves the runner); exitReasonSpecific refines
// a time-out with the phase it happened in.
enum CmdExitReason {
    REASON_NORMAL = 0,         // the child ended before any limit; cmd_exitcode holds its exit code,
                               // or 128 + the number of the signal that ended it
    REASON_TIMEUP = 1,         // the time limit passed
    REASON_TIMEUP_STDIN = 2,   // ... while feeding standard input
    REASON_TIMEUP_STDOUT = 3,  // ... while reading standard output
    REASON_TIMEUP_STDERR = 4,  // ... while reading standard error
    REASON_TIMEUP_WAIT = 5,    // ... while waiting for the child to exit
    REASON_LIMIT_STDOUT = 6,   // more standard output than limit_child_stdout
    REASON_LIMIT_STDERR = 7,   // more standard error than limit_child_stderr
    REASON_ERROR = 8,          // an APR call failed; the run ends with an exception
    REASON_STOPPED = 9,        // the result refused output (an append operation returned false)
};

// "REASON_NORMAL" ... "REASON_STOPPED"; "!UNKNOWN!" for any other value.
const char* exitReasonName(int32_t reason);

// Everything a run needs to know. A plain record, copied by value.
struct CmdStartInfo {
    std::string cmd_run_from;             // working directory of the child; "."
    std::string cmd_path;                 // the program; also the child's first argument
    std::vector<std::string> cmd_args;    // further arguments, in order
    bool cmd_env_inherit;                 // the child inherits this process's environment; true
    std::vector<std::string> cmd_env;     // "NAME=value" entries, used when cmd_env_inherit is false
    std::string cmd_stdin;                // every byte written to the child's standard input
    uint32_t timeLimitSeconds;            // wall-clock limit for the whole run; 300
    uint32_t limit_child_stdout;          // most bytes accepted from standard output; 300000000
    uint32_t limit_child_stderr;          // most bytes accepted from standard error; 10000000

    CmdStartInfo();
    void reset();

    // The dumps travel into error texts, so they never show the bytes of
    // cmd_stdin (only their count) nor the values of cmd_env (only the names).
    // Other values are written as they are, without escaping.
    std::string toXml() const;
    std::string toText() const;
};

// The outcome of a run. Derive from it to send the output elsewhere or to
// stop a run early: returning false from an append operation kills the child
// and ends the run with REASON_STOPPED.
class VellAprCmdResult {
public:
    VellAprCmdResult();
    virtual ~VellAprCmdResult() = default;

    // One chunk of the child's output, length bytes (which may include NUL
    // bytes; chunk[length] is a NUL for convenience). The base appends it to
    // cmd_stdout / cmd_stderr and returns true.
    virtual bool appendStdout(const char* chunk, std::size_t length);
    virtual bool appendStderr(const char* chunk, std::size_t length);

    // Empties the strings and zeroes the numbers.
    void reset();

    std::string toXml() const;
    std::string toText() const;

    std::string cmd_stdout;
    std::string cmd_stderr;
    int32_t cmd_exitcode;               // as a shell reports it: 128 + n for a child that signal n ended
    int32_t exitReason;                 // a CmdExitReason
    int32_t exitReasonSpecific;         // a CmdExitReason refining REASON_TIMEUP
    int32_t size_child_consumed_stdin;  // bytes of standard input the child accepted
};

// Holds a started child until the run is done with it: unless disarmed, the
// destructor kills the child and reaps it, so that no child outlives its run
// and none is left behind as a zombie.
class ProcessKillGuard {
public:
    explicit ProcessKillGuard(apr_proc_t* process) : process(process), armed(true) {}
    ~ProcessKillGuard() { kill(); }
    ProcessKillGuard(const ProcessKillGuard&) = delete;
    ProcessKillGuard& operator=(const ProcessKillGuard&) = delete;

    // Kills and reaps the child now (when armed and holding one), then lets go.
    void kill();
    // Lets go of a child that has been reaped already.
    void disarm()
    {
        armed = false;
        process = nullptr;
    }

private:
    apr_proc_t* process;
    bool armed;
};

// Runs the child to its end or to its limit; the outcome is in result (reset
// first). APR failures throw VellAprException; the child is killed and
// reaped before the exception leaves. Time-outs and limits are outcomes, not
// errors.
void runCommand(const CmdStartInfo& info, VellAprCmdResult& result);

// Starts the child into the caller's process record and returns at once; the
// caller reaps it (apr_proc_wait). The child's pipes are closed on this side
// when it returns, so process->in, ->out and ->err are left null.
// cmd_stdin and the limits are not used. Failures throw VellAprException.
void spawnCommand(const CmdStartInfo& info, apr_proc_t* process);
