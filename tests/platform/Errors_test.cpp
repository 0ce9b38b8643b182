#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/WideText.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::TempDir;

TEST(LastError, BelongsToTheCallingThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByOtherThread = 1;
    std::thread other([&] {
        seenByOtherThread = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    other.join();
    EXPECT_EQ(0u, seenByOtherThread);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST(ErrnoMapping, GivesTheWindowsCodes) {
    const struct {
        int error;
        DWORD code;
    } cases[] = {
        {0, ERROR_SUCCESS},           {ENOENT, ERROR_FILE_NOT_FOUND},       {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED}, {EPERM, ERROR_ACCESS_DENIED},         {EEXIST, ERROR_ALREADY_EXISTS},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {ENOSPC, ERROR_DISK_FULL},
        {EINVAL, ERROR_INVALID_PARAMETER}, {EPROTO, ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.code, WinErrorFromErrno(c.error));
    }
}

TEST(ErrnoMapping, MissingParentIsPathNotFound) {
    TempDir dir;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), WinErrorFromErrnoAtPath(ENOENT, dir.path("x").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), WinErrorFromErrnoAtPath(ENOENT, dir.path("x/y").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), WinErrorFromErrnoAtPath(EACCES, dir.path("x/y").c_str()));
}

std::string message(DWORD code, DWORD language = GetSystemDefaultLangID()) {
    wchar_t buffer[10240];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, language, buffer, 10240, nullptr);
    return length == 0 ? std::string("<failed>") : WideToUtf8(buffer, length);
}

TEST(FormatMessage, KnownCodesGiveTheEnglishSystemText) {
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {3, "The system cannot find the path specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {18, "There are no more files.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {145, "The directory is not empty.\r\n"},
        {183, "Cannot create a file when that file already exists.\r\n"},
        {234, "More data is available.\r\n"},
        {267, "The directory name is invalid.\r\n"},
        {10061, "No connection could be made because the target machine actively refused it.\r\n"},
        {11001, "No such host is known.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.text, message(c.code));
    }
    EXPECT_EQ(0x0409, GetSystemDefaultLangID());
    EXPECT_EQ(message(2), message(2, 0));
}

TEST(FormatMessage, Failures) {
    wchar_t buffer[16];
    const struct {
        const char* name;
        DWORD code;
        DWORD language;
        DWORD size;
        DWORD error;
    } cases[] = {
        {"unknown code", 12345, 0x0409, 16, ERROR_MR_MID_NOT_FOUND},
        {"unknown WinSock-range code", 10000, 0x0409, 16, ERROR_MR_MID_NOT_FOUND},
        {"other language", 5, 0x0407, 16, ERROR_RESOURCE_LANG_NOT_FOUND},
        {"text and NUL do not fit", 5, 0x0409, 19, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t large[64];
        EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, c.code, c.language,
                                     c.size <= 16 ? buffer : large, c.size, nullptr));
        EXPECT_EQ(c.error, GetLastError());
    }
    wchar_t exact[20];  // "Access is denied.\r\n" and its NUL
    EXPECT_EQ(19u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0x0409, exact, 20, nullptr));
}

}  // namespace
