// The installation check end to end in this process: a valid installation
// passes, and each broken item gives exactly its own lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Vell/VellCalls.h"
#include "Vell/VellConfig.h"
#include "common/SystemErrorText.h"
#include "common/VellAprUtils.h"
#include "platform/DateFormat.h"
#include "platform/Winsock.h"
#include "support/InstallationFixture.h"
#include "support/ScopedSeam.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;

namespace {

// Gives the system's message for a code, so the expected registry lines match whatever text the
// platform supplies.
std::string systemText(uint32_t code)
{
    std::string text;
    systemErrorText(code, text);
    return text;
}

// Runs the check in the fixture's empty working directory, so that the bare
// names the check forms when a base is missing resolve to nothing.
class CheckRun {
public:
    // Saves the current directory before switching, so the destructor can return to it. The
    // fixture's registry is installed before load reads it.
    explicit CheckRun(InstallationFixture& fx) : previous(fs::current_path())
    {
        fx.useRegistry();
        fs::current_path(fx.cwdDir);
    }
    // Restores the directory, so the next row or test starts where this one began.
    ~CheckRun() { fs::current_path(previous); }

private:
    fs::path previous;
};

struct Outcome {
    bool loaded;
    std::string error;
};

// Each call uses a new VellConfig inside a CheckRun scope, so the working directory is restored
// before the outcome is compared.
Outcome check(InstallationFixture& fx)
{
    CheckRun run(fx);
    VellConfig config;
    bool loaded = config.load();
    return {loaded, config.getErrorText()};
}

// True when operation takes no memory from pool: a marker allocated before
// it and one allocated after it lie side by side. A marker at the very end of
// one of the pool's blocks lands in the next block, so a second try decides.
bool takesNothingFrom(apr_pool_t* pool, const std::function<void()>& operation)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const char* before = static_cast<const char*>(apr_palloc(pool, 1));
        operation();
        const char* after = static_cast<const char*>(apr_palloc(pool, 1));
        // A 1-byte allocation advances the pool by APR_ALIGN_DEFAULT(1), which is 8 bytes. So with
        // nothing taken in between, after equals before + 8.
        if (after == before + APR_ALIGN_DEFAULT(1))
            return true;
    }
    return false;
}

// Lists the entry names in MyFiles, used to show that the writable test leaves no file of its own
// behind.
std::vector<std::string> myFilesEntries(const InstallationFixture& fx)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fx.myFilesDir))
        names.push_back(entry.path().filename().string());
    return names;
}

// Builds a valid installation for each test. The locale and the WinSock failure hooks are reset in
// TearDown, so a test that stops early does not affect the next one.
class InstallationCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0x0409 gives the locale "EN", as the locale test's table shows.
        SetSystemDefaultLCIDForTesting(0x0409);
        fx.write();
    }
    void TearDown() override
    {
        SetSystemDefaultLCIDForTesting(0x0409);
        SetWSAStartupFailureForTesting(0);
        SetGethostnameFailureForTesting(0);
    }

    InstallationFixture fx;
};

TEST_F(InstallationCheck, ValidInstallationPassesAndFillsTheConfiguration)
{
    CheckRun run(fx);
    VellConfig config;
    ASSERT_TRUE(config.load()) << config.getErrorText();
    EXPECT_EQ(config.getErrorText(), "");

    // Registry values are taken as they are; the licensing directory is the
    // parent of the licence-server directory.
    EXPECT_EQ(config.getLsInstallDir(), fx.winPath("ls"));
    EXPECT_EQ(config.getYelInstallDir(), fx.winPath("Pelmara"));
    EXPECT_EQ(config.licensingDir, fx.winPath(""));
    EXPECT_EQ(config.getMyFilesDir(), fx.winPath("MyFiles"));
    EXPECT_EQ(config.getServiceConfigPath(), fx.winPath("Pelmara/TamselServiceConfig.xml"));
    EXPECT_EQ(config.getLmverPath(), fx.winPath("ls/lmver.exe"));
    EXPECT_EQ(config.serverXmlPath, fx.winPath("ls/conf/server.xml"));
    EXPECT_EQ(config.usageRecorderPath, fx.winPath("Pelmara/Apache/bin/OrvLicUsageRecorder.exe"));
    EXPECT_EQ(config.httpdSslConfPath, fx.winPath("Pelmara/Apache/conf/extra/httpd-ssl.conf"));
    EXPECT_EQ(config.webStringsDir, fx.winPath("Pelmara/web/strings"));

    // The host name comes from the machine, so only its presence is checked.
    EXPECT_FALSE(config.hostName.empty());
    // Without a LogLevel setting the level is 2; the next test shows the file overriding it.
    EXPECT_EQ(config.getLogLevel(), 2);
    EXPECT_EQ(config.Locale, "EN");
    EXPECT_EQ(config.webServerPort, 7070);
    EXPECT_EQ(config.webServerSecurePort, 7443);
    EXPECT_TRUE(config.redirectHTTP);
    // User entries are keyed by the lower-case host name, a backslash and the id, and group names
    // are kept in lower case.
    EXPECT_EQ(config.accessUsers.count(config.hostNameLower + "\\admin"), 1u);
    EXPECT_EQ(config.accessGroups.count("orvane\\licenseadmins"), 1u);
    EXPECT_EQ(config.uiStrings.size(), 6u);
    EXPECT_EQ(config.getUiString("ZH-CN", "title"), "Licence server (zh-CN)");
    ASSERT_EQ(config.productVersions.size(), 1u);
    EXPECT_EQ(config.productVersions[0].FriendlyVersion, "11.4");

    // The writable test leaves nothing behind.
    EXPECT_EQ(myFilesEntries(fx), std::vector<std::string>{"ORVANE.opt"});
}

TEST_F(InstallationCheck, ServiceConfigurationDrivesTheLogLevel)
{
    fx.writeServiceConfig("<LogLevel>3</LogLevel>");
    CheckRun run(fx);
    VellConfig config;
    ASSERT_TRUE(config.load()) << config.getErrorText();
    EXPECT_EQ(config.getLogLevel(), 3);
}

// One broken item: a name for the trace, a change applied to a fresh valid installation, and the
// exact error text built from that fixture's paths.
struct Mutation {
    const char* name;
    std::function<void(InstallationFixture&)> apply;
    std::function<std::string(const InstallationFixture&)> expected;
};

std::string noFile(const InstallationFixture& fx, const char* entry)
{
    return "Could not find file " + fx.winPath(entry) + "\n";
}

std::string noDirectory(const InstallationFixture& fx, const char* entry)
{
    return "Could not find directory " + fx.winPath(entry) + "\n";
}

// This text has no reason and no line end. Rows add ": reason\n", or add nothing for a
// service-configuration value.
std::string parsing(const InstallationFixture& fx, const char* entry)
{
    return "Error parsing \"" + fx.winPath(entry) + "\"";
}

const char* const kServiceConfig = "Pelmara/TamselServiceConfig.xml";
const char* const kServerXml = "ls/conf/server.xml";
const char* const kFrenchStrings = "Pelmara/web/strings/fr/OrvaneUIStrings.xml";

// These helpers return deferred changes, so each row applies its change to its own fixture inside
// the loop.
std::function<void(InstallationFixture&)> removing(const char* entry)
{
    return [entry](InstallationFixture& fx) { fx.remove(entry); };
}

std::function<void(InstallationFixture&)> writing(const char* entry, std::string content)
{
    return [entry, content](InstallationFixture& fx) { fx.writeFile(entry, content); };
}

std::function<void(InstallationFixture&)> settings(std::string markup)
{
    return [markup](InstallationFixture& fx) { fx.writeServiceConfig(markup); };
}

std::string serverXml(const std::string& webServer, const std::string& users)
{
    return "<configuration>" + webServer + "<accessControl>" + users + "</accessControl></configuration>";
}

// A valid webServer element, so the accessControl rows fail only on what they change.
const char* const kGoodWebServer = "<webServer port=\"80\" securePort=\"443\" redirectHTTP=\"false\"/>";

// Each row breaks one item in a fresh installation and expects exactly its lines. When a directory
// is missing, the check still names its children, by bare name, which resolve to nothing in
// CheckRun's empty working directory.
TEST_F(InstallationCheck, EachBrokenItemGivesItsOwnLines)
{
    const std::vector<Mutation> rows = {
        {"lmhostid.exe", removing("ls/lmhostid.exe"), [](auto& fx) { return noFile(fx, "ls/lmhostid.exe"); }},
        {"lmreread.exe", removing("ls/lmreread.exe"), [](auto& fx) { return noFile(fx, "ls/lmreread.exe"); }},
        {"lmver.exe", removing("ls/lmver.exe"), [](auto& fx) { return noFile(fx, "ls/lmver.exe"); }},
        {"conf", removing("ls/conf"),
         [](auto& fx) { return noDirectory(fx, "ls/conf") + "Could not find file server.xml\n"; }},
        {"server.xml", removing(kServerXml), [](auto& fx) { return noFile(fx, kServerXml); }},
        {"MyFiles", removing("MyFiles"),
         [](auto& fx) { return noDirectory(fx, "MyFiles") + "Could not find file ORVANE.opt\n"; }},
        {"ORVANE.opt", removing("MyFiles/ORVANE.opt"), [](auto& fx) { return noFile(fx, "MyFiles/ORVANE.opt"); }},
        {"redirect.html", removing("Pelmara/redirect.html"),
         [](auto& fx) { return noFile(fx, "Pelmara/redirect.html"); }},
        {"Apache", removing("Pelmara/Apache"),
         [](auto& fx) {
             // When Apache is missing, bin, conf and httpd.conf follow by bare name, but the usage
             // recorder gets no line.
             return noDirectory(fx, "Pelmara/Apache") + "Could not find directory bin\n" +
                    "Could not find directory conf\nCould not find file httpd.conf\n";
         }},
        // No line for the usage recorder when its directory is missing.
        {"Apache bin", removing("Pelmara/Apache/bin"),
         [](auto& fx) { return noDirectory(fx, "Pelmara/Apache/bin"); }},
        {"usage recorder", removing("Pelmara/Apache/bin/OrvLicUsageRecorder.exe"),
         [](auto& fx) {
             // This line says "Could not find" without "file".
             return "Could not find " + fx.winPath("Pelmara/Apache/bin/OrvLicUsageRecorder.exe") + "\n";
         }},
        {"Apache conf", removing("Pelmara/Apache/conf"),
         [](auto& fx) { return noDirectory(fx, "Pelmara/Apache/conf") + "Could not find file httpd.conf\n"; }},
        {"httpd.conf", removing("Pelmara/Apache/conf/httpd.conf"),
         [](auto& fx) { return noFile(fx, "Pelmara/Apache/conf/httpd.conf"); }},
        {"extra (optional)", removing("Pelmara/Apache/conf/extra"), [](auto&) { return std::string(); }},
        {"httpd-ssl.conf (optional)", removing("Pelmara/Apache/conf/extra/httpd-ssl.conf"),
         [](auto&) { return std::string(); }},
        {"web", removing("Pelmara/web"), [](auto& fx) { return noDirectory(fx, "Pelmara/web"); }},
        {"web strings", removing("Pelmara/web/strings"),
         [](auto& fx) { return noDirectory(fx, "Pelmara/web/strings"); }},
        {"ja folder", removing("Pelmara/web/strings/ja"),
         [](auto& fx) {
             // A missing language folder is reported by the strings parser as a missing file, not
             // as a missing directory.
             return parsing(fx, "Pelmara/web/strings/ja/OrvaneUIStrings.xml") + ": file not found\n";
         }},
        {"ProductVersions.xml", removing("Pelmara/web/strings/ProductVersions.xml"),
         [](auto& fx) { return parsing(fx, "Pelmara/web/strings/ProductVersions.xml") + ": file not found\n"; }},
        {"UI strings unparsable", writing(kFrenchStrings, "<UIStrings>"),
         [](auto& fx) { return parsing(fx, kFrenchStrings) + "\n"; }},
        {"UI strings root", writing(kFrenchStrings, "<Strings/>"),
         [](auto& fx) { return parsing(fx, kFrenchStrings) + ": unexpected root node\n"; }},
        {"UI string without id", writing(kFrenchStrings, "<UIStrings><String>x</String></UIStrings>"),
         [](auto& fx) { return parsing(fx, kFrenchStrings) + ": <String> missing id property\n"; }},
        {"ProductVersions root", writing("Pelmara/web/strings/ProductVersions.xml", "<Products/>"),
         [](auto& fx) {
             // A wrong root element is reported in the same form for every XML file the check
             // reads.
             return parsing(fx, "Pelmara/web/strings/ProductVersions.xml") + ": unexpected root node\n";
         }},
        // A registry-supplied web-services directory: the service
        // configuration is expected there without a test.
        {"service configuration missing", removing(kServiceConfig),
         [](auto& fx) { return parsing(fx, kServiceConfig) + "\n"; }},
        {"service configuration unparsable", writing(kServiceConfig, "<Configurations>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + "\n"; }},
        {"service configuration root", writing(kServiceConfig, "<Configuration/>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": unexpected root node\n"; }},
        {"TimeLimit text", settings("<TimeLimit>abc</TimeLimit>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": TimeLimit not an unsigned int"; }},
        {"TimeLimit negative", settings("<TimeLimit>-1</TimeLimit>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": TimeLimit not an unsigned int"; }},
        {"ZYRTimeWindowSeconds too large", settings("<ZYRTimeWindowSeconds>4294967296</ZYRTimeWindowSeconds>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": ZYRTimeWindowSeconds not an unsigned int"; }},
        {"UsageBasedBillingScramble", settings("<UsageBasedBillingScramble>x</UsageBasedBillingScramble>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": UsageBasedBillingScramble not an unsigned int"; }},
        {"SecondsPerDay", settings("<SecondsPerDay></SecondsPerDay>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": SecondsPerDay not an unsigned int"; }},
        {"LogLevel", settings("<LogLevel>high</LogLevel>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": Loglevel not an int"; }},
        {"Locale", settings("<Locale>en-us</Locale>"),
         [](auto& fx) { return parsing(fx, kServiceConfig) + ": unsupported locale EN-US"; }},
        {"CloudCreateNewKeyOnRegister", settings("<CloudCreateNewKeyOnRegister>yes</CloudCreateNewKeyOnRegister>"),
         [](auto& fx) {
             // Value problems in the service configuration end without a line end, unlike the
             // file-level lines. The locale is shown upper-cased ("EN-US"), and the log-level
             // message spells "Loglevel".
             return parsing(fx, kServiceConfig) + ": Unknown bool value for CloudCreateNewKeyOnRegister : yes";
         }},
        {"server.xml unparsable", writing(kServerXml, "<configuration>"),
         [](auto& fx) { return parsing(fx, kServerXml) + "\n"; }},
        {"server.xml root", writing(kServerXml, "<config/>"),
         [](auto& fx) { return parsing(fx, kServerXml) + ": unexpected root node\n"; }},
        {"webServer missing", writing(kServerXml, "<configuration><accessControl/></configuration>"),
         [](auto& fx) { return parsing(fx, kServerXml) + ": webServer node not found\n"; }},
        {"port out of range",
         writing(kServerXml, serverXml("<webServer port=\"70000\" securePort=\"443\" redirectHTTP=\"false\"/>", "")),
         [](auto& fx) { return parsing(fx, kServerXml) + ": webServer port property not an unsigned short\n"; }},
        {"port missing", writing(kServerXml, serverXml("<webServer securePort=\"443\" redirectHTTP=\"false\"/>", "")),
         [](auto& fx) { return parsing(fx, kServerXml) + ": webServer missing port property\n"; }},
        {"securePort not a number",
         writing(kServerXml, serverXml("<webServer port=\"80\" securePort=\"x\" redirectHTTP=\"false\"/>", "")),
         [](auto& fx) {
             // The port row's 70000 is above 65535, the largest unsigned short, and fails like the
             // text "x" does here.
             return parsing(fx, kServerXml) + ": webServer securePort property not an unsigned short\n";
         }},
        {"securePort missing", writing(kServerXml, serverXml("<webServer port=\"80\" redirectHTTP=\"false\"/>", "")),
         [](auto& fx) { return parsing(fx, kServerXml) + ": webServer missing securePort property\n"; }},
        {"redirectHTTP missing", writing(kServerXml, serverXml("<webServer port=\"80\" securePort=\"443\"/>", "")),
         [](auto& fx) { return parsing(fx, kServerXml) + ": webServer missing redirectHTTP property\n"; }},
        {"accessControl missing", writing(kServerXml, std::string("<configuration>") + kGoodWebServer + "</configuration>"),
         [](auto& fx) { return parsing(fx, kServerXml) + ": accessControl node not found\n"; }},
        {"user without id", writing(kServerXml, serverXml(kGoodWebServer, "<user privileges=\"admin\"/>")),
         [](auto& fx) { return parsing(fx, kServerXml) + ": user missing id property\n"; }},
        {"user without privileges", writing(kServerXml, serverXml(kGoodWebServer, "<user id=\"bob\"/>")),
         [](auto& fx) { return parsing(fx, kServerXml) + ": user missing privileges property\n"; }},
    };
    for (const Mutation& row : rows) {
        SCOPED_TRACE(row.name);
        InstallationFixture fx;
        fx.write();
        row.apply(fx);
        Outcome outcome = check(fx);
        EXPECT_EQ(outcome.error, row.expected(fx));
        // A check counts as loaded exactly when it wrote no error text, which the two optional
        // rows rely on.
        EXPECT_EQ(outcome.loaded, outcome.error.empty());
    }
}

// The lines of the layout rows when neither the registry nor the search found
// a base: each candidate is the bare name.
const char* const kLicenceServerBareLines =
    "Could not find licensing directory\n"
    "Could not find directory ls\n"
    "Could not find file lmhostid.exe\n"
    "Could not find file lmreread.exe\n"
    "Could not find file lmver.exe\n"
    "Could not find directory conf\n"
    "Could not find file server.xml\n"
    "Could not find directory MyFiles\n"
    "Could not find file ORVANE.opt\n";

// Each registry fault gives its own first line, followed by the layout lines for whatever base
// could then not be found.
TEST_F(InstallationCheck, RegistryProblemsAreLinesOfTheirOwn)
{
    struct Row {
        const char* name;
        std::function<void(InstallationFixture&)> apply;
        std::string expected;
    };
    // Without the key neither base is known, so the licence-server lines and the web-services
    // lines all use bare names. Without ls_install_dir only the licence-server lines follow, and a
    // value that is not a string is reported with code 0.
    const std::vector<Row> rows = {
        {"no key", [](auto& fx) { fx.writeRegistry(false, false); },
         "ReqOpenKey() failed: " + systemText(2) + "\n" + kLicenceServerBareLines +
             "Could not find directory Pelmara\n"
             "Could not find file redirect.html\n"
             "Could not find directory Apache\n"
             "Could not find directory bin\n"
             "Could not find directory conf\n"
             "Could not find file httpd.conf\n"
             "Could not find directory web\n"},
        {"no ls_install_dir", [](auto& fx) { fx.writeRegistry(false, true); },
         "ReqQueryValueEx(ls_install_dir) failed: " + systemText(2) + "\n" + kLicenceServerBareLines},
        {"ls_install_dir not a string", [](auto& fx) { fx.writeRegistry(false, true, "\"ls_install_dir\"=dword:00000001\n"); },
         "ReqQueryValueEx(ls_install_dir) failed: " + systemText(0) + "\n" + kLicenceServerBareLines},
        // The web-services directory is then found below the licensing
        // directory; only the registry's own line remains.
        {"no yel_install_dir", [](auto& fx) { fx.writeRegistry(true, false); },
         "ReqQueryValueEx(yel_install_dir) failed: " + systemText(2) + "\n"},
    };
    // Each row starts from a fresh installation, because writeRegistry changes the fixture.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InstallationFixture fx;
        fx.write();
        row.apply(fx);
        Outcome outcome = check(fx);
        EXPECT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.error, row.expected);
    }
}

// Only the paths are checked here, so the result of load is ignored.
TEST_F(InstallationCheck, WithoutTheWebServicesValueTheDirectoryIsSearched)
{
    fx.writeRegistry(true, false);
    CheckRun run(fx);
    VellConfig config;
    config.load();
    EXPECT_EQ(config.getYelInstallDir(), fx.winPath("Pelmara"));
    // The service configuration is then searched above the program only.
    EXPECT_EQ(config.getServiceConfigPath(), "");
}

// Most system LCIDs map to a language; 0x0410 has none and falls back to EN. Afterwards the file's
// " fr " is trimmed and upper-cased, and it overrides 0x0407, which alone would give DE.
TEST_F(InstallationCheck, LocaleComesFromTheSystemUnlessTheServiceConfigurationSetsIt)
{
    struct Row {
        LCID lcid;
        const char* locale;
    };
    const Row rows[] = {{0x0409, "EN"}, {0x040C, "FR"},    {0x080C, "FR"}, {0x0804, "ZH-CN"}, {0x0404, "ZH-CN"},
                        {0x0407, "DE"}, {0x0C0A, "ES"},    {0x0411, "JA"}, {0x0410, "EN"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lcid);
        // CheckRun is in the loop body, so the working directory is restored after every row.
        SetSystemDefaultLCIDForTesting(row.lcid);
        CheckRun run(fx);
        VellConfig config;
        config.load();
        EXPECT_EQ(config.Locale, row.locale);
    }

    fx.writeServiceConfig("<Locale> fr </Locale>");
    SetSystemDefaultLCIDForTesting(0x0407);
    CheckRun run(fx);
    VellConfig config;
    ASSERT_TRUE(config.load()) << config.getErrorText();
    EXPECT_EQ(config.Locale, "FR");
}

// The writable test's steps.
enum class WritableTestStep { Create, Write, Remove };

// Fails one step of the writable test with an APR status, installed for the
// object's lifetime: tests and CI run as root, where no permission can make
// MyFiles unwritable. A failing removal is made first, so that only the
// report is left to see.
class WritableTestFault : public VellCalls {
public:
    // seam_ is declared last, so it installs this object only after step_ and status_ are set.
    WritableTestFault(WritableTestStep step, apr_status_t status) : step_(step), status_(status), seam_(*this) {}

    // Only the chosen step fails; every other call goes to the base implementation.
    int createNewFileAt(int directory, const char* name) override
    {
        return step_ == WritableTestStep::Create ? failWithStatus() : VellCalls::createNewFileAt(directory, name);
    }
    apr_status_t filePuts(const char* text, apr_file_t* file) override
    {
        return step_ == WritableTestStep::Write ? status_ : VellCalls::filePuts(text, file);
    }
    int removeFileAt(int directory, const char* name) override
    {
        const int result = VellCalls::removeFileAt(directory, name);
        return step_ == WritableTestStep::Remove ? failWithStatus() : result;
    }

private:
    // Sets errno from the APR status and returns -1, like a failed system call. The code under
    // test turns errno back into the status, so the report shows aprErrorText(status_).
    int failWithStatus() const
    {
        errno = APR_TO_OS_ERROR(status_);
        return -1;
    }

    WritableTestStep step_;
    apr_status_t status_;
    ravlin_test::ScopedSeam<VellCalls, installVellCalls> seam_;
};

// Each step fails in turn. The report quotes the test file's path, whose 20-character random name
// can only be checked by length.
TEST_F(InstallationCheck, WritableTestReportsEachFailingStep)
{
    const apr_status_t denied = APR_FROM_OS_ERROR(EACCES);
    struct Row {
        WritableTestStep step;
        const char* text;
    };
    const Row rows[] = {{WritableTestStep::Create, "Couldn't create test file {"},
                        {WritableTestStep::Write, "Couldn't write to test file {"},
                        {WritableTestStep::Remove, "Couldn't remove test file {"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const WritableTestFault fault(row.step, denied);
        Outcome outcome = check(fx);
        EXPECT_FALSE(outcome.loaded);
        // "<text><MyFiles>\<20 random characters>}: <status text>", no line end.
        const std::string head = row.text + fx.winPath("MyFiles") + "\\";
        const std::string tail = "}: " + aprErrorText(denied);
        // This assertion ends the row before substr could throw on a text shorter than head.
        ASSERT_EQ(outcome.error.size(), head.size() + 20 + tail.size()) << outcome.error;
        EXPECT_EQ(outcome.error.substr(0, head.size()), head);
        EXPECT_EQ(outcome.error.substr(head.size() + 20), tail);
        // Even a failed write or removal leaves MyFiles holding only ORVANE.opt.
        EXPECT_EQ(myFilesEntries(fx), std::vector<std::string>{"ORVANE.opt"});
    }
}

// Creation would fail, but the only line is the missing redirect.html, so the writable test did
// not run.
TEST_F(InstallationCheck, AnEarlierProblemSuppressesTheWritableTest)
{
    const WritableTestFault fault(WritableTestStep::Create, APR_FROM_OS_ERROR(EACCES));
    fx.remove("Pelmara/redirect.html");
    Outcome outcome = check(fx);
    EXPECT_EQ(outcome.error, noFile(fx, "Pelmara/redirect.html"));
}

// A WinSock failure is thrown as a std::string before any item is checked, and the error text
// stays empty. The hooks are reset after each row because TearDown runs only once.
TEST_F(InstallationCheck, WinsockFailuresAreThrownBeforeAnythingIsChecked)
{
    struct Row {
        std::function<void()> fail;
        std::string expectedStart;
    };
    const Row rows[] = {
        {[] { SetWSAStartupFailureForTesting(WSASYSNOTREADY); }, "WSAStartup failed: WSASYSNOTREADY : "},
        {[] { SetGethostnameFailureForTesting(WSAEFAULT); }, "gethostname failed: WSAEFAULT : "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expectedStart);
        row.fail();
        CheckRun run(fx);
        VellConfig config;
        try {
            config.load();
            ADD_FAILURE() << "load did not throw";
        } catch (const std::string& text) {
            EXPECT_EQ(text.substr(0, row.expectedStart.size()), row.expectedStart);
        }
        EXPECT_EQ(config.getErrorText(), "");
        SetWSAStartupFailureForTesting(0);
        SetGethostnameFailureForTesting(0);
    }
    // A failed check leaves WinSock as it found it.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// A second load keeps CloudPrivateKey when the file no longer sets it. CipherSuites returns to its
// default, and the log level follows the new file.
TEST_F(InstallationCheck, ALoadAgainKeepsThePrivateKeyUnlessTheFileSetsIt)
{
    fx.writeServiceConfig("<CloudPrivateKey>k1</CloudPrivateKey><CipherSuites>A:B</CipherSuites>");
    CheckRun run(fx);
    VellConfig config;
    ASSERT_TRUE(config.load()) << config.getErrorText();
    EXPECT_EQ(config.CloudPrivateKey, "k1");
    EXPECT_EQ(config.CipherSuites, "A:B");

    fx.writeServiceConfig("<LogLevel>1</LogLevel>");
    ASSERT_TRUE(config.load()) << config.getErrorText();
    EXPECT_EQ(config.CloudPrivateKey, "k1");
    EXPECT_EQ(config.CipherSuites, "RSA+AES256-SHA:RSA+AES128-SHA");
    EXPECT_EQ(config.getLogLevel(), 1);
}

// The object lives as long as its user; an operation called again and again
// must not make its pool grow.
TEST_F(InstallationCheck, RepeatedOperationsTakeNothingFromTheObjectsPool)
{
    CheckRun run(fx);
    VellConfig config;
    // The first load is made outside the measurement, so one-time allocations are not counted.
    ASSERT_TRUE(config.load()) << config.getErrorText();
    bool loaded = false;
    EXPECT_TRUE(takesNothingFrom(config.getPool(), [&] { loaded = config.load(); }));
    EXPECT_TRUE(loaded) << config.getErrorText();
    std::string errors;
    int saved = -1;
    EXPECT_TRUE(takesNothingFrom(config.getPool(), [&] { saved = config.saveQoRenewalOption(1, errors); }));
    // saveQoRenewalOption returns 0 on success; a failed write returns 1, as the terminal-text
    // test shows.
    EXPECT_EQ(saved, 0) << errors;
}

}  // namespace
