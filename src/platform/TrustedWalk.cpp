#include "platform/TrustedWalkInternal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <random>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/PosixFiles.h"
#include "platform/SystemCalls.h"

namespace posix_files {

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

// A link of the effective user's or root's, with no other name: another
// name of root's link, made where hard links of others' entries are
// allowed, could stand in any directory of theirs.
bool trustedLink(const struct stat& link) {
    return (link.st_uid == 0 || link.st_uid == ::geteuid()) && link.st_nlink == 1;
}

// The target of the link open as fd (O_PATH | O_NOFOLLOW); 0 or an errno.
int linkTarget(int fd, std::string& target) {
    char buffer[PATH_MAX];
    const ssize_t length = systemCalls().readlinkat(fd, "", buffer, sizeof buffer);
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
        if (!isLast || lastIsDirectory) {
            // Where a directory must stand, most often one does: opened
            // without following a link and only as a directory, it needs no
            // look at its status. A link or anything else there fails with
            // ENOTDIR and is looked at below.
            UniqueFd subdirectory(openAtRetrying(directory.get(), component.c_str(), kPathFlags | O_DIRECTORY));
            if (subdirectory.valid()) {
                directory = std::move(subdirectory);
                continue;
            }
            if (errno != ENOTDIR) {
                return errno;
            }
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
        if (systemCalls().fstat(entry.get(), &info) != 0) {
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

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// renameat2's RENAME_NOREPLACE where the file system has none. The entry is
// not examined first: linkat is tried on whatever stands at the old name
// then, and refuses it (EPERM) when it is a directory (or, for an account
// without root's powers, another's file where hard links of others' files
// are not allowed: that error is returned).
int renameNoReplaceFallback(const HeldDirectory& from, const HeldDirectory& to) {
    SystemCalls& calls = systemCalls();
    const char* fromName = from.Name().c_str();
    const char* toName = to.Name().c_str();
    if (calls.linkat(from.Descriptor(), fromName, to.Descriptor(), toName, 0) == 0) {
        if (calls.unlinkat(from.Descriptor(), fromName, 0) == 0) {
            return 0;
        }
        const int error = errno;
        if (error == ENOENT) {
            return 0;  // the old name went meanwhile: the file has the new one alone
        }
        calls.unlinkat(to.Descriptor(), toName, 0);
        return error;
    }
    const int error = errno;
    // A trailing "/" on either name asks for a directory, which linkat
    // answers (ENOENT) otherwise than rename(2) does (ENOTDIR).
    const bool slash = endsInSlash(from.Name()) || endsInSlash(to.Name());
    if (error != EPERM && !(error == ENOENT && slash)) {
        return error;
    }
    std::string entry = from.Name();
    while (entry.size() > 1 && endsInSlash(entry)) {
        entry.pop_back();
    }
    struct stat info;
    if (calls.fstatat(from.Descriptor(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return slash ? ENOTDIR : error;
    }
    if (calls.fstatat(to.Descriptor(), toName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    // Only a name known to be free is free: should the system not say (an
    // I/O error, no memory), an entry there could be replaced.
    if (errno != ENOENT) {
        return errno;
    }
    // The trailing "/" makes the rename itself insist on a directory: should
    // a file be swapped in at the old name since, it fails (ENOTDIR) rather
    // than replace a file made at the new name meanwhile.
    const std::string directoryName = endsInSlash(from.Name()) ? from.Name() : from.Name() + "/";
    return calls.renameat(from.Descriptor(), directoryName.c_str(), to.Descriptor(), toName) == 0 ? 0 : errno;
}

// Opened as an entry standing for itself, never waited for: see
// openSingleLinkFileAt.
constexpr int kOwnEntryFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// 0 when the opened descriptor is a regular file with a single link, not
// other, now blocking and emptied when asked; else EACCES, EBUSY, or the
// error of the call that failed.
int keepSingleRegularFile(int fd, bool truncate, const struct stat* other) {
    SystemCalls& calls = systemCalls();
    struct stat info;
    if (calls.fstat(fd, &info) != 0) {
        return errno;
    }
    if (other != nullptr && sameFile(info, *other)) {
        return EBUSY;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        return EACCES;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return errno;
    }
    if (truncate && calls.ftruncate(fd, 0) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

// The one maker of a held directory (HeldDirectory's friend): none is made
// but by a walk.
class TrustedWalker {
public:
    static HeldDirectory walked(const std::string& nativePath, LastLink last) {
        HeldDirectory place;
        place.error_ = walk(nativePath, last, place.directory_, place.name_);
        if (place.error_ != 0) {
            place.directory_.reset();
            place.name_.clear();
        }
        return place;
    }
};

HeldDirectory walkTrusted(const std::string& nativePath, LastLink last) { return TrustedWalker::walked(nativePath, last); }

int makeDirectory(const std::string& nativePath) {
    const HeldDirectory place = walkTrusted(nativePath, LastLink::kKeep);
    if (place.Error() != 0) {
        return place.Error();
    }
    return systemCalls().mkdirat(place.Descriptor(), place.Name().c_str(), 0755) == 0 ? 0 : errno;
}

int removeFile(const std::string& nativePath) {
    const HeldDirectory place = walkTrusted(nativePath, LastLink::kKeep);
    if (place.Error() != 0) {
        return place.Error();
    }
    // unlinkat answers EISDIR for a directory itself.
    return systemCalls().unlinkat(place.Descriptor(), place.Name().c_str(), 0) == 0 ? 0 : errno;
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
    if (systemCalls().renameat2(source.Descriptor(), source.Name().c_str(), target.Descriptor(),
                                target.Name().c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        return renameNoReplaceFallback(source, target);
    }
    return error;
}

int openSingleLinkFileAt(int directory, const char* name, int flags, mode_t mode, const struct stat* other) {
    UniqueFd fd(openAtRetrying(directory, name, (kOwnEntryFlags | flags) & ~O_TRUNC, mode));
    if (!fd.valid()) {
        return -1;
    }
    const int error = keepSingleRegularFile(fd.get(), (flags & O_TRUNC) != 0, other);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd.release();
}

}  // namespace posix_files

// ---- A directory held by the trusted walk ----------------------------------

HeldDirectory::HeldDirectory(HeldDirectory&& other) noexcept
    : error_(std::exchange(other.error_, EBADF)),
      directory_(std::move(other.directory_)),
      name_(std::exchange(other.name_, std::string())) {}

HeldDirectory& HeldDirectory::operator=(HeldDirectory&& other) noexcept {
    if (this != &other) {
        error_ = std::exchange(other.error_, EBADF);
        directory_ = std::move(other.directory_);
        name_ = std::exchange(other.name_, std::string());
    }
    return *this;
}

HeldDirectory HeldDirectory::OfDirectory(const std::string& path) {
    HeldDirectory place = posix_files::walkTrusted(NativePath(path), posix_files::LastLink::kFollow);
    if (place.error_ != 0) {
        return place;
    }
    // O_NOFOLLOW: a link put at the name since the walk is no directory.
    place.directory_.reset(posix_files::openAtRetrying(place.Descriptor(), place.name_.c_str(),
                                                       O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    place.name_ = ".";
    if (!place.directory_.valid()) {
        place.error_ = errno;
    }
    return place;
}

HeldDirectory HeldDirectory::OfFile(const std::string& path) {
    return posix_files::walkTrusted(NativePath(path), posix_files::LastLink::kFollow);
}

// ---- Writing a whole file --------------------------------------------------

int WriteWholeFile(const std::string& path, const char* bytes, size_t size) {
    const HeldDirectory place = posix_files::walkTrusted(NativePath(path), posix_files::LastLink::kFollow);
    if (place.Error() != 0) {
        return place.Error();
    }
    posix_files::UniqueFd fd(posix_files::openSingleLinkFileAt(place.Descriptor(), place.Name().c_str(),
                                                               O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!fd.valid()) {
        return errno;
    }
    const int error = posix_files::writeAll(fd.get(), bytes, size);
    return posix_files::closeKeepingError(fd, error);
}

// ---- Replacing a file ------------------------------------------------------

namespace {

FileIdentity identityOf(const struct stat& info) {
    FileIdentity identity;
    identity.volume = static_cast<unsigned long long>(info.st_dev);
    identity.index = static_cast<unsigned long long>(info.st_ino);
    return identity;
}

bool sameFile(const struct stat& info, const FileIdentity& identity) {
    const FileIdentity found = identityOf(info);
    return found.volume == identity.volume && found.index == identity.index;
}

bool sameDirectory(int one, int other) {
    posix_files::SystemCalls& calls = posix_files::systemCalls();
    struct stat first;
    struct stat second;
    return calls.fstat(one, &first) == 0 && calls.fstat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// True when the name in the directory is the expected regular file.
bool holdsFile(int directory, const std::string& last, const FileIdentity& expected, struct stat& info) {
    return posix_files::systemCalls().fstatat(directory, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && sameFile(info, expected);
}

// A new file beside the replaced one (in directory), readable and writable
// by its owner only; its name into temporary.
int createTemporary(int directory, const std::string& last, std::string& temporary, posix_files::UniqueFd& fd) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x%08x.tmp", random(), random());
        temporary = last + suffix;
        fd.reset(posix_files::openSingleLinkFileAt(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        if (fd.valid()) {
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

// Writes the new file's contents and gives it the replaced file's owner,
// group and permission bits; 0 or the errno of the step that failed.
int fillTemporary(int fd, const struct stat& original, const char* bytes, size_t size) {
    posix_files::SystemCalls& calls = posix_files::systemCalls();
    int error = posix_files::writeAll(fd, bytes, size);
    if (error == 0 && calls.fsync(fd) != 0) {
        error = errno;
    }
    if (error != 0) {
        return error;
    }
    // The owner first: a change of owner may clear permission bits. The
    // set-user-ID, set-group-ID and sticky bits are never carried over:
    // they would make the new contents a program that runs as the owner.
    if (calls.fchown(fd, original.st_uid, original.st_gid) != 0) {
        // Without the right to give files away, the file stays this process's.
    }
    return calls.fchmod(fd, original.st_mode & 0777) == 0 ? 0 : errno;
}

}  // namespace

int ReadFileToReplace(const std::string& path, std::string& contents, FileIdentity& identity) {
    const HeldDirectory place = posix_files::walkTrusted(NativePath(path), posix_files::LastLink::kFollow);
    if (place.Error() != 0) {
        return place.Error();
    }
    struct stat info;
    const posix_files::UniqueFd fd(
        posix_files::openRegularFileAt(place.Descriptor(), place.Name().c_str(), O_NOFOLLOW, info));
    if (!fd.valid()) {
        return errno;
    }
    const int error = posix_files::readToEnd(fd.get(), info, contents);
    if (error != 0) {
        return error;
    }
    identity = identityOf(info);
    return 0;
}

int ReplaceReadFile(const std::string& path, const FileIdentity& expected, const char* bytes, size_t size) {
    posix_files::SystemCalls& calls = posix_files::systemCalls();
    const std::string native = NativePath(path);
    // Every step below works in the directory this walk reaches, whatever is
    // renamed above it meanwhile.
    const HeldDirectory place = posix_files::walkTrusted(native, posix_files::LastLink::kFollow);
    if (place.Error() != 0) {
        return place.Error();
    }
    const int directory = place.Descriptor();
    const std::string& last = place.Name();
    struct stat original;
    if (calls.fstatat(directory, last.c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (!S_ISREG(original.st_mode) || !sameFile(original, expected)) {
        return REPLACE_FILE_CHANGED;
    }

    std::string temporary;
    posix_files::UniqueFd fd;
    int error = createTemporary(directory, last, temporary, fd);
    if (error != 0) {
        return error;
    }
    error = posix_files::closeKeepingError(fd, fillTemporary(fd.get(), original, bytes, size));
    if (error == 0) {
        // The name must still lead to the file that was read, through
        // trusted links to the same directory.
        const HeldDirectory now = posix_files::walkTrusted(native, posix_files::LastLink::kFollow);
        struct stat found;
        if (now.Error() != 0 || now.Name() != last || !sameDirectory(now.Descriptor(), directory) ||
            !holdsFile(directory, last, expected, found)) {
            error = REPLACE_FILE_CHANGED;
        } else if (calls.renameat(directory, temporary.c_str(), directory, last.c_str()) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        calls.unlinkat(directory, temporary.c_str(), 0);
    }
    return error;
}
