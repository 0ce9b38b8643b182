// The real ravlin executable adopting root's store of an earlier run in the
// directory of the account that owns it now, and the files beside a store:
// an adoption killed at any step is taken up by the next run, no committed
// row lost and no row of a killed transaction shown; root's files it left
// beside the account's store are removed only when the store holds all they
// hold; and beside any store only its owner's journal, WAL and shared memory
// are used, whoever's powers the run writes it with.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/Account.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/StoreFiles.h"
#include "Vell/Ravlin/StoreRuns.h"

namespace fs = std::filesystem;
using ravlin_test::HeldFiles;
using ravlin_test::kAccount;
using ravlin_test::preloading;
using ravlin_test::ProcessResult;
using ravlin_test::queryRows;
using ravlin_test::readFile;
using namespace ravlin_store_test;

namespace {

// A third account, who may write root's world-writable directory but owns
// neither the store nor the directory; no passwd entry either.
const uid_t kThirdAccount = kAccount + 2;
// More steps than any adoption takes: only a run that never ends its count
// reaches it.
const long kMostSteps = 1000;

// Rows enough, in a connection whose cache holds two pages, that SQLite
// writes some of a transaction's pages before it commits: to the store
// (behind a rollback journal) or to the WAL, as frames without a commit.
std::string manyInsertsOf(const std::string& action) {
    return "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "INSERT INTO ANALYTICS SELECT i, '" + action + "' || i FROM n;";
}
const char* const kSmallCache = "PRAGMA cache_size = 2;";

class RavlinStoreAdoption : public AccountsStoreRunTest {
protected:
    // store_writer over database (see store_writer.c), as root; its exit code.
    int writeStore(const std::string& database, const std::string& autocommit, const std::string& inTransaction,
                   const std::string& hold) const {
        return ravlin_test::runProcessKilledAfter(kKillAfterSeconds, RAVLIN_STORE_WRITER,
                                                  {"store_writer", database, autocommit, inTransaction, hold})
            .exitCode;
    }

    // Every file in the store's directory is the account's: none of root's
    // stays there, for the account to read or write.
    void expectOnlyTheAccountsFiles() const {
        for (const std::string& name : entries()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(statusOf(install.historicalDir + "/" + name).st_uid, kAccount);
        }
    }

    // Root's store in WAL mode elsewhere (returned), its last committed row
    // ("in the WAL") only in its WAL and shared memory, as a killed run
    // leaves them, and the same store checkpointed apart (checkpointed).
    std::string rootsWalStore(std::string& checkpointed) const {
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere + "/checkpointed");
        const std::string root = elsewhere + "/analytics.dat";
        ravlin_test::executeSql(root, "PRAGMA journal_mode = WAL;" + kCreateAnalytics + insertOf("old"));
        EXPECT_EQ(writeStore(root, "PRAGMA wal_autocheckpoint = 0;" + insertOf("in the WAL"), "SELECT 1;", "kill"),
                  -1);
        checkpointed = elsewhere + "/checkpointed/analytics.dat";
        for (const char* suffix : {"", "-wal"}) fs::copy_file(root + suffix, checkpointed + suffix);
        ravlin_test::executeSql(checkpointed, "SELECT count(*) FROM ANALYTICS;");
        EXPECT_FALSE(fs::exists(checkpointed + "-wal"));
        return root;
    }

    // The environment of a run killed at step of its adoption
    // (kill_at_adoption_step.c).
    std::map<std::string, std::string> killingAt(long step) const {
        std::map<std::string, std::string> env = preloading(RAVLIN_KILL_AT_ADOPTION_STEP);
        env["RAVLIN_KILL_AT_STEP"] = std::to_string(step);
        return env;
    }

    // Whether the action is among the store's rows.
    bool holds(const std::string& action) const {
        const std::vector<std::string> rows = actions();
        return std::find(rows.begin(), rows.end(), action) != rows.end();
    }
};

// ---- An adoption killed at any step -----------------------------------------

// Root's store as each earlier version could leave it in the directory now
// the account's: in rollback mode, with a hot journal of a killed
// transaction, or in WAL mode with committed frames not yet in the store and
// after them frames of a killed transaction that changed every row; and, the
// last, the account's store beside root's WAL and shared memory, as an
// adoption killed after its rename leaves them. The run meeting it is killed
// before each of its steps under the directory's lock in turn (each open,
// write, synchronization, rename, removal or close: before, during and after
// the copy, the rename and the removal of root's files); the next run
// records, the committed row is there, no row of a killed transaction is,
// and no file of root's stays. The last count is the run that was not killed.
TEST_F(RavlinStoreAdoption, AnAdoptionKilledAtAnyStepIsTakenUpByTheNextRun) {
    const auto walStore = [this] {
        ASSERT_EQ(writeStore(store(),
                             std::string("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;") + kSmallCache +
                                 kCreateAnalytics + insertOf("committed") + manyInsertsOf("bulk"),
                             "UPDATE ANALYTICS SET ACTION = 'killed' || ACTIONTIME;", "kill"),
                  -1);
        ASSERT_GT(fs::file_size(store() + "-wal"), 0u);
    };
    long leavingStep = 1;  // the first step whose kill leaves root's WAL beside the account's store
    struct Case {
        const char* what;
        std::function<void()> arrange;  // in the directory now the account's
    };
    const Case cases[] = {
        {"rollback mode",
         [this] { ravlin_test::executeSql(store(), kCreateAnalytics + insertOf("committed")); }},
        {"rollback mode, a hot journal",
         [this] {
             ravlin_test::executeSql(store(), kCreateAnalytics + insertOf("committed"));
             ASSERT_EQ(writeStore(store(), kSmallCache, manyInsertsOf("killed"), "kill"), -1);
             ASSERT_TRUE(fs::exists(store() + "-journal"));
         }},
        {"WAL mode, committed frames and a killed transaction's", walStore},
        {"root's WAL beside the account's store",
         [&] {
             for (; leavingStep < kMostSteps; ++leavingStep) {
                 emptyStoreDirectory();
                 ASSERT_NO_FATAL_FAILURE(walStore());
                 giveDirectoryTo(kAccount);
                 increment("click", killingAt(leavingStep));
                 if (statusOf(store()).st_uid == kAccount && fs::exists(store() + "-wal") &&
                     statusOf(store() + "-wal").st_uid == 0)
                     return;
             }
             FAIL() << "no step leaves root's WAL beside the account's store";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (long step = 1; step < kMostSteps; ++step) {
            SCOPED_TRACE("killed at step " + std::to_string(step));
            emptyStoreDirectory();
            ASSERT_NO_FATAL_FAILURE(c.arrange());
            giveDirectoryTo(kAccount);

            const ProcessResult killed = increment("click", killingAt(step));
            EXPECT_FALSE(killed.killed);
            const bool ended = killed.exitCode == 0;
            if (ended)
                EXPECT_EQ(killed.err, "steps: " + std::to_string(step - 1) + "\n");
            else
                EXPECT_EQ(killed.exitCode, -1) << killed.err;

            expectRecorded("after");
            EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
            expectOnlyTheAccountsFiles();
            EXPECT_TRUE(holds("committed"));
            EXPECT_TRUE(holds("after"));
            EXPECT_FALSE(holds("killed2"));
            EXPECT_EQ(queryRows(store(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            if (ended || ::testing::Test::HasFailure()) break;
        }
    }
}

// ---- Root's files beside the account's store ---------------------------------

// Root's WAL and shared memory beside the account's store, as an adoption
// killed after its rename leaves them, but from a store the account's does
// not hold whole: committed frames (a row) it lacks, or another size; or a
// WAL the account may not read. The run never discards them: it fails
// closed, and they stay as they were, with the frames the store lacks.
// Beside the store that holds the frames (the same store, checkpointed),
// readable to the account, they are removed and the run records, also where
// the shared memory was removed already and root's WAL stands alone.
TEST_F(RavlinStoreAdoption, RootsWalIsRemovedOnlyWhenTheAccountsStoreHoldsItsCommittedFrames) {
    const auto checkpointedStore = [this](const std::string&, const std::string& checkpointed) {
        fs::copy_file(checkpointed, store());
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& root, const std::string& checkpointed)> store;  // made from these
        mode_t walMode;
        const char* kept;  // why root's WAL stays; nullptr: it goes
        bool sharedMemory = true;  // root's beside the WAL
    };
    const std::string lacking = "is root's and holds committed pages " + theStore(kAccount, 0644) + " lacks";
    const std::string unreadable = "is root's and " + whose(kAccount) + " may not read it";
    const Case cases[] = {
        {"the store checkpointed from root's WAL", checkpointedStore, 0644, nullptr},
        {"the store checkpointed from root's WAL, which stands alone", checkpointedStore, 0644, nullptr, false},
        {"the store as it was before root's last transaction",
         [this](const std::string& root, const std::string&) { fs::copy_file(root, store()); }, 0644,
         lacking.c_str()},
        {"the checkpointed store with a page more",
         [this](const std::string&, const std::string& checkpointed) {
             fs::copy_file(checkpointed, store());
             fs::resize_file(store(), fs::file_size(store()) + 4096);
         },
         0644, lacking.c_str()},
        {"the store checkpointed from root's WAL the account may not read", checkpointedStore, 0600,
         unreadable.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        std::string checkpointed;
        const std::string root = rootsWalStore(checkpointed);

        c.store(root, checkpointed);
        ASSERT_EQ(::chown(store().c_str(), kAccount, kAccount), 0);
        giveDirectoryTo(kAccount);
        HeldFiles held;
        ASSERT_NO_FATAL_FAILURE(held.plant(store() + "-wal", readFile(root + "-wal"), 0, c.walMode, O_RDONLY));
        if (c.sharedMemory) {
            ASSERT_NO_FATAL_FAILURE(held.plant(store() + "-shm", readFile(root + "-shm"), 0, 0644, O_RDONLY));
        }

        ASSERT_EQ(::chmod(store().c_str(), 0644), 0);
        if (c.kept == nullptr) {
            expectRecorded("click");
            EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
            EXPECT_EQ(actions(), (std::vector<std::string>{"click", "in the WAL", "old"}));
        } else {
            expectFailedLeaving(held, refusedAt("analytics.dat-wal", c.kept));
            EXPECT_EQ(entries(), (std::vector<std::string>{"analytics.dat", "analytics.dat-shm", "analytics.dat-wal"}));
        }
        held.expectStates(held.planted());
    }
}

// Root's store in WAL mode, adopted while a connection of root's (a run of an
// earlier version) reads it: the adoption's close cannot remove root's WAL
// and shared memory, which that connection still uses and could still
// commit into. They stay, and the runs fail closed, until the connection
// ends; the next run then records.
TEST_F(RavlinStoreAdoption, RootsWalStillInUseIsLeftUntilItsConnectionEnds) {
    ravlin_test::executeSql(store(), "PRAGMA journal_mode = WAL;" + kCreateAnalytics + insertOf("old"));
    giveDirectoryTo(kAccount);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(store().c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM ANALYTICS;", nullptr, nullptr, nullptr), SQLITE_OK);

    for (const char* name : {"adopting", "later"}) {
        SCOPED_TRACE(name);
        const ProcessResult result = increment(name);
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, refusedAt("analytics.dat-shm", "is in use by another connection to the store"));
        EXPECT_EQ(statusOf(store()).st_uid, kAccount);
        EXPECT_EQ(statusOf(store() + "-wal").st_uid, 0u);
    }
    ASSERT_EQ(sqlite3_close_v2(reader), SQLITE_OK);

    expectRecorded("after");
    EXPECT_EQ(entries(), std::vector<std::string>{"analytics.dat"});
    EXPECT_EQ(actions(), (std::vector<std::string>{"after", "old"}));
}

// ---- Files beside a store judged by its owner ---------------------------------

// An account's store (0600, in WAL or rollback mode) in root's sticky
// world-writable directory, where a third account, who may not read it,
// plants her own 0666 WAL (every row deleted, one forged, committed) or hot
// journal (the forged pages to roll back) and holds it open. Root's run, with
// the store owner's powers, uses neither: nothing is rolled back or
// checkpointed from it and nothing of the store is written into it; it fails
// closed and the earlier rows stay.
TEST_F(RavlinStoreAdoption, AThirdAccountsFilesBesideAnAccountsStoreAreNotUsed) {
    struct Case {
        const char* what;
        const char* journalMode;
        const char* planted;  // beside the store
        std::string forging;  // over a copy of the store, left where SQLite would play it
    };
    const Case cases[] = {
        {"WAL", "WAL", "-wal",
         "PRAGMA wal_autocheckpoint = 0; DELETE FROM ANALYTICS;" + insertOf("forged")},
        {"hot journal", "DELETE", "-journal", std::string("DELETE FROM ANALYTICS;") + insertOf("forged")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        ravlin_test::executeSql(store(), std::string("PRAGMA journal_mode = ") + c.journalMode + ";" +
                                             kCreateAnalytics + insertOf("earlier"));
        const std::string forged = elsewhere + "/analytics.dat";
        fs::copy_file(store(), forged);
        // A WAL whose committed frames forge the store; a journal whose
        // pages, rolled back, would.
        if (std::string(c.planted) == "-wal") {
            ASSERT_EQ(writeStore(forged, c.forging, "SELECT 1;", "kill"), -1);
        } else {
            ravlin_test::executeSql(forged, c.forging);
            ASSERT_EQ(writeStore(forged, kSmallCache, manyInsertsOf("spilled"), "kill"), -1);
        }
        ASSERT_TRUE(fs::exists(forged + c.planted));
        ASSERT_EQ(::chown(store().c_str(), kAccount, kAccount), 0);
        ASSERT_EQ(::chmod(store().c_str(), 0600), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), 01777), 0);
        HeldFiles held;
        ASSERT_NO_FATAL_FAILURE(held.plant(store() + c.planted, readFile(forged + c.planted), kThirdAccount, 0666,
                                           O_RDWR));

        expectFailedLeaving(held, refusedAt(std::string("analytics.dat") + c.planted,
                                            "is " + whose(kThirdAccount) + "'s, who may not write " +
                                                theStore(kAccount, 0600)));
        // The store's rows read from a copy of it alone: SQLite beside the
        // planted file would read it.
        const std::string readBack = elsewhere + "/read-back.dat";
        fs::copy_file(store(), readBack);
        EXPECT_EQ(queryRows(readBack, "SELECT ACTION FROM ANALYTICS"), std::vector<std::string>{"earlier"});
    }
}

// The account's own WAL beside its store, holding a committed row not yet in
// the store (its writer killed), is used whoever's powers the run has: in
// root's directory that only root may write (root's powers) and in root's
// sticky world-writable one (the account's). The row is kept and the run
// records.
TEST_F(RavlinStoreAdoption, TheStoreOwnersWalIsUsedWithRootsPowersAndTheAccounts) {
    struct Case {
        const char* what;
        mode_t directoryMode;
    };
    const Case cases[] = {
        {"root's directory only root may write", 0755},
        {"root's sticky world-writable directory", 01777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        ravlin_test::executeSql(store(), "PRAGMA journal_mode = WAL;" + kCreateAnalytics + insertOf("earlier"));
        ASSERT_EQ(::chown(store().c_str(), kAccount, kAccount), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0777), 0);
        const ProcessResult writer = ravlin_test::runProcessKilledAfter(
            kKillAfterSeconds, RAVLIN_RUN_AS_ACCOUNT,
            {"run_as_account", std::to_string(kAccount), RAVLIN_STORE_WRITER, "store_writer", store(),
             "PRAGMA wal_autocheckpoint = 0;" + insertOf("in the WAL"), "SELECT 1;", "kill"});
        ASSERT_EQ(writer.exitCode, -1);
        ASSERT_EQ(statusOf(store() + "-wal").st_uid, kAccount);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), c.directoryMode), 0);

        expectRecorded("click");
        EXPECT_EQ(statusOf(store()).st_uid, kAccount);
        EXPECT_EQ(actions(), (std::vector<std::string>{"click", "earlier", "in the WAL"}));
    }
}

// Root's store in WAL mode, closed cleanly, in the directory the account now
// owns: the account looks at it once with an SQLite reader of its own, which
// cannot checkpoint a store it may not write and so leaves its empty WAL and
// its shared memory. The next run as root takes them up as the account and
// adopts the store, which records from then on.
TEST_F(RavlinStoreAdoption, TheAccountsOwnReaderLeavesNothingThatStopsTheAdoption) {
    ravlin_test::executeSql(store(), "PRAGMA journal_mode = WAL;" + kCreateAnalytics + insertOf("roots"));
    giveDirectoryTo(kAccount);
    const std::string path = store();
    ASSERT_EQ(ravlin_test::runAsAccount([&path] {
                  sqlite3* reader = nullptr;
                  const bool read = sqlite3_open(path.c_str(), &reader) == SQLITE_OK &&
                                    sqlite3_exec(reader, "SELECT count(*) FROM ANALYTICS;", nullptr, nullptr,
                                                 nullptr) == SQLITE_OK;
                  return sqlite3_close(reader) == SQLITE_OK && read ? 0 : 1;
              }),
              0);
    for (const char* suffix : {"-wal", "-shm"}) {
        ASSERT_EQ(statusOf(store() + suffix).st_uid, kAccount) << suffix;
    }
    EXPECT_EQ(statusOf(store() + "-wal").st_size, 0);

    expectRecorded("click");
    expectRecorded("later");
    EXPECT_EQ(statusOf(store()).st_uid, kAccount);
    EXPECT_EQ(actions(), (std::vector<std::string>{"click", "later", "roots"}));
    expectOnlyTheAccountsFiles();
}

// The directory's owner puts her own files beside root's store in her
// directory and holds them open. Root's adoption opens none of them with
// root's powers, and none is given to root, changed or written: a WAL that
// holds nothing SQLite would read and shared memory no connection uses are
// removed as the account and the store is adopted; a WAL with frames (she
// could not have written them into a store she may not write), shared memory
// a connection uses, or a journal fail the run closed, saying which, and
// root's store stays as it was.
TEST_F(RavlinStoreAdoption, TheDirectoryOwnersFilesBesideRootsStoreAreNotGivenToRoot) {
    // Frames of a transaction committed over a copy of root's store.
    const auto framesOverRootsStore = [this] {
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        const std::string copy = elsewhere + "/analytics.dat";
        fs::copy_file(store(), copy);
        EXPECT_EQ(writeStore(copy, "PRAGMA wal_autocheckpoint = 0;" + insertOf("forged"), "SELECT 1;", "kill"), -1);
        return readFile(copy + "-wal");
    };
    const std::string rootsStore = theStore(0, 0644);
    struct Case {
        const char* what;
        const char* journalMode;
        std::vector<const char*> planted;
        std::function<std::string()> walBytes;
        bool sharedMemoryInUse;
        std::string err;  // "": the store is adopted
    };
    const Case cases[] = {
        {"a WAL SQLite reads as empty and shared memory", "WAL", {"-wal", "-shm"},
         [] { return std::string(40000, 'a'); }, false, ""},
        {"a WAL with frames", "WAL", {"-wal", "-shm"}, framesOverRootsStore, false,
         refusedAt("analytics.dat-wal", "is " + whose(kAccount) + "'s and holds frames, beside " + rootsStore)},
        {"shared memory in use", "WAL", {"-wal", "-shm"}, [] { return std::string(); }, true,
         refusedAt("analytics.dat-shm", "is in use by another connection to the store",
                   "Action not recorded: database is locked")},
        {"journal", "DELETE", {"-journal"}, [] { return std::string(40000, 'a'); }, false,
         refusedAt("analytics.dat-journal", "is " + whose(kAccount) + "'s, who may not write " + rootsStore)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyStoreDirectory();
        ravlin_test::executeSql(store(), std::string("PRAGMA journal_mode = ") + c.journalMode + ";" +
                                             kCreateAnalytics + insertOf("roots"));
        const std::string rootsBytes = readFile(store());
        const std::string walBytes = c.walBytes();
        giveDirectoryTo(kAccount);
        HeldFiles held;
        for (const char* suffix : c.planted) {
            const std::string bytes = std::string(suffix) == "-wal" ? walBytes : std::string(40000, 'a');
            ASSERT_NO_FATAL_FAILURE(held.plant(store() + suffix, bytes, kAccount, 0775, O_RDWR));
        }
        // A connection's hold on the shared memory, as SQLite takes it.
        int user = -1;
        if (c.sharedMemoryInUse) {
            user = ::open((store() + "-shm").c_str(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 128;
            lock.l_len = 1;
            ASSERT_EQ(::fcntl(user, F_SETLK, &lock), 0);
        }

        if (c.err.empty()) {
            expectRecorded("click");
            EXPECT_EQ(statusOf(store()).st_uid, kAccount);
            EXPECT_EQ(actions(), (std::vector<std::string>{"click", "roots"}));
            expectOnlyTheAccountsFiles();
            held.expectStates(held.planted());
        } else {
            expectFailedLeaving(held, c.err);
            EXPECT_EQ(statusOf(store()).st_uid, 0u);
            EXPECT_TRUE(readFile(store()) == rootsBytes);
        }
        if (user >= 0) ::close(user);
    }
}

// A third account swaps her own file in at the journal's name beside an
// account's store, in root's world-writable directory, just while the run
// opens the journal it looked at (the store owner's, empty), and back: the
// file opened is not the one judged, so it is closed unread and the run fails
// closed, saying so; her file gets nothing of the store. Each open of the
// journal's name is tried in turn.
TEST_F(RavlinStoreAdoption, AFileSwappedInBesideTheStoreBetweenItsLookAndItsOpenIsNotUsed) {
    // SQLite's reason is its own: the open of a journal it only tests for
    // being hot fails as an I/O error.
    const std::string why = "was replaced by " + whose(kThirdAccount) + "'s file while it was opened";
    const std::vector<std::string> replaced = {
        refusedAt("analytics.dat-journal", why),
        refusedAt("analytics.dat-journal", why, "Action not recorded: disk I/O error")};
    int refusals = 0;
    for (int open = 1; open <= 4; ++open) {
        SCOPED_TRACE(open);
        emptyStoreDirectory();
        ravlin_test::executeSql(store(), kCreateAnalytics + insertOf("earlier"));
        ASSERT_EQ(::chown(store().c_str(), kAccount, kAccount), 0);
        ASSERT_EQ(::chmod(store().c_str(), 0600), 0);
        ASSERT_EQ(::chmod(install.historicalDir.c_str(), 0777), 0);
        ravlin_test::writeBytes(store() + "-journal", "");
        ASSERT_EQ(::chown((store() + "-journal").c_str(), kAccount, kAccount), 0);
        ASSERT_EQ(::chmod((store() + "-journal").c_str(), 0600), 0);
        HeldFiles held;
        ASSERT_NO_FATAL_FAILURE(
            held.plant(install.historicalDir + "/swapped.dat", std::string(4096, 'p'), kThirdAccount, 0666, O_RDWR));

        std::map<std::string, std::string> env = preloading(RAVLIN_SWAP_AT_STORE_LOOK);
        env["RAVLIN_SWAP_NAME"] = "analytics.dat-journal";
        env["RAVLIN_SWAP_AT"] = std::to_string(open);
        env["RAVLIN_SWAP_AT_OPENS"] = "1";
        const ProcessResult result = increment("click", env);
        EXPECT_FALSE(result.killed);
        if (result.exitCode == 0) {
            EXPECT_EQ(actions(), (std::vector<std::string>{"click", "earlier"}));
        } else {
            EXPECT_EQ(result.exitCode, 3);
            EXPECT_NE(std::find(replaced.begin(), replaced.end(), result.err), replaced.end()) << result.err;
            EXPECT_EQ(actions(), std::vector<std::string>{"earlier"});
            ++refusals;
        }
        held.expectStates(held.planted());
    }
    EXPECT_GT(refusals, 0);
}

// Root's store in WAL mode, which the account reads through its group, in
// the account's directory: the account renames there root's WAL of another
// store, of the same bits but of root's group, which it may not read. Root's
// adoption would recover it into the copy that becomes the account's: it is
// not used, the run fails closed, and the store stays root's. Root's own WAL
// of the store, which the account may read, is kept by the adoption
// (RootsWalIsKeptWhenTheStoreIsAdopted).
TEST_F(RavlinStoreAdoption, RootsWalTheAccountMayNotReadIsNotAdoptedWithTheStore) {
    ravlin_test::executeSql(store(), "PRAGMA journal_mode = WAL;" + kCreateAnalytics + insertOf("roots"));
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    const std::string other = elsewhere + "/analytics.dat";
    fs::copy_file(store(), other);
    ASSERT_EQ(writeStore(other, "PRAGMA wal_autocheckpoint = 0;" + insertOf("secret"), "SELECT 1;", "kill"), -1);
    ravlin_test::writeBytes(store() + "-wal", readFile(other + "-wal"));
    for (const std::string& path : {store(), store() + "-wal"}) ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(::chown(store().c_str(), 0, kAccount), 0);
    giveDirectoryTo(kAccount);

    const ProcessResult result = increment("click");
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, refusedAt("analytics.dat-wal", "is root's and " + whose(kAccount) + " may not read it"));
    EXPECT_EQ(statusOf(store()).st_uid, 0u);
    for (const std::string& name : entries()) {
        SCOPED_TRACE(name);
        const std::string path = install.historicalDir + "/" + name;
        if (statusOf(path).st_uid != 0) {
            EXPECT_EQ(readFile(path).find("secret"), std::string::npos);
        }
    }
}

// ---- The adoption's own rules -------------------------------------------------

// The adopted store keeps root's store's permission bits (read and write
// only), whatever they were, as long as the account could read it.
TEST_F(RavlinStoreAdoption, TheAdoptedStoreKeepsItsPermissionBits) {
    struct Case {
        mode_t mode;
        gid_t group;  // the account's, or root's
    };
    const Case cases[] = {{0640, kAccount}, {0660, kAccount}, {0604, 0}, {0644, 0}, {06644, 0}};
    for (const Case& c : cases) {
        const mode_t mode = c.mode;
        SCOPED_TRACE(mode);
        emptyStoreDirectory();
        expectRecorded("before");
        ASSERT_EQ(::chown(store().c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(store().c_str(), mode), 0);
        giveDirectoryTo(kAccount);

        expectRecorded("after");
        const struct stat adopted = statusOf(store());
        EXPECT_EQ(adopted.st_uid, kAccount);
        EXPECT_EQ(adopted.st_mode & 07777, mode & 0666);
        EXPECT_EQ(actions(), (std::vector<std::string>{"after", "before"}));
    }
}

// The copy of a store others may not read is never readable to them, at any
// step of the adoption (a run killed there leaves it so until the next one
// removes it): only the account reads it before it gets the store's bits.
TEST_F(RavlinStoreAdoption, TheCopyOfAStoreOthersMayNotReadIsNeverTheirs) {
    bool copySeen = false;
    for (long step = 1; step < kMostSteps; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        emptyStoreDirectory();
        expectRecorded("before");
        ASSERT_EQ(::chown(store().c_str(), 0, kAccount), 0);
        ASSERT_EQ(::chmod(store().c_str(), 0640), 0);
        giveDirectoryTo(kAccount);

        const ProcessResult killed = increment("click", killingAt(step));
        const std::string copy = store() + "-adopted";
        if (fs::exists(copy)) {
            copySeen = true;
            EXPECT_EQ(statusOf(copy).st_mode & 0007, 0u);
        }
        EXPECT_EQ(statusOf(store()).st_mode & 0007, 0u);
        if (killed.exitCode == 0 || ::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(copySeen);
}

// An adoption that fails once its copy was begun (the copy cannot be written
// past a file-size limit) removes its copy and leaves root's store as it was.
TEST_F(RavlinStoreAdoption, AFailedAdoptionRemovesItsCopy) {
    expectRecorded("before");
    ravlin_test::executeSql(store(), "CREATE TABLE PADDING(BYTES BLOB); INSERT INTO PADDING VALUES (zeroblob(65536));");
    const std::string rootsBytes = readFile(store());
    giveDirectoryTo(kAccount);
    ProcessResult result;
    {
        const ravlin_test::ScopedFileSizeLimit limit(16384);
        result = increment("click");
    }
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "Action not recorded: disk I/O error\n");
    EXPECT_FALSE(fs::exists(store() + "-adopted"));
    EXPECT_EQ(statusOf(store()).st_uid, 0u);
    EXPECT_TRUE(readFile(store()) == rootsBytes);

    expectRecorded("after");
    EXPECT_EQ(statusOf(store()).st_uid, kAccount);
}

// The account exchanges root's store with root's secret file beside it for
// one look at the store's name at a time, each look of the run in turn (the
// tool's walk, the adoption's looks before and under its lock, as the
// account and as root, SQLite's opens): the run records over the store, or
// fails closed; the secret never becomes the account's nor reaches its
// store.
TEST_F(RavlinStoreAdoption, TheStoreSwappedAtAnyLookIsNeverTakenForAnother) {
    const std::string swapped = install.historicalDir + "/swapped.dat";
    for (int look = 1; look < 100; ++look) {
        SCOPED_TRACE("look " + std::to_string(look));
        emptyStoreDirectory();
        expectRecorded("before");
        ravlin_test::executeSql(swapped, kCreateAnalytics + insertOf("secret"));
        ASSERT_EQ(::chmod(swapped.c_str(), 0600), 0);
        giveDirectoryTo(kAccount);

        std::map<std::string, std::string> env = preloading(RAVLIN_SWAP_AT_STORE_LOOK);
        env["RAVLIN_SWAP_AT"] = std::to_string(look);
        const ProcessResult result = increment("click", env);
        EXPECT_FALSE(result.killed);
        const bool lastLook = result.err.find("looks: ") != std::string::npos;
        const uid_t owner = statusOf(store()).st_uid;
        if (result.exitCode == 0) {
            EXPECT_EQ(owner, kAccount);
            EXPECT_EQ(actions(), (std::vector<std::string>{"before", "click"}));
        } else {
            EXPECT_EQ(result.exitCode, 3) << result.err;
            EXPECT_EQ(actions(), std::vector<std::string>{"before"});
        }
        const struct stat secret = statusOf(swapped);
        EXPECT_EQ(secret.st_uid, 0u);
        EXPECT_EQ(secret.st_mode & 07777, 0600u);
        EXPECT_EQ(queryRows(swapped, "SELECT ACTION FROM ANALYTICS"), std::vector<std::string>{"secret"});
        EXPECT_EQ(entries(), (std::vector<std::string>{"analytics.dat", "swapped.dat"}));
        if (lastLook || ::testing::Test::HasFailure()) break;
    }
}

}  // namespace
