// Reading a whole regular file without waiting for what stands at its name:
// ReadRegularFile and the registry file. FIFO rows run in a child with an
// alarm, so that an open that waited for a writer fails the test rather than
// stopping the suite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "platform/FileContents.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/TrustedWalk.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

namespace {

// Runs the read in this (child) process and ends it: status 0 when the read
// gave expected.
void exitWithVerdict(const std::function<long()>& read, long expected)
{
    alarm(20);
    const long got = read();
    if (got != expected)
        std::fprintf(stderr, "got %ld, expected %ld\n", got, expected);
    std::fflush(stderr);
    std::_Exit(got == expected ? 0 : 1);
}

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.writeFile("file", "contents\n");
        dir.writeFile("empty", "");
        ASSERT_EQ(symlink(dir.path("file").c_str(), dir.path("link").c_str()), 0);
        ASSERT_EQ(mkdir(dir.path("directory").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
    }

    TempDir dir;
};

TEST_F(RegularFile, OnlyARegularFileIsRead)
{
    struct Row {
        const char* name;
        std::string path;  // native
        int error;
        const char* contents;  // when read
    };
    const Row rows[] = {
        {"file", dir.path("file"), 0, "contents\n"},
        {"empty file", dir.path("empty"), 0, ""},
        {"link to a file", dir.path("link"), 0, "contents\n"},
        {"missing", dir.path("missing"), ENOENT, ""},
        {"directory", dir.path("directory"), EINVAL, ""},
        {"device", "/dev/null", EINVAL, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string contents;
        EXPECT_EQ(ReadRegularFile(ravlin_test::windowsForm(row.path), contents), row.error);
        if (row.error == 0) {
            EXPECT_EQ(contents, row.contents);
        }
    }
}

TEST_F(RegularFile, AFifoIsRefusedWithoutWaitingForAWriter)
{
    const std::string path = ravlin_test::windowsForm(dir.path("fifo"));
    const auto read = [&path]() -> long {
        std::string contents;
        return ReadRegularFile(path, contents);
    };
    EXPECT_EXIT(exitWithVerdict(read, EINVAL), ::testing::ExitedWithCode(0), "");
}

// Anything but a regular file at the registry's name is a corrupt registry,
// as a malformed file is.
TEST_F(RegularFile, TheRegistryIsCorruptWhenItsNameHoldsNoRegularFile)
{
    for (const char* name : {"fifo", "directory"}) {
        SCOPED_TRACE(name);
        ScopedEnv registry("RAVLIN_REGISTRY", dir.path(name));
        const auto open = []() -> long {
            HKEY key = nullptr;
            return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key);
        };
        EXPECT_EXIT(exitWithVerdict(open, ERROR_BADDB), ::testing::ExitedWithCode(0), "");
    }
}

// A file larger than the limit is refused by every whole-file reader,
// before its bytes are read: a sparse gigabyte would otherwise be read into
// memory. One byte less than too large still reads. A file longer than its
// size says (one that grows while it is read; /proc's give 0) is refused
// too, not cut at the limit.
TEST_F(RegularFile, AFileLargerThanTheLimitIsRefused)
{
    const std::string registryHeader = "Windows Registry Editor Version 5.00\r\n";
    const auto sized = [&](const std::string& name, size_t size) {
        dir.writeFile(name, registryHeader + std::string(size - registryHeader.size(), '\n'));
    };
    sized("at-limit", kLargestFileRead);
    sized("past-limit", kLargestFileRead + 1);
    dir.writeFile("sparse", "");
    ASSERT_EQ(truncate(dir.path("sparse").c_str(), 1LL << 30), 0);

    struct Row {
        const char* name;
        std::string native;
        int error;           // ReadRegularFile's and ReadFileToReplace's
        long registryError;  // RegOpenKeyExW's with the file as the registry
    };
    const Row rows[] = {
        {"at-limit", dir.path("at-limit"), 0, ERROR_SUCCESS},
        {"past-limit", dir.path("past-limit"), EFBIG, ERROR_BADDB},
        {"sparse", dir.path("sparse"), EFBIG, ERROR_BADDB},
        {"longer than its size, 0", "/proc/kallsyms", EFBIG, ERROR_BADDB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (access(row.native.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "no readable %s here: row skipped\n", row.native.c_str());
            continue;
        }
        const std::string path = ravlin_test::windowsForm(row.native);
        std::string contents = "earlier";
        EXPECT_EQ(ReadRegularFile(path, contents), row.error);
        EXPECT_EQ(contents.size(), row.error == 0 ? kLargestFileRead : 0u);

        std::string replaced = "earlier";
        FileIdentity identity;
        EXPECT_EQ(ReadFileToReplace(path, replaced, identity), row.error);
        EXPECT_EQ(replaced.size(), row.error == 0 ? kLargestFileRead : 0u);

        ScopedEnv registry("RAVLIN_REGISTRY", row.native);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &key), row.registryError);
        if (key != nullptr)
            RegCloseKey(key);
    }
}

// A file whose size says less than it holds (/proc's say 0) is still read
// whole while it stays within the limit: the reader's room grows past the
// size it was told, and its first pieces are neither lost nor repeated.
TEST_F(RegularFile, AFileLongerThanItsSizeWithinTheLimitIsReadWhole)
{
    const char* const native = "/proc/self/smaps";  // many kilobytes, size 0
    if (access(native, R_OK) != 0)
        GTEST_SKIP() << "no readable " << native << " here";
    std::string contents;
    ASSERT_EQ(ReadRegularFile(ravlin_test::windowsForm(native), contents), 0);
    ASSERT_GT(contents.size(), 16384u);
    EXPECT_EQ(contents.back(), '\n');
    EXPECT_EQ(contents.find('\0'), std::string::npos);
    // The mappings' lines come in the order of their addresses, each once.
    std::istringstream lines(contents);
    std::string line;
    unsigned long previous = 0;
    int mappings = 0;
    while (std::getline(lines, line)) {
        const size_t dash = line.find('-');
        if (dash == std::string::npos || dash == 0 || line.find(' ') < dash)
            continue;
        const unsigned long start = std::stoul(line.substr(0, dash), nullptr, 16);
        EXPECT_GT(start, previous) << line;
        previous = start;
        ++mappings;
    }
    EXPECT_GT(mappings, 4);
}

}  // namespace
