// Saving the renewal option where a less trusted account owns directories on
// the way to the service configuration, where the directory cannot be
// written, and where one of the save's last steps fails: the save fails with
// its own text and leaves every file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "Vell/VellConfig.h"
#include "common/VellAprUtils.h"
#include "platform/FileSystem.h"
#include "support/Account.h"
#include "support/InstallationFixture.h"
#include "support/ReplaceSteps.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::kAccount;
using ravlin_test::makeLinkOf;
using ravlin_test::readFile;
using ravlin_test::TempDir;

namespace {

const char* const kFailedSave = "Failed to read dmrConfig : Error parsing xml";
const char* const kConfigName = "TamselServiceConfig.xml";

// The number of entries in a directory.
long entriesIn(const std::string& directory)
{
    return std::distance(fs::directory_iterator(directory), fs::directory_iterator());
}

// A configuration that a save must leave exactly as it is.
class UntouchedConfig {
public:
    explicit UntouchedConfig(std::string path) : path(std::move(path))
    {
        ravlin_test::writeBytes(this->path, contents);
    }
    void expectUntouched() const
    {
        EXPECT_EQ(readFile(path), contents);
        EXPECT_EQ(entriesIn(fs::path(path).parent_path().string()), 1) << "a new file was left beside it";
    }

    const std::string path;
    const std::string contents = InstallationFixture::serviceConfigXml("<Proxy>root's own</Proxy>");
};

class ConfigSaveLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(elsewhere);
        config.reset();
        config.serviceConfigPath = InstallationFixture::windowsPath(configDir + "/" + kConfigName);
    }

    int save(std::string& errors) { return config.saveQoRenewalOption(1, errors); }

    TempDir dir;
    const std::string configDir = dir.path("cfg");  // the configuration's directory as the path names it
    const std::string elsewhere = dir.path("elsewhere");
    VellConfig config;
};


// The account's link at the configuration's directory, or further along the
// way after root's link: the save rewrote a configuration elsewhere.
TEST_F(ConfigSaveLinks, AnAccountsLinkOnTheWayFailsTheSaveAndTouchesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of another account";
    const UntouchedConfig target(elsewhere + "/" + kConfigName);
    struct Row {
        const char* name;
        std::function<void()> arrange;
    };
    const Row rows[] = {
        {"the account's link at the directory", [&] { ASSERT_TRUE(makeLinkOf(kAccount, elsewhere, configDir)); }},
        {"root's link at the directory to a name the account swapped for its link",
         [&] {
             const std::string account = dir.path("account");
             fs::create_directory(account);
             ASSERT_EQ(chown(account.c_str(), kAccount, kAccount), 0);
             ASSERT_TRUE(makeLinkOf(kAccount, elsewhere, account + "/real"));
             ASSERT_TRUE(makeLinkOf(0, account + "/real", configDir));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(configDir);
        fs::remove_all(dir.path("account"));
        row.arrange();
        std::string errors;
        EXPECT_EQ(save(errors), 1);
        EXPECT_EQ(errors, kFailedSave);
        target.expectUntouched();
    }
}

// Between reading and replacing, the directory is renamed away and the
// account's link put in its place: the save fails, the file read stays as it
// was in the directory moved away, and nothing is written where the link leads.
TEST_F(ConfigSaveLinks, ADirectorySwappedForAnAccountsLinkBeforeTheRenameFailsTheSave)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of another account";
    const UntouchedConfig target(elsewhere + "/" + kConfigName);
    fs::create_directory(configDir);
    const UntouchedConfig read(configDir + "/" + kConfigName);
    const std::string moved = dir.path("moved");
    int swaps = 0;
    const ravlin_test::ReplaceSteps seams(
        [&] {
            ++swaps;
            fs::rename(configDir, moved);
            ASSERT_TRUE(makeLinkOf(kAccount, elsewhere, configDir));
        },
        nullptr);
    std::string errors;
    EXPECT_EQ(save(errors), 1);
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(errors, kFailedSave);
    target.expectUntouched();
    EXPECT_EQ(readFile(moved + "/" + kConfigName), read.contents);
    EXPECT_EQ(entriesIn(moved), 1);
}

// A directory the saving process may not write: the new file cannot be
// made, the save says why and the file stays as it was.
TEST_F(ConfigSaveLinks, SavingIntoADirectoryItCannotWriteFails)
{
    fs::create_directory(configDir);
    const UntouchedConfig file(configDir + "/" + kConfigName);
    const std::string expected = "Failed to write dmrConfig {" + config.serviceConfigPath + "}: " + aprErrorText(APR_FROM_OS_ERROR(EACCES));
    ASSERT_EQ(chmod(configDir.c_str(), 0555), 0);
    if (geteuid() == 0) {
        // Root writes anyway: the account that owns everything but the
        // directory's write permission saves instead.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_TRUE(ravlin_test::giveTreeTo(kAccount, dir.path()));
        const int result = ravlin_test::runAsAccount([&] {
            std::string errors;
            if (save(errors) == 1 && errors == expected)
                return 0;
            std::fprintf(stderr, "the save as the account gave: %s\n", errors.c_str());
            return 1;
        });
        EXPECT_EQ(result, 0) << "the save as the account did not fail with: " << expected;
    } else {
        std::string errors;
        EXPECT_EQ(save(errors), 1);
        EXPECT_EQ(errors, expected);
    }
    ASSERT_EQ(chmod(configDir.c_str(), 0755), 0);
    file.expectUntouched();
}

// The new file is written, synced, given its mode and renamed into place; a
// failure of any of those fails the save with the system's reason, removes
// the new file and leaves the old one as it was.
TEST_F(ConfigSaveLinks, AFailedLastStepLeavesTheFileAsItWas)
{
    fs::create_directory(configDir);
    const UntouchedConfig file(configDir + "/" + kConfigName);
    const struct {
        const char* name;
        ravlin_test::ReplaceStep step;
        int error;
    } rows[] = {
        {"write", ravlin_test::ReplaceStep::kWrite, ENOSPC},
        {"fsync", ravlin_test::ReplaceStep::kSync, EIO},
        {"chmod", ravlin_test::ReplaceStep::kChmod, EPERM},
        {"rename", ravlin_test::ReplaceStep::kRename, EXDEV},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ravlin_test::ReplaceSteps steps(nullptr,
                                              [&](ravlin_test::ReplaceStep step) { return step == row.step ? row.error : 0; });
        std::string errors;
        EXPECT_EQ(save(errors), 1);
        EXPECT_EQ(errors, "Failed to write dmrConfig {" + config.serviceConfigPath +
                              "}: " + aprErrorText(APR_FROM_OS_ERROR(row.error)));
        file.expectUntouched();
    }
}

}  // namespace
