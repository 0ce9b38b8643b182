// What stands at the name of one of the installation's XML files cannot stall
// its reader: a FIFO without a writer, a directory, or a document type
// declaration with an entity bomb fails the reader through its ordinary path,
// with the texts of a file it cannot read, and an ordinary file still reads.
//
// Each read runs in a child process with an alarm: a reader that waits (a
// FIFO's open) or expands for long (the bomb) dies by the alarm and fails its
// row instead of stopping the suite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Vell/VellConfig.h"
#include "platform/FileContents.h"
#include "support/HostileXml.h"
#include "support/InstallationFixture.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;

namespace {

// Far beyond any read of these small files; reached only by a hang.
const unsigned kAlarmSeconds = 20;

// Runs a reader and ends the process: status 0 when it reported expected.
void exitWithVerdict(const std::function<std::string()>& read, const std::string& expected)
{
    alarm(kAlarmSeconds);
    const std::string reported = read();
    if (reported != expected)
        std::fprintf(stderr, "reported {%.300s}\nexpected {%s}\n", reported.c_str(), expected.c_str());
    std::fflush(stderr);
    std::_Exit(reported == expected ? 0 : 1);
}

// The text as a regular expression that matches it literally.
std::string literally(const std::string& text)
{
    std::string pattern;
    for (char c : text) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// libxml2's report of a file it cannot load, as a pattern.
std::string loadFailureMessage(const InstallationFixture& fx, const std::string& file)
{
    return literally("I/O warning : failed to load external entity \"" + fx.path(file) + "\"\n");
}

std::string parsing(const InstallationFixture& fx, const std::string& file)
{
    return "Error parsing \"" + fx.winPath(file) + "\"";
}

const char* const kServiceConfig = "Pelmara/TamselServiceConfig.xml";
const char* const kServerXml = "ls/conf/server.xml";
const char* const kFrenchStrings = "Pelmara/web/strings/fr/OrvaneUIStrings.xml";
const char* const kProductVersions = "Pelmara/web/strings/ProductVersions.xml";
const std::string kFailedRead = "Failed to read dmrConfig : Error parsing xml";

// A document of the file's root element with a 64 KiB entity declared and
// referenced 1,000 times inside field: 64 MB once expanded.
std::string entityBomb(const std::string& root, const std::string& field)
{
    std::string references;
    for (int i = 0; i < 1000; ++i)
        references += "&wide;";
    return ravlin_test::withDeclaredEntities(root, field, "<!ENTITY wide \"" + std::string(64 * 1024, 'w') + "\">",
                                             references);
}

// Runs a reader on the fixture's file; what it reported, empty when it read
// the file.
using ReadFunction = std::function<std::string(VellConfig&, const InstallationFixture&)>;

struct Reader {
    const char* name;
    const char* file;  // relative to the licensing directory
    const char* root;  // the file's root element
    const char* field;  // where the bomb's references go
    ReadFunction read;
    // What it reports for a file it cannot read.
    std::function<std::string(const InstallationFixture&)> unreadable;
    // Whether libxml2's report of a file it cannot load reaches standard
    // error (the save reads the file itself and reports nothing more).
    bool reportsLoadFailure;
};

// An operation on the service configuration that reports into the errors it
// is given.
ReadFunction serviceOption(const std::function<void(VellConfig&, std::string&)>& operation)
{
    return [operation](VellConfig& config, const InstallationFixture& fx) {
        config.serviceConfigPath = fx.winPath(kServiceConfig);
        std::string errors;
        operation(config, errors);
        return errors;
    };
}

// A loader of the web-services strings directory, which reports into the
// object's error text.
ReadFunction stringsLoader(const std::function<void(VellConfig&)>& load)
{
    return [load](VellConfig& config, const InstallationFixture& fx) {
        config.webStringsDir = fx.winPath("Pelmara/web/strings");
        load(config);
        return config.errorText;
    };
}

std::vector<Reader> readers()
{
    const auto failedRead = [](const InstallationFixture&) { return kFailedRead; };
    return {
        {"service configuration", kServiceConfig, "Configurations", "Proxy",
         [](VellConfig& config, const InstallationFixture& fx) {
             config.serviceConfigPath = fx.winPath(kServiceConfig);
             config.readServiceConfig();
             return config.errorText;
         },
         [](const InstallationFixture& fx) { return parsing(fx, kServiceConfig) + "\n"; }, true},
        {"renewal option read", kServiceConfig, "Configurations", "QoRenewalConfigOptions",
         serviceOption([](VellConfig& config, std::string& errors) { config.readQoRenewalOption(errors); }),
         failedRead, true},
        {"service options", kServiceConfig, "Configurations", "QoRenewalConfigOptions",
         serviceOption([](VellConfig& config, std::string& errors) { config.readServiceOptions(errors); }),
         failedRead, true},
        {"renewal option save", kServiceConfig, "Configurations", "Proxy",
         serviceOption([](VellConfig& config, std::string& errors) { config.saveQoRenewalOption(1, errors); }),
         failedRead, false},
        {"server.xml", kServerXml, "configuration", "webServer",
         [](VellConfig& config, const InstallationFixture& fx) {
             config.serverXmlPath = fx.winPath(kServerXml);
             std::string text;
             config.reloadWebServerConfig(text);
             return text;
         },
         [](const InstallationFixture& fx) { return parsing(fx, kServerXml) + "\n"; }, true},
        {"interface strings", kFrenchStrings, "UIStrings", "String",
         stringsLoader([](VellConfig& config) { config.loadUiStrings(); }),
         [](const InstallationFixture& fx) { return parsing(fx, kFrenchStrings) + "\n"; }, true},
        {"product versions", kProductVersions, "ProductVersions", "Product",
         stringsLoader([](VellConfig& config) { config.loadProductVersions(); }),
         [](const InstallationFixture& fx) { return parsing(fx, kProductVersions) + "\n"; }, true},
    };
}

// The child is forked where the read starts ("fast" death tests), so that it
// reads the very fixture made here.
class InstallationFiles : public ::testing::Test {
protected:
    // Puts something else than the file at its name, runs the reader in a
    // child and expects the report, and standard error to match the pattern.
    void expectRead(const Reader& reader, const std::function<void(InstallationFixture&)>& replace,
                    const std::function<std::string(const InstallationFixture&)>& expected,
                    const std::function<std::string(const InstallationFixture&)>& pattern)
    {
        InstallationFixture fx;
        fx.write();
        replace(fx);
        VellConfig config;
        const std::string report = expected(fx);
        const auto read = [&] { return reader.read(config, fx); };
        EXPECT_EXIT(exitWithVerdict(read, report), ::testing::ExitedWithCode(0), pattern(fx));
    }
};

std::function<void(InstallationFixture&)> fifoAt(const char* file)
{
    return [file](InstallationFixture& fx) {
        fs::remove(fx.path(file));
        ASSERT_EQ(mkfifo(fx.path(file).c_str(), 0644), 0);
    };
}

std::function<void(InstallationFixture&)> directoryAt(const char* file)
{
    return [file](InstallationFixture& fx) {
        fs::remove(fx.path(file));
        fs::create_directory(fx.path(file));
    };
}

TEST_F(InstallationFiles, ADirectoryFailsLikeAFileThatCannotBeRead)
{
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        // The strings' readers look for a file first: a directory is none.
        const bool lookedFor =
            std::string(reader.file) == kFrenchStrings || std::string(reader.file) == kProductVersions;
        const auto report = [&reader, lookedFor](const InstallationFixture& fx) {
            return lookedFor ? parsing(fx, reader.file) + ": file not found\n" : reader.unreadable(fx);
        };
        const auto loadFailure = [&reader, lookedFor](const InstallationFixture& fx) {
            return reader.reportsLoadFailure && !lookedFor ? loadFailureMessage(fx, reader.file) : std::string();
        };
        expectRead(reader, directoryAt(reader.file), report, loadFailure);
    }
}

// The ordinary file padded past the largest file read with blank lines after
// its root element: a well-formed document that only its size refuses.
std::function<void(InstallationFixture&)> oversizedAt(const char* file)
{
    return [file](InstallationFixture& fx) {
        std::string bytes;
        ASSERT_EQ(ReadRegularFile(fx.winPath(file), bytes), 0);
        bytes.resize(kLargestFileRead + 1, '\n');
        fx.writeFile(file, bytes);
    };
}

// A FIFO without a writer, or a file one byte larger than the largest file
// read.
TEST_F(InstallationFiles, AFifoOrAnOversizedFileFailsLikeAFileThatCannotBeRead)
{
    const struct {
        const char* name;
        std::function<void(InstallationFixture&)> (*at)(const char* file);
    } kinds[] = {{"FIFO", fifoAt}, {"oversized", oversizedAt}};
    for (const auto& kind : kinds) {
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(std::string(kind.name) + " " + reader.name);
            const auto loadFailure = [&reader](const InstallationFixture& fx) {
                return reader.reportsLoadFailure ? loadFailureMessage(fx, reader.file) : std::string();
            };
            expectRead(reader, kind.at(reader.file), reader.unreadable, loadFailure);
        }
    }
}

TEST_F(InstallationFiles, ADocumentTypeDeclarationIsRefusedBeforeAnyEntity)
{
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const auto bomb = [&reader](InstallationFixture& fx) {
            fx.writeFile(reader.file, entityBomb(reader.root, reader.field));
        };
        // "<file>:1: error: ...", or "<file>:1: parser error : ..." where the
        // service configuration keeps libxml2's excerpt out.
        const auto refusal = [&reader](const InstallationFixture& fx) {
            return literally(fx.path(reader.file) + ":1: ") + "(parser )?error ?: " +
                   literally(std::string("DOCTYPE not accepted: ") + reader.root + "\n");
        };
        expectRead(reader, bomb, reader.unreadable, refusal);
    }
}

TEST_F(InstallationFiles, AnElementWithTooManyAttributesIsRefusedBeforeLibxml2ReadsIt)
{
    // libxml2 compares each attribute with all before it: 50,000 of them
    // would hold the reader for seconds.
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const auto crowded = [&reader](InstallationFixture& fx) {
            fx.writeFile(reader.file, std::string("<") + reader.root + ">" +
                                          ravlin_test::manyAttributes(reader.field, 50000) + "</" + reader.root +
                                          ">");
        };
        const auto refusal = [&reader](const InstallationFixture& fx) {
            return literally(fx.path(reader.file)) + ".*" +
                   literally(std::string("Too many attributes in element: ") + reader.field + "\n");
        };
        expectRead(reader, crowded, reader.unreadable, refusal);
    }
}

TEST_F(InstallationFiles, AnOrdinaryFileStillReads)
{
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const auto nothing = [](const InstallationFixture&) { return std::string(); };
        expectRead(reader, [](InstallationFixture&) {}, nothing, nothing);
    }
}

}  // namespace
