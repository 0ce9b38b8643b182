// The text-mode output file: line-end translation, appending shared with
// other writers, sizes on disk, Windows paths.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "support/RunProcess.h"

namespace {

class TextFileTest : public ::testing::Test {
protected:
    std::string windows(const std::string& name) const { return WindowsPath(temp.path()) + "\\" + name; }
    std::string native(const std::string& name) const { return temp.path() + "/" + name; }

    ravlin_test::TempDir temp;
};

TEST_F(TextFileTest, EveryLineFeedBecomesCrLfOnDisk) {
    struct Row {
        const char* written;
        const char* onDisk;
    };
    const Row rows[] = {
        {"a\n", "a\r\n"},
        {"no line end", "no line end"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\r\nb"},  // text mode does not look at a CR before the LF
        {"", ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        const std::string name = "rows" + std::to_string(n++) + ".txt";
        {
            TextFile file(windows(name));
            ASSERT_TRUE(file.is_open());
            file << row.written;
        }
        EXPECT_EQ(ravlin_test::readFile(native(name)), row.onDisk);
    }
}

TEST_F(TextFileTest, AppendsBesideOtherWritersAndCountsBytesOnDisk) {
    TextFile first(windows("shared.log"));
    TextFile second(windows("shared.log"));
    first << "one" << std::endl;
    second << "two" << std::endl;
    first << "three" << std::endl;
    EXPECT_EQ(first.size(), 17);
    second << "pending";  // buffered text counts too
    EXPECT_EQ(second.size(), 24);
    second.flush();
    first.seekp(0, std::ios_base::end);
    EXPECT_EQ(static_cast<long long>(first.tellp()), 24);
    first.close();
    second.close();

    TextFile reopened(windows("shared.log"));  // a later run appends
    reopened << "\n";
    reopened.close();
    EXPECT_EQ(ravlin_test::readFile(native("shared.log")), "one\r\ntwo\r\nthree\r\npending\r\n");
}

TEST_F(TextFileTest, FailedOpenSetsFailbitAndALaterOpenClearsIt) {
    TextFile file;
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.size(), -1);
    file.open(windows("missing\\x.log"));
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(file.fail());
    file << "lost" << std::endl;

    std::filesystem::create_directory(native("missing"));
    file.open(windows("missing\\x.log"));
    ASSERT_TRUE(file.is_open());
    EXPECT_TRUE(file.good());
    file << "kept" << std::endl;
    file.open(windows("missing\\x.log"));  // already open
    EXPECT_TRUE(file.fail());
    file.close();
    EXPECT_EQ(ravlin_test::readFile(native("missing/x.log")), "kept\r\n");
}

TEST_F(TextFileTest, NativePathsAreAcceptedToo) {
    {
        TextFile file(native("plain.txt"));
        file << "x\n";
    }
    EXPECT_EQ(ravlin_test::readFile(native("plain.txt")), "x\r\n");
}

}  // namespace
