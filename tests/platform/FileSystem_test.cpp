#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TrustedWalk.h"
#include "platform/WideText.h"
#include "support/ReplaceSteps.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::TempDir;

std::wstring wide(const std::string& text) { return Utf8ToWide(text); }

TEST(PathMapping, NativePath) {
    const struct {
        const char* windows;
        const char* native;
    } cases[] = {
        {"C:\\opt\\licensing\\ls\\conf\\server.xml", "/opt/licensing/ls/conf/server.xml"},
        {"c:\\opt", "/opt"},
        {"D:\\x", "/x"},
        {"C:", ""},
        {"C:file", "file"},
        {"dir\\file.txt", "dir/file.txt"},
        {"file", "file"},
        {"\\root\\x", "/root/x"},
        {"/already/native", "/already/native"},
        {"", ""},
        {"1:\\x", "1:/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(c.native, NativePath(c.windows));
    }
}

TEST(PathMapping, WindowsPath) {
    const struct {
        const char* native;
        const char* windows;
    } cases[] = {
        {"/usr/bin/ravlin", "C:\\usr\\bin\\ravlin"},
        {"/", "C:\\"},
        {"relative/dir", "relative\\dir"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native);
        EXPECT_EQ(c.windows, WindowsPath(c.native));
        EXPECT_EQ(c.native, NativePath(WindowsPath(c.native)));
    }
}

TEST(ModuleFileName, IsTheRunningProgramInWindowsForm) {
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    ASSERT_GT(length, 0u);
    const std::string path = WideToUtf8(buffer);
    EXPECT_EQ(length, Utf8ToWide(path).size());
    EXPECT_EQ(0u, path.find("C:\\"));
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), NativePath(path));

    wchar_t small[4];
    EXPECT_EQ(4u, GetModuleFileNameW(nullptr, small, 4));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(std::wstring(L"C:\\"), std::wstring(small));
}

class Files : public ::testing::Test {
protected:
    std::wstring at(const std::string& name = "") const { return wide(dir_.windows(name)); }
    TempDir dir_;
};

TEST_F(Files, Attributes) {
    dir_.writeFile("file.txt", "x");
    std::filesystem::create_directory(dir_.path("sub"));
    EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesW(at("file.txt").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesW(at("sub").c_str()));

    const struct {
        const char* name;
        DWORD error;
    } missing[] = {{"absent", ERROR_FILE_NOT_FOUND}, {"absent\\child", ERROR_PATH_NOT_FOUND}};
    for (const auto& c : missing) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at(c.name).c_str()));
        EXPECT_EQ(c.error, GetLastError());
    }
}

TEST_F(Files, CopyOverwritesOnlyWhenAllowed) {
    dir_.writeFile("a", "new");
    dir_.writeFile("b", "old");
    EXPECT_FALSE(CopyFileW(at("a").c_str(), at("b").c_str(), TRUE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    EXPECT_EQ("old", dir_.readFile("b"));

    EXPECT_TRUE(CopyFileW(at("a").c_str(), at("b").c_str(), FALSE));
    EXPECT_EQ("new", dir_.readFile("b"));
    EXPECT_TRUE(CopyFileW(at("a").c_str(), at("c").c_str(), TRUE));
    EXPECT_EQ("new", dir_.readFile("c"));

    EXPECT_FALSE(CopyFileW(at("a").c_str(), at("a").c_str(), FALSE));
    EXPECT_EQ("new", dir_.readFile("a"));
    EXPECT_FALSE(CopyFileW(at("absent").c_str(), at("d").c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// Lists a pattern to completion; the names in the order found, directories
// marked with a trailing backslash.
std::vector<std::string> list(const std::wstring& pattern, DWORD& error) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return names;
    }
    do {
        std::string name = WideToUtf8(data.cFileName);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name += "\\";
        names.push_back(name);
    } while (FindNextFileW(find, &data));
    error = GetLastError();
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST_F(Files, FindMatchesWindowsWildcards) {
    for (const char* name : {"b.txt", "A.TXT", "c.log", "readme", "Data.tar.gz", "x1", "x22"}) {
        dir_.writeFile(name, "");
    }
    std::filesystem::create_directory(dir_.path("Sub"));
    using Names = std::vector<std::string>;
    const struct {
        const char* pattern;
        Names names;
        DWORD error;
    } cases[] = {
        {"*", {".\\", "..\\", "A.TXT", "b.txt", "c.log", "Data.tar.gz", "readme", "Sub\\", "x1", "x22"},
         ERROR_NO_MORE_FILES},
        {"*.*", {".\\", "..\\", "A.TXT", "b.txt", "c.log", "Data.tar.gz", "readme", "Sub\\", "x1", "x22"},
         ERROR_NO_MORE_FILES},
        {"*.txt", {"A.TXT", "b.txt"}, ERROR_NO_MORE_FILES},
        {"*.GZ", {"Data.tar.gz"}, ERROR_NO_MORE_FILES},
        {"x?", {"x1"}, ERROR_NO_MORE_FILES},
        {"x*", {"x1", "x22"}, ERROR_NO_MORE_FILES},
        {"readme.*", {"readme"}, ERROR_NO_MORE_FILES},
        {"SUB", {"Sub\\"}, ERROR_NO_MORE_FILES},
        {"*.doc", {}, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        DWORD error = 0;
        EXPECT_EQ(c.names, list(at(c.pattern), error));
        EXPECT_EQ(c.error, error);
    }
}

TEST_F(Files, FindFailures) {
    DWORD error = 0;
    EXPECT_TRUE(list(at("absent\\*"), error).empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), error);
    EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST_F(Files, DirectoryCallsReportWindowsCodes) {
    dir_.writeFile("file", "");
    EXPECT_TRUE(CreateDirectoryW(at("d").c_str(), nullptr));
    dir_.writeFile("d/inner", "");

    const struct {
        const char* name;
        BOOL (*call)(const std::wstring&);
        const char* path;
        DWORD error;
    } cases[] = {
        {"create existing", [](const std::wstring& p) { return CreateDirectoryW(p.c_str(), nullptr); }, "d",
         ERROR_ALREADY_EXISTS},
        {"create under missing parent",
         [](const std::wstring& p) { return CreateDirectoryW(p.c_str(), nullptr); }, "absent\\d",
         ERROR_PATH_NOT_FOUND},
        {"remove not empty", [](const std::wstring& p) { return RemoveDirectoryW(p.c_str()); }, "d",
         ERROR_DIR_NOT_EMPTY},
        {"remove a file", [](const std::wstring& p) { return RemoveDirectoryW(p.c_str()); }, "file",
         ERROR_DIRECTORY},
        {"remove missing", [](const std::wstring& p) { return RemoveDirectoryW(p.c_str()); }, "absent",
         ERROR_FILE_NOT_FOUND},
        {"remove under missing parent", [](const std::wstring& p) { return RemoveDirectoryW(p.c_str()); },
         "absent\\d", ERROR_PATH_NOT_FOUND},
        {"delete a directory", [](const std::wstring& p) { return DeleteFileW(p.c_str()); }, "d",
         ERROR_ACCESS_DENIED},
        {"delete missing", [](const std::wstring& p) { return DeleteFileW(p.c_str()); }, "absent",
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_FALSE(c.call(at(c.path)));
        EXPECT_EQ(c.error, GetLastError());
    }

    EXPECT_TRUE(DeleteFileW(at("d\\inner").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(at("d").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at("d").c_str()));
}

// A file is read for replacing only when the name leads to a regular file,
// through links of this user or root alone.
TEST_F(Files, ReadingToReplaceTakesARegularFileThroughTrustedLinksOnly) {
    dir_.writeFile("file", "contents");
    std::filesystem::create_directory(dir_.path("sub"));
    std::filesystem::create_symlink("sub/hop", dir_.path("link"));
    std::filesystem::create_symlink("../file", dir_.path("sub/hop"));
    std::filesystem::create_symlink("loop2", dir_.path("loop1"));
    std::filesystem::create_symlink("loop1", dir_.path("loop2"));
    ASSERT_EQ(::mkfifo(dir_.path("fifo").c_str(), 0600), 0);
    struct stat info;
    ASSERT_EQ(::stat(dir_.path("file").c_str(), &info), 0);

    const struct {
        const char* name;
        int error;
    } cases[] = {
        {"file", 0},
        {"link", 0},         // root's or this user's links, relative ones too
        {"absent", ENOENT},
        {"sub", EINVAL},     // a directory
        {"fifo", EINVAL},    // refused at once, never waited for
        {"loop1", ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string contents = "before";
        FileIdentity identity;
        EXPECT_EQ(ReadFileToReplace(dir_.windows(c.name), contents, identity), c.error);
        if (c.error == 0) {
            EXPECT_EQ(contents, "contents");
            EXPECT_EQ(identity.volume, static_cast<unsigned long long>(info.st_dev));
            EXPECT_EQ(identity.index, static_cast<unsigned long long>(info.st_ino));
        }
    }
}

TEST_F(Files, ReadingToReplaceRefusesALinkOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    dir_.writeFile("file", "contents");
    std::filesystem::create_symlink("file", dir_.path("foreign"));
    ASSERT_EQ(::lchown(dir_.path("foreign").c_str(), 65534, 65534), 0);  // nobody
    std::string contents = "before";
    FileIdentity identity;
    EXPECT_EQ(ReadFileToReplace(dir_.windows("foreign"), contents, identity), EACCES);
    EXPECT_EQ(contents, "before");
}

TEST_F(Files, ReplacingAReadFileNeedsTheSameFileAtTheName) {
    dir_.writeFile("file", "old");
    std::string contents;
    FileIdentity read;
    ASSERT_EQ(ReadFileToReplace(dir_.windows("file"), contents, read), 0);
    ASSERT_EQ(ReplaceReadFile(dir_.windows("file"), read, "new", 3), 0);
    EXPECT_EQ(dir_.readFile("file"), "new");

    // The file read before is not at the name any more.
    EXPECT_EQ(ReplaceReadFile(dir_.windows("file"), read, "newer", 5), REPLACE_FILE_CHANGED);
    EXPECT_EQ(dir_.readFile("file"), "new");
    EXPECT_EQ(ReplaceReadFile(dir_.windows("absent"), read, "x", 1), ENOENT);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // no new file left behind
}

// Between reading and replacing, the file's directory is swapped for a link
// the walk trusts (this process's own) to another directory: the name now
// leads elsewhere, so nothing is replaced, neither the file read (in the
// directory moved away) nor anything where the link leads.
TEST_F(Files, ReplacingFailsWhenTheDirectoryIsSwappedForATrustedLinkElsewhere) {
    std::filesystem::create_directory(dir_.path("cfg"));
    std::filesystem::create_directory(dir_.path("elsewhere"));
    dir_.writeFile("cfg/file", "read");
    dir_.writeFile("elsewhere/file", "elsewhere");
    std::string contents;
    FileIdentity read;
    ASSERT_EQ(ReadFileToReplace(dir_.windows("cfg/file"), contents, read), 0);
    int swaps = 0;
    int result;
    {
        const ravlin_test::ReplaceSteps steps([&] {
            ++swaps;
            std::filesystem::rename(dir_.path("cfg"), dir_.path("moved"));
            std::filesystem::create_symlink(dir_.path("elsewhere"), dir_.path("cfg"));
        });
        result = ReplaceReadFile(dir_.windows("cfg/file"), read, "new", 3);
    }
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(result, REPLACE_FILE_CHANGED);
    EXPECT_EQ(dir_.readFile("moved/file"), "read");
    EXPECT_EQ(dir_.readFile("elsewhere/file"), "elsewhere");
    for (const char* directory : {"moved", "elsewhere"}) {
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path(directory)),
                                std::filesystem::directory_iterator()),
                  1)
            << directory << ": a new file was left";
    }
}

}  // namespace
