// Path texts (joining, splitting, collapsing) and the UTF-8 file wrappers with
// their failure texts.
#include "common/PathUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/SystemErrorText.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace {

// "code 0x%08x: " and the system's message for the code, as the wrappers
// append it.
std::string systemText(std::uint32_t code)
{
    std::string text;
    systemErrorText(code, text);
    return text;
}

// ---- CombinePath, SplitPath and friends -------------------------------------------

TEST(CombinePath, JoinsWithOneBackslashAndCollapsesRuns)
{
    const struct {
        const char* directory;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\dir\\", "file", "C:\\dir\\file"},
        {"C:\\dir", "file", "C:\\dir\\file"},
        {"", "file", "file"},
        {"dir", "", "dir"},
        {"\\\\server\\share", "x", "\\server\\share\\x"},
        {"C:\\a\\\\b\\\\\\", "c\\\\", "C:\\a\\b\\c"},
        {"C:", "x", "C:\\x"},
        {"", "", ""},
        {"\\\\", "", "\\"},
        {"", "\\\\\\", "\\"},
        {"C:\\dir", "sub\\file.xml", "C:\\dir\\sub\\file.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.directory + "] + [" + c.name + "]");
        std::string out = "stale";
        CombinePath(c.directory, c.name, out);
        EXPECT_EQ(c.path, out);
    }
}

TEST(SplitPath, SplitsAtTheLastSeparatorBeforeTheName)
{
    const struct {
        const char* path;
        bool ok;
        const char* directory;  // "untouched" when left alone
        const char* name;
    } cases[] = {
        {"C:\\dir\\file", true, "C:\\dir", "file"},
        {"C:\\dir\\\\file", true, "C:\\dir", "file"},
        {"C:\\dir\\file\\", true, "C:\\dir", "file"},
        {"C:\\dir\\file\\\\\\", true, "C:\\dir", "file"},
        {"C:\\file", true, "C:", "file"},
        {"C:\\\\a\\\\b\\c", true, "C:\\a\\b", "c"},
        {"\\\\server\\share", true, "\\server", "share"},
        {"file", false, "untouched", "untouched"},
        {"\\file", false, "untouched", "file"},
        {"\\\\\\file\\", false, "untouched", "file"},
        {"\\\\\\", false, "untouched", "untouched"},
        {"", false, "untouched", "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string directory = "untouched";
        std::string name = "untouched";
        EXPECT_EQ(c.ok, SplitPath(c.path, directory, name));
        EXPECT_EQ(c.directory, directory);
        EXPECT_EQ(c.name, name);
    }
}

TEST(CollapseBackslashes, AppendsTheFirstCharactersWithRunsCollapsed)
{
    std::string out = "pre:";
    CollapseBackslashes("a\\\\b\\\\\\c", 4, out);
    EXPECT_EQ("pre:a\\b", out);

    out.clear();
    CollapseBackslashes("a\\\\b\\\\\\c", 100, out);
    EXPECT_EQ("a\\b\\c", out);

    out.clear();
    CollapseBackslashes(std::string("a\\\\\0b", 5), 5, out);
    EXPECT_EQ("a\\", out);
}

TEST(ToForwardSlashes, TurnsEveryBackslash)
{
    EXPECT_EQ("C:/a//b/", ToForwardSlashes("C:\\a\\\\b\\"));
    EXPECT_EQ("plain", ToForwardSlashes("plain"));
}

TEST(GetModulePath, GivesThisProgramInWindowsForm)
{
    std::string error;
    std::string path;
    ASSERT_TRUE(GetModulePath(error, path)) << error;
    EXPECT_EQ("", error);
    EXPECT_EQ(0u, path.rfind("C:\\", 0)) << path;
    EXPECT_EQ(0, CompareTail(path.c_str(), "\\common_path_test")) << path;
    EXPECT_TRUE(IsFile(error, path));
    EXPECT_EQ("", error);

    std::string directory, name;
    ASSERT_TRUE(SplitPath(path, directory, name));
    EXPECT_EQ("common_path_test", name);
    EXPECT_TRUE(IsDirectory(error, directory));
}

TEST(TempFileName, IsFixed)
{
    std::string name = "x";
    EXPECT_TRUE(TempFileName(name));
    EXPECT_EQ("temp.tmp", name);
}

// ---- File wrappers ----------------------------------------------------------------

// A fresh temporary directory per test, known by its Windows path, with the
// file "a.txt" (content "alpha"), the file "B.dat" and the directory "sub"
// holding "inner.txt".
class FileWrappers : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = WindowsPath(native);
        std::ofstream(native + "/a.txt") << "alpha";
        std::ofstream(native + "/B.dat") << "bravo";
        std::filesystem::create_directory(native + "/sub");
        std::ofstream(native + "/sub/inner.txt") << "inner";
    }

    std::string path(const std::string& name) const
    {
        std::string out;
        CombinePath(root, name, out);
        return out;
    }

    std::string nativeContent(const std::string& name) const
    {
        return temp.readFile(name);
    }

    ravlin_test::TempDir temp;
    const std::string native = temp.path();
    std::string root;  // e.g. C:\tmp\ravlin-test-Ab12Cd
};

// An overlong "/" does not convert to UTF-16.
const char kMalformedName[] = "bad\xC0\xAFname";

TEST_F(FileWrappers, AttributeTestsTellFilesFromDirectories)
{
    const struct {
        const char* name;
        bool isFile;
        bool isDirectory;
    } cases[] = {
        {"a.txt", true, false},
        {"sub", false, true},
        {"sub\\inner.txt", true, false},
        {"sub\\", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = "keep";
        EXPECT_EQ(c.isFile, IsFile(error, path(c.name)));
        EXPECT_EQ(c.isDirectory, IsDirectory(error, path(c.name)));
        EXPECT_EQ("keep", error);
    }
    DWORD attributes = 0;
    std::string error;
    EXPECT_TRUE(GetAttributes(root, attributes, error));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(GetAttributes(path("a.txt").c_str(), attributes, error));
    EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileWrappers, AttributeFailuresPutTheCallInFrontOfTheWholeErrorText)
{
    const struct {
        const char* name;
        std::uint32_t code;
    } cases[] = {
        {"missing", ERROR_FILE_NOT_FOUND},
        {"missing\\below", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = "GetFileAttributesW() failed: " + systemText(c.code);

        std::string error;
        EXPECT_FALSE(IsFile(error, path(c.name)));
        EXPECT_EQ(expected, error);

        error.clear();
        EXPECT_FALSE(IsDirectory(error, path(c.name)));
        EXPECT_EQ(expected, error);

        error = "earlier; ";
        DWORD attributes = 0;
        EXPECT_FALSE(GetAttributes(path(c.name), attributes, error));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, attributes);
        EXPECT_EQ("GetFileAttributesW() failed: earlier; " + systemText(c.code), error);
    }
    // The system text of a missing file as the wrappers report it.
    std::string error;
    IsFile(error, path("missing"));
    EXPECT_EQ(0u, error.find("GetFileAttributesW() failed: code 0x00000002: ")) << error;
    EXPECT_EQ(0, CompareTail(error.c_str(), "\r\n")) << error;
    EXPECT_GT(error.size(), std::string("GetFileAttributesW() failed: code 0x00000002: \r\n").size());

    error = "earlier";
    DWORD attributes = 0;
    EXPECT_FALSE(GetAttributes(path(kMalformedName), attributes, error));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_EQ("Error converting utf8 to utf16.", error);
}

TEST_F(FileWrappers, CopyOverwritesTheTarget)
{
    std::string error = "keep";
    EXPECT_TRUE(CopyFileUtf8(path("a.txt"), path("copy.txt"), error));
    EXPECT_EQ("alpha", nativeContent("copy.txt"));
    EXPECT_TRUE(CopyFileUtf8(path("B.dat").c_str(), path("copy.txt").c_str(), error));
    EXPECT_EQ("bravo", nativeContent("copy.txt"));
    EXPECT_EQ("keep", error);
}

TEST_F(FileWrappers, CopyFailuresReplaceTheErrorText)
{
    const std::string source = path("a.txt");
    const std::string target = path("copy.txt");
    const std::string bad = path(kMalformedName);
    const std::string missing = path("missing");
    const struct {
        const char* name;
        const char* source;
        const char* target;
        std::string error;
    } cases[] = {
        {"null source", nullptr, target.c_str(), "pathSrc NULL"},
        {"null target", source.c_str(), nullptr, "pathDst NULL"},
        {"malformed source", bad.c_str(), target.c_str(), "Error converting pathSrc utf8 to utf16."},
        {"malformed target", source.c_str(), bad.c_str(), "Error converting pathDst utf8 to utf16."},
        {"missing source", missing.c_str(), target.c_str(),
         "CopyFileW() failed: " + systemText(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = "earlier";
        EXPECT_FALSE(CopyFileUtf8(c.source, c.target, error));
        EXPECT_EQ(c.error, error);
    }
}

TEST_F(FileWrappers, CreateDeleteAndRemoveEmptyTheErrorOnSuccess)
{
    std::string error = "earlier";
    EXPECT_TRUE(CreateDirectoryUtf8(error, path("new")));
    EXPECT_EQ("", error);
    EXPECT_TRUE(std::filesystem::is_directory(native + "/new"));

    error = "earlier";
    EXPECT_TRUE(RemoveDirectoryUtf8(error, path("new")));
    EXPECT_EQ("", error);
    EXPECT_FALSE(std::filesystem::exists(native + "/new"));

    error = "earlier";
    EXPECT_TRUE(DeleteFileUtf8(error, path("a.txt")));
    EXPECT_EQ("", error);
    EXPECT_FALSE(std::filesystem::exists(native + "/a.txt"));
}

TEST_F(FileWrappers, CreateDeleteAndRemoveFailuresNameTheCallAndTheCode)
{
    using Wrapper = bool (*)(std::string&, const std::string&);
    const Wrapper create = CreateDirectoryUtf8;
    const Wrapper remove = RemoveDirectoryUtf8;
    const Wrapper erase = DeleteFileUtf8;
    const struct {
        const char* what;
        Wrapper wrapper;
        std::string name;
        std::string error;
    } cases[] = {
        {"delete a missing file", erase, "missing", "DeleteFile() failed: " + systemText(ERROR_FILE_NOT_FOUND)},
        {"create an existing directory", create, "sub",
         "CreateDirectory() failed: " + systemText(ERROR_ALREADY_EXISTS)},
        {"create below a missing parent", create, "missing\\new",
         "CreateDirectory() failed: " + systemText(ERROR_PATH_NOT_FOUND)},
        {"remove a directory that is not empty", remove, "sub",
         "RemoveDirectory() failed: " + systemText(ERROR_DIR_NOT_EMPTY)},
        {"remove a file", remove, "a.txt", "RemoveDirectory() failed: " + systemText(ERROR_DIRECTORY)},
        {"delete a malformed path", erase, kMalformedName, "Error converting path utf8 to utf16."},
        {"create a malformed path", create, kMalformedName, "Error converting path utf8 to utf16."},
        {"remove a malformed path", remove, kMalformedName, "Error converting path utf8 to utf16."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = "earlier";
        EXPECT_FALSE(c.wrapper(error, path(c.name)));
        EXPECT_EQ(c.error, error);
    }
    // The code is written as eight hexadecimal digits.
    std::string error;
    DeleteFileUtf8(error, path("missing"));
    EXPECT_EQ(0u, error.find("DeleteFile() failed: code 0x00000002: ")) << error;
}

TEST_F(FileWrappers, ListDirectorySortsEntriesIntoFilesAndDirectories)
{
    const struct {
        const char* pattern;
        std::vector<std::string> files;
        std::vector<std::string> directories;
    } cases[] = {
        {"*", {"B.dat", "a.txt"}, {".", "..", "sub"}},
        {"*.TXT", {"a.txt"}, {}},
        {"s?b", {}, {"sub"}},
        {"sub\\*", {"inner.txt"}, {".", ".."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string error = "keep";
        std::vector<std::string> files = {"stale"};
        std::vector<std::string> directories = {"stale"};
        ASSERT_TRUE(ListDirectory(path(c.pattern), error, files, directories)) << error;
        std::sort(files.begin(), files.end());
        std::sort(directories.begin(), directories.end());
        EXPECT_EQ(c.files, files);
        EXPECT_EQ(c.directories, directories);
        EXPECT_EQ("keep", error);
    }
}

TEST_F(FileWrappers, ListDirectoryFailuresReplaceTheErrorAndEmptyTheLists)
{
    const struct {
        const char* pattern;
        std::string error;
    } cases[] = {
        {"*.none", "FindFirstFile() failed: " + systemText(ERROR_FILE_NOT_FOUND)},
        {"missing\\*", "FindFirstFile() failed: " + systemText(ERROR_PATH_NOT_FOUND)},
        {kMalformedName, "Error converting path utf8 to utf16."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string error = "earlier";
        std::vector<std::string> files = {"stale"};
        std::vector<std::string> directories = {"stale"};
        EXPECT_FALSE(ListDirectory(path(c.pattern), error, files, directories));
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(directories.empty());
    }
}

}  // namespace
