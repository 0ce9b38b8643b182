#include "platform/PosixFiles.h"

#include <cerrno>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_files {

int openRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openRegularFile(const char* path, int flags, struct stat& info) {
    const int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0) {
        return -1;
    }
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int readToEnd(int fd, std::string& contents) {
    contents.clear();
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        contents.append(buffer.data(), static_cast<size_t>(got));
    }
}

int writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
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

namespace {

LinkRead failing(int link, int error) {
    ::close(link);
    errno = error;
    return LinkRead::kFailed;
}

}  // namespace

LinkRead readTrustedLink(const std::string& path, std::string& target) {
    const int link = openRetrying(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
        return errno == ENOENT ? LinkRead::kMissing : LinkRead::kFailed;
    }
    struct stat info;
    if (::fstat(link, &info) != 0) {
        return failing(link, errno);
    }
    if (!S_ISLNK(info.st_mode)) {
        ::close(link);
        return LinkRead::kNotALink;
    }
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return failing(link, EACCES);
    }
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(link, "", buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) == sizeof buffer) {
        return failing(link, length < 0 ? errno : ENAMETOOLONG);
    }
    ::close(link);
    target.assign(buffer, static_cast<size_t>(length));
    const std::string::size_type slash = path.rfind('/');
    if (target.empty() || target[0] != '/') {
        target.insert(0, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    }
    return LinkRead::kRead;
}

}  // namespace posix_files
