// The service configuration file: the settings the check reads and the
// renewal and sampling options the web services read and write.
#include <gtest/gtest.h>

#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Vell/VellConfig.h"
#include "platform/FileSystem.h"
#include "support/InstallationFixture.h"
#include "support/ReplaceSteps.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/StderrToFile.h"
#include "support/RunProcess.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::readFile;
using ravlin_test::StderrToFile;
using ravlin_test::TempDir;
using ravlin_test::writeBytes;

namespace {

// Counts what a directory holds; directory_iterator never yields "." or "..", so a directory
// holding only the configuration counts 1. The tests use it to show that a save left no temporary
// file beside the one it replaced.
int countEntries(const std::string& directory)
{
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        (void)entry;
        ++entries;
    }
    return entries;
}

// Matches libxml2's structured error handler signature. The context is an int that counts calls,
// so the test can show the handler was never reached while the configuration was parsed.
void countingErrorHandler(void* calls, xmlErrorPtr) { ++*static_cast<int*>(calls); }

// Each test gets a fresh temporary directory. Files are written at nativePath, while the
// VellConfig under test is given the same file in the Windows form from windowsPath, and it
// reports that form in its error texts.
class ServiceConfigFile : public ::testing::Test {
protected:
    void SetUp() override { resetConfig(); }

    // Every field back to its default, the file's path set again.
    void resetConfig()
    {
        // The reset comes first, because it puts every field back to its default; setting the path
        // before it would lose the path.
        config.reset();
        config.serviceConfigPath = InstallationFixture::windowsPath(nativePath);
    }

    // write wraps the settings in a complete configuration document; writeRaw writes the bytes as
    // given, for malformed documents or ones with their own declaration.
    void write(const std::string& settings) { writeRaw(InstallationFixture::serviceConfigXml(settings)); }
    void writeRaw(const std::string& text) { writeBytes(nativePath, text); }
    // The prefix of every errorText from readServiceConfig names the path in the Windows form the
    // object holds, not nativePath.
    std::string prefix() const { return "Error parsing \"" + config.serviceConfigPath + "\""; }

    TempDir dir;
    // Members are built in the order they are declared, so dir already exists when this
    // initializer calls dir.path().
    std::string nativePath = dir.path() + "/TamselServiceConfig.xml";
    VellConfig config;
};

// The values show the reading rules: Locale is trimmed and upper-cased (" fr " gives "FR"), and
// the last Proxy wins. A lower-case <locale> is another element, so DE is not taken. 4294967295,
// the largest 32-bit unsigned value, is accepted. CDATA content keeps its spaces, and an absent
// BackOfficeRenewalUrl keeps its default.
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

// Each bad value sits between a Proxy and LogLevel before it and a Proxy after it. Reading stops
// at the bad value, so Proxy stays "before" and LogLevel keeps its default 2. 4294967296 is one
// past the 32-bit unsigned range and 2147483648 one past int's.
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
        // Each row starts from defaults, with TimeLimit set to 5, so a value left by an earlier
        // row cannot pass a check.
        resetConfig();
        config.TimeLimit = 5;
        write(std::string("<Proxy>before</Proxy><APIKey>secret-api</APIKey>") + row.settings +
              "<LogLevel>4</LogLevel><Proxy>after</Proxy>");
        EXPECT_FALSE(config.readServiceConfig());
        // errorText is compared whole, so it holds the name of the bad setting but not the APIKey
        // value read before it.
        EXPECT_EQ(config.errorText, prefix() + row.text);
        EXPECT_EQ(config.Proxy, "before");
        EXPECT_EQ(config.LogLevel, 2);
    }
    // A bad TimeLimit falls back to 60, the other numbers keep their value.
    resetConfig();
    config.TimeLimit = 5;
    write("<TimeLimit>x</TimeLimit>");
    config.readServiceConfig();
    // Unlike the other numbers, a rejected TimeLimit does not keep its earlier 5; it is set to 60.
    EXPECT_EQ(config.TimeLimit, 60u);
}

TEST_F(ServiceConfigFile, ABadBooleanIsNamedWithItsValue)
{
    // Only the exact lower-case spelling is accepted. The rejected "True" also leaves the field
    // false, even though it was true before the read.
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
    // A missing file and a malformed document both give the prefix and a bare line break. A
    // well-formed document with another root element names the problem before the break.
    const Row rows[] = {{nullptr, "\n"},
                        {"<Configurations>", "\n"},
                        {"<?xml version=\"1.0\"?><Settings/>", ": unexpected root node\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // fs::remove does not throw when the file is absent, so the null row really runs with no
        // file.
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
    // Saving 1 writes "Install" as the last child of Configurations and keeps every other byte of
    // the body. The output gains a declaration that names UTF-8.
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
    // With value 7 the element is rewritten in place as Notify. It is not appended a second time.
    EXPECT_EQ(readFile(nativePath),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations>\n<Proxy>p</Proxy><LumbraConfiguration>"
              "<Enabled>true</Enabled></LumbraConfiguration><QoRenewalConfigOptions>Notify</QoRenewalConfigOptions>"
              "</Configurations>\n");
    EXPECT_EQ(errors, "");
}

TEST_F(ServiceConfigFile, SavingKeepsPermissionsOwnerAndGroupAndLeavesNoTemporaryFile)
{
    // The file starts at mode 0640, not the default. After the save the mode must still be 0640,
    // the owner the running account, and the directory must hold one entry.
    write("<Proxy>p</Proxy>");
    ASSERT_EQ(chmod(nativePath.c_str(), 0640), 0);
    std::string errors;
    ASSERT_EQ(config.saveQoRenewalOption(2, errors), 0) << errors;
    struct stat info;
    ASSERT_EQ(stat(nativePath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_gid, getegid());
    EXPECT_EQ(countEntries(dir.path()), 1);
}

// The rewritten file is given back to the owner and group of the old one.
TEST_F(ServiceConfigFile, SavingKeepsAnotherAccountsOwnerAndGroup)
{
    // Giving a file to another uid and gid takes root, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another account";
    write("<Proxy>p</Proxy>");
    ASSERT_EQ(chown(nativePath.c_str(), 65534, 65534), 0);  // nobody
    std::string errors;
    ASSERT_EQ(config.saveQoRenewalOption(2, errors), 0) << errors;
    struct stat info;
    ASSERT_EQ(stat(nativePath.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(countEntries(dir.path()), 1);
}

// The link holds a relative target. The save must rewrite real/TamselServiceConfig.xml and keep
// the link as it was. Afterwards the top directory holds the link and real, and real holds only
// the rewritten file.
TEST_F(ServiceConfigFile, SavingThroughASymbolicLinkUpdatesItsTarget)
{
    const std::string targetDir = dir.path() + "/real";
    const std::string target = targetDir + "/TamselServiceConfig.xml";
    fs::create_directory(targetDir);
    writeBytes(target, InstallationFixture::serviceConfigXml("<Proxy>p</Proxy>"));
    fs::create_symlink("real/TamselServiceConfig.xml", nativePath);

    std::string errors;
    ASSERT_EQ(config.saveQoRenewalOption(1, errors), 0) << errors;
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(fs::is_symlink(nativePath));
    EXPECT_EQ(fs::read_symlink(nativePath), "real/TamselServiceConfig.xml");
    EXPECT_NE(readFile(target).find("<Proxy>p</Proxy><QoRenewalConfigOptions>Install</QoRenewalConfigOptions>"),
              std::string::npos)
        << readFile(target);
    EXPECT_EQ(countEntries(dir.path()), 2);
    EXPECT_EQ(countEntries(targetDir), 1);
}

// A file elsewhere that a save must never touch: the running account's (in
// a run as root, root's), with the set-user-ID bit, and a document that a
// save would take for a configuration.
class BystanderFile {
public:
    // The bystander is given mode 04755, the set-user-ID bit. A rewrite that reached it would
    // change its contents or its mode, and expectUntouched checks both.
    explicit BystanderFile(const std::string& path) : path(path)
    {
        writeBytes(path, contents);
        chmod(path.c_str(), 04755);
    }
    void expectUntouched() const
    {
        EXPECT_EQ(readFile(path), contents);
        struct stat info;
        // lstat checks the entry at the path itself and does not follow a link.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 04755u);
        EXPECT_EQ(info.st_uid, geteuid());
    }

    const std::string path;
    const std::string contents = InstallationFixture::serviceConfigXml("<Proxy>root's own</Proxy>");
};

// This is the same text the option operations give for a file they cannot read at all.
const char* const kFailedSave = "Failed to read dmrConfig : Error parsing xml";

// Only a link of the effective user or of root is followed: a link that a
// less trusted user put at the configuration's name (or on the way to it)
// fails the save, and the file it leads to stays as it was.
TEST_F(ServiceConfigFile, ALinkOfAnotherUserFailsTheSave)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of another user";
    const std::string elsewhere = dir.path() + "/elsewhere";
    fs::create_directory(elsewhere);
    const BystanderFile bystander(elsewhere + "/program");

    struct Row {
        const char* name;
        std::function<void()> arrange;
    };
    const Row rows[] = {
        {"another user's link at the name",
         [&] {
             fs::create_symlink(bystander.path, nativePath);
             ASSERT_EQ(lchown(nativePath.c_str(), 65534, 65534), 0);
         }},
        {"root's link to another user's link",
         [&] {
             const std::string hop = elsewhere + "/hop";
             fs::create_symlink(bystander.path, hop);
             ASSERT_EQ(lchown(hop.c_str(), 65534, 65534), 0);
             fs::create_symlink(hop, nativePath);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both names are removed before each row, so the second row's links are built in an empty
        // place; fs::remove tolerates names that are absent.
        fs::remove(elsewhere + "/hop");
        fs::remove(nativePath);
        row.arrange();
        std::string errors;
        EXPECT_EQ(config.saveQoRenewalOption(1, errors), 1);
        EXPECT_EQ(errors, kFailedSave);
        bystander.expectUntouched();
        EXPECT_TRUE(fs::is_symlink(nativePath));
        EXPECT_EQ(countEntries(dir.path()), 2);  // the link and elsewhere: no new file left
    }
}

// The name is changed after the file was read and before it is replaced: the
// save fails and the file now at the name stays as it is.
TEST_F(ServiceConfigFile, ANameChangedBetweenReadingAndSavingFailsTheSave)
{
    const std::string elsewhere = dir.path() + "/elsewhere";
    fs::create_directory(elsewhere);

    struct Row {
        const char* name;
        std::function<void(const std::string& bystander)> swap;
    };
    const Row rows[] = {
        {"another file renamed into the name", [&](const std::string& path) { fs::rename(path, nativePath); }},
        {"the name made a link to another file",
         [&](const std::string& path) {
             fs::remove(nativePath);
             fs::create_symlink(path, nativePath);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a regular file at the name, not from the link the previous row left
        // there.
        fs::remove(nativePath);
        write("<Proxy>p</Proxy>");
        // The bystander is made again for each row because the first row's swap renames it onto
        // the name.
        const BystanderFile bystander(elsewhere + "/program");
        int swaps = 0;
        const ravlin_test::ReplaceSteps steps([&] {
            ++swaps;
            row.swap(bystander.path);
        });
        std::string errors;
        EXPECT_EQ(config.saveQoRenewalOption(1, errors), 1);
        EXPECT_EQ(swaps, 1);
        EXPECT_EQ(errors, kFailedSave);
        // After the link row the bystander must be unchanged. After the rename row the bystander's
        // own contents and 04755 mode sit at the name and must stay so.
        if (fs::is_symlink(nativePath)) {
            bystander.expectUntouched();
        } else {
            EXPECT_EQ(readFile(nativePath), bystander.contents);
            struct stat info;
            ASSERT_EQ(stat(nativePath.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 04755u);
        }
        EXPECT_EQ(countEntries(dir.path()), 2);  // the name and elsewhere: no new file left
        // After the rename row the bystander's path no longer exists, and fs::remove then just
        // returns false.
        fs::remove(bystander.path);
    }
}

// The new file takes the old one's owner and permissions, but a set-user-ID,
// set-group-ID or sticky bit would make the rewritten file a program that
// runs as its owner: those are dropped.
TEST_F(ServiceConfigFile, SavingDropsTheSpecialModeBits)
{
    struct Row {
        mode_t before;
        mode_t after;
    };
    // Each mode is stripped of its set-user-ID, set-group-ID and sticky bits; for example 07755
    // becomes 0755. The 0600 row shows that a plain mode is kept as it was.
    const Row rows[] = {{07755, 0755}, {04700, 0700}, {02640, 0640}, {01644, 0644}, {0600, 0600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        write("<Proxy>p</Proxy>");
        ASSERT_EQ(chmod(nativePath.c_str(), row.before), 0);
        std::string errors;
        ASSERT_EQ(config.saveQoRenewalOption(1, errors), 0) << errors;
        struct stat info;
        ASSERT_EQ(stat(nativePath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, row.after);
        EXPECT_EQ(config.readQoRenewalOption(errors), 1);
    }
}

// Whatever encoding the file declared, it is saved in UTF-8 and says so:
// saved in UTF-7 (as the declaration asks) no reader could parse it again.
TEST_F(ServiceConfigFile, SavingWritesUtf8WhateverTheFileDeclared)
{
    struct Row {
        const char* name;
        std::string before;
        std::string after;
        const char* proxy;  // the Proxy setting read from the saved file, in UTF-8
    };
    const std::string settings = "<Locale>DE</Locale><LogLevel>4</LogLevel>";
    const std::string renewal = "<QoRenewalConfigOptions>Install</QoRenewalConfigOptions>";
    // In the UTF-7 row the body is plain ASCII, so only the declaration changes. In the ISO-8859-1
    // row the one Latin-1 byte becomes its two-byte UTF-8 form. A file without a declaration gets
    // one with no encoding named.
    const Row rows[] = {
        {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<Configurations><Proxy>p:1</Proxy>" + settings +
                      "</Configurations>\n",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations><Proxy>p:1</Proxy>" + settings + renewal +
             "</Configurations>\n",
         "p:1"},
        {"ISO-8859-1 with a letter beyond ASCII",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Configurations><Proxy>caf\xE9:1</Proxy>" + settings +
             "</Configurations>\n",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations><Proxy>caf\xC3\xA9:1</Proxy>" + settings +
             renewal + "</Configurations>\n",
         "caf\xC3\xA9:1"},
        {"no declaration", "<Configurations><Proxy>p:1</Proxy>" + settings + "</Configurations>\n",
         "<?xml version=\"1.0\"?>\n<Configurations><Proxy>p:1</Proxy>" + settings + renewal + "</Configurations>\n",
         "p:1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeRaw(row.before);
        std::string errors;
        ASSERT_EQ(config.saveQoRenewalOption(1, errors), 0) << errors;
        EXPECT_EQ(readFile(nativePath), row.after);

        // The saved file is read again with fresh fields, to show it still parses to the same
        // settings.
        resetConfig();
        EXPECT_TRUE(config.readServiceConfig()) << config.errorText;
        EXPECT_EQ(config.Proxy, row.proxy);
        EXPECT_EQ(config.Locale, "DE");
        EXPECT_EQ(config.LogLevel, 4);
        EXPECT_EQ(config.readQoRenewalOption(errors), 1);
        EXPECT_EQ(errors, "");
    }
}

TEST_F(ServiceConfigFile, ParserMessagesNameTheFileButShowNoSecrets)
{
    // The tag mismatch is reported on the line that holds both secrets.
    writeRaw("<?xml version=\"1.0\"?>\n<Configurations>\n"
             "<CloudPrivateKey>PRIVATE-KEY-4711</CloudPrivateKey><APIKey>API-KEY-0815</APIKey></Wrong>\n"
             "</Configurations>\n");
    TempDir captureDir;
    const std::string capturePath = captureDir.path() + "/stderr.txt";

    struct Row {
        const char* operation;
        std::function<void(std::string&)> run;
        const char* errors;  // null: the object's error text
    };
    // Every operation except readServiceConfig reports the parse failure with this fixed text, not
    // the parser's message.
    const std::string failedRead = "Failed to read dmrConfig : Error parsing xml";
    const Row rows[] = {
        {"readServiceConfig", [&](std::string&) { config.readServiceConfig(); }, nullptr},
        {"saveQoRenewalOption", [&](std::string& errors) { config.saveQoRenewalOption(1, errors); },
         failedRead.c_str()},
        {"readQoRenewalOption", [&](std::string& errors) { config.readQoRenewalOption(errors); }, failedRead.c_str()},
        {"readServiceOptions", [&](std::string& errors) { config.readServiceOptions(errors); }, failedRead.c_str()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        resetConfig();
        std::string errors;
        // Standard error goes to the file only while the operation runs, and the capture is
        // stopped before the file is read.
        StderrToFile capture(capturePath);
        row.run(errors);
        capture.stop();

        const std::string shown = readFile(capturePath);
        EXPECT_NE(shown.find(nativePath + ":3: parser error : "), std::string::npos) << shown;
        EXPECT_EQ(shown.find("PRIVATE-KEY-4711"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("API-KEY-0815"), std::string::npos) << shown;
        // readServiceConfig reports through errorText, which holds the prefix and a bare line
        // break; the others fill the string passed in.
        if (row.errors == nullptr)
            EXPECT_EQ(config.errorText, prefix() + "\n");
        else
            EXPECT_EQ(errors, row.errors);
    }

    // A handler that the caller had installed is not called meanwhile, and
    // is in place again afterwards.
    int calls = 0;
    // The handler and its context, a local int, are installed before the read. The block ends the
    // capture before the globals are inspected.
    xmlSetStructuredErrorFunc(&calls, countingErrorHandler);
    resetConfig();
    {
        StderrToFile capture(capturePath);
        config.readServiceConfig();
    }
    // libxml2 keeps the current handler and context in these globals. They are read first and then
    // cleared, so no handler is left pointing at calls after the test returns.
    const xmlStructuredErrorFunc handlerAfter = xmlStructuredError;
    void* const contextAfter = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(calls, 0);
    // The function pointers are compared inside EXPECT_TRUE because gtest cannot print them.
    EXPECT_TRUE(handlerAfter == countingErrorHandler);
    EXPECT_EQ(contextAfter, &calls);
}

TEST_F(ServiceConfigFile, AFailedSaveIsReportedAndLeavesTheFileAsItWas)
{
    write("<Proxy>a proxy list long enough not to fit under the file size limit</Proxy>");
    const std::string before = readFile(nativePath);

    std::string errors;
    // Writes are limited to 16 bytes, less than the document needs, so the save's write fails.
    // Only the head of the message is compared; the rest is the system's reason.
    const int result = ravlin_test::withWritesLimitedTo(16, [&] { return config.saveQoRenewalOption(1, errors); });

    EXPECT_EQ(result, 1);
    const std::string head = "Failed to write dmrConfig {" + config.serviceConfigPath + "}: ";
    EXPECT_EQ(errors.substr(0, head.size()), head);
    EXPECT_EQ(readFile(nativePath), before);
    EXPECT_EQ(countEntries(dir.path()), 1);
}

TEST_F(ServiceConfigFile, OptionOperationsReportAnUnreadableFile)
{
    std::string errors;
    // No file was written in this test. All three operations fail with the same text, with their
    // own failure values (1, 0 and false), and the save does not create the file.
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
    // No element reads as 0 without an error, and "Manual" reads as 2. "Install " with a trailing
    // space is not trimmed: it reads as 0, and the error shows the space.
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
    // readServiceOptions sets only what the file holds. Install maps to 1, and Enabled, absent
    // from the file, keeps the true set before.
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
    // None of these values is trimmed or read without regard to case: lower-case "install", " 7 "
    // with spaces and "yes" are all rejected, and each error quotes the value exactly.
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
        // errors is cleared so that each row's text is compared by itself.
        errors.clear();
        EXPECT_FALSE(config.readServiceOptions(errors));
        EXPECT_EQ(errors, row.errors);
    }
}

}  // namespace
