#include "platform/FileContents.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/PosixFiles.h"

int ReadRegularFile(const std::string& path, std::string& contents) {
    struct stat info;
    const int fd = posix_files::openRegularFile(NativePath(path).c_str(), 0, info);
    if (fd < 0) {
        return errno;
    }
    const int error = posix_files::readToEnd(fd, contents);
    ::close(fd);
    return error;
}
