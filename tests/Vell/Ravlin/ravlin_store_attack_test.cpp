// The real ravlin executable against a store that a less trusted account,
// owning its directory, may have prepared: a hot journal naming a
// super-journal elsewhere, something other than a plain file at the store's
// or the journal's name, a database of its own with triggers or in WAL mode.
// Nothing outside the store's directory is tested, opened or changed, no run
// waits for ever (every run is killed past a limit only a hang reaches), and
// the bounds of the store's statements hold. A crash of the tool itself is
// still rolled back, and the store needs no /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/Account.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/StoreFiles.h"
#include "support/ScopedUmask.h"
#include "Vell/Ravlin/StoreRuns.h"

namespace fs = std::filesystem;
using ravlin_test::kAccount;
using ravlin_test::ProcessResult;
using ravlin_test::preloading;
using ravlin_test::queryRows;
using ravlin_test::HeldFiles;
using ravlin_test::put32;
using ravlin_test::setDatabasePages;
using ravlin_test::readFile;
using namespace ravlin_store_test;
using ravlin_test::writeBytes;

namespace {

void append32(std::string& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// A hot rollback journal as SQLite's file format describes it: a header
// sector (the magic, no page records, a checksum nonce, the database's size
// in pages when the transaction began, the sector and page sizes), then the
// record of the super-journal the transaction belonged to: the lock-byte
// page's number, the name, its length, its checksum (the sum of its bytes)
// and the magic again, ending the file.
std::string journalNaming(const std::string& superJournal, uint32_t databasePages) {
    const std::string magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    const uint32_t pageSize = 4096;
    std::string journal = magic;
    append32(journal, 0);
    append32(journal, 0x2545F491);
    append32(journal, databasePages);
    append32(journal, 512);
    append32(journal, pageSize);
    journal.resize(512, '\0');
    append32(journal, 0x40000000 / pageSize + 1);
    journal += superJournal;
    append32(journal, static_cast<uint32_t>(superJournal.size()));
    uint32_t checksum = 0;
    for (unsigned char c : superJournal) checksum += c;
    append32(journal, checksum);
    return journal + magic;
}

class RavlinStore : public StoreRunTest {
protected:
    // The store's directory empty and root's directory elsewhere too, for
    // the next case of a table; the account's directory gone.
    void startAfresh() const {
        for (const std::string& directory : {elsewhere, install.root + "/account"}) fs::remove_all(directory);
        fs::create_directory(elsewhere);
        emptyStoreDirectory();
    }

    std::string journal() const { return store() + "-journal"; }

    // A run over a store that could hold it for ever, which must end within
    // kEveryRunEndsWithin.
    ProcessResult incrementWithinBound(const std::string& name, std::map<std::string, std::string> env = {}) const {
        const auto started = std::chrono::steady_clock::now();
        ProcessResult result = increment(name, std::move(env));
        EXPECT_LT(std::chrono::steady_clock::now() - started, kEveryRunEndsWithin);
        return result;
    }

    // A file of root's that only root can reach: root's directory elsewhere,
    // mode 0700, holding the file, mode 0600.
    std::string rootOnlyFile(const std::string& bytes) const {
        const std::string directory = elsewhere + "/root-only";
        fs::create_directory(directory);
        EXPECT_EQ(::chmod(directory.c_str(), 0700), 0);
        const std::string file = directory + "/record";
        writeBytes(file, bytes);
        EXPECT_EQ(::chmod(file.c_str(), 0600), 0);
        return file;
    }
};

// The attacks of the account that owns the store's directory: needs root.
class RavlinStoreOfAnAccount : public RavlinStore {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another account";
        RavlinStore::SetUp();
    }

    // The store and its directory given to the account, and bytes put at
    // the journal's name as the account's file.
    void plantJournal(const std::string& bytes) const {
        ASSERT_TRUE(ravlin_test::giveTreeTo(kAccount, install.historicalDir));
        writeBytes(journal(), bytes);
        ASSERT_EQ(::chown(journal().c_str(), kAccount, kAccount), 0);
    }

    // A FIFO of the account's in a directory of its own.
    std::string accountsFifo() const {
        const std::string directory = install.root + "/account";
        fs::create_directory(directory);
        EXPECT_EQ(::chown(directory.c_str(), kAccount, kAccount), 0);
        const std::string fifo = directory + "/fifo";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        EXPECT_EQ(::chown(fifo.c_str(), kAccount, kAccount), 0);
        return fifo;
    }

    uint32_t storePages() const { return static_cast<uint32_t>(fs::file_size(store()) / 4096); }
};

// A hot journal whose trailer names a super-journal: the store's VFS reports
// that name missing, so SQLite takes the journal as committed, neither plays
// it back nor opens, tests or deletes the named file, and finalizes it. The
// run records its row and the next one finds nothing left behind.
TEST_F(RavlinStoreOfAnAccount, APlantedJournalsSuperJournalIsTakenAsMissing) {
    struct Case {
        const char* what;
        std::function<std::string()> target;  // its path
        std::function<bool(const std::string&)> untouched;
    };
    const Case cases[] = {
        {"a root-only file in a root-only directory elsewhere",
         [this] { return rootOnlyFile("root's own record\n"); },
         [](const std::string& path) { return readFile(path) == "root's own record\n"; }},
        {"a FIFO of the account's, which an open would wait on for ever",
         [this] { return accountsFifo(); },
         [](const std::string& path) { return fs::is_fifo(path); }},
        // The store's own file and journal as the VFS would name them if its
        // names were made of a counter alone: the name the VFS gives SQLite
        // cannot be guessed, so these are names like any other.
        {"the store's own file by a guessed name of the VFS's",
         [] { return std::string("/.ravlin-held-store/1/analytics.dat"); },
         [](const std::string&) { return true; }},
        {"the store's own journal by a guessed name of the VFS's",
         [] { return std::string("/.ravlin-held-store/1/analytics.dat-journal"); },
         [](const std::string&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        expectRecorded("before");
        const std::string target = c.target();
        plantJournal(journalNaming(target, storePages()));

        const ProcessResult result = increment("planted");
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(c.untouched(target));
        EXPECT_FALSE(fs::exists(journal()));
        expectRecorded("after");
        EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before", "planted"}));
    }
}

// The journal's own name holding something that is not a plain file of one
// link: a FIFO is neither waited for nor read, a second hard link of root's
// file elsewhere is neither read as a journal nor written. The run fails with
// its reason and the store keeps what it had.
TEST_F(RavlinStoreOfAnAccount, AJournalThatIsNoSingleLinkedFileFailsTheRun) {
    struct Case {
        const char* what;
        std::function<std::string()> plant;  // root's file to keep unchanged, or ""
    };
    // Root's file begins with a zero byte, as many binary files do: as a
    // journal it would not be hot, and the next transaction would write its
    // journal into it.
    const std::string rootsBytes("\0root's binary data", 19);
    const Case cases[] = {
        {"the account's FIFO",
         [this] {
             EXPECT_EQ(::chown(install.historicalDir.c_str(), kAccount, kAccount), 0);
             EXPECT_EQ(::mkfifo(journal().c_str(), 0666), 0);
             EXPECT_EQ(::chown(journal().c_str(), kAccount, kAccount), 0);
             return std::string();
         }},
        {"a second hard link of root's file elsewhere",
         [this, &rootsBytes] {
             const std::string file = rootOnlyFile(rootsBytes);
             EXPECT_EQ(::link(file.c_str(), journal().c_str()), 0);
             return file;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        expectRecorded("before");
        const std::string kept = c.plant();

        const ProcessResult result = increment("planted");
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, refusedAt("analytics.dat-journal", "is not a regular file with a single link"));
        if (!kept.empty()) {
            EXPECT_TRUE(readFile(kept) == rootsBytes);  // not printed: the journal's pages on a failure
        }
        fs::remove(journal());
        EXPECT_EQ(actions(), std::vector<std::string>{"before"});
    }
}

// Root's other database hard-linked at the store's name (as the account can
// where fs.protected_hardlinks is 0; root makes the link here), or a FIFO
// there: the run fails with its reason and writes nothing into either.
TEST_F(RavlinStore, AStoreThatIsNoSingleLinkedFileFailsTheRunAndGetsNothing) {
    const std::string other = elsewhere + "/other.db";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<void()> expectUntouched;
    };
    const Case cases[] = {
        {"root's other database",
         [&] {
             ravlin_test::executeSql(other, "CREATE TABLE ROOTS (VALUE TEXT); INSERT INTO ROOTS VALUES ('mine');");
             ASSERT_EQ(::link(other.c_str(), store().c_str()), 0);
         },
         [&] {
             EXPECT_EQ(queryRows(other, "SELECT name FROM sqlite_master"), std::vector<std::string>{"ROOTS"});
             EXPECT_EQ(queryRows(other, "SELECT VALUE FROM ROOTS"), std::vector<std::string>{"mine"});
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(store().c_str(), 0666), 0); },
         [&] { EXPECT_TRUE(fs::is_fifo(store())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        c.plant();

        const ProcessResult result = increment("click");
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, refusedAt("analytics.dat", "is not a regular file with a single link"));
        c.expectUntouched();
        EXPECT_FALSE(fs::exists(journal()));
    }
}

// A store planted with triggers of its own: they run, an administrator's as
// well as an attacker's, but every statement of the tool stops at its bound
// of VM steps or memory, and the connection trusts nothing in the schema
// that SQLite does not hold harmless; the insert is then rolled back and
// the run fails with SQLite's reason.
TEST_F(RavlinStore, APlantedStoresTriggersRunWithinTheBounds) {
    struct Case {
        const char* what;
        const char* trigger;  // the body of an AFTER INSERT trigger on ANALYTICS
        int exitCode;
        const char* err;
        std::vector<std::string> actions;
        std::vector<std::string> copies;
    };
    const Case cases[] = {
        {"an endless recursive query",
         "SELECT (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c);", 3,
         "Action not recorded: interrupted\n", {"old"}, {}},
        {"an allocation far past the heap limit", "SELECT length(randomblob(200000000));", 3,
         "Action not recorded: out of memory\n", {"old"}, {}},
        {"a copy of each row", "INSERT INTO COPIES VALUES (new.ACTION);", 0, "", {"click", "old"}, {"click"}},
        {"pruning rows older than a day", "DELETE FROM ANALYTICS WHERE ACTIONTIME < new.ACTIONTIME - 86400;", 0, "",
         {"click"}, {}},
        // The schema is not trusted: a virtual table that SQLite does not
        // hold innocuous is not used from it, and no shadow table is written.
        {"a full-text index of the rows", "INSERT INTO TEXTS VALUES (new.ACTION);", 3,
         "Action not recorded: unsafe use of virtual table \"TEXTS\"\n", {"old"}, {}},
        {"a write to a full-text index's own table", "DELETE FROM TEXTS_data;", 3,
         "Action not recorded: table TEXTS_data may not be modified\n", {"old"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ravlin_test::executeSql(
            store(),
            "CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION));"
            "CREATE TABLE COPIES (ACTION TEXT);"
            "CREATE VIRTUAL TABLE TEXTS USING fts5(ACTION);"
            "INSERT INTO ANALYTICS VALUES (1, 'old');"
            "CREATE TRIGGER PLANTED AFTER INSERT ON ANALYTICS BEGIN " +
                std::string(c.trigger) + " END;");

        const ProcessResult result = increment("click");
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(actions(), c.actions);
        EXPECT_EQ(queryRows(store(), "SELECT ACTION FROM COPIES"), c.copies);
    }
}

// A run of the tool killed in the middle of its transaction, after the
// store's pages were written and before the journal was removed: the next
// run rolls the journal back, finds the store as it was and records its own
// row.
TEST_F(RavlinStore, AHotJournalOfAKilledRunIsRolledBack) {
    expectRecorded("before");
    const ProcessResult killed = increment("killed", preloading(RAVLIN_KILL_AT_JOURNAL_REMOVAL));
    EXPECT_FALSE(killed.killed);
    EXPECT_EQ(killed.exitCode, -1);
    ASSERT_TRUE(fs::exists(journal()));
    // Without its journal the store would hold the killed run's row.
    const std::string alone = elsewhere + "/alone.dat";
    fs::copy_file(store(), alone);
    EXPECT_EQ(queryRows(alone, "SELECT ACTION FROM ANALYTICS ORDER BY ACTION"),
              (std::vector<std::string>{"before", "killed"}));

    expectRecorded("after");
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
    EXPECT_EQ(queryRows(store(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// Where /proc names none of the process's descriptors (the names through
// which a library could once reach a held directory), the installation
// check's writable test and the store work as ever, a planted store in WAL mode included: its WAL and
// shared-memory files too are reached only in the store's directory, and
// removed there when the run ends.
TEST_F(RavlinStore, TheStoreAndTheWritableTestNeedNoProc) {
    struct Case {
        const char* what;
        const char* sql;  // run on the store before, or null
        char journalMode;  // byte 18 of the store's header after the run: 1 rollback, 2 WAL
    };
    const Case cases[] = {
        {"a new store", nullptr, 1},
        {"a store in WAL mode",
         "PRAGMA journal_mode = WAL;"
         "CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION));",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        if (c.sql != nullptr) ravlin_test::executeSql(store(), c.sql);

        const ProcessResult result = ravlin_test::runProcessKilledAfter(
            kKillAfterSeconds, RAVLIN_WITHOUT_PROC_FD,
            {"without_proc_fd", RAVLIN_EXE, "ravlin", "increment", "action", "click"},
            {{"RAVLIN_REGISTRY", install.registryPath}});
        if (result.exitCode == kCannotHideProc) GTEST_SKIP() << "cannot hide the descriptors in /proc: " << result.err;
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(install.historicalDir))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{"analytics.dat"});
        EXPECT_EQ(readFile(store()).substr(18, 1), std::string(1, c.journalMode));
        EXPECT_EQ(actions(), std::vector<std::string>{"click"});
    }
}

// Run as root over a store in a directory another account owns, whatever
// SQLite does there is done with that account's user and group: a new store
// is the account's, under any umask, and a store root made there before
// becomes the account's with its rows, as long as the account may read it.
TEST_F(RavlinStoreOfAnAccount, TheStoreIsWrittenWithTheAccountsPowers) {
    struct Case {
        const char* what;
        mode_t umask;
        std::function<void()> before;  // as root, before the directory is given away
        int exitCode;
        std::string err;
        uid_t owner;  // of the store after the run
        mode_t mode;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"a new store", 022, [] {}, 0, "", kAccount, 0644, {"click"}},
        {"a new store under umask 077", 077, [] {}, 0, "", kAccount, 0600, {"click"}},
        {"root's store from an earlier run", 022, [this] { expectRecorded("before"); }, 0, "", kAccount, 0644,
         {"before", "click"}},
        {"root's store that only root may read", 022,
         [this] {
             expectRecorded("before");
             ASSERT_EQ(::chmod(store().c_str(), 0600), 0);
         },
         3, refusedAt("analytics.dat", "cannot be opened by " + whose(kAccount) + ": Permission denied"), 0, 0600,
         {"before"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        c.before();
        ASSERT_EQ(::chown(install.historicalDir.c_str(), kAccount, kAccount), 0);
        const std::string rootsBytes = fs::exists(store()) ? readFile(store()) : "";

        ProcessResult result;
        {
            const ravlin_test::ScopedUmask umask(c.umask);
            result = increment("click");
        }
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        struct stat info;
        ASSERT_EQ(::stat(store().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        if (c.owner == 0) {
            EXPECT_TRUE(readFile(store()) == rootsBytes);
        }
        for (const auto& entry : fs::directory_iterator(install.historicalDir))
            EXPECT_EQ(entry.path().filename(), "analytics.dat");
        EXPECT_EQ(actions(), c.actions);
    }
}

// Root's files that the account moved to the WAL's and the shared memory's
// names beside a WAL-mode store of its own: the run uses no power of root's
// on them, so neither is given to the account, truncated or written (nor
// read: the account may not read them, so they are not taken for what an
// adoption left).
TEST_F(RavlinStoreOfAnAccount, RootsFilesAtTheWalsNamesKeepTheirOwnerModeAndBytes) {
    ravlin_test::executeSql(store(), std::string("PRAGMA journal_mode = WAL;") + kCreateAnalytics +
                                         "INSERT INTO ANALYTICS VALUES (1, 'old');");
    ASSERT_TRUE(ravlin_test::giveTreeTo(kAccount, install.historicalDir));
    HeldFiles held;
    for (const char* suffix : {"-wal", "-shm"}) ASSERT_NO_FATAL_FAILURE(held.plantRootsSecret(store() + suffix));

    expectFailedLeaving(held, refusedAt("analytics.dat-wal", "is root's and " + whose(kAccount) + " may not read it"));
}

// Work that one step of SQLite does, which no count of VM steps sees: a
// built-in function costing the square of its arguments, in a trigger, an
// expression index or a CHECK constraint of a planted store. The run is
// ended after a few seconds of processor time; nothing is committed, and
// the next run rolls back what was begun and records.
TEST_F(RavlinStore, WorkInsideOneStepIsStoppedAndTheNextRunRecords) {
    // Texts whose comparison costs their product: "aaa...a" searched for
    // "aaa...ab", or trimmed of a set of a million characters ending in 'a'.
    const std::string haystack = "printf('%.*c', 2000000, 'a')";
    const std::string needle = "(printf('%.*c', 1000000, 'a') || 'b')";
    struct Case {
        const char* what;
        std::string schema;
    };
    const Case cases[] = {
        {"instr in a trigger",
         kCreateAnalytics + "CREATE TRIGGER PLANTED AFTER INSERT ON ANALYTICS WHEN new.ACTION = 'heavy' "
                            "BEGIN SELECT instr(" + haystack + ", " + needle + "); END;"},
        {"replace in an expression index",
         kCreateAnalytics + "CREATE INDEX PLANTED ON ANALYTICS(replace(" + haystack + ", " + needle +
             ", ACTION)) WHERE ACTION = 'heavy';"},
        {"trim in a CHECK constraint",
         "CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION), "
         "CHECK (ACTION <> 'heavy' OR trim(" + haystack + ", printf('%.*c', 1000000, 'b') || 'a') IS NULL));"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ravlin_test::executeSql(store(), c.schema + "INSERT INTO ANALYTICS VALUES (1, 'old');");

        const ProcessResult heavy = incrementWithinBound("heavy");
        EXPECT_FALSE(heavy.killed);
        EXPECT_EQ(heavy.exitCode, 3);
        EXPECT_EQ(heavy.err, kInterrupted);

        expectRecorded("after");
        EXPECT_EQ(actions(), (std::vector<std::string>{"after", "old"}));
        EXPECT_EQ(queryRows(store(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
}

// An auto-vacuum store whose free-list trunk pages form a cycle, and which
// claims (a sparse file, 4 KiB on disk) a billion pages, nearly all free:
// placing the new table's root page, SQLite searches the free list for it,
// round the cycle, inside one step. The run is ended after a few seconds
// of processor time and nothing is committed.
TEST_F(RavlinStore, ACyclicFreeListIsSearchedOnlyForAFewSeconds) {
    ravlin_test::executeSql(store(), "PRAGMA page_size = 4096; PRAGMA auto_vacuum = FULL; CREATE TABLE x(a); DROP TABLE x;");
    const uint32_t pages = 1000u * 1000u * 1000u;
    const size_t page = 4096;
    std::string bytes = readFile(store());
    ASSERT_EQ(bytes.size(), page);
    bytes.resize(5 * page, '\0');
    setDatabasePages(bytes, pages);
    put32(bytes, 32, 4);                   // the first free-list trunk page
    put32(bytes, 36, pages - 2);           // free pages
    for (size_t entry = 0; entry < 3; ++entry) bytes[page + 5 * entry] = 2;  // pages 3 to 5 free in the pointer map
    put32(bytes, 3 * page, 5);             // trunk page 4 leads to 5,
    put32(bytes, 4 * page, 4);             // and 5 back to 4, neither holding leaves
    writeBytes(store(), bytes);
    if (::truncate(store().c_str(), static_cast<off_t>(pages) * static_cast<off_t>(page)) != 0)
        GTEST_SKIP() << "the file system holds no sparse file of 4 TB";

    const ProcessResult result = incrementWithinBound("click");
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, kInterrupted);
    EXPECT_TRUE(queryRows(store(), "SELECT name FROM sqlite_master").empty());
}

// A trigger that materialises rows far larger than SQLite's heap: SQLite
// would spill them into a temporary file in the system's temporary
// directory, as large as the steps allow. The store's temporary storage
// stays in memory, within its bound: no file is created there.
TEST_F(RavlinStore, TemporaryStorageStaysInMemory) {
    const std::string temporary = install.root + "/tmp";
    fs::create_directory(temporary);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, temporary.c_str(), IN_CREATE), 0);
    ravlin_test::executeSql(
        store(), kCreateAnalytics +
                     "CREATE TRIGGER PLANTED AFTER INSERT ON ANALYTICS BEGIN SELECT count(*) FROM (WITH RECURSIVE "
                     "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 2000) SELECT x, randomblob(1000000) "
                     "FROM c ORDER BY random()); END;");

    const ProcessResult result = incrementWithinBound("click", {{"SQLITE_TMPDIR", temporary}, {"TMPDIR", temporary}});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "Action not recorded: out of memory\n");
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "a file was created in the temporary directory";
    ::close(watch);
    EXPECT_TRUE(actions().empty());
}

// sqlite_master listing one index with a long name thousands of times as a
// table: the list of tables is read within a bound, the run fails with its
// reason instead of copying every name, and stays within the memory bound.
TEST_F(RavlinStore, AListOfTablesPastItsBoundFailsTheRunWithinTheMemoryBound) {
    const std::string name = std::string(60000, 'i');
    ravlin_test::executeSql(store(), kCreateAnalytics + "CREATE INDEX \"" + name +
                                         "\" ON ANALYTICS(ACTION); PRAGMA writable_schema = ON;"
                                         "INSERT INTO sqlite_master SELECT 'table', name, 'ANALYTICS', rootpage, '' "
                                         "FROM sqlite_master, (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x "
                                         "+ 1 FROM c LIMIT 4000) SELECT x FROM c) WHERE type = 'index' AND "
                                         "length(name) = 60000;");

    const ProcessResult result = incrementWithinBound("click");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "Action not recorded: out of memory\n");
    expectRunsWithinMemoryBound();
}

// A store's own text, a trigger's RAISE message, reaches standard error as
// the log shows it: no escape sequence retitles or clears root's terminal,
// and no line of its own passes for the tool's.
TEST_F(RavlinStore, AStoresOwnTextReachesStandardErrorEscaped) {
    ravlin_test::executeSql(store(), kCreateAnalytics +
                                         "CREATE TRIGGER PLANTED AFTER INSERT ON ANALYTICS BEGIN SELECT RAISE(ABORT, "
                                         "'\x1B]0;owned\x07\x1B[2J\r\nAction recorded.\xC2\x9B'); END;");

    const ProcessResult result = increment("click");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err,
              "Action not recorded: \\x1B]0;owned\\x07\\x1B[2J\\r\\nAction recorded.\\xC2\\x9B\n");
    EXPECT_TRUE(actions().empty());
}

}  // namespace
