// The one open for writing behind every writer (the log, CopyFileW's target,
// WriteWholeFile, the store's files), and the descriptor owner and held
// directory it relies on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/DirectoryEntries.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "platform/TrustedWalk.h"
#include "platform/UniqueFd.h"
#include "platform/WideText.h"
#include "support/InjectedCalls.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ravlin_test::InjectedCalls;
using ravlin_test::SystemCall;
using ravlin_test::TempDir;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Writes "new" into the file at the name with the open under test; false when
// the name was refused.
bool writeThrough(int fd) {
    if (fd < 0) return false;
    const bool written = ::write(fd, "new", 3) == 3;
    ::close(fd);
    return written;
}

// The store's open: the name in the directory the walk holds.
bool storeWrite(const TempDir& dir, int flags) {
    const HeldDirectory held = HeldDirectory::OfFile(dir.windows("name"));
    return held.Error() == 0 &&
           writeThrough(directory_entries::OpenSingleLinkFileAt(held.Descriptor(), held.Name().c_str(), flags, 0644));
}

// Each writer writes "new" to dir/name; true when it did.
struct Writer {
    const char* what;
    std::function<bool(const TempDir& dir)> write;
    const char* intoOlder;  // what a regular file that held "older" holds afterwards
};

const Writer kWriters[] = {
    {"CopyFileW's target",
     [](const TempDir& d) {
         return CopyFileW(Utf8ToWide(d.windows("source")).c_str(), Utf8ToWide(d.windows("name")).c_str(), FALSE) !=
                FALSE;
     },
     "new"},
    {"WriteWholeFile", [](const TempDir& d) { return WriteWholeFile(d.windows("name"), "new", 3) == 0; }, "new"},
    {"the log", [](const TempDir& d) { return writeThrough(OpenForAppendSafely(d.path("name"))); }, "oldernew"},
    {"the store", [](const TempDir& d) { return storeWrite(d, O_RDWR | O_CREAT); }, "newer"},
    {"the store, emptied", [](const TempDir& d) { return storeWrite(d, O_RDWR | O_CREAT | O_TRUNC); }, "new"},
};

// Bytes waiting in the FIFO open for reading as fd.
std::string drain(int fd) {
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// Whatever stands at the name, every writer writes only into a regular file
// with a single link, judged on the descriptor it opened, and empties it only
// after that check: a second hard link of another file keeps that file's
// contents, a FIFO neither holds the writer nor receives a byte.
TEST(WriteOpen, EveryWriterWritesOnlyARegularFileWithASingleLink) {
    enum Outcome { kRefused, kWrittenIntoOlder, kCreated };
    const auto fifo = [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.path("name").c_str(), 0600), 0); };
    const struct {
        const char* what;
        std::function<void(const TempDir& dir)> arrange;
        bool reader;  // the name is opened for reading before the writer comes
        Outcome outcome;
    } names[] = {
        {"a regular file", [](const TempDir& d) { writeText(d.path("name"), "older"); }, false, kWrittenIntoOlder},
        {"nothing", [](const TempDir&) {}, false, kCreated},
        {"a second hard link of another file",
         [](const TempDir& d) {
             writeText(d.path("other"), "other's");
             ASSERT_EQ(::link(d.path("other").c_str(), d.path("name").c_str()), 0);
         },
         false, kRefused},
        {"a FIFO with a reader", fifo, true, kRefused},
        {"a FIFO without a reader", fifo, false, kRefused},
        {"a directory", [](const TempDir& d) { fs::create_directory(d.path("name")); }, false, kRefused},
    };
    for (const Writer& writer : kWriters) {
        for (const auto& name : names) {
            SCOPED_TRACE(std::string(writer.what) + ", " + name.what);
            TempDir dir;
            writeText(dir.path("source"), "new");
            name.arrange(dir);
            int reader = -1;
            if (name.reader) {
                reader = ::open(dir.path("name").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            }
            EXPECT_EQ(writer.write(dir), name.outcome != kRefused);
            if (reader >= 0) {
                EXPECT_EQ(drain(reader), "");
                ::close(reader);
            }
            if (fs::exists(dir.path("other"))) {
                EXPECT_EQ(dir.readFile("other"), "other's");
                EXPECT_EQ(fs::hard_link_count(dir.path("other")), 2u);
            }
            if (name.outcome != kRefused) {
                EXPECT_EQ(dir.readFile("name"), name.outcome == kCreated ? "new" : writer.intoOlder);
            }
        }
    }
}

// The source copied onto itself, by its name or through another name of
// it, is neither emptied nor written.
TEST(WriteOpen, CopyingAFileOntoItselfLeavesItAsItWas) {
    TempDir dir;
    writeText(dir.path("source"), "kept");
    fs::create_symlink("source", dir.path("link"));
    for (const char* target : {"source", "link"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(
            CopyFileW(Utf8ToWide(dir.windows("source")).c_str(), Utf8ToWide(dir.windows(target)).c_str(), FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(dir.readFile("source"), "kept");
    }
}

// ---- The descriptor owner and the held directory --------------------------

// A close that fails (as on a network file system) after the descriptor
// owner closed: the errno a caller returns is still that of the call before.
TEST(WriteOpen, AFailingCloseKeepsTheErrnoOfTheCallBefore) {
    TempDir dir;
    writeText(dir.path("other"), "other's");
    ASSERT_EQ(::link(dir.path("other").c_str(), dir.path("name").c_str()), 0);
    const InjectedCalls calls([](const SystemCall& made) {
        if (made.kind != SystemCall::kClose) return 0;
        InjectedCalls::real().close(made.fd);
        return EIO;
    });

    posix_files::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    errno = ELOOP;
    fd.reset();
    EXPECT_EQ(errno, ELOOP);

    // A second hard link is opened, refused and closed again.
    const HeldDirectory held = HeldDirectory::OfFile(dir.windows("name"));
    ASSERT_EQ(held.Error(), 0);
    EXPECT_EQ(directory_entries::OpenSingleLinkFileAt(held.Descriptor(), "name", O_RDWR, 0), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(OpenForAppendSafely(dir.path("name")), -1);
    EXPECT_EQ(errno, EACCES);
}

// What a held directory was moved out of holds nothing and says so.
TEST(WriteOpen, AMovedFromHeldDirectoryReportsThatItHoldsNothing) {
    TempDir dir;
    HeldDirectory held = HeldDirectory::OfDirectory(dir.windows(""));
    ASSERT_EQ(held.Error(), 0);
    HeldDirectory constructed(std::move(held));
    EXPECT_EQ(held.Error(), EBADF);
    EXPECT_EQ(held.Descriptor(), -1);
    EXPECT_EQ(constructed.Error(), 0);

    HeldDirectory assigned;
    assigned = std::move(constructed);
    EXPECT_EQ(constructed.Error(), EBADF);
    EXPECT_EQ(assigned.Error(), 0);
    EXPECT_EQ(assigned.Name(), ".");
    struct stat info;
    EXPECT_EQ(::fstat(assigned.Descriptor(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
