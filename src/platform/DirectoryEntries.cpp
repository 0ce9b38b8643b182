#include "platform/DirectoryEntries.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PosixFiles.h"
#include "platform/TrustedWalkInternal.h"

namespace directory_entries {

int OpenSingleLinkFileAt(int directory, const char* name, int flags, int mode) {
    return posix_files::openSingleLinkFileAt(directory, name, flags, static_cast<mode_t>(mode));
}

int CreateNewFileAt(int directory, const char* name) {
    return OpenSingleLinkFileAt(directory, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

int OpenDirectoryItself(int directory) {
    return posix_files::openAtRetrying(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int RemoveFileAt(int directory, const char* name) {
    return ::unlinkat(directory, name, 0);
}

int TestAccessAt(int directory, const char* name, int mode) {
    return ::faccessat(directory, name, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
}

int StatusAt(int directory, const char* name, struct stat* info) {
    return ::fstatat(directory, name, info, AT_SYMLINK_NOFOLLOW);
}

EntryInfo DescribeStatus(const struct stat& status) {
    EntryInfo info;
    info.owner = status.st_uid;
    info.group = status.st_gid;
    info.size = status.st_size > 0 ? static_cast<unsigned long long>(status.st_size) : 0;
    info.device = status.st_dev;
    info.inode = status.st_ino;
    info.mode = static_cast<int>(status.st_mode & 07777);
    info.singleLinkFile = S_ISREG(status.st_mode) && status.st_nlink == 1;
    return info;
}

int DescribeAt(int directory, const char* name, EntryInfo* info) {
    struct stat status;
    if (StatusAt(directory, name, &status) != 0) return -1;
    *info = DescribeStatus(status);
    return 0;
}

int DescribeOpenFile(int fd, EntryInfo* info) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return -1;
    *info = DescribeStatus(status);
    return 0;
}

int DescribeReadableAt(int directory, const char* name, EntryInfo* info) {
    posix_files::UniqueFd file(OpenSingleLinkFileAt(directory, name, O_RDONLY, 0));
    return file.valid() ? DescribeOpenFile(file.get(), info) : -1;
}

int ReplaceAt(int directory, const char* from, const char* to) {
    if (::renameat(directory, from, directory, to) != 0) return -1;
    posix_files::UniqueFd itself(OpenDirectoryItself(directory));
    return itself.valid() && ::fsync(itself.get()) == 0 ? 0 : -1;
}

int SetModeAndSyncAt(int directory, const char* name, int mode) {
    posix_files::UniqueFd file(OpenSingleLinkFileAt(directory, name, O_RDONLY, 0));
    if (!file.valid()) return -1;
    return ::fchmod(file.get(), static_cast<mode_t>(mode)) == 0 && ::fsync(file.get()) == 0 ? 0 : -1;
}

long long ReadAt(int fd, void* buffer, unsigned long long length, unsigned long long offset) {
    unsigned long long done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<unsigned long long>(got);
    }
    return static_cast<long long>(done);
}

int SetModeOf(int fd, int mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode));
}

int SetOwnerOf(int fd, unsigned owner, unsigned group) {
    return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}

int TryLockForWriting(int fd, unsigned long long start, unsigned long long length) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    return ::fcntl(fd, F_SETLK, &lock);
}

DirectoryLock::DirectoryLock(int directory) : fd_(OpenDirectoryItself(directory)) {
    if (!fd_.valid()) {
        error_ = errno;
        return;
    }
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            return;
        }
    }
}

}  // namespace directory_entries
