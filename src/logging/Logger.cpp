#include "logging/Logger.h"

#include <atomic>
#include <typeinfo>
#include <utility>

#include "logging/LogSinks.h"
#include "logging/ThreadQueue.h"
#include "platform/VisibleText.h"

namespace OrvaneLogger {

namespace {

std::atomic<LogClock*> installedClock{nullptr};

// A text argument of the logging calls; a null pointer reads as empty.
std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

void deliver(ILogSink* sink, const LogRecord& record) {
    switch (record.level) {
        case LogLevelFatal:
            sink->fatal(record);
            break;
        case LogLevelError:
            sink->error(record);
            break;
        case LogLevelWarning:
            sink->warning(record);
            break;
        case LogLevelInformation:
            sink->information(record);
            break;
        case LogLevelVerbose:
            sink->verbose(record);
            break;
        default:
            break;
    }
}

}  // namespace

const char* levelName(int level) {
    switch (level) {
        case LogLevelFatal:
            return "Fatal";
        case LogLevelError:
            return "Error";
        case LogLevelWarning:
            return "Warning";
        case LogLevelInformation:
            return "Information";
        case LogLevelVerbose:
            return "Verbose";
        default:
            return "????";
    }
}

LogClock* setLogClock(LogClock* clock) {
    return installedClock.exchange(clock);
}

LogTime logTimeNow() {
    if (LogClock* clock = installedClock.load()) {
        return clock->now();
    }
    struct __timeb64 reading = {};
    _ftime64_s(&reading);
    return LogTime{reading.time, reading.millitm};
}

LogRecord::LogRecord(int level, std::string function, std::string file, int line, std::string message)
    : level(level),
      file(std::move(file)),
      line(line),
      function(std::move(function)),
      message(std::move(message)),
      created(logTimeNow().seconds) {}

std::string LogRecord::format() const {
    std::string text = currentTimestamp();
    text += " [";
    text += levelName(level);
    text += "] : ";
    text += function;
    text += " : ";
    text += fileBaseName(file);
    text += " : ";
    text += std::to_string(line);
    text += " : ";
    text += message;
    // Text from outside (an action name, SQLite's reason from a store) can
    // neither start a line of its own nor steer the terminal that shows it.
    return WithVisibleControls(text);
}

std::string fileBaseName(const std::string& path) {
    const std::string::size_type slash = path.rfind('\\');
    if (slash == std::string::npos || slash == 0) {
        return path;
    }
    return path.substr(slash + 1);
}

std::string currentTimestamp() {
    const LogTime now = logTimeNow();
    struct tm local = {};
    _localtime64_s(&local, &now.seconds);
    char buffer[256];
    sprintf_s(buffer, "%02d/%02d/%04d %02d:%02d:%02d.%03d", local.tm_mday, local.tm_mon + 1,
              local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
              static_cast<int>(now.milliseconds));
    return buffer;
}

std::string formatMessageV(const char* format, va_list args) {
    if (format == nullptr) {
        return std::string();
    }
    va_list measuring;
    va_copy(measuring, args);
    const int length = _vscprintf(format, measuring);
    va_end(measuring);
    if (length < 0) {
        return std::string();
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_list formatting;
    va_copy(formatting, args);
    const int written = vsprintf_s(&text[0], text.size(), format, formatting);
    va_end(formatting);
    text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return text;
}

Logger::Logger() = default;

Logger::~Logger() {
    delete queue_;
    queue_ = nullptr;
    for (ILogSink* sink : sinks_) {
        delete sink;
    }
    sinks_.clear();
}

Logger& Logger::instance() {
    // Destroyed at exit in reverse order of creation, like an atexit handler
    // registered when it is first used.
    static Logger logger;
    return logger;
}

void Logger::configure(const LoggerSettings& settings) {
    level_ = settings.level;
    threaded_ = settings.threaded;
    if (threaded_) {
        startQueue();
    }
    initialised_ = true;
    if (settings.file.enabled) {
        // The byte count is 32 bits: a limit of 2048 MiB or more wraps.
        const unsigned maxBytes = static_cast<unsigned>(settings.file.maxFileSizeMB) * 1048576u;
        addSink(new FileLogSink(textOf(settings.file.directory), textOf(settings.file.fileName), maxBytes,
                                settings.file.maxFiles));
    }
    if (settings.sysLog.enabled) {
        addSink(new SysLogSink(textOf(settings.sysLog.name)));
    }
    if (settings.debugSink) {
        addSink(new DebugLogSink());
    }
}

void Logger::logV(int level, const char* file, int line, const char* function, const char* format,
                  va_list args) {
    if (!initialised_) {
        return;
    }
    // Formatted before the level test, so a dropped call still costs this.
    std::string message = formatMessageV(format, args);
    if (level_ < level) {
        return;
    }
    LogRecord record(level, textOf(function), textOf(file), line, std::move(message));
    if (threaded_ && queue_ != nullptr) {
        queue_->push(std::move(record));
        return;
    }
    for (ILogSink* sink : sinks_) {
        deliver(sink, record);
    }
}

void Logger::fatalV(const char* file, int line, const char* function, const char* format, va_list args) {
    logV(LogLevelFatal, file, line, function, format, args);
}

void Logger::errorV(const char* file, int line, const char* function, const char* format, va_list args) {
    logV(LogLevelError, file, line, function, format, args);
}

void Logger::warningV(const char* file, int line, const char* function, const char* format, va_list args) {
    logV(LogLevelWarning, file, line, function, format, args);
}

void Logger::informationV(const char* file, int line, const char* function, const char* format,
                          va_list args) {
    logV(LogLevelInformation, file, line, function, format, args);
}

void Logger::verboseV(const char* file, int line, const char* function, const char* format, va_list args) {
    logV(LogLevelVerbose, file, line, function, format, args);
}

void Logger::fatal(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fatalV(file, line, function, format, args);
    va_end(args);
}

void Logger::error(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    errorV(file, line, function, format, args);
    va_end(args);
}

void Logger::warning(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    warningV(file, line, function, format, args);
    va_end(args);
}

void Logger::information(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    informationV(file, line, function, format, args);
    va_end(args);
}

void Logger::verbose(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    verboseV(file, line, function, format, args);
    va_end(args);
}

void Logger::addSink(ILogSink* sink) {
    if (sink == nullptr) {
        return;
    }
    for (ILogSink* present : sinks_) {
        if (typeid(*present) == typeid(*sink)) {
            delete sink;
            return;
        }
    }
    sinks_.push_back(sink);
}

void Logger::startQueue() {
    if (queue_ == nullptr) {
        queue_ = new ThreadQueue(this);
    }
    initialised_ = true;
}

void Logger::dispatch(std::deque<LogRecord> batch) {
    while (!batch.empty()) {
        for (ILogSink* sink : sinks_) {
            deliver(sink, batch.front());
        }
        batch.pop_front();
    }
}

int InitLogger(LoggerSettings settings) {
    Logger::instance().configure(settings);
    return 0;
}

void LogFatal(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Logger::instance().fatalV(file, line, function, format, args);
    va_end(args);
}

void LogError(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Logger::instance().errorV(file, line, function, format, args);
    va_end(args);
}

void LogWarning(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Logger::instance().warningV(file, line, function, format, args);
    va_end(args);
}

void LogInformation(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Logger::instance().informationV(file, line, function, format, args);
    va_end(args);
}

void LogVerbose(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Logger::instance().verboseV(file, line, function, format, args);
    va_end(args);
}

}  // namespace OrvaneLogger
