#include "logging/LogSinks.h"

#include <utility>

#include "platform/Debug.h"

namespace OrvaneLogger {

void AbstractLogSink::writeFormatted(int level, const char* file, int line, const char* function,
                                     const char* format, va_list args) {
    std::string message = formatMessageV(format, args);
    write(LogRecord(level, function != nullptr ? function : "", file != nullptr ? file : "", line,
                    std::move(message)));
}

void AbstractLogSink::fatal(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(LogLevelFatal, file, line, function, format, args);
    va_end(args);
}

void AbstractLogSink::fatal(LogRecord record) {
    write(std::move(record));
}

void AbstractLogSink::error(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(LogLevelError, file, line, function, format, args);
    va_end(args);
}

void AbstractLogSink::error(LogRecord record) {
    write(std::move(record));
}

void AbstractLogSink::information(const char* file, int line, const char* function, const char* format,
                                  ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(LogLevelInformation, file, line, function, format, args);
    va_end(args);
}

void AbstractLogSink::information(LogRecord record) {
    write(std::move(record));
}

void AbstractLogSink::warning(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(LogLevelWarning, file, line, function, format, args);
    va_end(args);
}

void AbstractLogSink::warning(LogRecord record) {
    write(std::move(record));
}

void AbstractLogSink::verbose(const char* file, int line, const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(LogLevelVerbose, file, line, function, format, args);
    va_end(args);
}

void AbstractLogSink::verbose(LogRecord record) {
    write(std::move(record));
}

FileLogSink::FileLogSink(std::string directory, std::string fileName, unsigned maxBytes, int maxFiles)
    : directory_(std::move(directory)),
      maxBytes_(maxBytes),
      maxFiles_(maxFiles),
      rotator_(directory_.c_str(), fileName.c_str(), maxBytes, maxFiles) {}

FileLogSink::~FileLogSink() {
    rotator_.close();
}

void FileLogSink::write(LogRecord record) {
    rotator_.write(record.format().c_str());
}

SysLogSink::SysLogSink(std::string name) : name_(std::move(name)) {}

void SysLogSink::write(LogRecord /*record*/) {}

void DebugLogSink::write(LogRecord record) {
    OutputDebugStringA(record.format().c_str());
}

}  // namespace OrvaneLogger
