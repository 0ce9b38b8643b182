#include "platform/DirectoryEntries.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PosixFiles.h"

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

}  // namespace directory_entries
