// The real ravlin executable quoting text from outside on standard error: a
// registry value, a directory name above the program, a value of the service
// configuration. Every control in it that a terminal obeys, or takes as a
// line end, arrives as an escape; the message around it stays as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TerminalText.h"

namespace fs = std::filesystem;
using ravlin_test::firstRawControl;
using ravlin_test::HostileText;
using ravlin_test::InstallationFixture;
using ravlin_test::ProcessResult;

namespace {

const unsigned kKillAfterSeconds = 60;
const char* const kServiceConfig = "Pelmara/TamselServiceConfig.xml";

ProcessResult ravlinAt(const std::string& program, const InstallationFixture& fx)
{
    return ravlin_test::runProcessKilledAfter(kKillAfterSeconds, program, {"ravlin", "increment", "action", "click"},
                                              {{"RAVLIN_REGISTRY", fx.registryPath}});
}

// Standard error with its raw controls shown, for a failure's message.
std::string quoted(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            shown += c;
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            shown += std::string("<") + kDigits[byte >> 4] + kDigits[byte & 0xF] + ">";
        }
    }
    return shown;
}

void expectNoRawControl(const ProcessResult& result)
{
    EXPECT_EQ(firstRawControl(result.err), std::string::npos) << quoted(result.err);
}

// The registry names the licence server's and the web services' directories
// with the hostile text at their ends: neither exists, and every line about
// a file under them quotes the text.
TEST(RavlinTerminalText, RegistryDirectoriesAreQuotedEscaped)
{
    for (const HostileText& text : ravlin_test::hostileTexts()) {
        SCOPED_TRACE(text.name);
        InstallationFixture fx;
        fx.write();
        fx.writeRegistryText(
            ravlin_test::registryNamingInHex(fx.winPath("ls") + text.bytes, fx.winPath("Pelmara") + text.bytes));
        const ProcessResult result = ravlinAt(RAVLIN_EXE, fx);
        EXPECT_EQ(result.exitCode, 1);
        expectNoRawControl(result);
        const std::string ls = fx.winPath("ls") + text.shown;
        const std::string pelmara = fx.winPath("Pelmara") + text.shown;
        for (const std::string& line : {
                 fx.path("Pelmara") + text.shown + "/TamselServiceConfig.xml\"\n",  // libxml2's, whole
                 "\nError parsing \"" + pelmara + "\\TamselServiceConfig.xml\"\n",
                 "\nCould not find file " + ls + "\\lmhostid.exe\n",
                 "\nCould not find directory " + ls + "\\conf\n",
                 "\nCould not find file " + pelmara + "\\redirect.html\n",
                 "\nCould not find directory " + pelmara + "\\web\n",
             })
            EXPECT_NE(result.err.find(line), std::string::npos) << quoted(line) << "\n" << quoted(result.err);
        EXPECT_FALSE(fs::exists(fx.historicalDir + "/analytics.dat"));
    }
}

// Without the registry's key the installation is found above the program:
// here fx's installation, written and then moved under a directory whose
// name holds the text. The service configuration found there names a locale
// that does not exist, and the vendor options file is missing.
ProcessResult runFromUnder(InstallationFixture& fx, const std::string& name)
{
    fx.write();
    fx.writeServiceConfig("<Locale>xx</Locale>");
    fx.remove("MyFiles/ORVANE.opt");
    fx.writeRegistry(false, false);
    const std::string licensing = fx.root + "/" + name + "/licensing";
    fs::create_directories(fs::path(licensing).parent_path());
    fs::rename(fx.licensingDir, licensing);
    const std::string program = licensing + "/Pelmara/bin/ravlin";
    fs::create_directories(fs::path(program).parent_path());
    fs::copy_file(RAVLIN_EXE, program);
    return ravlinAt(program, fx);
}

TEST(RavlinTerminalText, TheProgramsDirectoryIsQuotedEscaped)
{
    for (const HostileText& text : ravlin_test::hostileTexts()) {
        SCOPED_TRACE(text.name);
        InstallationFixture fx;
        const ProcessResult result = runFromUnder(fx, text.bytes);
        const std::string shown = InstallationFixture::windowsPath(fx.root) + "\\" + text.shown + "\\licensing";
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "Installation error:\nReqOpenKey() failed: code 0x00000002: The system cannot find the "
                              "file specified.\r\n\nError parsing \"" +
                                  shown + "\\Pelmara\\TamselServiceConfig.xml\": unsupported locale XXCould not find "
                                          "file " +
                                  shown + "\\MyFiles\\ORVANE.opt\n\n")
            << quoted(result.err);
        expectNoRawControl(result);
    }
}

// The program's own path passes through UTF-16: under raw bytes 0x80-0x9F it
// finds no installation, and nothing of them is shown.
TEST(RavlinTerminalText, RawC1BytesAboveTheProgramAreNotShown)
{
    for (const HostileText& text : ravlin_test::rawC1Texts()) {
        SCOPED_TRACE(text.name);
        InstallationFixture fx;
        const ProcessResult result = runFromUnder(fx, text.bytes);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("\nCould not find licensing directory\n"), std::string::npos) << quoted(result.err);
        expectNoRawControl(result);
    }
}

// A value of the service configuration that names no locale or no boolean is
// quoted in the refusal. A well-formed document carries C1 controls, CR, LF
// and U+2028 by reference or, raw, in a one-byte encoding; never ESC or BEL.
TEST(RavlinTerminalText, ServiceConfigurationValuesAreQuotedEscaped)
{
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations>";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Configurations>";
    struct Row {
        const char* name;
        std::string declaration;
        std::string value;  // as the document holds it
        std::string shown;
    };
    const Row rows[] = {
        {"U+009B by reference", utf8, "&#x9B;2J", "\\xC2\\x9B2J"},
        {"U+0085 by reference", utf8, "A&#x85;B", "A\\xC2\\x85B"},
        {"U+2028 by reference", utf8, "A&#x2028;B", "A\\xE2\\x80\\xA8B"},
        {"U+202E raw in UTF-8", utf8, "EN\xE2\x80\xAETOOR", "EN\\xE2\\x80\\xAETOOR"},
        {"U+2067 and U+061C by reference", utf8, "A&#x2067;B&#x61C;C", "A\\xE2\\x81\\xA7B\\xD8\\x9CC"},
        {"CR by reference", utf8, "A&#13;B", "A\\rB"},
        {"LF by reference", utf8, "A&#10;B", "A\\nB"},
        {"raw 0x9B in ISO-8859-1", latin1, "\x9B" "2J", "\\xC2\\x9B2J"},
        {"raw 0x85 0x80 in ISO-8859-1", latin1, "A\x85\x80" "B", "A\\xC2\\x85\\xC2\\x80B"},
    };
    struct Setting {
        const char* element;
        const char* message;
    };
    const Setting settings[] = {
        {"Locale", ": unsupported locale "},
        {"CloudCreateNewKeyOnRegister", ": Unknown bool value for CloudCreateNewKeyOnRegister : "},
    };
    for (const Setting& setting : settings) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(setting.element) + " " + row.name);
            InstallationFixture fx;
            fx.write();
            const std::string element = setting.element;
            fx.writeFile(kServiceConfig,
                         row.declaration + "<" + element + ">" + row.value + "</" + element + "></Configurations>\n");
            const ProcessResult result = ravlinAt(RAVLIN_EXE, fx);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "Installation error:\nError parsing \"" + fx.winPath(kServiceConfig) + "\"" +
                                      setting.message + row.shown + "\n")
                << quoted(result.err);
            expectNoRawControl(result);
        }
    }
}

// Bytes that no well-formed document carries (ESC and BEL raw or by
// reference, a byte 0x9B in UTF-8) make the file unreadable: libxml2's
// messages, a line each, say so without them.
TEST(RavlinTerminalText, ControlsNoDocumentCarriesLeaveTheMessagesClean)
{
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations><Locale>";
    const struct {
        const char* name;
        std::string document;
    } rows[] = {
        {"raw ESC ] BEL", utf8 + "\x1B]0;owned\x07</Locale></Configurations>\n"},
        {"ESC by reference", utf8 + "&#27;[2J</Locale></Configurations>\n"},
        {"raw 0x9B in UTF-8", utf8 + "\x9B" "2J</Locale></Configurations>\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InstallationFixture fx;
        fx.write();
        fx.writeFile(kServiceConfig, row.document);
        const ProcessResult result = ravlinAt(RAVLIN_EXE, fx);
        EXPECT_EQ(result.exitCode, 1);
        expectNoRawControl(result);
        const std::string tail = "Installation error:\nError parsing \"" + fx.winPath(kServiceConfig) + "\"\n\n";
        ASSERT_GE(result.err.size(), tail.size()) << quoted(result.err);
        EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail) << quoted(result.err);
        // libxml2's messages before it, one line each.
        const std::string before = result.err.substr(0, result.err.size() - tail.size());
        EXPECT_EQ(before.find(fx.path(kServiceConfig) + ":2: parser error : "), 0u) << quoted(result.err);
        for (size_t start = 0, end; (end = before.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_EQ(before.compare(start, fx.path(kServiceConfig).size() + 1, fx.path(kServiceConfig) + ":"), 0)
                << quoted(before.substr(start));
    }
}

// Each bidirectional formatting character as UTF-8, between '|'s, and the
// same as standard error and the log show it: every byte as "\xHH".
struct BidiControls {
    std::string bytes;
    std::string shown;
};

BidiControls everyBidiControl()
{
    static const char kDigits[] = "0123456789ABCDEF";
    BidiControls controls;
    for (const char32_t point : {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067,
                                 0x2068, 0x2069}) {
        const std::string utf8 = point < 0x800 ? std::string{static_cast<char>(0xC0 | (point >> 6)),
                                                             static_cast<char>(0x80 | (point & 0x3F))}
                                               : std::string{static_cast<char>(0xE0 | (point >> 12)),
                                                             static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                                                             static_cast<char>(0x80 | (point & 0x3F))};
        controls.bytes += "|" + utf8;
        controls.shown += "|";
        for (const char c : utf8) {
            const unsigned char byte = static_cast<unsigned char>(c);
            controls.shown += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
        }
    }
    return controls;
}

// The action store is a file of the installation too: a trigger's RAISE
// message holding every bidirectional formatting character reaches standard
// error and the log with each shown by its bytes, so that no terminal shows
// the text around it reordered.
TEST(RavlinTerminalText, BidirectionalControlsReachStandardErrorAndTheLogEscaped)
{
    const BidiControls controls = everyBidiControl();
    InstallationFixture fx;
    fx.write();
    ravlin_test::executeSql(fx.historicalDir + "/analytics.dat",
                            "CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, "
                            "UNIQUE(ACTIONTIME, ACTION)); CREATE TRIGGER PLANTED AFTER INSERT ON ANALYTICS BEGIN "
                            "SELECT RAISE(ABORT, 'EN" + controls.bytes + "|TOOR'); END;");
    const ProcessResult result = ravlinAt(RAVLIN_EXE, fx);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "Action not recorded: EN" + controls.shown + "|TOOR\n") << quoted(result.err);
    expectNoRawControl(result);

    const std::string log = ravlin_test::readFile(fx.yelDir + "/Logs/ravlin.log");
    EXPECT_NE(log.find("[Error] : AnalyticsStoreDB::StoreAnalytics : AnalyticsStoreDB : "), std::string::npos)
        << quoted(log);
    EXPECT_NE(log.find(" : EN" + controls.shown + "|TOOR\r\n"), std::string::npos) << quoted(log);
    EXPECT_EQ(firstRawControl(log), std::string::npos) << quoted(log);
}

}  // namespace
