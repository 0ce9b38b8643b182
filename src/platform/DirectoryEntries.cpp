#include "platform/DirectoryEntries.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PosixFiles.h"

namespace directory_entries {

namespace {

int failClosing(int fd, int error) {
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

int OpenSingleLinkFileAt(int directory, const char* name, int flags, int mode) {
    const int fd = posix_files::openAtRetrying(directory, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                               static_cast<mode_t>(mode));
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return failClosing(fd, errno);
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        return failClosing(fd, EACCES);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        return failClosing(fd, errno);
    }
    return fd;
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

}  // namespace directory_entries
