// The real ravlin executable against installations whose own files are not
// what they seem: a FIFO without a writer at a file's name, a service
// configuration with a document type declaration. The tool must refuse them
// as unreadable files, at once; every run is killed when it passes a limit
// that only a hang reaches, so that a hang fails the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileContents.h"
#include "support/HostileXml.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::ProcessResult;

namespace {

const unsigned kKillAfterSeconds = 60;

const char* const kServiceConfig = "Pelmara/TamselServiceConfig.xml";
const char* const kServerXml = "ls/conf/server.xml";

class RavlinInstallationFiles : public ::testing::Test {
protected:
    void SetUp() override { install.write(); }

    static ProcessResult ravlinOn(const InstallationFixture& fx)
    {
        return ravlin_test::runProcessKilledAfter(kKillAfterSeconds, RAVLIN_EXE,
                                                  {"ravlin", "increment", "action", "click"},
                                                  {{"RAVLIN_REGISTRY", fx.registryPath}});
    }
    ProcessResult ravlin() const { return ravlinOn(install); }

    static void fifoAt(const std::string& nativePath)
    {
        fs::remove(nativePath);
        ASSERT_EQ(mkfifo(nativePath.c_str(), 0644), 0);
    }

    // Appends blank lines to the file up to one byte past the largest file
    // read (the registry's and the XML files' readers take them as blank).
    static void padPastTheLimit(const std::string& nativePath)
    {
        const auto size = fs::file_size(nativePath);
        ASSERT_LT(size, kLargestFileRead);
        std::ofstream(nativePath, std::ios::binary | std::ios::app) << std::string(kLargestFileRead + 1 - size, '\n');
    }

    // What the installation check gives for an XML file of the installation
    // that cannot be read: libxml2's warning, then the check's line.
    static std::string unreadable(const InstallationFixture& fx, const std::string& file)
    {
        return "I/O warning : failed to load external entity \"" + fx.path(file) +
               "\"\nInstallation error:\nError parsing \"" + fx.winPath(file) + "\"\n\n";
    }

    static bool recordedNothing(const InstallationFixture& fx)
    {
        return !fs::exists(fx.historicalDir + "/analytics.dat");
    }

    InstallationFixture install;
};

// The service configuration under the registry's web-services directory is
// read without a test for its presence: a missing one is the unreadable file.
TEST_F(RavlinInstallationFiles, AMissingServiceConfigurationIsAnUnreadableFile)
{
    install.remove(kServiceConfig);
    const ProcessResult result = ravlin();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, unreadable(install, kServiceConfig));
}

// A FIFO without a writer, or a well-formed file padded with blank lines to
// one byte past the largest file read: refused unread, as a file that cannot
// be read is.
TEST_F(RavlinInstallationFiles, AFifoOrAnOversizedXmlFileIsAnUnreadableFile)
{
    const struct {
        const char* name;
        void (*put)(const std::string& nativePath);
    } kinds[] = {{"FIFO", fifoAt}, {"oversized", padPastTheLimit}};
    for (const auto& kind : kinds) {
        for (const char* file : {kServiceConfig, kServerXml}) {
            SCOPED_TRACE(std::string(kind.name) + " " + file);
            InstallationFixture fresh;
            fresh.write();
            kind.put(fresh.path(file));
            const ProcessResult result = ravlinOn(fresh);
            EXPECT_FALSE(result.killed);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, unreadable(fresh, file));
            EXPECT_TRUE(recordedNothing(fresh));
        }
    }
}

TEST_F(RavlinInstallationFiles, AnOversizedRegistryIsACorruptRegistry)
{
    padPastTheLimit(install.registryPath);
    const ProcessResult result = ravlin();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("The configuration registry database is corrupt."), std::string::npos) << result.err;
    EXPECT_TRUE(recordedNothing(install));
}

// Also read before main, for the cluster flag.
TEST_F(RavlinInstallationFiles, AFifoAtTheRegistryIsACorruptRegistry)
{
    install.writeRegistryText("not a registry file\n");
    const ProcessResult corrupt = ravlin();
    ASSERT_EQ(corrupt.exitCode, 1);
    ASSERT_NE(corrupt.err.find("The configuration registry database is corrupt."), std::string::npos) << corrupt.err;

    fifoAt(install.registryPath);
    const ProcessResult result = ravlin();
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exitCode, corrupt.exitCode);
    EXPECT_EQ(result.err, corrupt.err);
    EXPECT_TRUE(recordedNothing(install));
}

// 100 KB that would expand to 500 MB in <Proxy>.
TEST_F(RavlinInstallationFiles, AnEntityBombInTheServiceConfigurationIsRefusedUnexpanded)
{
    install.writeFile(kServiceConfig, ravlin_test::wideEntityDocument("Configurations", "Proxy"));
    const ProcessResult result = ravlin();
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, install.path(kServiceConfig) +
                              ":1: parser error : DOCTYPE not accepted: Configurations\nInstallation error:\n"
                              "Error parsing \"" +
                              install.winPath(kServiceConfig) + "\"\n\n");
    EXPECT_TRUE(recordedNothing(install));
}

// The refusal, like libxml2's own messages about this file, quotes nothing of
// it: the key on the declaration's line stays out of standard error.
TEST_F(RavlinInstallationFiles, TheRefusalShowsNothingOfTheServiceConfiguration)
{
    install.writeFile(kServiceConfig, "<!DOCTYPE Configurations><Configurations><CloudPrivateKey>PRIVATE-KEY-4711"
                                      "</CloudPrivateKey></Configurations>\n");
    const ProcessResult result = ravlin();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.find("PRIVATE-KEY-4711"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("DOCTYPE not accepted: Configurations"), std::string::npos) << result.err;
}

}  // namespace
