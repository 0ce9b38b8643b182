// The real ravlin executable over a store in a directory others may write:
// whose powers SQLite works with (judged on the directory's owner, on who
// else may put files there and on the store's owner), and how root's store
// from an earlier run becomes the account's: through SQLite's own locks and
// recovery, so that a hot journal or a WAL is honoured, no writer's row is
// lost, and only a run as root, for the directory's owner, ever adopts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "support/Account.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/StoreFiles.h"
#include "Vell/Ravlin/StoreRuns.h"
#include "Vell/Ravlin/StoreWriter.h"

namespace fs = std::filesystem;
using ravlin_test::kAccount;
using ravlin_test::ProcessResult;
using ravlin_test::queryRows;
using ravlin_test::FileState;
using ravlin_test::HeldFiles;
using ravlin_test::preloading;
using ravlin_test::readFile;
using ravlin_test::setDatabasePages;
using ravlin_test::writeBytes;
using namespace ravlin_store_test;
using ravlin_store_test::StoreWriter;

namespace {

// A second ordinary account, beside kAccount; no passwd entry either.
const uid_t kOtherAccount = kAccount + 1;
// A store that real rows grew past 1 GiB: 9 million of 60-byte names.
const off_t kGrownStoreBytes = 1300ll * 1024 * 1024;

class RavlinStorePowers : public AccountsStoreRunTest {
protected:
    ProcessResult incrementAs(uid_t account, const std::string& name) const {
        return ravlin_test::runProcessKilledAfter(
            kKillAfterSeconds, RAVLIN_RUN_AS_ACCOUNT,
            {"run_as_account", std::to_string(account), RAVLIN_EXE, "ravlin", "increment", "action", name},
            {{"RAVLIN_REGISTRY", install.registryPath}});
    }

    uid_t ownerOf(const std::string& path) const { return statusOf(path).st_uid; }

    // A run that failed with err and whose adoption left root's store
    // root's and as rootsBytes, without a copy beside it.
    void expectAdoptionFailed(const ProcessResult& result, const std::string& err,
                              const std::string& rootsBytes) const {
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(ownerOf(store()), 0u);
        EXPECT_TRUE(readFile(store()) == rootsBytes);
        EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    }

    // Root's store grown to grownBytes: its header claims the pages, written
    // out as zeros. Call with ASSERT_NO_FATAL_FAILURE.
    void growStore(off_t grownBytes) const {
        std::string bytes = readFile(store());
        ASSERT_EQ(bytes.substr(16, 2), std::string("\x10\x00", 2));
        setDatabasePages(bytes, static_cast<uint32_t>(grownBytes / 4096));
        writeBytes(store(), bytes);
        const int fd = ::open(store().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string zeros(64 << 20, '\0');
        for (off_t size = static_cast<off_t>(bytes.size()); size < grownBytes;) {
            const ssize_t written =
                ::write(fd, zeros.data(), static_cast<size_t>(std::min<off_t>(zeros.size(), grownBytes - size)));
            ASSERT_GT(written, 0);
            size += written;
        }
        // On the disk before the run, whose own syncs would otherwise wait for it.
        EXPECT_EQ(::fsync(fd), 0);
        ::close(fd);
    }

    // A fresh store's directory, root's, with root's store in journalMode
    // holding action.
    void storeIn(const char* journalMode, const std::string& action) const {
        emptyStoreDirectory();
        ravlin_test::executeSql(store(), std::string("PRAGMA journal_mode = ") + journalMode + ";" +
                                             kCreateAnalytics + insertOf(action));
    }

};

// ---- Root's store from an earlier run -----------------------------------------

// Root's last run was killed at its commit point, its journal left beside
// the store: the adoption rolls it back, so the next run records and the
// killed run's row never appears.
TEST_F(RavlinStorePowers, RootsHotJournalIsRolledBackWhenTheStoreIsAdopted) {
    expectRecorded(increment("before"));
    const ProcessResult killed = increment("killed", preloading(RAVLIN_KILL_AT_JOURNAL_REMOVAL));
    EXPECT_EQ(killed.exitCode, -1);
    ASSERT_TRUE(fs::exists(store() + "-journal"));
    giveDirectoryTo(kAccount);

    expectRecorded(increment("after"));
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
    EXPECT_EQ(queryRows(store(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    expectRecorded(increment("later"));
}

// Root's store in WAL mode, its committed rows still only in the WAL and a
// transaction killed after them: the copy holds the committed rows and none
// of the killed one, stays in WAL mode, and root's WAL and shared memory do
// not stay behind.
TEST_F(RavlinStorePowers, RootsWalIsKeptWhenTheStoreIsAdopted) {
    StoreWriter killed(store(),
                       std::string("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;") + kCreateAnalytics +
                           insertOf("committed"),
                       insertOf("killed"), "kill");
    EXPECT_TRUE(killed.Held());
    EXPECT_EQ(killed.Wait(), -1);
    ASSERT_TRUE(fs::exists(store() + "-wal"));
    ASSERT_GT(fs::file_size(store() + "-wal"), 0u);
    giveDirectoryTo(kAccount);

    expectRecorded(increment("after"));
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    EXPECT_EQ(readFile(store()).substr(18, 2), std::string("\2\2"));
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "committed"}));
    expectRecorded(increment("later"));
}

// Root writes the store (an administrator's sqlite3, a run of an earlier
// version) and holds its transaction open while the tool would adopt: the
// adoption waits for it, and its row is in the store the account then owns.
TEST_F(RavlinStorePowers, AnAdoptionWaitsForAWriterAndKeepsItsRow) {
    expectRecorded(increment("before"));
    giveDirectoryTo(kAccount);
    StoreWriter writer(store(), "", insertOf("writer"), "3000");
    ASSERT_TRUE(writer.Held());

    expectRecorded(increment("after"));
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before", "writer"}));
}

// Two runs as root meet root's store at once, while a writer holds it: one
// adopts it, the other waits for that adoption and then finds the account's
// store, and both record.
TEST_F(RavlinStorePowers, TwoRunsMeetingRootsStoreAdoptItOnceAndBothRecord) {
    expectRecorded(increment("before"));
    giveDirectoryTo(kAccount);
    StoreWriter writer(store(), "", insertOf("writer"), "2000");
    ASSERT_TRUE(writer.Held());

    auto first = std::async(std::launch::async, [this] { return increment("first"); });
    auto second = std::async(std::launch::async, [this] { return increment("second"); });
    expectRecorded(first.get());
    expectRecorded(second.get());
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(actions(), (std::vector<std::string>{"before", "first", "second", "writer"}));
}

// What is not adopted: root's store that the account may not read, that has
// a second hard link, or where the run is not root's. The store stays root's
// and as it was; a copy of it appears nowhere.
TEST_F(RavlinStorePowers, OnlyARunAsRootAdoptsAndOnlyRootsReadableSingleLinkedStore) {
    struct Case {
        const char* what;
        std::function<void()> arrange;  // after root's store was made and the directory given away
        std::function<ProcessResult()> run;
        int exitCode;
    };
    const Case cases[] = {
        {"the account's own run", [] {}, [this] { return incrementAs(kAccount, "click"); }, 3},
        {"root's store the account may not read", [this] { ASSERT_EQ(::chmod(store().c_str(), 0600), 0); },
         [this] { return increment("click"); }, 3},
        {"root's store with a second hard link",
         [this] { ASSERT_EQ(::link(store().c_str(), (elsewhere + "/second").c_str()), 0); },
         [this] { return increment("click"); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        expectRecorded(increment("before"));
        giveDirectoryTo(kAccount);
        c.arrange();
        const std::string rootsBytes = readFile(store());

        const ProcessResult result = c.run();
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err, "") << result.err;
        EXPECT_EQ(ownerOf(store()), 0u);
        EXPECT_TRUE(readFile(store()) == rootsBytes);
        EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    }
}

// The account exchanges root's store with another file of root's that it
// may not read, in its directory, just while the adoption opens the store,
// and back: what the account could read is what is adopted, or nothing;
// root's other file is not copied to it.
TEST_F(RavlinStorePowers, AFileSwappedInWhileTheAdoptionOpensTheStoreIsNotCopied) {
    struct Case {
        const char* what;
        const char* at;  // the run's open of the store, as root, to swap at
    };
    // The run's first open of the store as root is the tool's own look before it.
    const Case cases[] = {
        {"the connection that holds the writers off", "2"},
        {"the connection the copy is read from", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        expectRecorded(increment("before"));
        const std::string swapped = install.historicalDir + "/swapped.dat";
        ravlin_test::executeSql(swapped, kCreateAnalytics + insertOf("secret"));
        ASSERT_EQ(::chmod(swapped.c_str(), 0600), 0);
        giveDirectoryTo(kAccount);

        std::map<std::string, std::string> env = preloading(RAVLIN_SWAP_AT_STORE_LOOK);
        env["RAVLIN_SWAP_AT"] = c.at;
        env["RAVLIN_SWAP_AT_ROOTS_OPENS"] = "1";
        const ProcessResult result = increment("click", env);
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, refusedAt("analytics.dat", "was replaced by root's file while it was opened"));
        EXPECT_EQ(ownerOf(store()), 0u);
        EXPECT_EQ(ownerOf(swapped), 0u);
        EXPECT_EQ(actions(), std::vector<std::string>{"before"});
        EXPECT_EQ(queryRows(swapped, "SELECT ACTION FROM ANALYTICS"), std::vector<std::string>{"secret"});
    }
}

// A copy that a killed adoption left (here: any file of the account's at the
// copy's name) is removed before the copy is made.
TEST_F(RavlinStorePowers, ACopyAKilledAdoptionLeftIsReplaced) {
    expectRecorded(increment("before"));
    giveDirectoryTo(kAccount);
    writeBytes(store() + "-adopted", "half a copy");
    ASSERT_EQ(::chown((store() + "-adopted").c_str(), kAccount, kAccount), 0);

    expectRecorded(increment("after"));
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
}

// Root's store grown past 1 GiB (its pages claimed in its header, written
// out as zeros: the holes of a sparse file would cost the run's reads a
// zeroing of each) is adopted in one run, however slow the copy: its time
// grows with the store, past the processor time a run's own work has (the
// copy made to cost 6 s more here). The copy holds the whole store and
// leaves no journal of its own.
TEST_F(RavlinStorePowers, RootsStoreGrownPastAGibibyteIsAdopted) {
    expectRecorded(increment("before"));
    ASSERT_NO_FATAL_FAILURE(growStore(kGrownStoreBytes));
    giveDirectoryTo(kAccount);

    std::map<std::string, std::string> slowCopy = preloading(RAVLIN_SLOW_ADOPTION_COPY);
    slowCopy["RAVLIN_COPY_SPIN_MS"] = "6000";
    expectRecorded(increment("after", slowCopy));
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    EXPECT_EQ(fs::file_size(store()), static_cast<uintmax_t>(kGrownStoreBytes));
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
    fs::remove(store());
}

// The adoption's copy keeps no journal: a run killed at the first removal of
// a journal is killed at its own commit, after the adoption, with root's
// store already the account's; the next run rolls its transaction back.
TEST_F(RavlinStorePowers, TheAdoptionsCopyKeepsNoJournal) {
    expectRecorded(increment("before"));
    giveDirectoryTo(kAccount);

    const ProcessResult killed = increment("killed", preloading(RAVLIN_KILL_AT_JOURNAL_REMOVAL));
    EXPECT_EQ(killed.exitCode, -1);
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(entries(), (std::vector<std::string>{"analytics.dat", "analytics.dat-journal"}));
    expectRecorded(increment("after"));
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
}

// A backup step that stops short of the last page (another process holds a
// shared lock on the copy, so it cannot commit) fails the adoption cleanly:
// the copy is removed, root's store stays root's and whole, and a later run
// adopts it.
TEST_F(RavlinStorePowers, ABackupStepThatStopsShortFailsTheAdoptionCleanly) {
    expectRecorded(increment("before"));
    giveDirectoryTo(kAccount);
    const std::string rootsBytes = readFile(store());

    expectAdoptionFailed(increment("stopped", preloading(RAVLIN_LOCK_ADOPTION_COPY)),
                         "Action not recorded: database is locked\n", rootsBytes);

    expectRecorded(increment("after"));
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
}

// The copy's pages are written in pieces of several, each after SQLite took
// its pages as written: a piece the system refuses (here at a file-size
// limit), the copy's first or one after others were written, fails the
// adoption as a refused page would. No short copy takes the store's place:
// root's store stays root's and whole, and a later run adopts it.
TEST_F(RavlinStorePowers, ACopyThatCannotBeWrittenWholeFailsTheAdoptionCleanly) {
    const off_t storeBytes = 4 << 20;
    struct Case {
        const char* what;
        rlim_t writable;  // of the copy
    };
    const Case cases[] = {
        {"its first piece refused", 4096},
        {"a piece halfway refused", static_cast<rlim_t>(storeBytes / 2 + 4096)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        expectRecorded(increment("before"));
        ASSERT_NO_FATAL_FAILURE(growStore(storeBytes));
        giveDirectoryTo(kAccount);
        const std::string rootsBytes = readFile(store());

        expectAdoptionFailed(ravlin_test::withWritesLimitedTo(c.writable, [this] { return increment("refused"); }),
                             "Action not recorded: disk I/O error\n", rootsBytes);

        expectRecorded(increment("after"));
        EXPECT_EQ(ownerOf(store()), kAccount);
        EXPECT_EQ(fs::file_size(store()), static_cast<uintmax_t>(storeBytes));
        EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
    }
}

// ---- Ordinary accounts -----------------------------------------------------------

// An ordinary account runs the tool over another account's store in a
// directory both may write, while the owner holds a transaction open: the
// run waits on SQLite's lock and takes nothing; both rows are kept.
TEST_F(RavlinStorePowers, AnOrdinaryAccountsRunWaitsForTheOwnersTransaction) {
    ravlin_test::executeSql(store(), kCreateAnalytics);
    ASSERT_TRUE(ravlin_test::giveTreeTo(kAccount, install.historicalDir));
    ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(store().c_str(), 0666), 0);
    StoreWriter owner(store(), "", insertOf("owner"), "3000", kAccount);
    ASSERT_TRUE(owner.Held());

    expectRecorded(incrementAs(kOtherAccount, "other"));
    EXPECT_EQ(owner.Wait(), 0);
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(actions(), (std::vector<std::string>{"other", "owner"}));
}

// ---- Root's directory that others may write ----------------------------------

// Where others may put files in root's directory and the store is another
// account's, SQLite works with that account's powers: root's files moved to
// the WAL's, the shared memory's or the journal's name keep their owner,
// mode and bytes (root's SQLite would give them to the store's owner and
// truncate the shared memory); the run fails.
TEST_F(RavlinStorePowers, RootsFilesBesideAnAccountsStoreInRootsWritableDirectoryStayRoots) {
    struct Case {
        const char* what;
        gid_t group;  // of the directory
        mode_t mode;
        const char* journalMode;
        std::vector<const char*> planted;  // root's 0600 files beside the store
    };
    const Case cases[] = {
        {"group-writable, WAL", kAccount, 0775, "WAL", {"-wal", "-shm"}},
        {"group-writable, rollback journal", kAccount, 0775, "DELETE", {"-journal"}},
        {"world-writable", 0, 0777, "WAL", {"-wal", "-shm"}},
        {"world-writable and sticky", 0, 01777, "DELETE", {"-journal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeIn(c.journalMode, "old");
        ASSERT_EQ(::chown(store().c_str(), kAccount, kAccount), 0);
        ASSERT_EQ(::chown(install.historicalDir.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), c.mode), 0);
        HeldFiles held;
        for (const char* suffix : c.planted) ASSERT_NO_FATAL_FAILURE(held.plantRootsSecret(store() + suffix));

        expectFailedLeaving(held, refusedAt(std::string("analytics.dat") + c.planted.front(),
                                            "is root's, in a directory other accounts may write, beside " +
                                                theStore(kAccount, 0644)));
        EXPECT_EQ(ownerOf(store()), kAccount);
    }
}

// Root's store that only root may read, in root's directory that others may
// write: files another account puts at the journal's, the WAL's or the
// shared memory's name, and holds open, are not used (root's SQLite would
// write the store's pages into them and give them to root, the account
// still reading them through its descriptor); the run fails.
TEST_F(RavlinStorePowers, AnAccountsFilesBesideRootsStoreGetNothingOfIt) {
    struct Case {
        const char* what;
        const char* journalMode;
        std::vector<const char*> planted;  // the account's empty files beside the store
    };
    const Case cases[] = {
        {"rollback journal", "DELETE", {"-journal"}},
        {"WAL", "WAL", {"-wal", "-shm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeIn(c.journalMode, "secret");
        ASSERT_EQ(::chmod(store().c_str(), 0600), 0);
        ASSERT_EQ(::chown(install.historicalDir.c_str(), 0, kAccount), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0775), 0);
        {
            HeldFiles held;
            for (const char* suffix : c.planted)
                ASSERT_NO_FATAL_FAILURE(held.plant(store() + suffix, "", kAccount, 0666, O_RDWR));

            expectFailedLeaving(held, std::vector<FileState>(held.size(), {kAccount, kAccount, 0666, ""}),
                                refusedAt(std::string("analytics.dat") + c.planted.front(),
                                          "is " + whose(kAccount) + "'s, who may not write " + theStore(0, 0600)));
        }
        EXPECT_EQ(ownerOf(store()), 0u);
        EXPECT_EQ(queryRows(store(), "SELECT ACTION FROM ANALYTICS"), std::vector<std::string>{"secret"});
    }
}

// The set-ups that record keep recording, with the powers the table of
// owners gives: root's store in root's directory that others may write stays
// root's; an account's store there, and in its own directory, stays the
// account's.
TEST_F(RavlinStorePowers, StoresInDirectoriesOthersMayWriteKeepRecording) {
    struct Case {
        const char* what;
        uid_t directoryOwner;
        gid_t directoryGroup;
        mode_t directoryMode;
        uid_t storeOwner;  // 0: root's store of a run before
    };
    const Case cases[] = {
        {"root's store, root's group-writable directory", 0, kAccount, 0775, 0},
        {"root's store, root's world-writable sticky directory", 0, 0, 01777, 0},
        {"the account's store, root's group-writable directory", 0, kAccount, 0775, kAccount},
        {"the account's store, root's world-writable sticky directory", 0, 0, 01777, kAccount},
        {"the account's store, its own directory", kAccount, kAccount, 0755, kAccount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        expectRecorded(increment("before"));
        ASSERT_EQ(::chown(store().c_str(), c.storeOwner, c.storeOwner), 0);
        ASSERT_EQ(::chown(install.historicalDir.c_str(), c.directoryOwner, c.directoryGroup), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), c.directoryMode), 0);
        expectRecorded(increment("click"));
        EXPECT_EQ(ownerOf(store()), c.storeOwner);
        EXPECT_EQ(actions(), (std::vector<std::string>{"before", "click"}));
        EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    }
}

// ---- What legitimate runs leave beside a store ------------------------------

// The account's store, writable by everyone, in root's world-writable
// directory: a second account writes it too. Killed in the middle of a
// transaction whose pages already reached the store, it leaves its hot
// journal, which undoes them; the next run as root rolls it back, with the
// store owner's powers, and records. In WAL mode, a run meeting the second
// account's open write transaction waits for it on SQLite's lock and
// records after it. (A third account that may only read the store is
// refused: AThirdAccountsFilesBesideAnAccountsStoreAreNotUsed.)
TEST_F(RavlinStorePowers, AnotherWriterOfASharedStoreNeverStopsIt) {
    struct Case {
        const char* what;
        const char* journalMode;
        std::string autocommit;
        std::string inTransaction;
        const char* hold;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"killed with its pages in the store", "DELETE", "PRAGMA cache_size = 2;",
         "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO ANALYTICS SELECT i, 'spilled' || i FROM n;",
         "kill", {"click", "earlier"}},
        {"holding its write transaction in WAL mode", "WAL", "", insertOf("writer"), "2000",
         {"click", "earlier", "writer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeIn(c.journalMode, "earlier");
        ASSERT_EQ(::chown(store().c_str(), kAccount, kAccount), 0);
        ASSERT_EQ(::chmod(store().c_str(), 0666), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0777), 0);
        const auto sizeBefore = statusOf(store()).st_size;
        {
            StoreWriter writer(store(), c.autocommit, c.inTransaction, c.hold, kOtherAccount);
            ASSERT_TRUE(writer.Held());
            if (std::string(c.hold) == "kill") {
                EXPECT_EQ(writer.Wait(), -1);
                EXPECT_EQ(ownerOf(store() + "-journal"), kOtherAccount);
                EXPECT_GT(statusOf(store()).st_size, sizeBefore);
            }
            expectRecorded(increment("click"));
            EXPECT_EQ(writer.Wait(), std::string(c.hold) == "kill" ? -1 : 0);
        }
        EXPECT_EQ(ownerOf(store()), kAccount);
        EXPECT_EQ(actions(), c.actions);
        EXPECT_FALSE(fs::exists(store() + "-journal"));
    }
}

// In root's directory that only root may write, the account's store: SQLite
// creates the journal with root's powers and hands it to the store's owner.
// A run killed between the two leaves root's empty journal, which nobody but
// root could have put there: the next run uses it and records. (Root's file
// where others may write the directory is refused:
// RootsFilesBesideAnAccountsStoreInRootsWritableDirectoryStayRoots.)
TEST_F(RavlinStorePowers, RootsJournalInADirectoryOnlyRootWritesIsUsed) {
    storeIn("DELETE", "earlier");
    ASSERT_EQ(::chown(store().c_str(), kAccount, kAccount), 0);
    ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0755), 0);
    const ProcessResult killed = increment("killed", preloading(RAVLIN_KILL_AT_HANDOVER));
    EXPECT_EQ(killed.exitCode, -1);
    ASSERT_TRUE(fs::exists(store() + "-journal"));
    EXPECT_EQ(ownerOf(store() + "-journal"), 0u);

    expectRecorded(increment("click"));
    EXPECT_EQ(ownerOf(store()), kAccount);
    EXPECT_EQ(actions(), (std::vector<std::string>{"click", "earlier"}));
    EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
}

// Root's store that only root may read, in root's directory that others may
// write (root's powers): another account swaps her own file in at the
// store's name, and back, at each look of the run at that name in turn
// (SQLite looks there for the bits and the owner to give a journal it
// creates). Killed at its commit, the run leaves its journal, which holds the
// store's pages as they were: it is root's, of the store's bits, whatever
// stood at the name when it was made.
TEST_F(RavlinStorePowers, AJournalTakesTheBitsAndOwnerOfTheStoreItServes) {
    const std::string secret = "roots secret";
    int journals = 0;
    for (int look = 1; look <= 24; ++look) {
        // Her file's bits: ones SQLite would set itself, and ones the umask
        // already gives a new file.
        const mode_t swappedMode = look % 2 == 0 ? 0644 : 0666;
        SCOPED_TRACE(look);
        storeIn("DELETE", secret);
        ASSERT_EQ(::chmod(store().c_str(), 0600), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0777), 0);
        const std::string swapped = install.historicalDir + "/swapped.dat";
        writeBytes(swapped, std::string(4096, 'p'));
        ASSERT_EQ(::chown(swapped.c_str(), kOtherAccount, kOtherAccount), 0);
        ASSERT_EQ(::chmod(swapped.c_str(), swappedMode), 0);

        std::map<std::string, std::string> env = preloading(RAVLIN_SWAP_AT_STORE_LOOK);
        env["LD_PRELOAD"] += std::string(" ") + RAVLIN_KILL_AT_JOURNAL_REMOVAL;
        env["RAVLIN_SWAP_AT"] = std::to_string((look + 1) / 2);
        const ProcessResult result = increment("click", env);
        EXPECT_FALSE(result.killed);
        const std::string journal = store() + "-journal";
        if (!fs::exists(journal)) continue;
        ++journals;
        const struct stat made = statusOf(journal);
        EXPECT_EQ(made.st_uid, 0u);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
        EXPECT_EQ(readFile(journal).find(secret) != std::string::npos, true);
    }
    EXPECT_GT(journals, 0);
}

// Root's store in WAL mode in root's directory that the account's group may
// write (root's powers): root's own WAL beside it, left by a writer killed
// after its commit, has the store's bits and is recovered, its row kept;
// root's WAL of another store, whose bits kept it from the account, renamed
// there by the account, is not used: the run fails closed and the store
// keeps its rows.
TEST_F(RavlinStorePowers, RootsWalBesideRootsStoreIsUsedOnlyWithTheStoresBits) {
    struct Case {
        const char* what;
        mode_t walMode;
        std::string err;  // "": records
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"its own", 0644, "", {"click", "old", "walled"}},
        {"another store's", 0600,
         refusedAt("analytics.dat-wal",
                   "is root's with mode 0600, not that of " + theStore(0, 0644) + ", in a directory others may write"),
         {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeIn("WAL", "old");
        const std::string copy = elsewhere + "/analytics.dat";
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        fs::copy_file(store(), copy);
        StoreWriter(copy, "PRAGMA wal_autocheckpoint = 0;" + insertOf("walled"), "SELECT 1;", "kill");
        ASSERT_TRUE(fs::exists(copy + "-wal"));
        writeBytes(store() + "-wal", readFile(copy + "-wal"));
        ASSERT_EQ(::chmod((store() + "-wal").c_str(), c.walMode), 0);
        ASSERT_EQ(::chmod(store().c_str(), 0644), 0);
        ASSERT_EQ(::chown(install.historicalDir.c_str(), 0, kAccount), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0775), 0);

        const ProcessResult result = increment("click");
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, c.err.empty() ? 0 : 3);
        EXPECT_EQ(result.err, c.err);
        if (!c.err.empty()) fs::remove(store() + "-wal");
        EXPECT_EQ(actions(), c.actions);
    }
}

}  // namespace
