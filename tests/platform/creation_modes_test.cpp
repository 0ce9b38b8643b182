// Every way the platform creates a directory or a file leaves it writable by
// its owner only, whatever the umask; a narrower umask still narrows it.
#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/CRuntime.h"
#include "platform/Debug.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "platform/WideText.h"
#include "support/ScopedEnv.h"
#include "support/ScopedUmask.h"
#include "support/TempDir.h"

namespace {


// Keeps the set-id and sticky bits as well as the permissions; a failed stat gives 0, which
// matches no expected mode.
mode_t permissions(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct Creator {
    const char* what;
    std::function<void(const std::string& nativePath)> create;
    mode_t mode;  // under a umask of 000
};

// Each creator makes one entry at the given native path.
const Creator kCreators[] = {
    {"_mkdir", [](const std::string& path) { EXPECT_EQ(_mkdir(WindowsPath(path).c_str()), 0); }, 0755},
    {"CreateDirectoryW",
     [](const std::string& path) { EXPECT_TRUE(CreateDirectoryW(Utf8ToWide(WindowsPath(path)).c_str(), nullptr)); },
     0755},
    {"text file",
     [](const std::string& path) {
         TextFile file(WindowsPath(path));
         EXPECT_TRUE(file.is_open());
     },
     0644},
    {"debugger output",
     [](const std::string& path) {
         ravlin_test::ScopedEnv name("RAVLIN_DEBUG_LOG", path);
         OutputDebugStringA("x");
     },
     0644},
};

TEST(CreationModes, OthersNeverGetWritePermission) {
    // For example, 0755 & ~002 stays 0755, while 0755 & ~077 gives 0700 and 0644 & ~077 gives
    // 0600.
    const mode_t masks[] = {000, 002, 077};
    for (const mode_t mask : masks) {
        for (const Creator& creator : kCreators) {
            SCOPED_TRACE(std::string(creator.what) + ", umask 0" + std::to_string(mask));
            // A fresh directory per pair, so that "new" never exists before the creator runs.
            ravlin_test::TempDir dir;
            {
                // The umask is set only around the creation and restored before the mode is read.
                ravlin_test::ScopedUmask umask(mask);
                creator.create(dir.path("new"));
            }
            // Expects the creator's mode under umask 000, narrowed by the mask.
            EXPECT_EQ(permissions(dir.path("new")), creator.mode & ~mask);
        }
    }
}

}  // namespace
