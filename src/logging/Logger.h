// The process-wide logger: one settings record configures it once
// (InitLogger); from then on every component logs through the five calls
// LogFatal ... LogVerbose with its source file, line, function and a printf
// format. A call that passes the level test becomes a LogRecord, which goes
// either to the worker queue (ThreadQueue.h) or straight to every sink
// (LogSinks.h).
//
// The logging framework stands alone: it uses the platform layer only.
#ifndef RAVLIN_LOGGING_LOGGER_H
#define RAVLIN_LOGGING_LOGGER_H

#include <cstdarg>
#include <deque>
#include <string>
#include <vector>

#include "platform/CRuntime.h"
#include "platform/WinTypes.h"

namespace OrvaneLogger {

class ILogSink;
class ThreadQueue;

// The levels; a record is written when its level is at most the configured
// one (level 2 admits Fatal, Error and Warning).
enum LogLevel : int {
    LogLevelFatal = 0,
    LogLevelError = 1,
    LogLevelWarning = 2,
    LogLevelInformation = 3,
    LogLevelVerbose = 4,
};

// The level's name in a log line: "Fatal", "Error", "Warning", "Information",
// "Verbose", and "????" for any other value.
const char* levelName(int level);

struct FileSinkSettings {
    bool enabled = false;
    const char* directory = nullptr;  // must not be null when enabled
    const char* fileName = nullptr;   // must not be null when enabled
    int maxFileSizeMB = 200;          // below 2048: the byte count is 32 bits
    int maxFiles = 5;                 // the live file included
};

struct SysLogSettings {
    bool enabled = false;
    const char* name = nullptr;  // must not be null when enabled
};

struct LoggerSettings {
    FileSinkSettings file;
    SysLogSettings sysLog;
    bool debugSink = false;
    int level = LogLevelError;
    bool threaded = true;
};

// ---- Time ------------------------------------------------------------------

// One reading of the wall clock.
struct LogTime {
    __time64_t seconds;           // since 1970-01-01 00:00:00 UTC
    unsigned short milliseconds;  // 0-999 within that second
};

// Where the framework reads the time: record creation, line time stamps and
// the worker's age test. Tests install their own to control time.
class LogClock {
public:
    virtual ~LogClock() = default;
    virtual LogTime now() = 0;
};

// Installs the clock the framework reads from now on (null: the system
// clock) and returns the previous one (null for the system clock). The
// caller keeps the clock alive while it is installed.
LogClock* setLogClock(LogClock* clock);

// The current time from the installed clock; seconds and milliseconds come
// from the same reading.
LogTime logTimeNow();

// ---- Records ---------------------------------------------------------------

struct LogRecord {
    // created is the current time in whole seconds.
    LogRecord(int level, std::string function, std::string file, int line, std::string message);

    // The record's log line without a line end:
    //   "dd/mm/yyyy hh:mm:ss.mmm [Level] : function : file base name : line : message"
    // The time stamp is the time of formatting, not of creation: with the
    // worker queue a line shows when it was written. No text of a record
    // can start a line of its own, steer a terminal or reorder what it
    // shows: the line is written as WithVisibleControls
    // (platform/VisibleText.h) gives it, CR and LF as "\r" and "\n", the
    // other controls as "\xHH", every other byte as it is, malformed UTF-8
    // included.
    std::string format() const;

    int level;
    std::string file;
    int line;
    std::string function;
    std::string message;
    __time64_t created;  // read only by the worker's age test
};

// The text after the path's last backslash; the whole path when it has none,
// or only one at its very start. Forward slashes are not separators.
std::string fileBaseName(const std::string& path);

// The local time now as "%02d/%02d/%04d %02d:%02d:%02d.%03d" (day, month,
// year, hour, minute, second, millisecond).
std::string currentTimestamp();

// A printf-formatted text; an unusable format gives an empty text.
std::string formatMessageV(const char* format, va_list args) RAVLIN_PRINTF_FORMAT(1, 0);

// ---- Logger ----------------------------------------------------------------

class Logger {
public:
    // The process has one, from instance(); tests build their own.
    Logger();
    // Destroys the queue first (which stops the worker and writes what is
    // still queued), then the sinks in order.
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The process's logger, created on first use and destroyed at exit after
    // everything created after it.
    static Logger& instance();

    // InitLogger's work on this logger: level, threaded (starting the worker
    // queue), then the sinks in the order file, system log, debugger.
    // Call once, before any other thread logs.
    void configure(const LoggerSettings& settings);

    void fatalV(const char* file, int line, const char* function, const char* format, va_list args)
        RAVLIN_PRINTF_FORMAT(5, 0);
    void errorV(const char* file, int line, const char* function, const char* format, va_list args)
        RAVLIN_PRINTF_FORMAT(5, 0);
    void warningV(const char* file, int line, const char* function, const char* format, va_list args)
        RAVLIN_PRINTF_FORMAT(5, 0);
    void informationV(const char* file, int line, const char* function, const char* format, va_list args)
        RAVLIN_PRINTF_FORMAT(5, 0);
    void verboseV(const char* file, int line, const char* function, const char* format, va_list args)
        RAVLIN_PRINTF_FORMAT(5, 0);

    void fatal(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6);
    void error(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6);
    void warning(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6);
    void information(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6);
    void verbose(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6);

    // Takes ownership of the sink and appends it, unless a sink of the same
    // dynamic type is present: then the new one is destroyed.
    void addSink(ILogSink* sink);

    // Starts the worker queue and marks the logger initialised, adding no
    // sink. Does nothing when the queue runs already.
    void startQueue();

    // Hands each record, front to back, to every sink in order through the
    // sink's operation of the record's level; records of other levels go
    // nowhere. Called by the worker queue.
    void dispatch(std::deque<LogRecord> batch);

private:
    void logV(int level, const char* file, int line, const char* function, const char* format,
              va_list args) RAVLIN_PRINTF_FORMAT(6, 0);

    std::vector<ILogSink*> sinks_;  // owned
    int level_ = LogLevelError;
    bool threaded_ = true;
    ThreadQueue* queue_ = nullptr;  // owned; null when not threaded
    bool initialised_ = false;
};

// ---- The calls -------------------------------------------------------------

// Configures the process's logger once; returns 0. The texts of an enabled
// sink are copied.
int InitLogger(LoggerSettings settings);

// Log at levels 0 to 4. Calls before InitLogger are dropped silently. The
// format is a fixed text of the caller; any other text goes in as a "%s"
// argument. file is shown from after its last backslash.
void LogFatal(const char* file, int line, const char* function, const char* format, ...)
    RAVLIN_PRINTF_FORMAT(4, 5);
void LogError(const char* file, int line, const char* function, const char* format, ...)
    RAVLIN_PRINTF_FORMAT(4, 5);
void LogWarning(const char* file, int line, const char* function, const char* format, ...)
    RAVLIN_PRINTF_FORMAT(4, 5);
void LogInformation(const char* file, int line, const char* function, const char* format, ...)
    RAVLIN_PRINTF_FORMAT(4, 5);
void LogVerbose(const char* file, int line, const char* function, const char* format, ...)
    RAVLIN_PRINTF_FORMAT(4, 5);

}  // namespace OrvaneLogger

#endif  // RAVLIN_LOGGING_LOGGER_H
