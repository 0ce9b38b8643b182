#include "platform/DirectoryEntries.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/Confinement.h"
#include "platform/PosixFiles.h"
#include "platform/SystemCalls.h"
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
    return ::faccessat(directory, name, mode, AT_SYMLINK_NOFOLLOW);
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

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Files are reached as the thread's file-system user (Confinement.h).
bool needsAdopting(int directory, const char* name, struct stat& info) {
    const unsigned user = FileUserOfThread();
    return user != 0 && StatusAt(directory, name, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           info.st_uid != user;
}

}  // namespace

int AdoptFileAt(int directory, const char* name, long long lockOffset, long long lockLength) {
    struct stat before;
    if (!needsAdopting(directory, name, before)) return 0;
    posix_files::UniqueFd itself(OpenDirectoryItself(directory));
    if (!itself.valid()) return errno;
    while (::flock(itself.get(), LOCK_EX) != 0)
        if (errno != EINTR) return errno;
    // Another run may have adopted it meanwhile.
    if (!needsAdopting(directory, name, before)) return 0;

    posix_files::UniqueFd source(
        posix_files::openAtRetrying(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid()) return errno;
    struct stat opened;
    if (::fstat(source.get(), &opened) != 0) return errno;
    if (!sameFile(before, opened)) return EAGAIN;
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = lockOffset;
    lock.l_len = lockLength;
    while (::fcntl(source.get(), F_SETLKW, &lock) != 0)
        if (errno != EINTR) return errno;

    posix_files::SystemCalls& calls = posix_files::systemCalls();
    const std::string copyName = std::string(name) + "-adopted";
    calls.unlinkat(directory, copyName.c_str(), 0);  // a copy a killed run left
    posix_files::UniqueFd copy(OpenSingleLinkFileAt(directory, copyName.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!copy.valid()) return errno;
    int failed = posix_files::copyAll(source.get(), copy.get());
    if (failed == 0 && calls.fchmod(copy.get(), opened.st_mode & 0666) != 0) failed = errno;
    if (failed == 0 && calls.fsync(copy.get()) != 0) failed = errno;
    if (failed == 0 && calls.renameat(directory, copyName.c_str(), directory, name) != 0) failed = errno;
    if (failed != 0) {
        calls.unlinkat(directory, copyName.c_str(), 0);
        return failed;
    }
    calls.fsync(itself.get());
    return 0;
}

}  // namespace directory_entries
