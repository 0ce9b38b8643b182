// The configuration's texts that quote a value or a path from outside, where
// the tool does not reach them: the service options, the renewal option's
// save, the writable test, the web-server file's time. Each shows every
// control that a terminal obeys or takes as a line end as an escape.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "Vell/VellCalls.h"
#include "Vell/VellConfig.h"
#include "common/VellAprUtils.h"
#include "support/InstallationFixture.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedSeam.h"
#include "support/TerminalText.h"

namespace fs = std::filesystem;
using ravlin_test::everyHostileText;
using ravlin_test::firstRawControl;
using ravlin_test::HostileText;
using ravlin_test::InstallationFixture;
using ravlin_test::TempDir;
using ravlin_test::writeBytes;

namespace {

// Values of the web services' options that a well-formed document can hold:
// C1 controls, CR, LF and U+2028 by reference.
TEST(TerminalText, ServiceOptionValuesAreQuotedEscaped)
{
    const struct {
        const char* name;
        const char* value;
        const char* shown;
    } values[] = {
        {"U+009B", "&#x9B;2J", "\\xC2\\x9B2J"},
        {"U+0085", "a&#x85;b", "a\\xC2\\x85b"},
        {"U+2028", "a&#x2028;b", "a\\xE2\\x80\\xA8b"},
        {"CR", "a&#13;b", "a\\rb"},
        {"LF", "a&#10;b", "a\\nb"},
    };
    const struct {
        const char* open;
        const char* close;
        const char* message;
        bool renewal;  // also read alone by readQoRenewalOption
    } settings[] = {
        {"<QoRenewalConfigOptions>", "</QoRenewalConfigOptions>", "Unknown value for QoRenewalConfigOptions : ", true},
        {"<LumbraConfiguration><SamplingPeriod>", "</SamplingPeriod></LumbraConfiguration>",
         "Unknown int value for SamplingPeriod : ", false},
        {"<LumbraConfiguration><RetentionTime>", "</RetentionTime></LumbraConfiguration>",
         "Unknown int value for RetentionTime : ", false},
        {"<LumbraConfiguration><Enabled>", "</Enabled></LumbraConfiguration>", "Unknown bool value for Enabled : ",
         false},
    };
    TempDir dir;
    const std::string path = dir.path() + "/TamselServiceConfig.xml";
    VellConfig config;
    config.serviceConfigPath = InstallationFixture::windowsPath(path);
    for (const auto& setting : settings) {
        for (const auto& value : values) {
            SCOPED_TRACE(std::string(setting.message) + value.name);
            writeBytes(path, InstallationFixture::serviceConfigXml(std::string(setting.open) + value.value +
                                                                  setting.close));
            std::string errors;
            EXPECT_FALSE(config.readServiceOptions(errors));
            EXPECT_EQ(errors, std::string(setting.message) + value.shown);
            if (setting.renewal) {
                errors.clear();
                EXPECT_EQ(config.readQoRenewalOption(errors), 0);
                EXPECT_EQ(errors, std::string(setting.message) + value.shown);
            }
        }
    }
}

// A save that fails names the file: here in a directory whose name holds the
// text.
TEST(TerminalText, AFailedSaveQuotesThePathEscaped)
{
    for (const HostileText& text : everyHostileText()) {
        SCOPED_TRACE(text.name);
        TempDir dir;
        const std::string directory = dir.path() + "/" + text.bytes;
        fs::create_directory(directory);
        const std::string path = directory + "/TamselServiceConfig.xml";
        writeBytes(path, InstallationFixture::serviceConfigXml("<Proxy>long enough not to fit under the limit</Proxy>"));
        VellConfig config;
        config.serviceConfigPath = InstallationFixture::windowsPath(path);

        std::string errors;
        const int result =
            ravlin_test::withWritesLimitedTo(16, [&] { return config.saveQoRenewalOption(1, errors); });

        EXPECT_EQ(result, 1);
        const std::string head = "Failed to write dmrConfig {" + InstallationFixture::windowsPath(dir.path()) + "\\" +
                                 text.shown + "\\TamselServiceConfig.xml}: ";
        EXPECT_EQ(errors.substr(0, head.size()), head);
        EXPECT_EQ(firstRawControl(errors), std::string::npos) << errors;
    }
}

// Fails the writable test's creation of its file: as root no permission can.
class CreationFails : public VellCalls {
public:
    CreationFails() : seam_(*this) {}
    int createNewFileAt(int, const char*) override
    {
        errno = EACCES;
        return -1;
    }

private:
    ravlin_test::ScopedSeam<VellCalls, installVellCalls> seam_;
};

// The installation under a directory whose name holds the text, named so by
// the registry (whose UTF-16 values carry no raw byte): the writable test's
// failure quotes the path of its file.
TEST(TerminalText, TheWritableTestQuotesItsPathEscaped)
{
    for (const HostileText& text : ravlin_test::hostileTexts()) {
        SCOPED_TRACE(text.name);
        InstallationFixture fx;
        fx.write();
        const std::string licensing = fx.root + "/" + text.bytes;
        fs::rename(fx.licensingDir, licensing);
        const std::string shown = InstallationFixture::windowsPath(fx.root) + "\\" + text.shown;
        fx.writeRegistryText(ravlin_test::registryNamingInHex(InstallationFixture::windowsPath(licensing + "/ls"),
                                                              InstallationFixture::windowsPath(licensing + "/Pelmara")));
        fx.useRegistry();
        const CreationFails fault;
        VellConfig config;
        EXPECT_FALSE(config.load());
        const std::string error = config.getErrorText();
        // "Couldn't create test file {<MyFiles>\<20 random characters>}: <status text>"
        const std::string head = "Couldn't create test file {" + shown + "\\MyFiles\\";
        const std::string tail = "}: " + aprErrorText(APR_FROM_OS_ERROR(EACCES));
        ASSERT_EQ(error.size(), head.size() + 20 + tail.size()) << error;
        EXPECT_EQ(error.substr(0, head.size()), head);
        EXPECT_EQ(error.substr(head.size() + 20), tail);
        EXPECT_EQ(firstRawControl(error), std::string::npos) << error;
    }
}

TEST(TerminalText, AFailedStatQuotesThePathEscaped)
{
    AprPool pool;
    for (const HostileText& text : everyHostileText()) {
        SCOPED_TRACE(text.name);
        std::string error;
        EXPECT_EQ(fileModificationTime(pool.get(), "C:\\absent\\" + text.bytes, error), 0);
        EXPECT_EQ(error.rfind("apr_stat(C:\\absent\\" + text.shown + ") failed: ", 0), 0u) << error;
        EXPECT_EQ(firstRawControl(error), std::string::npos) << error;
    }
}

}  // namespace
