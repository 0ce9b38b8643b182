#include "Vell/VellAprProcess.h"

#include <apr_file_info.h>
#include <apr_file_io.h>
#include <apr_portable.h>
#include <apr_time.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Vell/VellCalls.h"
#include "common/TextUtils.h"
#include "common/VellAprUtils.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"

namespace {

const char* const kSource = "VellAprProcess";

const apr_size_t kStdinPiece = 10000;
const apr_size_t kReadSize = 1048576;
const apr_interval_time_t kFeedingPipeTimeout = 1000;
const apr_interval_time_t kDrainingPipeTimeout = 500000;
const apr_interval_time_t kWaitPoll = 500000;

// The lines that the exceptions of starting a child name; runCommand and
// spawnCommand report their own.
struct StartLines {
    int attrCreate;
    int attrNull;
    int ioSet;
    int dirSet;
    int detachSet;
    int cmdtypeSet;
    int procCreate;
};
const StartLines kRunLines = {165, 168, 206, 231, 240, 253, 316};
const StartLines kSpawnLines = {686, 689, 727, 752, 761, 774, 821};

const int kLineStdinWrite = 439;
const int kLineStdinOverrun = 443;
const int kLineStdoutRead = 530;
const int kLineStderrRead = 609;
const int kLineWait = 646;

// The name of an environment entry: the text before its first '='.
std::string entryName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::string bracketList(const std::vector<std::string>& items)
{
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ",";
        text += items[i];
    }
    text += "]";
    return text;
}

// The native, absolute form of a path for APR. A relative path is taken
// against this process's working directory: APR changes into the child's
// directory before it starts the program, so a relative program path would
// otherwise be looked for there.
std::string aprPath(const std::string& windowsPath, apr_pool_t* pool)
{
    const std::string native = NativePath(windowsPath);
    char* merged = nullptr;
    if (apr_filepath_merge(&merged, nullptr, native.c_str(), 0, pool) == APR_SUCCESS && merged != nullptr)
        return merged;
    return native;
}

// Why the program at the mapped path (APR's form) cannot be run, as exec
// would fail in the child: APR_ENOENT for an empty path, APR_EACCES for an
// entry that is no regular file; APR_SUCCESS otherwise, also when the entry
// cannot be examined (apr_proc_create then reports that). APR's own check
// lets both through: an empty path becomes the working directory when it is
// made absolute, and a directory passes its access test.
apr_status_t programProblem(const std::string& windowsPath, const std::string& program, apr_pool_t* pool)
{
    if (NativePath(windowsPath).empty())
        return APR_ENOENT;
    apr_finfo_t info;
    if (apr_stat(&info, program.c_str(), APR_FINFO_TYPE, pool) == APR_SUCCESS && info.filetype != APR_REG)
        return APR_EACCES;
    return APR_SUCCESS;
}

// Held by the thread that creates a child from the moment its pipes exist
// until this side's ends are kept from children. APR must leave the child's
// ends inheritable until the child has them, so a child that another thread
// created meanwhile would hold them too, and a run would wait for the end of
// that foreign child before its own output ended.
std::mutex& childCreationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// This side's end of one of the child's pipes stays out of every later child.
// Only a closed file fails, and that is kept from children anyway.
void keepFromChildren(apr_file_t* file)
{
    apr_os_file_t descriptor;
    if (file != nullptr && apr_os_file_get(&descriptor, file) == APR_SUCCESS)
        KeepFileFromChildren(descriptor);
}

// Creates the child of info into process, its pipes and attributes in pool.
void startChild(const CmdStartInfo& info, apr_pool_t* pool, apr_proc_t* process, const StartLines& lines)
{
    apr_procattr_t* attr = nullptr;
    apr_status_t status = apr_procattr_create(&attr, pool);
    if (status != APR_SUCCESS)
        throw VellAprException(kSource, lines.attrCreate, status, "apr_procattr_create()");
    if (attr == nullptr)
        throw VellAprException(kSource, lines.attrNull, 0, "apr_procattr_create() returned success yet proc_attr is NULL.");

    std::unique_lock<std::mutex> creating(childCreationMutex());
    // Only this side's ends are non-blocking: a child whose own pipe ends are
    // non-blocking fails as soon as it writes more than a pipe holds.
    status = vellCalls().procattrIoSet(attr, APR_CHILD_BLOCK, APR_CHILD_BLOCK, APR_CHILD_BLOCK);
    if (status != APR_SUCCESS)
        throw VellAprException(kSource, lines.ioSet, status, "apr_procattr_io_set()");

    status = apr_procattr_dir_set(attr, aprPath(info.cmd_run_from, pool).c_str());
    if (status != APR_SUCCESS)
        throw VellAprException(kSource, lines.dirSet, status, "apr_procattr_dir_set(%s)", info.cmd_run_from.c_str());

    // Never detached: a detached child is made a daemon, which changes to "/"
    // and loses its standard streams, so nothing it writes would arrive.
    status = apr_procattr_detach_set(attr, 0);
    if (status != APR_SUCCESS)
        throw VellAprException(kSource, lines.detachSet, status, "apr_procattr_detach_set()");

    if (info.cmd_env_inherit) {
        status = apr_procattr_cmdtype_set(attr, APR_PROGRAM_ENV);
        if (status != APR_SUCCESS)
            throw VellAprException(kSource, lines.cmdtypeSet, status, "apr_procattr_cmdtype_set()");
    }

    // Lets a missing program or working directory fail here, in the parent,
    // instead of in the forked child. It cannot fail.
    apr_procattr_error_check_set(attr, 1);

    OwningHolder<const char*[]> argv(new const char*[info.cmd_args.size() + 2]);
    argv.get()[0] = info.cmd_path.c_str();
    for (size_t i = 0; i < info.cmd_args.size(); ++i)
        argv.get()[i + 1] = info.cmd_args[i].c_str();
    argv.get()[info.cmd_args.size() + 1] = nullptr;

    OwningHolder<const char*[]> env(new const char*[info.cmd_env.size() + 1]);
    for (size_t i = 0; i < info.cmd_env.size(); ++i)
        env.get()[i] = info.cmd_env[i].c_str();
    env.get()[info.cmd_env.size()] = nullptr;

    // A program that cannot run fails here, like a missing one, rather than
    // in a child that then exits with 255.
    const std::string program = aprPath(info.cmd_path, pool);
    status = programProblem(info.cmd_path, program, pool);
    if (status == APR_SUCCESS)
        status = apr_proc_create(process, program.c_str(), argv.get(), env.get(), attr, pool);
    if (status != APR_SUCCESS) {
        // The environment's values stay out of the text: it may hold secrets.
        std::vector<std::string> args(1, info.cmd_path);
        args.insert(args.end(), info.cmd_args.begin(), info.cmd_args.end());
        std::vector<std::string> names;
        for (const std::string& entry : info.cmd_env)
            names.push_back(entryName(entry));
        throw VellAprException(kSource, lines.procCreate, status, "apr_proc_create(%s,%s,%s)", info.cmd_path.c_str(),
                               bracketList(args).c_str(), bracketList(names).c_str());
    }
    // No child was created since the pipes were made but this run's own,
    // which does not keep this side's ends.
    keepFromChildren(process->in);
    keepFromChildren(process->out);
    keepFromChildren(process->err);
}

bool isWouldBlock(apr_status_t status) { return APR_STATUS_IS_EAGAIN(status) || APR_STATUS_IS_TIMEUP(status); }

// One output pipe of the child while the run drains it.
struct OutputPipe {
    apr_file_t* file;
    bool open;
    uint64_t total;
    uint32_t limit;
    CmdExitReason timeUp;
    CmdExitReason overLimit;
    int readLine;
    const char* readStep;
    bool (VellAprCmdResult::*append)(const char*, std::size_t);
};

}  // namespace

const char* exitReasonName(int32_t reason)
{
    static const char* const names[] = {
        "REASON_NORMAL",        "REASON_TIMEUP",       "REASON_TIMEUP_STDIN", "REASON_TIMEUP_STDOUT",
        "REASON_TIMEUP_STDERR", "REASON_TIMEUP_WAIT",  "REASON_LIMIT_STDOUT", "REASON_LIMIT_STDERR",
        "REASON_ERROR",         "REASON_STOPPED",
    };
    if (reason < 0 || reason >= static_cast<int32_t>(sizeof names / sizeof names[0]))
        return "!UNKNOWN!";
    return names[reason];
}

// ---- CmdStartInfo ---------------------------------------------------------

CmdStartInfo::CmdStartInfo() { reset(); }

void CmdStartInfo::reset()
{
    cmd_run_from = ".";
    cmd_path.clear();
    cmd_args.clear();
    cmd_env_inherit = true;
    cmd_env.clear();
    cmd_stdin.clear();
    timeLimitSeconds = 300;
    limit_child_stdout = 300000000;
    limit_child_stderr = 10000000;
}

std::string CmdStartInfo::toXml() const
{
    std::string xml = "<cmd_start_info>";
    xml += "<cmd_run_from>" + cmd_run_from + "</cmd_run_from>";
    xml += "<cmd_path>" + cmd_path + "</cmd_path>";
    xml += "<cmd_args>";
    for (const std::string& arg : cmd_args)
        xml += "<item>" + arg + "</item>";
    xml += "</cmd_args>";
    xml += std::string("<cmd_env_inherit>") + (cmd_env_inherit ? "true" : "false") + "</cmd_env_inherit>";
    xml += "<cmd_env>";
    for (const std::string& entry : cmd_env)
        xml += "<item>" + entryName(entry) + "</item>";
    xml += "</cmd_env>";
    AppendFormat(xml, "<cmd_stdin>%zu bytes</cmd_stdin>", cmd_stdin.size());
    AppendFormat(xml, "<timeLimitSeconds>%d</timeLimitSeconds>", static_cast<int>(timeLimitSeconds));
    AppendFormat(xml, "<limit_child_stdout>%d</limit_child_stdout>", static_cast<int>(limit_child_stdout));
    AppendFormat(xml, "<limit_child_stderr>%d</limit_child_stderr>", static_cast<int>(limit_child_stderr));
    xml += "</cmd_start_info>";
    return xml;
}

std::string CmdStartInfo::toText() const
{
    std::string text;
    text += "cmd_run_from       : {" + cmd_run_from + "}\n";
    text += "cmd_path           : {" + cmd_path + "}\n";
    for (size_t i = 0; i < cmd_args.size(); ++i)
        AppendFormat(text, "cmd_args[%2u]       : {%s}\n", static_cast<unsigned>(i), cmd_args[i].c_str());
    text += std::string("cmd_env_inherit    : ") + (cmd_env_inherit ? "true\n" : "false\n");
    for (size_t i = 0; i < cmd_env.size(); ++i)
        AppendFormat(text, "cmd_env[%2u]        : {%s}\n", static_cast<unsigned>(i), entryName(cmd_env[i]).c_str());
    AppendFormat(text, "cmd_stdin          : {%zu bytes}\n", cmd_stdin.size());
    AppendFormat(text, "timeLimitSeconds   : %d\n", static_cast<int>(timeLimitSeconds));
    AppendFormat(text, "limit_child_stdout : %d\n", static_cast<int>(limit_child_stdout));
    AppendFormat(text, "limit_child_stderr : %d\n", static_cast<int>(limit_child_stderr));
    return text;
}

// ---- VellAprCmdResult -----------------------------------------------------

VellAprCmdResult::VellAprCmdResult() { reset(); }

bool VellAprCmdResult::appendStdout(const char* chunk, std::size_t length)
{
    cmd_stdout.append(chunk, length);
    return true;
}

bool VellAprCmdResult::appendStderr(const char* chunk, std::size_t length)
{
    cmd_stderr.append(chunk, length);
    return true;
}

void VellAprCmdResult::reset()
{
    cmd_stdout.clear();
    cmd_stderr.clear();
    cmd_exitcode = 0;
    exitReason = 0;
    exitReasonSpecific = 0;
    size_child_consumed_stdin = 0;
}

std::string VellAprCmdResult::toXml() const
{
    std::string xml = "<cmd_result>";
    xml += "<cmd_stdout>" + cmd_stdout + "</cmd_stdout>";
    xml += "<cmd_stderr>" + cmd_stderr + "</cmd_stderr>";
    AppendFormat(xml, "<cmd_exitcode>%d</cmd_exitcode>", cmd_exitcode);
    xml += std::string("<exitReason>") + exitReasonName(exitReason) + "</exitReason>";
    xml += std::string("<exitReasonSpecific>") + exitReasonName(exitReasonSpecific) + "</exitReasonSpecific>";
    AppendFormat(xml, "<size_child_consumed_stdin>%d</size_child_consumed_stdin>", size_child_consumed_stdin);
    xml += "</cmd_result>";
    return xml;
}

std::string VellAprCmdResult::toText() const
{
    std::string text;
    text += "cmd_stdout                : {" + cmd_stdout + "}\n";
    text += "cmd_stderr                : {" + cmd_stderr + "}\n";
    AppendFormat(text, "cmd_exitcode              : %d\n", cmd_exitcode);
    text += std::string("exitReason                : ") + exitReasonName(exitReason) + "\n";
    text += std::string("exitReasonSpecific        : ") + exitReasonName(exitReasonSpecific) + "\n";
    AppendFormat(text, "size_child_consumed_stdin : %d\n", size_child_consumed_stdin);
    return text;
}

// ---- ProcessKillGuard -----------------------------------------------------

void ProcessKillGuard::kill()
{
    if (armed && process != nullptr) {
        apr_proc_kill(process, ChildKillSignal());
        int exitCode = 0;
        apr_exit_why_e why = APR_PROC_EXIT;
        apr_proc_wait(process, &exitCode, &why, APR_WAIT);
    }
    armed = false;
    process = nullptr;
}

// ---- Running --------------------------------------------------------------

void runCommand(const CmdStartInfo& info, VellAprCmdResult& result)
{
    result.reset();
    AprPool pool;

    const apr_time_t deadline = apr_time_now() + static_cast<apr_time_t>(info.timeLimitSeconds) * 1000000;

    apr_proc_t process;
    std::memset(&process, 0, sizeof process);
    startChild(info, pool.get(), &process, kRunLines);
    ProcessKillGuard guard(&process);
    // Writing to a child that has exited must fail with a broken pipe here,
    // not end this process.
    BrokenPipeGuard brokenPipe;

    // One buffer serves both output pipes; the extra byte holds the NUL
    // after a chunk.
    std::vector<char> buffer(kReadSize + 1);

    apr_file_pipe_timeout_set(process.in, kFeedingPipeTimeout);
    apr_file_pipe_timeout_set(process.out, kFeedingPipeTimeout);
    apr_file_pipe_timeout_set(process.err, kFeedingPipeTimeout);

    bool stdinOpen = true;
    size_t stdinOffset = 0;
    size_t stdinRemaining = info.cmd_stdin.size();
    OutputPipe pipes[2] = {
        {process.out, true, 0, info.limit_child_stdout, REASON_TIMEUP_STDOUT, REASON_LIMIT_STDOUT, kLineStdoutRead,
         "apr_file_read(child.stdout)", &VellAprCmdResult::appendStdout},
        {process.err, true, 0, info.limit_child_stderr, REASON_TIMEUP_STDERR, REASON_LIMIT_STDERR, kLineStderrRead,
         "apr_file_read(child.stderr)", &VellAprCmdResult::appendStderr},
    };
    bool drainingTimeouts = false;

    if (stdinRemaining == 0) {
        apr_file_close(process.in);
        stdinOpen = false;
    }

    // Ends the run with a reason after killing the child.
    auto endWith = [&](int32_t reason, int32_t specific) {
        result.exitReason = reason;
        result.exitReasonSpecific = specific;
        guard.kill();
    };

    // Drains what the child has written to one pipe so far. True when the run
    // has ended (time, limit or a refusing result).
    auto drain = [&](OutputPipe& pipe) -> bool {
        for (;;) {
            apr_size_t count = kReadSize;
            const apr_status_t status = apr_file_read(pipe.file, buffer.data(), &count);
            if (apr_time_now() >= deadline) {
                endWith(REASON_TIMEUP, pipe.timeUp);
                return true;
            }
            pipe.total += count;
            if (pipe.total > pipe.limit) {
                endWith(pipe.overLimit, REASON_NORMAL);
                return true;
            }
            if (count > 0) {
                buffer[count] = '\0';
                if (!(result.*pipe.append)(buffer.data(), count)) {
                    endWith(REASON_STOPPED, REASON_NORMAL);
                    return true;
                }
            }
            if (status == APR_SUCCESS)
                continue;
            if (isWouldBlock(status))
                return false;
            if (status == APR_EOF) {
                apr_file_close(pipe.file);
                pipe.open = false;
                return false;
            }
            result.exitReason = REASON_ERROR;
            throw VellAprException(kSource, pipe.readLine, status, "%s", pipe.readStep);
        }
    };

    for (;;) {
        if (stdinOpen) {
            apr_size_t count = std::min(stdinRemaining, kStdinPiece);
            const apr_status_t status = apr_file_write(process.in, info.cmd_stdin.data() + stdinOffset, &count);
            if (status == APR_SUCCESS || isWouldBlock(status)) {
                if (stdinRemaining < count) {
                    result.exitReason = REASON_ERROR;
                    throw VellAprException(kSource, kLineStdinOverrun, 0, "child_stdin_remaining < byteCount");
                }
                stdinOffset += count;
                stdinRemaining -= count;
                result.size_child_consumed_stdin += static_cast<int32_t>(count);
                if (stdinRemaining == 0) {
                    apr_file_close(process.in);
                    stdinOpen = false;
                }
            } else if (APR_STATUS_IS_EPIPE(status)) {
                apr_file_close(process.in);
                stdinOpen = false;
            } else {
                result.exitReason = REASON_ERROR;
                throw VellAprException(kSource, kLineStdinWrite, status, "apr_file_write(child.stdin)");
            }
            if (apr_time_now() >= deadline) {
                endWith(REASON_TIMEUP, REASON_TIMEUP_STDIN);
                return;
            }
        }

        if (!stdinOpen && !pipes[0].open && !pipes[1].open)
            break;

        // Once nothing is left to feed, wait longer on the output so that a
        // child that works quietly is not polled busily.
        if (!stdinOpen && !drainingTimeouts) {
            drainingTimeouts = true;
            for (OutputPipe& pipe : pipes) {
                if (pipe.open)
                    apr_file_pipe_timeout_set(pipe.file, kDrainingPipeTimeout);
            }
        }

        for (OutputPipe& pipe : pipes) {
            if (pipe.open && drain(pipe))
                return;
        }
    }

    for (;;) {
        int exitCode = 0;
        apr_exit_why_e why = APR_PROC_EXIT;
        const apr_status_t status = apr_proc_wait(&process, &exitCode, &why, APR_NOWAIT);
        if (status == APR_CHILD_DONE) {
            result.cmd_exitcode = APR_PROC_CHECK_SIGNALED(why) ? ExitCodeOfSignal(exitCode) : exitCode;
            result.exitReason = REASON_NORMAL;
            result.exitReasonSpecific = REASON_NORMAL;
            guard.disarm();
            return;
        }
        if (status != APR_CHILD_NOTDONE) {
            result.exitReason = REASON_ERROR;
            throw VellAprException(kSource, kLineWait, status, "apr_proc_wait()");
        }
        if (apr_time_now() > deadline) {
            endWith(REASON_TIMEUP, REASON_TIMEUP_WAIT);
            return;
        }
        apr_sleep(kWaitPoll);
    }
}

void spawnCommand(const CmdStartInfo& info, apr_proc_t* process)
{
    AprPool pool;
    startChild(info, pool.get(), process, kSpawnLines);
    // The pipes live in the pool, which goes now.
    process->in = nullptr;
    process->out = nullptr;
    process->err = nullptr;
}
