#include "platform/DirectoryEntries.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Confinement.h"
#include "platform/PosixFiles.h"
#include "platform/SystemCalls.h"
#include "platform/TrustedWalkInternal.h"

namespace directory_entries {

int OpenSingleLinkFileAt(int directory, const char* name, int flags, int mode) {
    return posix_files::openSingleLinkFileAt(directory, name, flags, static_cast<mode_t>(mode));
}

int OpenBesideFileAt(int directory, const char* name, const char* store, int flags, int mode) {
    posix_files::UniqueFd file(OpenSingleLinkFileAt(directory, name, flags, mode));
    if (!file.valid() || FileUserOfThread() != 0) return file.release();
    struct stat opened;
    struct stat place;
    struct stat storeStatus;
    if (::fstat(file.get(), &opened) != 0 || ::fstat(directory, &place) != 0) return -1;
    // Root's own (one created now, which SQLite then gives to the store's
    // owner, or one it gave before), the store owner's, or the directory
    // owner's, who may put anything there and read what root's SQLite works
    // on there only while adopting a store it may read.
    if (opened.st_uid != 0 && opened.st_uid != place.st_uid &&
        (StatusAt(directory, store, &storeStatus) != 0 || storeStatus.st_uid != opened.st_uid)) {
        file.reset();
        errno = EACCES;
        return -1;
    }
    return file.release();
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

unsigned long long SizeAt(int directory, const char* name) {
    struct stat info;
    if (StatusAt(directory, name, &info) != 0 || info.st_size < 0) return 0;
    return static_cast<unsigned long long>(info.st_size);
}

namespace {

void describe(const struct stat& status, EntryInfo* info) {
    info->owner = status.st_uid;
    info->device = status.st_dev;
    info->inode = status.st_ino;
    info->mode = static_cast<int>(status.st_mode & 07777);
    info->singleLinkFile = S_ISREG(status.st_mode) && status.st_nlink == 1;
}

}  // namespace

int DescribeAt(int directory, const char* name, EntryInfo* info) {
    struct stat status;
    if (StatusAt(directory, name, &status) != 0) return -1;
    describe(status, info);
    return 0;
}

int DescribeOpenFile(int fd, EntryInfo* info) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return -1;
    describe(status, info);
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

DirectoryLock::DirectoryLock(int directory) : fd_(OpenDirectoryItself(directory)) {
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            return;
        }
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace directory_entries
