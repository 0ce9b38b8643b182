#include "platform/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileContents.h"

namespace posix_files {

int openAtRetrying(int directory, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(directory, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openRegularFile(const char* path, int flags, struct stat& info) {
    return openRegularFileAt(AT_FDCWD, path, flags, info);
}

int openRegularFileAt(int directory, const char* name, int flags, struct stat& info) {
    const int fd = openAtRetrying(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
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
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    if (info.st_size > static_cast<off_t>(kLargestFileRead)) {
        return EFBIG;
    }
    // The size can change while the file is read: one byte more than the
    // limit is asked for, so that a longer file is known without reading on.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const size_t room = kLargestFileRead + 1 - contents.size();
        const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), room));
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
        if (contents.size() > kLargestFileRead) {
            contents.clear();
            return EFBIG;
        }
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

// ---- The trusted walk ------------------------------------------------------

std::function<void(const std::string& walked)> walkTrustedBeforeStepForTest;

TrustedPlace::~TrustedPlace() { reset(-1); }

TrustedPlace::TrustedPlace(TrustedPlace&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)),
      resolved_(std::move(other.resolved_)),
      name_(std::move(other.name_)) {}

TrustedPlace& TrustedPlace::operator=(TrustedPlace&& other) noexcept {
    if (this != &other) {
        reset(std::exchange(other.directory_, -1));
        resolved_ = std::move(other.resolved_);
        name_ = std::move(other.name_);
    }
    return *this;
}

void TrustedPlace::reset(int directory) {
    if (directory_ >= 0) {
        ::close(directory_);
    }
    directory_ = directory;
}

namespace {

// "/" and the components joined, each after a '/'.
std::string absolutePath(const std::vector<std::string>& components) {
    std::string path;
    for (const std::string& component : components) {
        path += "/" + component;
    }
    return path;
}

constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The components of a path, "." and empty ones left out, in front of rest.
void pushComponents(const std::string& path, std::deque<std::string>& rest) {
    std::deque<std::string> components;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string component = path.substr(start, slash - start);
        if (!component.empty() && component != ".") {
            components.push_back(std::move(component));
        }
        start = slash + 1;
    }
    rest.insert(rest.begin(), components.begin(), components.end());
}

// The components of the working directory (getcwd gives no links).
bool workingDirectory(std::vector<std::string>& components) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/') {
        return false;
    }
    std::deque<std::string> parts;
    pushComponents(buffer, parts);
    components.assign(parts.begin(), parts.end());
    return true;
}

}  // namespace

std::string TrustedPlace::resolvedPath() const {
    const std::string path = absolutePath(resolved_) + (name_ != "." ? "/" + name_ : std::string());
    return path.empty() ? "/" : path;
}

int walkTrusted(const std::string& nativePath, LastLink last, TrustedPlace& place) {
    if (nativePath.empty()) {
        return ENOENT;
    }
    std::vector<std::string> resolved;
    if (nativePath[0] != '/' && !workingDirectory(resolved)) {
        return errno != 0 ? errno : ENOENT;
    }
    TrustedPlace walk;
    walk.reset(openAtRetrying(AT_FDCWD, nativePath[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (walk.directory_ < 0) {
        return errno;
    }
    std::deque<std::string> rest;
    pushComponents(nativePath, rest);
    int links = 0;
    while (!rest.empty()) {
        const std::string component = std::move(rest.front());
        rest.pop_front();
        const bool isLast = rest.empty();
        if (walkTrustedBeforeStepForTest) {
            walkTrustedBeforeStepForTest(absolutePath(resolved) + "/" + component);
        }
        if (component == "..") {
            // Never a link: the parent of the directory in hand.
            const int parent = openAtRetrying(walk.directory_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0) {
                return errno;
            }
            walk.reset(parent);
            if (!resolved.empty()) {
                resolved.pop_back();
            }
            continue;
        }
        if (isLast && last == LastLink::kKeep) {
            walk.name_ = component;
            break;
        }
        const int fd = openAtRetrying(walk.directory_, component.c_str(), kPathFlags);
        if (fd < 0) {
            if (isLast && errno == ENOENT) {
                walk.name_ = component;
                break;
            }
            return errno;
        }
        struct stat info;
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (S_ISLNK(info.st_mode)) {
            if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
                ::close(fd);
                return EACCES;
            }
            if (++links > kMostLinks) {
                ::close(fd);
                return ELOOP;
            }
            char buffer[PATH_MAX];
            const ssize_t length = ::readlinkat(fd, "", buffer, sizeof buffer);
            const int error = errno;
            ::close(fd);
            if (length < 0 || static_cast<size_t>(length) == sizeof buffer) {
                return length < 0 ? error : ENAMETOOLONG;
            }
            const std::string target(buffer, static_cast<size_t>(length));
            if (target.empty()) {
                return ENOENT;
            }
            if (target[0] == '/') {
                walk.reset(openAtRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (walk.directory_ < 0) {
                    return errno;
                }
                resolved.clear();
            }
            // A link to "/" or "." adds no component: it names the directory in hand.
            pushComponents(target, rest);
            continue;
        }
        if (isLast) {
            ::close(fd);
            walk.name_ = component;
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            ::close(fd);
            return ENOTDIR;
        }
        walk.reset(fd);
        resolved.push_back(component);
    }
    if (walk.name_.empty()) {
        walk.name_ = ".";  // the path ended in a directory: "/", "..", a link to one
    }
    walk.resolved_ = std::move(resolved);
    place = std::move(walk);
    return 0;
}

int makeDirectory(const std::string& nativePath) {
    TrustedPlace place;
    const int error = walkTrusted(nativePath, LastLink::kKeep, place);
    if (error != 0) {
        return error;
    }
    return ::mkdirat(place.directory(), place.name().c_str(), 0755) == 0 ? 0 : errno;
}

int removeFile(const std::string& nativePath) {
    TrustedPlace place;
    const int error = walkTrusted(nativePath, LastLink::kKeep, place);
    if (error != 0) {
        return error;
    }
    struct stat info;
    if (::fstatat(place.directory(), place.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    return ::unlinkat(place.directory(), place.name().c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace posix_files
