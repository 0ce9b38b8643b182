// The one open for writing behind every writer (the log, CopyFileW's target,
// WriteWholeFile, the store's files), and the descriptor owner and held
// directory it relies on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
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
using ravlin_test::writeBytes;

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
        {"a regular file", [](const TempDir& d) { writeBytes(d.path("name"), "older"); }, false, kWrittenIntoOlder},
        {"nothing", [](const TempDir&) {}, false, kCreated},
        {"a second hard link of another file",
         [](const TempDir& d) {
             writeBytes(d.path("other"), "other's");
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
            writeBytes(dir.path("source"), "new");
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
    writeBytes(dir.path("source"), "kept");
    fs::create_symlink("source", dir.path("link"));
    for (const char* target : {"source", "link"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(
            CopyFileW(Utf8ToWide(dir.windows("source")).c_str(), Utf8ToWide(dir.windows(target)).c_str(), FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(dir.readFile("source"), "kept");
    }
}

// ---- Failures after the open ------------------------------------------------

// The calls table of a file system that takes at most `most` bytes a write,
// fails the write numbered failingWrite (counted from 1; 0: none) with
// writeError, and fails the close of every descriptor written to with
// closeError (0: none) once it was really closed, as a network file system
// reports a write it could not make only then.
class FailingWrites : public InjectedCalls {
public:
    FailingWrites(size_t most, int failingWrite, int writeError, int closeError)
        : InjectedCalls([this](const SystemCall& made) { return before(made); }),
          most_(most),
          failingWrite_(failingWrite),
          writeError_(writeError),
          closeError_(closeError) {}

    ssize_t write(int fd, const void* data, size_t length) override {
        return InjectedCalls::write(fd, data, std::min(length, most_));
    }

private:
    int before(const SystemCall& made) {
        if (made.kind == SystemCall::kWrite) {
            written_.insert(made.fd);
            return ++writes_ == failingWrite_ ? writeError_ : 0;
        }
        if (made.kind == SystemCall::kClose && written_.erase(made.fd) != 0 && closeError_ != 0) {
            InjectedCalls::real().close(made.fd);
            return closeError_;
        }
        return 0;
    }

    size_t most_;
    int failingWrite_;
    int writeError_;
    int closeError_;
    int writes_ = 0;
    std::set<int> written_;
};

// More than one buffer of the copy, so that a write can fail midway.
std::string manyBytes() {
    std::string bytes;
    for (int n = 0; bytes.size() < 150 * 1024; ++n) bytes += std::to_string(n) + ",";
    return bytes;
}

std::set<std::string> entriesOf(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
}

// A failing write or close, the first write or one midway after short ones,
// is reported by every writer that writes a whole file, as the errno or the
// Windows code it gives; a short write is no failure, the rest is written.
// After a failure the replacement leaves the file it replaces as it was and
// the copy leaves no target (its contract: the whole copy or nothing); the
// whole-file write, as fopen's, keeps what reached the file.
TEST(WriteOpen, AFailedWriteOrCloseIsReportedByEveryWholeFileWriter) {
    const std::string bytes = manyBytes();
    enum After { kAsWritten, kOld, kNothing };
    const struct {
        const char* what;
        std::function<int(const TempDir& dir, const std::string& bytes)> write;  // 0, or the code it reports
        std::function<int(int error)> codeFor;  // the code it reports for an errno
        After afterFailure;
    } writers[] = {
        {"WriteWholeFile",
         [](const TempDir& d, const std::string& b) { return WriteWholeFile(d.windows("name"), b.data(), b.size()); },
         [](int error) { return error; }, kAsWritten},
        {"ReplaceReadFile",
         [](const TempDir& d, const std::string& b) {
             std::string contents;
             FileIdentity identity;
             const int error = ReadFileToReplace(d.windows("name"), contents, identity);
             return error != 0 ? error : ReplaceReadFile(d.windows("name"), identity, b.data(), b.size());
         },
         [](int error) { return error; }, kOld},
        {"CopyFileW",
         [](const TempDir& d, const std::string&) {
             return CopyFileW(Utf8ToWide(d.windows("source")).c_str(), Utf8ToWide(d.windows("name")).c_str(), FALSE)
                        ? 0
                        : static_cast<int>(GetLastError());
         },
         [](int error) { return static_cast<int>(WinErrorFromErrno(error)); }, kNothing},
    };
    const struct {
        const char* what;
        size_t most;  // bytes a write takes at the most
        int failingWrite;
        int writeError;
        int closeError;
    } faults[] = {
        {"the first write fails", bytes.size(), 1, EIO, 0},
        {"a write fails midway, after short ones", 4096, 3, ENOSPC, 0},
        {"every write is short", 4096, 0, 0, 0},
        {"the close fails", bytes.size(), 0, 0, EIO},
        {"the close fails after short writes", 4096, 0, 0, EDQUOT},
    };
    for (const auto& writer : writers) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(writer.what) + ", " + fault.what);
            TempDir dir;
            writeBytes(dir.path("name"), "old");
            writeBytes(dir.path("source"), bytes);
            const int error = fault.writeError != 0 ? fault.writeError : fault.closeError;
            int result;
            {
                FailingWrites calls(fault.most, fault.failingWrite, fault.writeError, fault.closeError);
                result = writer.write(dir, bytes);
            }
            EXPECT_EQ(result, error == 0 ? 0 : writer.codeFor(error));
            std::set<std::string> entries{"source"};
            if (error == 0 || writer.afterFailure != kNothing) entries.insert("name");
            EXPECT_EQ(entriesOf(dir), entries) << "a file was left or lost";
            if (error == 0) {
                EXPECT_TRUE(dir.readFile("name") == bytes) << "the file holds less than was written";
            } else if (writer.afterFailure == kOld) {
                EXPECT_EQ(dir.readFile("name"), "old");
            }
            EXPECT_TRUE(dir.readFile("source") == bytes);
        }
    }
}

// A copy whose write fails once part of the file is written (a disk that
// fills up) removes what it wrote: the target name holds nothing afterwards,
// whether the copy created it or emptied the file there, and the failure is
// reported.
TEST(WriteOpen, ACopyThatFailsMidwayLeavesNoHalfCopy) {
    const std::string bytes = manyBytes();
    const struct {
        const char* what;
        const char* before;  // the target's contents before; null: nothing there
        BOOL failIfExists;
    } targets[] = {
        {"a new target", nullptr, FALSE},
        {"a new target, created exclusively", nullptr, TRUE},
        {"a file overwritten", "older", FALSE},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.what);
        TempDir dir;
        writeBytes(dir.path("source"), bytes);
        if (target.before != nullptr) writeBytes(dir.path("name"), target.before);
        BOOL copied;
        {
            // The copy writes a buffer at a time: the first one lands, the second fails.
            FailingWrites calls(bytes.size(), 2, ENOSPC, 0);
            copied = CopyFileW(Utf8ToWide(dir.windows("source")).c_str(), Utf8ToWide(dir.windows("name")).c_str(),
                               target.failIfExists);
        }
        EXPECT_FALSE(copied);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_EQ(entriesOf(dir), std::set<std::string>{"source"});
        EXPECT_TRUE(dir.readFile("source") == bytes);
    }
}

// ---- The descriptor owner and the held directory --------------------------

// A close that fails (as on a network file system) after the descriptor
// owner closed: the errno a caller returns is still that of the call before.
TEST(WriteOpen, AFailingCloseKeepsTheErrnoOfTheCallBefore) {
    TempDir dir;
    writeBytes(dir.path("other"), "other's");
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
