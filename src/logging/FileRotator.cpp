#include "logging/FileRotator.h"

#include <cerrno>
#include <ostream>

#include "platform/CRuntime.h"

namespace OrvaneLogger {

namespace {

std::string::size_type lastSeparator(const std::string& path) {
    return path.find_last_of("\\/");
}

// The smallest k with 10 to the power k at least maxFiles.
int digitsFor(int maxFiles) {
    int digits = 0;
    for (long long power = 1; power < maxFiles; power *= 10) {
        ++digits;
    }
    return digits;
}

bool pathExists(const std::string& path) {
    struct _stat status;
    return _stat(path.c_str(), &status) == 0;
}

}  // namespace

FileRotator::FileRotator(const char* directory, const char* fileName, unsigned maxBytes, int maxFiles)
    : maxBytes_(maxBytes),
      path_(std::string(directory) + "\\" + fileName),
      rotatedCount_(0),
      maxFiles_(maxFiles),
      digits_(digitsFor(maxFiles)) {
    const std::string::size_type separator = lastSeparator(path_);
    makeDirectories(path_.substr(0, separator));  // a failure shows when the file cannot be opened

    // Only a dot of the file name starts the extension: "logs.d\ravlin" has none.
    const std::string::size_type dot = path_.rfind('.');
    if (dot != std::string::npos && dot > separator) {
        base_ = path_.substr(0, dot);
        ext_ = path_.substr(dot);
    } else {
        base_ = path_;
    }

    // Every run of the tool is a new process: count the numbered files an
    // earlier one left, so that they move up instead of blocking the renames.
    for (int n = maxFiles_ - 1; n >= 1; --n) {
        if (pathExists(numberedPath(n))) {
            rotatedCount_ = n;
            break;
        }
    }
}

FileRotator::~FileRotator() {
    close();
}

std::string FileRotator::numberedPath(int n) const {
    if (n == 0) {
        return path_;
    }
    std::string number = std::to_string(n);
    if (static_cast<int>(number.size()) < digits_) {
        number.insert(0, static_cast<std::size_t>(digits_) - number.size(), '0');
    }
    return base_ + number + ext_;
}

bool FileRotator::ensureOpen() {
    if (!stream_) {
        stream_.reset(new TextFile());
    }
    if (!stream_->is_open()) {
        stream_->open(path_);
    }
    if (stream_->fail()) {
        return false;
    }
    if (hasRoom()) {
        return true;
    }
    stream_->close();
    rotate();
    stream_->open(path_);  // after a successful rotation a new, empty file
    return !stream_->fail();
}

bool FileRotator::hasRoom() {
    const long long size = stream_ ? stream_->size() : -1;
    // A size that cannot be read is no reason to lose lines.
    return size < 0 || size < static_cast<long long>(maxBytes_);
}

int FileRotator::rotate() {
    if (maxFiles_ < 2) {
        // No numbered file may be kept: the full live file is emptied.
        return win::remove(path_.c_str());
    }
    int result = 0;
    ++rotatedCount_;
    if (rotatedCount_ >= maxFiles_) {
        result = win::remove(numberedPath(maxFiles_ - 1).c_str());
        --rotatedCount_;
    }
    for (int n = rotatedCount_; n >= 1; --n) {
        result = win::rename(numberedPath(n - 1).c_str(), numberedPath(n).c_str());
    }
    if (result != 0) {
        // The live file could not move (something that cannot be renamed or
        // removed blocks a number): it starts again, as with a single file,
        // rather than growing past the limit for ever.
        result = win::remove(path_.c_str());
    }
    return result;
}

int FileRotator::write(const char* text) {
    ensureOpen();
    *stream_ << text << std::endl;
    return 1;
}

void FileRotator::close() {
    if (stream_) {
        if (stream_->is_open()) {
            stream_->close();
        }
        stream_.reset();
    }
}

bool makeDirectories(const std::string& path) {
    if (_mkdir(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        const std::string::size_type separator = lastSeparator(path);
        if (separator == std::string::npos) {
            return false;
        }
        if (!makeDirectories(path.substr(0, separator))) {
            return false;
        }
        return _mkdir(path.c_str()) == 0;
    }
    if (errno == EEXIST) {
        return pathIsDirectory(path);
    }
    return false;
}

bool pathIsDirectory(const std::string& path) {
    struct _stat status;
    return _stat(path.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

}  // namespace OrvaneLogger
