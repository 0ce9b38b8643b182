// What the black-box tests of the store expect of every run of the tool, and
// the fixture they share: an installation, its store, and runs of the tool
// over it. The including test defines RAVLIN_EXE.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/StoreFiles.h"

namespace ravlin_store_test {

// A run still going after this is killed: only a hang reaches it.
const unsigned kKillAfterSeconds = 60;
const char* const kInterrupted = "Action not recorded: interrupted\n";
const char* const kUnableToOpen = "Action not recorded: unable to open database file";
// The store's table after its CREATE TABLE (the tool's own statement adds
// IF NOT EXISTS before it).
inline const std::string kAnalyticsTable =
    "ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION));";
inline const std::string kCreateAnalytics = "CREATE TABLE " + kAnalyticsTable;
// Every run ends within this, whatever the store holds and whatever came
// before it.
const std::chrono::seconds kEveryRunEndsWithin(20);
// The most memory a run may take.
const long kMostMemoryKiB = 200 * 1024;
// The runs so far stayed within kMostMemoryKiB. Not under AddressSanitizer,
// which keeps freed memory aside and leaves the address space unbounded: only
// the plain build shows a run's memory.
inline void expectRunsWithinMemoryBound() {
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ravlin_test::largestChildKiB(), kMostMemoryKiB);
#endif
}
// The tool's words for the owner of a file, and for the store it judges a
// file beside it on.
inline std::string whose(uid_t user) { return user == 0 ? "root" : "user " + std::to_string(user); }
inline std::string theStore(uid_t owner, mode_t mode) {
    char bits[8];
    std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(mode));
    return "the store (" + whose(owner) + "'s, mode " + bits + ")";
}
// without_proc_fd's exit code when it cannot hide what /proc tells.
const int kCannotHideProc = 77;

// A written installation whose store the tool is run over, and root's
// directory elsewhere beside it.
class StoreRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.write();
        std::filesystem::create_directory(elsewhere);
    }

    std::string store() const { return install.historicalDir + "/analytics.dat"; }

    ravlin_test::ProcessResult increment(const std::string& name, std::map<std::string, std::string> env = {}) const {
        env["RAVLIN_REGISTRY"] = install.registryPath;
        return ravlin_test::runProcessKilledAfter(kKillAfterSeconds, RAVLIN_EXE, {"ravlin", "increment", "action", name},
                                                  env);
    }

    void expectRecorded(const ravlin_test::ProcessResult& result) const {
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
    }
    // A run that records name as it always does.
    void expectRecorded(const std::string& name) const { expectRecorded(increment(name)); }

    // What a run refused at a file of the store (file, its name in the
    // store's directory) writes: SQLite's reason, then the file as the tool
    // names it and why.
    std::string refusedAt(const std::string& file, const std::string& why,
                          const std::string& reason = kUnableToOpen) const {
        return reason + ": " + ravlin_test::windowsForm(install.historicalDir + "/" + file) + " " + why + "\n";
    }
    // A run that fails to open the store as err says, after which the files
    // held beside it are as expected.
    // The run's log says why as well.
    void expectFailedLeaving(const ravlin_test::HeldFiles& held, const std::vector<ravlin_test::FileState>& expected,
                             const std::string& err) const {
        const std::string log = install.yelDir + "/Logs/ravlin.log";
        const size_t logged = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        const ravlin_test::ProcessResult result = increment("click");
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, err);
        held.expectStates(expected);
        const std::string said = "Action not recorded: ";
        ASSERT_EQ(err.compare(0, said.size(), said), 0);
        const std::string why = err.substr(said.size(), err.size() - said.size() - 1);
        EXPECT_NE(ravlin_test::readFile(log).substr(logged).find(why), std::string::npos) << why;
    }
    // The same, the files left as they were planted.
    void expectFailedLeaving(const ravlin_test::HeldFiles& held, const std::string& err) const {
        expectFailedLeaving(held, held.planted(), err);
    }

    std::vector<std::string> actions() const {
        return ravlin_test::queryRows(store(), "SELECT ACTION FROM ANALYTICS ORDER BY ACTION");
    }

    // The store's directory, root's, empty.
    void emptyStoreDirectory() const {
        std::filesystem::remove_all(install.historicalDir);
        std::filesystem::create_directories(install.historicalDir);
    }

    ravlin_test::InstallationFixture install;
    // Root's directory outside the installation's.
    const std::string elsewhere = install.root + "/elsewhere";
};

// A row of the store's table, inserted by a statement of its own.
inline std::string insertOf(const std::string& action) {
    return "INSERT INTO ANALYTICS VALUES (1, '" + action + "');";
}

// The same, run as root over directories and stores given to other accounts:
// skipped, saying why, for any other account.
class AccountsStoreRunTest : public StoreRunTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool over another account's directory";
        StoreRunTest::SetUp();
        // Every account may reach the installation and pass its check of a
        // writable directory; the log stays root's.
        ASSERT_EQ(::chmod(install.root.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(install.myFilesDir.c_str(), 0777), 0);
    }

    // The names in the store's directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(install.historicalDir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The store's directory given to the account, everything in it left as
    // it is.
    void giveDirectoryTo(uid_t account) const {
        ASSERT_EQ(::chown(install.historicalDir.c_str(), account, account), 0);
    }

    // The status of what stands at path, a link not followed.
    struct stat statusOf(const std::string& path) const {
        struct stat info = {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info;
    }
};

}  // namespace ravlin_store_test
