#include "platform/Debug.h"

#include <cstdlib>
#include <cstring>

#include "platform/PosixFiles.h"
#include "platform/TextFile.h"
#include "platform/UniqueFd.h"

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) {
        return;
    }
    const char* path = std::getenv("RAVLIN_DEBUG_LOG");
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    const posix_files::UniqueFd fd(OpenForAppendSafely(path));
    if (fd.valid()) {
        posix_files::writeAll(fd.get(), lpOutputString, std::strlen(lpOutputString));
    }
}

void DebugBreak() { std::abort(); }
