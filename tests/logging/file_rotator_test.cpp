// The log file on disk: directory creation, CR LF line ends, shared appends,
// rotation by size into numbered files, and numbered files left by earlier
// runs of the tool.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/FileRotator.h"
#include "logging/LogSinks.h"
#include "logging/LogTestSupport.h"
#include "platform/FileSystem.h"
#include "support/RunProcess.h"

namespace {

namespace fs = std::filesystem;
using OrvaneLogger::FileLogSink;
using OrvaneLogger::FileRotator;

// A fresh directory, addressed the way the system addresses paths: in
// Windows form for the code under test, natively for the checks.
class LogDirectory : public ::testing::Test {
protected:
    std::string windows(const std::string& relative = "") const {
        return WindowsPath(temp.path()) + (relative.empty() ? "" : "\\" + relative);
    }
    std::string native(const std::string& relative) const { return temp.path() + "/" + relative; }
    std::string read(const std::string& relative) const { return ravlin_test::readFile(native(relative)); }
    bool exists(const std::string& relative) const { return fs::exists(native(relative)); }

    // The names in a directory, sorted.
    std::vector<std::string> names(const std::string& relative = "") const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(relative.empty() ? temp.path() : native(relative))) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Writes each text as one line; with a limit of 1 byte every line after
    // the first starts a new live file.
    void writeLines(const std::vector<std::string>& texts, unsigned maxBytes = 1, int maxFiles = 5,
                    const std::string& fileName = "ravlin.log") {
        FileRotator rotator(windows().c_str(), fileName.c_str(), maxBytes, maxFiles);
        for (const std::string& text : texts) {
            rotator.write(text.c_str());
        }
    }

    ravlin_test::TempDir temp;
};

TEST_F(LogDirectory, SinkCreatesTheDirectoryChainAndAppendsSharedLinesWithCrLf) {
    logtest::FakeClock clock(1706756645, 6);
    const std::string directory = windows("a\\b.c\\Logs");
    FileLogSink first(directory, "ravlin.log", 1048576, 5);
    EXPECT_TRUE(fs::is_directory(native("a/b.c/Logs")));
    EXPECT_FALSE(exists("a/b.c/Logs/ravlin.log"));  // nothing opened before the first line

    FileLogSink secondProcess(directory, "ravlin.log", 1048576, 5);
    first.error(logtest::record("one"));
    secondProcess.error(logtest::record("two"));
    first.information(logtest::record("three", 3));

    const std::string prefix = "01/02/2024 03:04:05.006 ";
    EXPECT_EQ(read("a/b.c/Logs/ravlin.log"),
              prefix + "[Error] : Test::run : test.cpp : 1 : one\r\n" +
              prefix + "[Error] : Test::run : test.cpp : 1 : two\r\n" +
              prefix + "[Information] : Test::run : test.cpp : 1 : three\r\n");
}

TEST_F(LogDirectory, FileReachingTheLimitRotatesBeforeTheNextLine) {
    // "0123456789" with its CR LF is 12 bytes on disk.
    struct Row {
        unsigned maxBytes;
        const char* live;
        const char* numbered;  // null: no numbered file
    };
    const Row rows[] = {
        {12, "x\r\n", "0123456789\r\n"},
        {13, "0123456789\r\nx\r\n", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxBytes);
        fs::remove_all(native("run"));
        FileRotator rotator(windows("run").c_str(), "ravlin.log", row.maxBytes, 5);
        rotator.write("0123456789");
        rotator.write("x");
        EXPECT_EQ(read("run/ravlin.log"), row.live);
        EXPECT_EQ(exists("run/ravlin1.log"), row.numbered != nullptr);
        if (row.numbered != nullptr) {
            EXPECT_EQ(read("run/ravlin1.log"), row.numbered);
        }
    }
}

TEST_F(LogDirectory, RotationKeepsTheNewestFilesUpToTheLimit) {
    writeLines({"1", "2", "3", "4", "5", "6", "7"});
    EXPECT_EQ(names(), (std::vector<std::string>{"ravlin.log", "ravlin1.log", "ravlin2.log", "ravlin3.log",
                                                 "ravlin4.log"}));
    EXPECT_EQ(read("ravlin.log"), "7\r\n");
    EXPECT_EQ(read("ravlin1.log"), "6\r\n");
    EXPECT_EQ(read("ravlin4.log"), "3\r\n");
}

TEST_F(LogDirectory, NumbersHaveAsManyDigitsAsTheFileCountNeeds) {
    struct Row {
        int maxFiles;
        const char* firstNumbered;
    };
    const Row rows[] = {
        {2, "ravlin1.log"}, {10, "ravlin1.log"}, {11, "ravlin01.log"}, {100, "ravlin01.log"}, {101, "ravlin001.log"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxFiles);
        fs::remove_all(native("run"));
        FileRotator rotator(windows("run").c_str(), "ravlin.log", 1, row.maxFiles);
        EXPECT_EQ(rotator.numberedPath(1), windows("run\\") + row.firstNumbered);
        rotator.write("a");
        rotator.write("b");
        EXPECT_EQ(read(std::string("run/") + row.firstNumbered), "a\r\n");
    }
}

TEST_F(LogDirectory, DotOfTheDirectoryIsNoExtension) {
    FileRotator rotator(windows("logs.d").c_str(), "ravlin", 1, 5);
    rotator.write("a");
    rotator.write("b");
    EXPECT_EQ(names("logs.d"), (std::vector<std::string>{"ravlin", "ravlin1"}));
    EXPECT_EQ(names(), std::vector<std::string>{"logs.d"});
}

TEST_F(LogDirectory, EveryRunKeepsTheLogsOfEarlierRuns) {
    writeLines({"1", "2", "3"});  // each writeLines is a run of the tool with its own rotator
    writeLines({"4", "5"});
    EXPECT_EQ(read("ravlin.log"), "5\r\n");
    EXPECT_EQ(read("ravlin1.log"), "4\r\n");
    EXPECT_EQ(read("ravlin2.log"), "3\r\n");
    EXPECT_EQ(read("ravlin3.log"), "2\r\n");
    EXPECT_EQ(read("ravlin4.log"), "1\r\n");

    writeLines({"6"});  // the oldest goes
    EXPECT_EQ(names().size(), 5u);
    EXPECT_EQ(read("ravlin.log"), "6\r\n");
    EXPECT_EQ(read("ravlin4.log"), "2\r\n");
}

TEST_F(LogDirectory, GapsAmongEarlierNumberedFilesLoseNothing) {
    writeLines({"old3", "old2", "old1", "live"}, 1, 5);
    fs::remove(native("ravlin2.log"));
    writeLines({"new"});
    EXPECT_EQ(names(), (std::vector<std::string>{"ravlin.log", "ravlin1.log", "ravlin2.log", "ravlin4.log"}));
    EXPECT_EQ(read("ravlin1.log"), "live\r\n");
    EXPECT_EQ(read("ravlin2.log"), "old1\r\n");
    EXPECT_EQ(read("ravlin4.log"), "old3\r\n");
}

TEST_F(LogDirectory, SingleFileIsEmptiedWhenFull) {
    writeLines({"a", "b"}, 1, 1);
    EXPECT_EQ(names(), std::vector<std::string>{"ravlin.log"});
    EXPECT_EQ(read("ravlin.log"), "b\r\n");
}

// Something that can be neither renamed over nor removed (a directory) takes
// a number: the live file cannot move, so it starts again instead of
// growing past the limit for ever.
TEST_F(LogDirectory, LiveFileThatCannotMoveStartsAgain) {
    const char* blockers[] = {"ravlin4.log", "ravlin1.log"};
    for (const char* blocker : blockers) {
        SCOPED_TRACE(blocker);
        fs::remove_all(native("run"));
        fs::create_directories(native("run/") + blocker + "/inside");
        FileRotator rotator(windows("run").c_str(), "ravlin.log", 24, 5);
        for (int n = 0; n < 40; ++n) {
            rotator.write("0123456789");  // 12 bytes on disk
            ASSERT_LE(fs::file_size(native("run/ravlin.log")), 24u) << "line " << n;
        }
        EXPECT_LE(names("run").size(), 5u);  // the blocker among them, wherever it has moved
    }
}

TEST_F(LogDirectory, LineIsLostWhileTheFileCannotBeOpenedAndTheNextOneRetries) {
    { std::ofstream blocker(native("blocker")); }
    FileRotator rotator(windows("blocker\\Logs").c_str(), "ravlin.log", 1048576, 5);
    EXPECT_FALSE(rotator.ensureOpen());
    EXPECT_EQ(rotator.write("lost"), 1);

    fs::remove(native("blocker"));
    fs::create_directories(native("blocker/Logs"));
    rotator.write("kept");
    EXPECT_EQ(read("blocker/Logs/ravlin.log"), "kept\r\n");
}

TEST_F(LogDirectory, MakeDirectories) {
    { std::ofstream file(native("file")); }
    fs::create_directory(native("present"));
    struct Row {
        const char* relative;
        bool made;
    };
    const Row rows[] = {
        {"present", true},
        {"new\\chain\\of.dirs", true},
        {"file", false},
        {"file\\below", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relative);
        EXPECT_EQ(OrvaneLogger::makeDirectories(windows(row.relative)), row.made);
        EXPECT_EQ(OrvaneLogger::pathIsDirectory(windows(row.relative)), row.made);
    }
}

}  // namespace
