// The service configuration file: the settings the check reads and the
// renewal and sampling options the web services read and write.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "Vell/VellConfig.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::readFile;
using ravlin_test::TempDir;

namespace {

void writeFileText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ServiceConfigFile : public ::testing::Test {
protected:
    void SetUp() override { resetConfig(); }

    // Every field back to its default, the file's path set again.
    void resetConfig()
    {
        config.reset();
        config.serviceConfigPath = InstallationFixture::windowsPath(nativePath);
    }

    void write(const std::string& settings) { writeRaw(InstallationFixture::serviceConfigXml(settings)); }
    void writeRaw(const std::string& text) { writeFileText(nativePath, text); }
    std::string prefix() const { return "Error parsing \"" + config.serviceConfigPath + "\""; }

    TempDir dir;
    std::string nativePath = dir.path() + "/TamselServiceConfig.xml";
    VellConfig config;
};

TEST_F(ServiceConfigFile, SettingsAreReadAsTheFileHoldsThem)
{
    write("<Locale> fr </Locale>\n"
          "<Proxy>first:80</Proxy><Proxy>second:8080</Proxy>\n"
          "<LogLevel>7</LogLevel>\n"
          "<TimeLimit>  42 </TimeLimit>\n"
          "<SecondsPerDay>12abc</SecondsPerDay>\n"
          "<ZYRTimeWindowSeconds>4294967295</ZYRTimeWindowSeconds>\n"
          "<CloudCreateNewKeyOnRegister>true</CloudCreateNewKeyOnRegister>\n"
          "<CloudPrivateKey><![CDATA[ key ]]></CloudPrivateKey>\n"
          "<BackOfficeUrl>/x</BackOfficeUrl>\n"
          "<locale>DE</locale><Unknown>1</Unknown>\n");
    EXPECT_TRUE(config.readServiceConfig());
    EXPECT_EQ(config.errorText, "");
    EXPECT_EQ(config.Locale, "FR");
    EXPECT_EQ(config.Proxy, "second:8080");
    EXPECT_EQ(config.LogLevel, 7);
    EXPECT_EQ(config.TimeLimit, 42u);
    EXPECT_EQ(config.SecondsPerDay, 12u);  // text after the number is ignored
    EXPECT_EQ(config.ZYRTimeWindowSeconds, 4294967295u);
    EXPECT_TRUE(config.CloudCreateNewKeyOnRegister);
    EXPECT_EQ(config.CloudPrivateKey, " key ");
    EXPECT_EQ(config.BackOfficeUrl, "/x");
    EXPECT_EQ(config.BackOfficeRenewalUrl, "/OrvaneServices/RenewedLicense/RenewedLicenseWS.asmx");
}

TEST_F(ServiceConfigFile, TheFirstBadValueStopsTheReading)
{
    struct Row {
        const char* settings;
        const char* text;
    };
    const Row rows[] = {
        {"<TimeLimit>abc</TimeLimit>", ": TimeLimit not an unsigned int"},
        {"<TimeLimit>-1</TimeLimit>", ": TimeLimit not an unsigned int"},
        {"<TimeLimit>4294967296</TimeLimit>", ": TimeLimit not an unsigned int"},
        {"<SecondsPerDay>-86400</SecondsPerDay>", ": SecondsPerDay not an unsigned int"},
        {"<LogLevel>2147483648</LogLevel>", ": Loglevel not an int"},
        {"<LogLevel></LogLevel>", ": Loglevel not an int"},
        {"<Locale>en-us</Locale>", ": unsupported locale EN-US"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        resetConfig();
        config.TimeLimit = 5;
        write(std::string("<Proxy>before</Proxy><APIKey>secret-api</APIKey>") + row.settings +
              "<LogLevel>4</LogLevel><Proxy>after</Proxy>");
        EXPECT_FALSE(config.readServiceConfig());
        EXPECT_EQ(config.errorText, prefix() + row.text);
        EXPECT_EQ(config.Proxy, "before");
        EXPECT_EQ(config.LogLevel, 2);
    }
    // A bad TimeLimit falls back to 60, the other numbers keep their value.
    resetConfig();
    config.TimeLimit = 5;
    write("<TimeLimit>x</TimeLimit>");
    config.readServiceConfig();
    EXPECT_EQ(config.TimeLimit, 60u);
}

TEST_F(ServiceConfigFile, ABadBooleanIsNamedWithItsValue)
{
    write("<CloudCreateNewKeyOnRegister>True</CloudCreateNewKeyOnRegister>");
    config.CloudCreateNewKeyOnRegister = true;
    EXPECT_FALSE(config.readServiceConfig());
    EXPECT_EQ(config.errorText, prefix() + ": Unknown bool value for CloudCreateNewKeyOnRegister : True");
    EXPECT_FALSE(config.CloudCreateNewKeyOnRegister);
}

TEST_F(ServiceConfigFile, FileProblemsEndInALineBreak)
{
    struct Row {
        const char* content;  // null: no file
        const char* text;
    };
    const Row rows[] = {{nullptr, "\n"},
                        {"<Configurations>", "\n"},
                        {"<?xml version=\"1.0\"?><Settings/>", ": unexpected root node\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        fs::remove(nativePath);
        if (row.content != nullptr)
            writeRaw(row.content);
        resetConfig();
        EXPECT_FALSE(config.readServiceConfig());
        EXPECT_EQ(config.errorText, prefix() + row.text);
    }
}

TEST_F(ServiceConfigFile, SavingTheRenewalOptionAddsOrReplacesOnlyItsElement)
{
    write("<Proxy>p</Proxy><LumbraConfiguration><Enabled>true</Enabled></LumbraConfiguration>");
    std::string errors;
    ASSERT_EQ(config.saveQoRenewalOption(1, errors), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(readFile(nativePath),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations>\n<Proxy>p</Proxy><LumbraConfiguration>"
              "<Enabled>true</Enabled></LumbraConfiguration><QoRenewalConfigOptions>Install</QoRenewalConfigOptions>"
              "</Configurations>\n");
    EXPECT_EQ(config.readQoRenewalOption(errors), 1);

    // Any other value is written as Notify; the element is replaced in place.
    ASSERT_EQ(config.saveQoRenewalOption(7, errors), 0) << errors;
    EXPECT_EQ(readFile(nativePath),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations>\n<Proxy>p</Proxy><LumbraConfiguration>"
              "<Enabled>true</Enabled></LumbraConfiguration><QoRenewalConfigOptions>Notify</QoRenewalConfigOptions>"
              "</Configurations>\n");
    EXPECT_EQ(errors, "");
}

TEST_F(ServiceConfigFile, SavingKeepsPermissionsAndLeavesNoTemporaryFile)
{
    write("<Proxy>p</Proxy>");
    ASSERT_EQ(chmod(nativePath.c_str(), 0640), 0);
    std::string errors;
    ASSERT_EQ(config.saveQoRenewalOption(2, errors), 0) << errors;
    struct stat info;
    ASSERT_EQ(stat(nativePath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(ServiceConfigFile, AFailedSaveIsReportedAndLeavesTheFileAsItWas)
{
    write("<Proxy>a proxy list long enough not to fit under the file size limit</Proxy>");
    const std::string before = readFile(nativePath);

    // As root no permission stops a write; a file size limit does.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string errors;
    int result = config.saveQoRenewalOption(1, errors);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 1);
    const std::string head = "Failed to write dmrConfig {" + config.serviceConfigPath + "}: ";
    EXPECT_EQ(errors.substr(0, head.size()), head);
    EXPECT_EQ(readFile(nativePath), before);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(ServiceConfigFile, OptionOperationsReportAnUnreadableFile)
{
    std::string errors;
    EXPECT_EQ(config.saveQoRenewalOption(1, errors), 1);
    EXPECT_EQ(errors, "Failed to read dmrConfig : Error parsing xml");
    errors.clear();
    EXPECT_EQ(config.readQoRenewalOption(errors), 0);
    EXPECT_EQ(errors, "Failed to read dmrConfig : Error parsing xml");
    errors.clear();
    EXPECT_FALSE(config.readServiceOptions(errors));
    EXPECT_EQ(errors, "Failed to read dmrConfig : Error parsing xml");
    EXPECT_FALSE(fs::exists(nativePath));
}

TEST_F(ServiceConfigFile, TheRenewalOptionIsReadUntrimmed)
{
    struct Row {
        const char* settings;
        int value;
        const char* errors;
    };
    const Row rows[] = {
        {"", 0, ""},
        {"<QoRenewalConfigOptions>Manual</QoRenewalConfigOptions>", 2, ""},
        {"<QoRenewalConfigOptions>Install </QoRenewalConfigOptions>", 0,
         "Unknown value for QoRenewalConfigOptions : Install "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        write(row.settings);
        std::string errors;
        EXPECT_EQ(config.readQoRenewalOption(errors), row.value);
        EXPECT_EQ(errors, row.errors);
    }
}

TEST_F(ServiceConfigFile, ServiceOptionsReadWhatIsPresent)
{
    write("<QoRenewalConfigOptions>Install</QoRenewalConfigOptions>"
          "<LumbraConfiguration><SamplingPeriod>15</SamplingPeriod><RetentionTime>30</RetentionTime>"
          "</LumbraConfiguration>");
    config.Enabled = true;
    std::string errors;
    EXPECT_TRUE(config.readServiceOptions(errors));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(config.QoRenewalConfigOptions, 1);
    EXPECT_EQ(config.SamplingPeriod, 15);
    EXPECT_EQ(config.RetentionTime, 30);
    EXPECT_TRUE(config.Enabled);  // no "Enabled": unchanged

    struct Row {
        const char* settings;
        const char* errors;
    };
    const Row rows[] = {
        {"<QoRenewalConfigOptions>install</QoRenewalConfigOptions>",
         "Unknown value for QoRenewalConfigOptions : install"},
        {"<LumbraConfiguration><SamplingPeriod>x</SamplingPeriod></LumbraConfiguration>",
         "Unknown int value for SamplingPeriod : x"},
        {"<LumbraConfiguration><RetentionTime> 7 </RetentionTime></LumbraConfiguration>",
         "Unknown int value for RetentionTime :  7 "},
        {"<LumbraConfiguration><Enabled>yes</Enabled></LumbraConfiguration>", "Unknown bool value for Enabled : yes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        write(row.settings);
        errors.clear();
        EXPECT_FALSE(config.readServiceOptions(errors));
        EXPECT_EQ(errors, row.errors);
    }
}

}  // namespace
