#include "platform/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileContents.h"
#include "platform/SystemCalls.h"

namespace posix_files {

int openAtRetrying(int directory, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = systemCalls().openat(directory, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openRegularFile(const char* path, int flags, struct stat& info) {
    return openRegularFileAt(AT_FDCWD, path, flags, info);
}

int openRegularFileAt(int directory, const char* name, int flags, struct stat& info) {
    UniqueFd fd(openAtRetrying(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags));
    if (!fd.valid()) {
        return -1;
    }
    if (systemCalls().fstat(fd.get(), &info) != 0) {
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return fd.release();
}

int readToEnd(int fd, const struct stat& info, std::string& contents) {
    contents.clear();
    if (info.st_size > static_cast<off_t>(kLargestFileRead)) {
        return EFBIG;
    }
    // The bytes go straight into contents, first sized one past what the file
    // said it holds: a file that has not changed is read whole, and the next
    // read's end of file tells so. The size can change while the file is
    // read: the room grows, but never past one byte more than the limit, so
    // that a longer file is known without reading on.
    const size_t ceiling = kLargestFileRead + 1;
    size_t room = std::min(ceiling, std::max<size_t>(static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1, 4096));
    size_t held = 0;
    contents.resize(room);
    for (;;) {
        if (held == room) {
            room = std::min(ceiling, room * 2);
            contents.resize(room);
        }
        const ssize_t got = ::read(fd, &contents[held], room - held);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            contents.clear();
            return error;
        }
        if (got == 0) {
            contents.resize(held);
            return 0;
        }
        held += static_cast<size_t>(got);
        if (held > kLargestFileRead) {
            contents.clear();
            return EFBIG;
        }
    }
}

int copyAll(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (const int failed = writeAll(to, buffer.data(), static_cast<size_t>(got))) {
            return failed;
        }
    }
}

int writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = systemCalls().write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        const int error = errno;
        systemCalls().close(fd_);
        errno = error;
    }
    fd_ = fd;
}

int closeKeepingError(UniqueFd& fd, int error) {
    if (systemCalls().close(fd.release()) != 0 && error == 0) {
        return errno;
    }
    return error;
}

}  // namespace posix_files
