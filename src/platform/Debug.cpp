#include "platform/Debug.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/TextFile.h"

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) {
        return;
    }
    const char* path = std::getenv("RAVLIN_DEBUG_LOG");
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    const int fd = OpenForAppendSafely(path);
    if (fd < 0) {
        return;
    }
    const char* data = lpOutputString;
    size_t left = std::strlen(lpOutputString);
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    ::close(fd);
}

void DebugBreak() { std::abort(); }
