// The ravlin binary run as root in an installation whose directories belong
// to a less trusted account: a link of that account anywhere on the way to
// the log, the store or the writable test's directory is never followed, so
// that nothing of root's is created, rotated, deleted or written elsewhere.
// Root's own links, and a run by the owning account, keep working.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/Account.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/ScopedUmask.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::kAccount;
using ravlin_test::makeLinkOf;
using ravlin_test::ProcessResult;
using ravlin_test::readFile;
using ravlin_test::writeBytes;

namespace {

// Every entry below a directory with its contents ("" for a directory), so
// that a test can see that nothing there changed.
std::map<std::string, std::string> snapshot(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().string().substr(directory.size());
        std::string start(64, '\0');
        if (entry.is_regular_file()) {
            std::ifstream file(entry.path(), std::ios::binary);
            file.read(start.data(), static_cast<std::streamsize>(start.size()));
            start.resize(static_cast<size_t>(file.gcount()));
        }
        entries[name] = entry.is_regular_file() ? std::to_string(entry.file_size()) + ":" + start : std::string();
    }
    return entries;
}

class RavlinLinks : public ::testing::Test {
protected:
    void SetUp() override {
        install.write();
        install.writeServiceConfig("<LogLevel>3</LogLevel>");  // every run writes lines
        fs::create_directory(elsewhere);
    }

    std::string logDirectory() const { return install.yelDir + "/Logs"; }
    std::string databasePath() const { return install.historicalDir + "/analytics.dat"; }

    ProcessResult increment(const std::string& name) const {
        return ravlin_test::runProcess(RAVLIN_EXE, {"ravlin", "increment", "action", name},
                                       {{"RAVLIN_REGISTRY", install.registryPath}});
    }

    ProcessResult incrementAsAccount(const std::string& name) const {
        return ravlin_test::runProcess(
            RAVLIN_RUN_AS_ACCOUNT,
            {"run_as_account", std::to_string(kAccount), RAVLIN_EXE, "ravlin", "increment", "action", name},
            {{"RAVLIN_REGISTRY", install.registryPath}});
    }

    // Runs once with links of the running user, as runner (this process's
    // user, or kAccount) under umask.
    void expectOwnLinksFollowed(uid_t runner, mode_t umask);

    std::vector<std::string> actionsIn(const std::string& database) const {
        return ravlin_test::queryRows(database, "SELECT ACTION FROM ANALYTICS ORDER BY ACTION");
    }

    InstallationFixture install;
    // Root's directory outside the installation, where a link may lead.
    const std::string elsewhere = install.root + "/elsewhere";
};

// The attacks: the tests make links of the account, which needs root.
class RavlinAccountLinks : public RavlinLinks {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of another account";
        RavlinLinks::SetUp();
    }
};

// A directory of the account's that it can fill with links at any time.
std::string accountDirectory(const InstallationFixture& install) {
    const std::string directory = install.root + "/account";
    fs::create_directory(directory);
    EXPECT_EQ(::chown(directory.c_str(), kAccount, kAccount), 0);
    return directory;
}

struct LogArrangement {
    const char* what;
    std::function<void(const InstallationFixture& install, const std::string& logs, const std::string& elsewhere)>
        arrange;
};

const LogArrangement kLogArrangements[] = {
    {"the account's link at Logs",
     [](const InstallationFixture&, const std::string& logs, const std::string& elsewhere) {
         ASSERT_TRUE(makeLinkOf(kAccount, elsewhere, logs));
     }},
    {"root's link at Logs to a name the account swapped for its own link",
     [](const InstallationFixture& install, const std::string& logs, const std::string& elsewhere) {
         const std::string swapped = accountDirectory(install) + "/logs";
         ASSERT_TRUE(makeLinkOf(kAccount, elsewhere, swapped));
         ASSERT_TRUE(makeLinkOf(0, swapped, logs));
     }},
    {"a second hard link of root's link at Logs, where hard links of others' entries are allowed",
     [](const InstallationFixture& install, const std::string& logs, const std::string& elsewhere) {
         // Made by root here: the system's protection of hard links is not switched off for a test.
         const std::string rootsLink = accountDirectory(install) + "/rootsLink";
         ASSERT_TRUE(makeLinkOf(0, elsewhere, rootsLink));
         ASSERT_EQ(::linkat(AT_FDCWD, rootsLink.c_str(), AT_FDCWD, logs.c_str(), 0), 0);
     }},
    {"the account's link at the web-services directory's parent on the way",
     [](const InstallationFixture& install, const std::string&, const std::string& elsewhere) {
         // Pelmara itself moved elsewhere and linked back by the account.
         fs::rename(install.yelDir, elsewhere + "/Pelmara");
         ASSERT_TRUE(makeLinkOf(kAccount, elsewhere + "/Pelmara", install.yelDir));
     }},
};

// The log's lines are lost as for any log that cannot be opened; the action
// is still recorded and nothing is created where the link leads.
TEST_F(RavlinAccountLinks, AnAccountsLinkOnTheWayToTheLogLosesItsLines) {
    int run = 0;
    for (const LogArrangement& c : kLogArrangements) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install.root + "/account");
        if (fs::is_symlink(install.yelDir)) fs::remove(install.yelDir);
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        install.write();
        install.writeServiceConfig("<LogLevel>3</LogLevel>");
        fs::remove_all(logDirectory());
        c.arrange(install, logDirectory(), elsewhere);
        const auto before = snapshot(elsewhere);

        const std::string name = "run" + std::to_string(++run);
        const ProcessResult result = increment(name);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(actionsIn(databasePath()).back(), name);
        EXPECT_EQ(snapshot(elsewhere), before);
        EXPECT_FALSE(fs::exists(elsewhere + "/ravlin.log"));
        EXPECT_FALSE(fs::exists(elsewhere + "/Pelmara/Logs"));
    }
}

// A full log where the account's link leads: root's numbered logs are neither
// renamed nor deleted by a rotation.
TEST_F(RavlinAccountLinks, AnAccountsLinkAtLogsRotatesNothingOfRoots) {
    ASSERT_TRUE(makeLinkOf(kAccount, elsewhere, logDirectory()));
    for (int n = 1; n <= 4; ++n) writeBytes(elsewhere + "/ravlin" + std::to_string(n) + ".log", "root's " + std::to_string(n));
    writeBytes(elsewhere + "/ravlin.log", "root's live log");
    // Past the 200 MiB limit without writing it: the rest is a hole.
    ASSERT_EQ(::truncate((elsewhere + "/ravlin.log").c_str(), 200LL * 1024 * 1024 + 1), 0);
    const auto before = snapshot(elsewhere);

    const ProcessResult result = increment("click");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(actionsIn(databasePath()), std::vector<std::string>{"click"});
    EXPECT_EQ(snapshot(elsewhere), before);
}

struct StoreArrangement {
    const char* what;
    std::function<void(const InstallationFixture& install, const std::string& elsewhere)> arrange;
};

// The store's directory and name: SQLite resolves links by itself, so the
// account could have had root create a database of any name anywhere, or
// write one into an existing empty file of root's.
TEST_F(RavlinAccountLinks, AnAccountsLinkOnTheWayToTheStoreFailsTheRunAndWritesNothingThere) {
    const StoreArrangement cases[] = {
        {"the account's link at analytics.dat to a new name",
         [](const InstallationFixture& install, const std::string& elsewhere) {
             ASSERT_TRUE(makeLinkOf(kAccount, elsewhere + "/chosen.db", install.historicalDir + "/analytics.dat"));
         }},
        {"the account's link at analytics.dat to root's empty file",
         [](const InstallationFixture& install, const std::string& elsewhere) {
             writeBytes(elsewhere + "/empty", "");
             ASSERT_TRUE(makeLinkOf(kAccount, elsewhere + "/empty", install.historicalDir + "/analytics.dat"));
         }},
        {"the account's link at resource\\Historical",
         [](const InstallationFixture& install, const std::string& elsewhere) {
             fs::remove_all(install.historicalDir);
             ASSERT_TRUE(makeLinkOf(kAccount, elsewhere, install.historicalDir));
         }},
        {"root's link at analytics.dat to the account's link",
         [](const InstallationFixture& install, const std::string& elsewhere) {
             const std::string hop = accountDirectory(install) + "/hop";
             ASSERT_TRUE(makeLinkOf(kAccount, elsewhere + "/chosen.db", hop));
             ASSERT_TRUE(makeLinkOf(0, hop, install.historicalDir + "/analytics.dat"));
         }},
    };
    for (const StoreArrangement& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install.root + "/account");
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        fs::remove_all(install.historicalDir);
        fs::create_directories(install.historicalDir);
        c.arrange(install, elsewhere);
        const auto before = snapshot(elsewhere);

        const ProcessResult result = increment("click");
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, "Action not recorded: unable to open database file\n");
        EXPECT_EQ(snapshot(elsewhere), before);
    }
}

// The installation check's writable test creates its file in MyFiles; with
// the account's link there it would create (and remove) one of root's where
// the link leads. The check now fails instead.
TEST_F(RavlinAccountLinks, AnAccountsLinkAtMyFilesFailsTheInstallationCheck) {
    fs::rename(install.myFilesDir, elsewhere + "/MyFiles");
    ASSERT_TRUE(makeLinkOf(kAccount, elsewhere + "/MyFiles", install.myFilesDir));
    const auto before = snapshot(elsewhere);

    const ProcessResult result = increment("click");
    EXPECT_EQ(result.exitCode, 1);
    const std::string expected = "Couldn't create test file {" + install.winPath("MyFiles") + "\\";
    EXPECT_EQ(result.err.rfind("Installation error:\n" + expected, 0), 0u) << result.err;
    EXPECT_NE(result.err.find("}: APR_STATUS_EACCES: Permission denied\n"), std::string::npos) << result.err;
    EXPECT_EQ(snapshot(elsewhere), before);
    EXPECT_FALSE(fs::exists(databasePath()));
}

// Links of the user the run is made as (root's in a run as root) at Logs,
// resource\Historical, analytics.dat and the service configuration: the log
// and the store are written where they lead. The run is the account's own
// when asked, with every entry of the installation its own.
void RavlinLinks::expectOwnLinksFollowed(uid_t runner, mode_t umask) {
    static int run = 0;
    for (const std::string& link : {install.historicalDir, install.yelDir + "/TamselServiceConfig.xml"}) {
        if (fs::is_symlink(link)) fs::remove(link);
    }
    install.write();
    install.writeServiceConfig("<LogLevel>3</LogLevel>");
    const std::string real = install.root + "/real";
    fs::remove_all(real);
    fs::create_directories(real + "/logs");
    fs::create_directories(real + "/historical");
    fs::create_directories(real + "/store");
    fs::remove_all(logDirectory());
    const uid_t me = ::geteuid();
    ASSERT_TRUE(makeLinkOf(me, real + "/logs", logDirectory()));
    fs::remove_all(install.historicalDir);
    ASSERT_TRUE(makeLinkOf(me, real + "/historical", install.historicalDir));
    ASSERT_TRUE(makeLinkOf(me, real + "/store/analytics.dat", install.historicalDir + "/analytics.dat"));
    const std::string config = install.yelDir + "/TamselServiceConfig.xml";
    fs::rename(config, real + "/config.xml");
    ASSERT_TRUE(makeLinkOf(me, real + "/config.xml", config));
    if (runner != me) {
        ASSERT_EQ(::chmod(install.root.c_str(), 0755), 0);
        ASSERT_TRUE(ravlin_test::giveTreeTo(runner, install.root));
    }

    const std::string name = "run" + std::to_string(++run);
    ProcessResult result;
    {
        ravlin_test::ScopedUmask mask(umask);
        result = runner != me ? incrementAsAccount(name) : increment(name);
    }
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(actionsIn(real + "/store/analytics.dat"), std::vector<std::string>{name});
    EXPECT_NE(readFile(real + "/logs/ravlin.log").find("Action Name " + name + " \r\n"), std::string::npos);
    if (runner != me) {
        ASSERT_TRUE(ravlin_test::giveTreeTo(me, install.root));
    }
}

TEST_F(RavlinLinks, TheRunningUsersOwnLinksAreFollowed) {
    for (const mode_t umask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        expectOwnLinksFollowed(::geteuid(), umask);
    }
}

TEST_F(RavlinLinks, TheOwningAccountsOwnLinksAreFollowedInItsRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
    expectOwnLinksFollowed(kAccount, 022);
}

}  // namespace
