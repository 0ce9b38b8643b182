#include "platform/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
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
    UniqueFd fd(openAtRetrying(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags));
    if (!fd.valid()) {
        return -1;
    }
    if (::fstat(fd.get(), &info) != 0) {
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

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

// ---- The trusted walk ------------------------------------------------------

std::function<void(const std::string& component)> walkTrustedBeforeStepForTest;
std::function<int(RenameStep)> renameNoReplaceStepForTest;

namespace {

constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The components of a path in front of rest: empty ones and "." left out,
// but for a "." at the end, which names the directory before it.
void pushComponents(const std::string& path, std::deque<std::string>& rest) {
    std::deque<std::string> components;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string component = path.substr(start, slash - start);
        if (!component.empty() && (component != "." || slash == path.size())) {
            components.push_back(std::move(component));
        }
        start = slash + 1;
    }
    rest.insert(rest.begin(), components.begin(), components.end());
}

// Whether the path's last component must be a directory: it ends in "/".
bool endsInSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

void beforeStep(const std::string& component) {
    if (walkTrustedBeforeStepForTest) {
        walkTrustedBeforeStepForTest(component);
    }
}

// A link of the effective user's or root's, with no other name: another
// name of root's link, made where hard links of others' entries are
// allowed, could stand in any directory of theirs.
bool trustedLink(const struct stat& link) {
    return (link.st_uid == 0 || link.st_uid == ::geteuid()) && link.st_nlink == 1;
}

// The target of the link open as fd (O_PATH | O_NOFOLLOW); 0 or an errno.
int linkTarget(int fd, std::string& target) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(fd, "", buffer, sizeof buffer);
    if (length < 0) {
        return errno;
    }
    if (static_cast<size_t>(length) == sizeof buffer) {
        return ENAMETOOLONG;
    }
    target.assign(buffer, static_cast<size_t>(length));
    return target.empty() ? ENOENT : 0;
}

// The walk itself: 0 with the directory it ended in and the last name
// there, or an errno.
int walk(const std::string& nativePath, LastLink last, UniqueFd& directory, std::string& name) {
    if (nativePath.empty()) {
        return ENOENT;
    }
    directory.reset(openAtRetrying(AT_FDCWD, nativePath[0] == '/' ? "/" : ".", kDirectoryFlags));
    if (!directory.valid()) {
        return errno;
    }
    std::deque<std::string> rest;
    pushComponents(nativePath, rest);
    bool lastIsDirectory = endsInSlash(nativePath);
    int links = 0;
    while (!rest.empty()) {
        const std::string component = std::move(rest.front());
        rest.pop_front();
        const bool isLast = rest.empty();
        beforeStep(component);
        if (component == ".") {
            if (isLast) {
                break;  // the directory in hand itself
            }
            continue;
        }
        if (component == "..") {
            // Never a link: the parent of the directory in hand.
            directory.reset(openAtRetrying(directory.get(), "..", kDirectoryFlags));
            if (!directory.valid()) {
                return errno;
            }
            continue;
        }
        if (isLast && last == LastLink::kKeep) {
            name = lastIsDirectory ? component + "/" : component;
            return 0;
        }
        UniqueFd entry(openAtRetrying(directory.get(), component.c_str(), kPathFlags));
        if (!entry.valid()) {
            if (isLast && errno == ENOENT && !lastIsDirectory) {
                name = component;
                return 0;
            }
            return errno;
        }
        struct stat info;
        if (::fstat(entry.get(), &info) != 0) {
            return errno;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!trustedLink(info)) {
                return EACCES;
            }
            if (++links > kMostLinks) {
                return ELOOP;
            }
            std::string target;
            const int error = linkTarget(entry.get(), target);
            if (error != 0) {
                return error;
            }
            if (target[0] == '/') {
                directory.reset(openAtRetrying(AT_FDCWD, "/", kDirectoryFlags));
                if (!directory.valid()) {
                    return errno;
                }
            }
            if (isLast) {
                lastIsDirectory = lastIsDirectory || endsInSlash(target);
            }
            // A link to "/" or "." adds no component: it names the directory in hand.
            pushComponents(target, rest);
            continue;
        }
        if (isLast && !lastIsDirectory) {
            name = component;
            return 0;
        }
        if (!S_ISDIR(info.st_mode)) {
            return ENOTDIR;
        }
        directory = std::move(entry);
    }
    name = ".";  // the path ended in a directory: "/", ".", "..", a trailing "/", a link to one
    return 0;
}

// renameat2's RENAME_NOREPLACE where the file system has none.
int renameNoReplaceFallback(const HeldDirectory& from, const HeldDirectory& to) {
    const char* fromName = from.Name().c_str();
    const char* toName = to.Name().c_str();
    struct stat info;
    if (::fstatat(from.Descriptor(), fromName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    int error = renameNoReplaceStepForTest ? renameNoReplaceStepForTest(RenameStep::kFallback) : 0;
    if (error != 0) {
        return error;
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::linkat(from.Descriptor(), fromName, to.Descriptor(), toName, 0) != 0) {
            return errno;
        }
        if (::unlinkat(from.Descriptor(), fromName, 0) != 0) {
            error = errno;
            ::unlinkat(to.Descriptor(), toName, 0);
            return error;
        }
        return 0;
    }
    if (::fstatat(to.Descriptor(), toName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(from.Descriptor(), fromName, to.Descriptor(), toName) == 0 ? 0 : errno;
}

}  // namespace

HeldDirectory walkTrusted(const std::string& nativePath, LastLink last) {
    HeldDirectory place;
    place.error_ = walk(nativePath, last, place.directory_, place.name_);
    if (place.error_ != 0) {
        place.directory_.reset();
        place.name_.clear();
    } else {
        beforeStep("");
    }
    return place;
}

int makeDirectory(const std::string& nativePath) {
    const HeldDirectory place = walkTrusted(nativePath, LastLink::kKeep);
    if (place.Error() != 0) {
        return place.Error();
    }
    return ::mkdirat(place.Descriptor(), place.Name().c_str(), 0755) == 0 ? 0 : errno;
}

int removeFile(const std::string& nativePath) {
    const HeldDirectory place = walkTrusted(nativePath, LastLink::kKeep);
    if (place.Error() != 0) {
        return place.Error();
    }
    // unlinkat answers EISDIR for a directory itself.
    return ::unlinkat(place.Descriptor(), place.Name().c_str(), 0) == 0 ? 0 : errno;
}

int renameNoReplace(const std::string& from, const std::string& to) {
    const HeldDirectory source = walkTrusted(from, LastLink::kKeep);
    if (source.Error() != 0) {
        return source.Error();
    }
    const HeldDirectory target = walkTrusted(to, LastLink::kKeep);
    if (target.Error() != 0) {
        return target.Error();
    }
    int error = renameNoReplaceStepForTest ? renameNoReplaceStepForTest(RenameStep::kRenameAt2) : 0;
    if (error == 0 && ::renameat2(source.Descriptor(), source.Name().c_str(), target.Descriptor(),
                                  target.Name().c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
    }
    if (error == EINVAL || error == ENOSYS) {
        return renameNoReplaceFallback(source, target);
    }
    return error;
}

namespace {

// Opened as an entry standing for itself, never waited for: see
// openForWritingAt.
constexpr int kOwnEntryFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// 0 when the opened descriptor is a regular file with a single link, now
// blocking; else EACCES, or the error of the call that failed.
int singleRegularFile(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        return EACCES;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

int openForWritingAt(const HeldDirectory& place, int flags, mode_t mode) {
    return openAtRetrying(place.Descriptor(), place.Name().c_str(), O_WRONLY | kOwnEntryFlags | flags, mode);
}

int openSingleLinkFileAt(int directory, const char* name, int flags, mode_t mode) {
    UniqueFd fd(openAtRetrying(directory, name, kOwnEntryFlags | flags, mode));
    if (!fd.valid()) {
        return -1;
    }
    const int error = singleRegularFile(fd.get());
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd.release();
}

}  // namespace posix_files
