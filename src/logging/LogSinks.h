// Where log records end: a file with size-based rotation, the debugger
// output, and a system-log sink that accepts records and writes nothing.
// Sinks do no level test and take no lock: the logger calls them from one
// thread at a time (the worker, or at exit the logger's destruction).
#ifndef RAVLIN_LOGGING_LOGSINKS_H
#define RAVLIN_LOGGING_LOGSINKS_H

#include <string>

#include "logging/FileRotator.h"
#include "logging/Logger.h"

namespace OrvaneLogger {

// The sink interface. The order of the operations is part of the interface:
// Information stands before Warning although its level is above Warning's.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void fatal(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6) = 0;
    virtual void fatal(LogRecord record) = 0;
    virtual void error(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6) = 0;
    virtual void error(LogRecord record) = 0;
    virtual void information(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6) = 0;
    virtual void information(LogRecord record) = 0;
    virtual void warning(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6) = 0;
    virtual void warning(LogRecord record) = 0;
    virtual void verbose(const char* file, int line, const char* function, const char* format, ...)
        RAVLIN_PRINTF_FORMAT(5, 6) = 0;
    virtual void verbose(LogRecord record) = 0;
};

// Turns both forms of every operation into one: write.
class AbstractLogSink : public ILogSink {
public:
    void fatal(const char* file, int line, const char* function, const char* format, ...) override
        RAVLIN_PRINTF_FORMAT(5, 6);
    void fatal(LogRecord record) override;
    void error(const char* file, int line, const char* function, const char* format, ...) override
        RAVLIN_PRINTF_FORMAT(5, 6);
    void error(LogRecord record) override;
    void information(const char* file, int line, const char* function, const char* format, ...) override
        RAVLIN_PRINTF_FORMAT(5, 6);
    void information(LogRecord record) override;
    void warning(const char* file, int line, const char* function, const char* format, ...) override
        RAVLIN_PRINTF_FORMAT(5, 6);
    void warning(LogRecord record) override;
    void verbose(const char* file, int line, const char* function, const char* format, ...) override
        RAVLIN_PRINTF_FORMAT(5, 6);
    void verbose(LogRecord record) override;

    virtual void write(LogRecord record) = 0;

private:
    void writeFormatted(int level, const char* file, int line, const char* function, const char* format,
                        va_list args) RAVLIN_PRINTF_FORMAT(6, 0);
};

// Appends each line, ending in CR LF, to a rotating file (FileRotator.h).
// A line that cannot be written is lost; the next one tries again.
class FileLogSink : public AbstractLogSink {
public:
    FileLogSink(std::string directory, std::string fileName, unsigned maxBytes, int maxFiles);
    ~FileLogSink() override;
    void write(LogRecord record) override;

private:
    std::string directory_;
    unsigned maxBytes_;
    int maxFiles_;
    FileRotator rotator_;
};

// Accepts records and writes nothing anywhere.
class SysLogSink : public AbstractLogSink {
public:
    explicit SysLogSink(std::string name);
    void write(LogRecord record) override;

private:
    std::string name_;
};

// Passes each line, without a line end, to OutputDebugStringA.
class DebugLogSink : public AbstractLogSink {
public:
    DebugLogSink() = default;
    void write(LogRecord record) override;
};

}  // namespace OrvaneLogger

#endif  // RAVLIN_LOGGING_LOGSINKS_H
