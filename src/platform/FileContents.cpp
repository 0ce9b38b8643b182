#include "platform/FileContents.h"

#include <cerrno>

#include <sys/stat.h>

#include "platform/FileSystem.h"
#include "platform/PosixFiles.h"
#include "platform/UniqueFd.h"

int ReadRegularFile(const std::string& path, std::string& contents) {
    struct stat info;
    const posix_files::UniqueFd fd(posix_files::openRegularFile(NativePath(path).c_str(), 0, info));
    if (!fd.valid()) {
        return errno;
    }
    return posix_files::readToEnd(fd.get(), info, contents);
}
