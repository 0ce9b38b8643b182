// The text-mode output file: line-end translation, appending shared with
// other writers, sizes on disk, Windows paths; and what both it and the
// debugger output agree to write into when a less trusted user prepared the
// name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/Debug.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "support/RunProcess.h"
#include "support/ScopedEnv.h"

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

// ---- Names prepared by someone else ----------------------------------------

namespace fs = std::filesystem;
using ravlin_test::writeBytes;

// The less trusted account of the installation (nobody).
constexpr uid_t kOtherUser = 65534;

void makeLink(const std::string& target, const std::string& link, uid_t owner = ::geteuid()) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
    if (owner != ::geteuid()) {
        ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
    }
}

void makeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// The two writers that open a file by a name from outside: the log's text
// file and the debugger output (RAVLIN_DEBUG_LOG). Each appends "line" and
// tells whether it opened the file (the debugger output cannot tell: true).
struct Writer {
    const char* what;
    std::function<bool(const std::string& nativePath)> append;
};

const Writer kWriters[] = {
    {"text file",
     [](const std::string& nativePath) {
         TextFile file(WindowsPath(nativePath));
         file << "line";
         return file.is_open();
     }},
    {"debugger output",
     [](const std::string& nativePath) {
         ravlin_test::ScopedEnv name("RAVLIN_DEBUG_LOG", nativePath);
         OutputDebugStringA("line");
         return true;
     }},
};

enum class Outcome { kOpened, kRefused, kHung };

// Runs the append on a thread of its own. One still waiting after the guard
// time (an open of a FIFO waiting for a reader) is released by opening the
// name for reading, and counts as a hang.
Outcome appendWithoutWaiting(const Writer& writer, const std::string& nativePath) {
    std::future<bool> done = std::async(std::launch::async, writer.append, nativePath);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        return done.get() ? Outcome::kOpened : Outcome::kRefused;
    }
    const int reader = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    done.wait();
    if (reader >= 0) {
        ::close(reader);
    }
    return Outcome::kHung;
}

struct NameCase {
    const char* what;
    // Prepares dir/log, the name the writer is given, and what it leads to.
    std::function<void(const std::string& dir)> prepare;
    bool opens;
    const char* checked;  // a file below dir whose contents show where the line went; null: none
    const char* after;    // its contents afterwards; null: it must not exist
};

// Names any account can prepare.
const NameCase kNameCases[] = {
    // Written into, as before.
    {"a regular file", [](const std::string& d) { writeBytes(d + "/log", "old"); },
     true, "log", "oldline"},
    {"nothing: created", [](const std::string&) {}, true, "log", "line"},
    {"own link to a file",
     [](const std::string& d) {
         writeBytes(d + "/target", "old");
         makeLink(d + "/target", d + "/log");
     },
     true, "target", "oldline"},
    {"own relative link to a missing file: created",
     [](const std::string& d) {
         fs::create_directory(d + "/sub");
         makeLink("sub/target", d + "/log");
     },
     true, "sub/target", "line"},
    {"own link to an own link to a file",
     [](const std::string& d) {
         writeBytes(d + "/target", "old");
         makeLink(d + "/target", d + "/middle");
         makeLink("middle", d + "/log");
     },
     true, "target", "oldline"},
    // Refused: the line is lost, nothing else is written, nothing waits.
    {"a file with a second hard link",
     [](const std::string& d) {
         writeBytes(d + "/target", "root's");
         ASSERT_EQ(::link((d + "/target").c_str(), (d + "/log").c_str()), 0);
     },
     false, "target", "root's"},
    {"a directory", [](const std::string& d) { fs::create_directory(d + "/log"); }, false, nullptr,
     nullptr},
    {"a FIFO", [](const std::string& d) { makeFifo(d + "/log"); }, false, nullptr, nullptr},
    {"own link to a FIFO",
     [](const std::string& d) {
         makeFifo(d + "/fifo");
         makeLink("fifo", d + "/log");
     },
     false, nullptr, nullptr},
    {"own link to a device", [](const std::string& d) { makeLink("/dev/null", d + "/log"); }, false,
     nullptr, nullptr},
    {"a loop of own links",
     [](const std::string& d) {
         makeLink("middle", d + "/log");
         makeLink("log", d + "/middle");
     },
     false, nullptr, nullptr},
};

// Names that only root can prepare: links given to another user. Refused
// like the others above.
const NameCase kOtherUsersNameCases[] = {
    {"another user's link to a file",
     [](const std::string& d) {
         writeBytes(d + "/target", "root's");
         makeLink(d + "/target", d + "/log", kOtherUser);
     },
     false, "target", "root's"},
    {"another user's link to a missing file",
     [](const std::string& d) { makeLink(d + "/target", d + "/log", kOtherUser); }, false, "target", nullptr},
    {"own link to another user's link",
     [](const std::string& d) {
         writeBytes(d + "/target", "root's");
         makeLink(d + "/target", d + "/middle", kOtherUser);
         makeLink(d + "/middle", d + "/log");
     },
     false, "target", "root's"},
};

// Appends with each writer to the name each case prepares and checks where
// the line went.
template <size_t N>
void expectEachWriterFollowsTheCases(const NameCase (&cases)[N]) {
    for (const Writer& writer : kWriters) {
        for (const NameCase& c : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + c.what);
            ravlin_test::TempDir dir;
            c.prepare(dir.path());
            const Outcome outcome = appendWithoutWaiting(writer, dir.path("log"));
            ASSERT_NE(outcome, Outcome::kHung);
            if (writer.what == kWriters[0].what) {
                EXPECT_EQ(outcome == Outcome::kOpened, c.opens);
            }
            if (c.checked == nullptr) {
                continue;  // nothing to look at beside the name
            }
            if (c.after == nullptr) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path(c.checked))));
            } else {
                EXPECT_EQ(dir.readFile(c.checked), c.after);
            }
        }
    }
}

TEST(PreparedNames, WritesOnlyIntoAPlainFileOrThroughALinkOfItsOwnUserOrRoot) {
    expectEachWriterFollowsTheCases(kNameCases);
}

TEST(PreparedNames, RefusesLinksOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    expectEachWriterFollowsTheCases(kOtherUsersNameCases);
}

}  // namespace
