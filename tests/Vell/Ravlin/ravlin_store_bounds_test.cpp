// The real ravlin executable within the store's bounds, which fail closed and
// touch no other file: a run ends within its time whatever signal mask or
// handler it inherited and however slowly it started, and is not begun when
// the system refuses its watchdog; the store's files alone are bounded in
// their growth, so the log, the debug log and standard error are never cut,
// and no size is refused: a store or WAL past 1 GiB records, a run past its
// growth fails closed and the next one records; SQLite's reason is quoted
// short; a planted shared-memory file and a run without /proc stay within
// the bounds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/Account.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/StoreFiles.h"
#include "Vell/Ravlin/StoreRuns.h"

namespace fs = std::filesystem;
using ravlin_test::ProcessResult;
using ravlin_test::preloading;
using ravlin_test::readFile;
using ravlin_test::put32;
using ravlin_test::setDatabasePages;
using ravlin_test::writeBytes;
using namespace ravlin_store_test;

namespace {

// A trigger whose one step compares texts at the cost of their product.
const char* const kWorkInsideOneStep =
    "CREATE TRIGGER PLANTED AFTER INSERT ON ANALYTICS BEGIN SELECT instr(printf('%.*c', 2000000, 'a'), "
    "printf('%.*c', 1000000, 'a') || 'b'); END;";
// A loose bound for runs that start slowly on purpose: the old shape, the
// run's time counted from the store's open, ended past it.
const std::chrono::seconds kSlowRunEndsWithin(30);
// The old bound of the files a run wrote, beyond the largest of the store's.
const off_t kOldFileGrowth = 256 * 1024 * 1024;
// How much a run may grow each of the store's files (HeldDirectoryVfs.h).
const off_t kFileGrowth = 256 * 1024 * 1024;

// A file of size bytes, none of them on the disk.
void sparseFile(const std::string& path, off_t size) {
    writeBytes(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// The bytes of the file at path from offset on.
std::string bytesFrom(const std::string& path, off_t offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A lock of type (F_RDLCK, F_WRLCK) on length bytes of fd's file from start,
// as SQLite takes its own: fcntl's result.
int lockRange(int fd, short type, off_t start, off_t length) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, F_SETLK, &lock);
}

// A write lock on SQLite's shared range of a file, held while it lives: no
// other process may read the store meanwhile.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_EQ(lockRange(fd_, F_WRLCK, 0x40000000LL + 2, 510), 0);
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

class RavlinStoreBounds : public StoreRunTest {
protected:
    // A store holding one row, "old", and the statements of more.
    void oldStore(const std::string& more = "") const {
        emptyStoreDirectory();
        ravlin_test::executeSql(store(), kCreateAnalytics + "INSERT INTO ANALYTICS VALUES (1, 'old');" + more);
    }

    // Runs program (ravlin's arguments after it), timed against limit.
    ProcessResult runWithin(std::chrono::seconds limit, std::vector<std::string> args,
                            std::map<std::string, std::string> env = {}) const {
        env["RAVLIN_REGISTRY"] = install.registryPath;
        const std::string program = args.front();
        const auto started = std::chrono::steady_clock::now();
        ProcessResult result = ravlin_test::runProcessKilledAfter(kKillAfterSeconds, program, args, env);
        EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
        EXPECT_FALSE(result.killed);
        return result;
    }

    // Every run here is timed: this hides the fixture's untimed increment.
    ProcessResult increment(const std::string& name, std::map<std::string, std::string> env = {}) const {
        return runWithin(kEveryRunEndsWithin, {RAVLIN_EXE, "increment", "action", name}, std::move(env));
    }
};

// Changes the test's own signal mask or SIGXCPU's handler, which a child
// inherits, for one scope.
class ScopedInheritance {
public:
    explicit ScopedInheritance(bool block) {
        sigset_t xcpu;
        sigemptyset(&xcpu);
        sigaddset(&xcpu, SIGXCPU);
        pthread_sigmask(block ? SIG_BLOCK : SIG_SETMASK, block ? &xcpu : nullptr, &mask_);
        struct sigaction ignore = {};
        ignore.sa_handler = block ? SIG_DFL : SIG_IGN;
        ::sigaction(SIGXCPU, &ignore, &handler_);
    }
    ~ScopedInheritance() {
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        ::sigaction(SIGXCPU, &handler_, nullptr);
    }
    ScopedInheritance(const ScopedInheritance&) = delete;
    ScopedInheritance& operator=(const ScopedInheritance&) = delete;

private:
    sigset_t mask_;
    struct sigaction handler_;
};

// A run that inherits SIGXCPU blocked, or ignored, is still ended at its
// processor time, within the run's time, and commits nothing.
TEST_F(RavlinStoreBounds, AnInheritedMaskOrHandlerStillEndsTheRunInTime) {
    struct Case {
        const char* what;
        bool block;
    };
    const Case cases[] = {{"SIGXCPU blocked", true}, {"SIGXCPU ignored", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oldStore(kWorkInsideOneStep);
        ProcessResult result;
        {
            const ScopedInheritance inherited(c.block);
            result = increment("click");
        }
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, kInterrupted);
        EXPECT_EQ(actions(), std::vector<std::string>{"old"});
    }
}

// Where the system refuses the run's timers (no signal may be queued), the
// store is not opened: the run fails with the reason and commits nothing.
TEST_F(RavlinStoreBounds, RefusedTimersLeaveTheStoreUnopened) {
    oldStore(kWorkInsideOneStep);
    const ProcessResult result =
        runWithin(kEveryRunEndsWithin, {"/usr/bin/prlimit", "--sigpending=0", RAVLIN_EXE, "increment", "action", "click"});
    if (result.exitCode == 127 || result.err.rfind("prlimit:", 0) == 0) GTEST_SKIP() << "no prlimit: " << result.err;
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err,
              "Action not recorded: unable to watch the time of the database's work: Resource temporarily "
              "unavailable\n");
    EXPECT_EQ(actions(), std::vector<std::string>{"old"});
}

// A run that starts slowly (its installation read for 15 s) and then waits
// for a lock another process holds on root's store in an account's directory
// ends within the run's time, counted from its start, not from the store's
// open (which ended such a run after 33 s).
TEST_F(RavlinStoreBounds, ASlowStartAndAHeldLockEndWithinTheRunsTime) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the store's directory to another account";
    oldStore();
    ASSERT_EQ(::chown(install.historicalDir.c_str(), ravlin_test::kAccount, ravlin_test::kAccount), 0);
    const HeldLock lock(store());
    std::map<std::string, std::string> env = preloading(RAVLIN_SLOW_START);
    env["RAVLIN_SLOW_START_SECONDS"] = "15";
    const ProcessResult result = runWithin(kSlowRunEndsWithin, {RAVLIN_EXE, "increment", "action", "click"}, env);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, kInterrupted);
}

// With the store sized so that the old bound of written files fell just past
// what the debug log and standard error held, their lines are whole: the
// bound is the store's files' alone.
TEST_F(RavlinStoreBounds, TheDebugLogAndStandardErrorAreWholeBesideAStoreSizedToTheOldBound) {
    // A new store: the old bound was 256 MiB, 10 bytes past the debug log.
    emptyStoreDirectory();
    const std::string debugLog = install.root + "/debug.log";
    const off_t debugLogEnd = kOldFileGrowth - 10;
    sparseFile(debugLog, debugLogEnd);
    const ProcessResult recorded = increment("click", {{"RAVLIN_DEBUG_LOG", debugLog}});
    EXPECT_EQ(recorded.exitCode, 0);
    EXPECT_EQ(recorded.err, "");
    const std::string appended = bytesFrom(debugLog, debugLogEnd);
    EXPECT_NE(appended.find("Analytics table query CREATE TABLE IF NOT EXISTS " + kAnalyticsTable),
              std::string::npos)
        << appended.substr(0, 200);

    // A run ended at its time, with standard error redirected to the end of
    // a file 12 bytes short of the old bound.
    oldStore(kWorkInsideOneStep);
    const std::string err = install.root + "/err.txt";
    const off_t errEnd = static_cast<off_t>(fs::file_size(store())) + kOldFileGrowth - 12;
    sparseFile(err, errEnd);
    const ProcessResult ended = runWithin(
        kEveryRunEndsWithin, {"/bin/sh", "-c", "exec \"$0\" increment action click 2>>\"$1\"", RAVLIN_EXE, err});
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_EQ(bytesFrom(err, errEnd), kInterrupted);
}

// A store grown past 1 GiB (its pages claimed in its header, the file sparse
// up to them) records, a trigger's row adding pages past its end included.
// A run whose trigger would grow the store by more than its bound fails as
// on a full disk and commits nothing; the next run records, the rows intact.
TEST_F(RavlinStoreBounds, AStorePastAGibibyteRecordsAndARunPastItsGrowthFails) {
    const std::string hugeCopy = std::to_string(kFileGrowth + (1 << 20));
    oldStore("PRAGMA journal_mode = DELETE; CREATE TABLE COPIES(C BLOB);"
             "CREATE TRIGGER PLANTED AFTER INSERT ON ANALYTICS BEGIN INSERT INTO COPIES VALUES "
             "(zeroblob(CASE NEW.ACTION WHEN 'huge' THEN " + hugeCopy + " ELSE 400000 END)); END;");
    const off_t page = 4096;
    std::string bytes = readFile(store());
    ASSERT_EQ(bytes.substr(16, 2), std::string("\x10\x00", 2));
    // Pages past 1 GiB; those between are never read.
    const off_t grown = (1ll << 30) + 64 * page;
    setDatabasePages(bytes, static_cast<uint32_t>(grown / page));
    writeBytes(store(), bytes);
    if (::truncate(store().c_str(), grown) != 0) GTEST_SKIP() << "the file system holds no sparse file past 1 GiB";

    expectRecorded(increment("click"));
    const uintmax_t recorded = fs::file_size(store());
    EXPECT_GT(recorded, static_cast<uintmax_t>(grown));

    const ProcessResult huge = increment("huge");
    EXPECT_EQ(huge.exitCode, 3);
    EXPECT_EQ(huge.err, "Action not recorded: database or disk is full\n");
    EXPECT_EQ(actions(), (std::vector<std::string>{"click", "old"}));

    expectRecorded(increment("later"));
    EXPECT_EQ(actions(), (std::vector<std::string>{"click", "later", "old"}));
    EXPECT_EQ(ravlin_test::queryRows(store(), "SELECT count(*) FROM COPIES"), std::vector<std::string>{"2"});
    EXPECT_FALSE(fs::exists(store() + "-journal"));
    EXPECT_LT(fs::file_size(store()), recorded + (1 << 20));
}

// SQLite's running checksum of a WAL (its file format: 32-bit words in pairs,
// little-endian after the magic 0x377f0682), carried on over bytes.
void walChecksum(const std::string& bytes, uint32_t sum[2]) {
    auto word = [&bytes](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        sum[0] += word(at) + sum[1];
        sum[1] += word(at + 4) + sum[0];
    }
}

// A WAL at path past 1 GiB for the store whose first page is firstPage, of
// pages pages: frames of a page past the store's end holding nothing (holes
// of a sparse file), then the store's first page, committed. SQLite takes
// every frame as written by a writer of the store.
void walPastAGibibyte(const std::string& path, const std::string& firstPage, uint32_t pages) {
    const uint32_t pageSize = static_cast<uint32_t>(firstPage.size());
    std::string header(32, '\0');
    put32(header, 0, 0x377f0682);
    put32(header, 4, 3007000);
    put32(header, 8, pageSize);
    put32(header, 16, 0x12345678);
    put32(header, 20, 0x9abcdef0);
    uint32_t sum[2] = {0, 0};
    walChecksum(header.substr(0, 24), sum);
    put32(header, 24, sum[0]);
    put32(header, 28, sum[1]);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), 32);
    const off_t frameSize = 24 + static_cast<off_t>(pageSize);
    const uint32_t frames = static_cast<uint32_t>((1ll << 30) / frameSize) + 16;
    // Over a page of zeros the checksum goes through a map that adds only, so
    // it is worked out once, on each of the two sums alone, and then applied.
    uint32_t fromFirst[2] = {1, 0};
    uint32_t fromSecond[2] = {0, 1};
    const std::string nothing(pageSize, '\0');
    walChecksum(nothing, fromFirst);
    walChecksum(nothing, fromSecond);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const bool last = frame + 1 == frames;
        std::string head(24, '\0');
        put32(head, 0, last ? 1 : pages + 1);
        put32(head, 4, last ? pages : 0);
        put32(head, 8, 0x12345678);
        put32(head, 12, 0x9abcdef0);
        walChecksum(head.substr(0, 8), sum);
        if (last) {
            walChecksum(firstPage, sum);
        } else {
            const uint32_t first = sum[0];
            const uint32_t second = sum[1];
            sum[0] = first * fromFirst[0] + second * fromSecond[0];
            sum[1] = first * fromFirst[1] + second * fromSecond[1];
        }
        put32(head, 16, sum[0]);
        put32(head, 20, sum[1]);
        const off_t at = 32 + frame * frameSize;
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), at), 24);
        if (last) {
            ASSERT_EQ(::pwrite(fd, firstPage.data(), firstPage.size(), at + 24), frameSize - 24);
        }
    }
    // On the disk before the run, whose own syncs would otherwise wait for it.
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
}

// A WAL-mode store whose WAL grew past 1 GiB (its frames' pages mostly holes
// of a sparse file) records, and the rows committed in it stay.
TEST_F(RavlinStoreBounds, AWalPastAGibibyteRecords) {
    emptyStoreDirectory();
    ravlin_test::executeSql(store(), "PRAGMA page_size = 65536; PRAGMA journal_mode = WAL;" + kCreateAnalytics +
                                         "INSERT INTO ANALYTICS VALUES (1, 'old');");
    const std::string bytes = readFile(store());
    ASSERT_EQ(bytes.size() % 65536, 0u);
    // The WAL's first page says user_version 7: read back, it shows SQLite
    // took the WAL's frames.
    std::string firstPage = bytes.substr(0, 65536);
    put32(firstPage, 60, 7);
    ASSERT_NO_FATAL_FAILURE(
        walPastAGibibyte(store() + "-wal", firstPage, static_cast<uint32_t>(bytes.size() / 65536)));
    ASSERT_GT(fs::file_size(store() + "-wal"), static_cast<uintmax_t>(1ll << 30));

    expectRecorded(increment("click"));
    EXPECT_EQ(actions(), (std::vector<std::string>{"click", "old"}));
    expectRecorded(increment("later"));
    EXPECT_EQ(actions(), (std::vector<std::string>{"click", "later", "old"}));
    EXPECT_EQ(ravlin_test::queryRows(store(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(ravlin_test::queryRows(store(), "PRAGMA user_version"), std::vector<std::string>{"7"});
}

// sqlite_master naming a table with 24 MB of control characters: SQLite's
// reason quotes it, and only 1 KiB of it reaches standard error and the
// log, escaped; the run stays within the memory bound.
TEST_F(RavlinStoreBounds, ALongSchemaNameIsQuotedShortWithinTheMemoryBound) {
    oldStore("PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('table', "
             "replace(hex(zeroblob(12000000)), '0', char(1)), 'X', 0, 'CREATE TABLE');");

    const ProcessResult result = increment("click");
    EXPECT_EQ(result.exitCode, 3);
    const std::string reason = "malformed database schema (";
    std::string quoted;
    for (size_t i = reason.size(); i < 1024; ++i) quoted += "\\x01";
    EXPECT_EQ(result.err.substr(0, 200), ("Action not recorded: " + reason + quoted + "...\n").substr(0, 200));
    EXPECT_EQ(result.err, "Action not recorded: " + reason + quoted + "...\n");
    for (const auto& entry : fs::directory_iterator(install.yelDir + "/Logs")) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_LT(fs::file_size(entry.path()), 64u * 1024);
        EXPECT_NE(readFile(entry.path().string()).find(quoted + "..."), std::string::npos);
    }
    expectRunsWithinMemoryBound();
}

// A WAL-mode store beside a planted shared-memory file, a wal-index of
// garbage whose lock byte another process holds (so SQLite takes it as
// live), and that process also holding the writer's lock (so it cannot be
// rebuilt): the run stays within the time and memory bounds and commits
// nothing it cannot.
TEST_F(RavlinStoreBounds, APlantedWalIndexWithItsLockHeldStaysWithinTheBounds) {
    struct Case {
        const char* what;
        std::vector<off_t> held;  // bytes of the shared-memory file write-locked besides the live one
        int exitCode;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"the wal-index alone", {}, 0, {"click", "old"}},
        {"and its writer's lock", {120}, 3, {"old"}},
        {"and every lock", {120, 121, 122, 123, 124, 125, 126, 127}, 3, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oldStore("PRAGMA journal_mode = WAL;");
        const std::string shm = store() + "-shm";
        writeBytes(shm, std::string(1 << 20, '\xFF'));
        const int fd = ::open(shm.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(lockRange(fd, F_RDLCK, 128, 1), 0);
        for (const off_t at : c.held) EXPECT_EQ(lockRange(fd, F_WRLCK, at, 1), 0);

        const ProcessResult result = increment("click");
        ::close(fd);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(actions(), c.actions);
        expectRunsWithinMemoryBound();
    }
}

// Where /proc/self/statm cannot be read, the address space is bounded on an
// allowance instead: a run records as ever, and one over a store quoting 24
// MB in its reason (which no connection can read back) stays within the
// memory bound.
TEST_F(RavlinStoreBounds, WithoutProcTheStoreRecordsWithinTheBounds) {
    struct Case {
        const char* what;
        std::string more;  // statements on the store before
        int exitCode;
    };
    const Case cases[] = {
        {"a store", "", 0},
        {"a long schema name",
         "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('table', "
         "replace(hex(zeroblob(12000000)), '0', char(1)), 'X', 0, 'CREATE TABLE');",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oldStore(c.more);
        const ProcessResult result = runWithin(
            kEveryRunEndsWithin, {RAVLIN_WITHOUT_PROC_FD, RAVLIN_EXE, "ravlin", "increment", "action", "click"});
        if (result.exitCode == kCannotHideProc) GTEST_SKIP() << "cannot hide /proc/self/statm: " << result.err;
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.substr(0, 200);
        if (c.exitCode == 0) {
            EXPECT_EQ(actions(), (std::vector<std::string>{"click", "old"}));
        }
        expectRunsWithinMemoryBound();
    }
}

}  // namespace
