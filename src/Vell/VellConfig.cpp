#include "Vell/VellConfig.h"

#include <apr_file_io.h>
#include <apr_portable.h>
#include <apr_thread_mutex.h>

#include "Vell/HostFunctions.h"
#include "Vell/VellCalls.h"
#include "common/PathUtils.h"
#include "common/SystemErrorText.h"
#include "common/TextUtils.h"
#include "common/VellAprUtils.h"
#include "platform/DateFormat.h"
#include "platform/Registry.h"
#include "platform/TrustedWalk.h"
#include "platform/VisibleText.h"

const char* const kDefaultCloudRegistrationServerPort = "cloudregistration.orvane.com:443";
const char* const kDefaultCloudTrustServerPort = "cloudtrust.orvane.com:443";
const char* const kDefaultCloudCoreServerPort = "cloudcore.orvane.com:443";
const char* const kDefaultBackOfficeServerPort = "backoffice.orvane.com:443";
const char* const kDefaultZYRUploadServer = "usageupload.orvane.com";

namespace {

const char* const kServiceConfigName = "TamselServiceConfig.xml";

// Reads a string value of an open key the way the installation needs it: a
// buffer of 1024 UTF-16 units whose first unit is 0; the text ends at its
// first NUL unit or at the end of the bytes returned. Returns the registry's
// result, or 0 with type not REG_SZ for a value that is no string.
LONG queryStringValue(HKEY key, const wchar_t* name, DWORD& type, std::string& value)
{
    BYTE buffer[2048];
    buffer[0] = 0;
    buffer[1] = 0;
    DWORD size = sizeof buffer;
    type = REG_NONE;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, buffer, &size);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return rc;
    std::wstring units;
    for (DWORD i = 0; i + 1 < size && i + 1 < sizeof buffer; i += 2) {
        wchar_t unit = static_cast<wchar_t>(buffer[i] | (buffer[i + 1] << 8));
        if (unit == 0)
            break;
        units += unit;
    }
    Utf16ToUtf8(units.c_str(), value);
    return rc;
}

}  // namespace

VellConfig::VellConfig()
{
    pool.reset(new AprPool());
    apr_status_t status = apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_DEFAULT, pool->get());
    if (status != APR_SUCCESS || mutex == nullptr) {
        mutex = nullptr;
        throw VellAprException("VellConfig", 35, status, "apr_thread_mutex_create() failed");
    }
    reset();
}

// The pool also releases the mutex created in it.
VellConfig::~VellConfig() = default;

apr_pool_t* VellConfig::getPool() const { return pool->get(); }

void VellConfig::reset()
{
    hostName.clear();
    hostNameLower.clear();
    modulePath.clear();
    licensingDir.clear();
    serviceConfigPath.clear();
    lsInstallDir.clear();
    lmhostidPath.clear();
    lmrereadPath.clear();
    lmverPath.clear();
    lsConfDir.clear();
    serverXmlPath.clear();
    myFilesDir.clear();
    vendorOptionsPath.clear();
    yelInstallDir.clear();
    redirectHtmlPath.clear();
    apacheDir.clear();
    apacheBinDir.clear();
    apacheConfDir.clear();
    httpdConfPath.clear();
    apacheExtraDir.clear();
    httpdSslConfPath.clear();
    usageRecorderPath.clear();
    webStringsDir.clear();

    Locale = "EN";
    CloudRegistrationServerPort = kDefaultCloudRegistrationServerPort;
    CloudTrustServerPort = kDefaultCloudTrustServerPort;
    CloudCoreServerPort = kDefaultCloudCoreServerPort;
    CloudCreateNewKeyOnRegister = false;
    CloudServiceName = "licenseserver";
    BackOfficeServerPort = kDefaultBackOfficeServerPort;
    ZYRUploadServer = kDefaultZYRUploadServer;
    ZYRTimeWindowSeconds = 604800;
    UsageBasedBillingScramble = 0;
    SecondsPerDay = 86400;
    BackOfficeUrl = "/orvaneservices/AllocateLicense/AllocateLicenseWS.asmx";
    BackOfficeRenewalUrl = "/OrvaneServices/RenewedLicense/RenewedLicenseWS.asmx";
    Proxy.clear();
    TimeLimit = 60;
    uiStrings.clear();
    productVersions.clear();
    LogLevel = 2;
    webServerPort = 0;
    webServerSecurePort = 0;
    redirectHTTP = false;
    APIKey.clear();
    QoRenewalConfigOptions = 0;
    SamplingPeriod = -1;
    RetentionTime = -1;
    Enabled = false;
    proxiesDiscovered = false;
    defaultProxy.clear();
    ieProxy.clear();
    autoProxy.clear();
    serverXmlModTime = 0;
    serverXmlSize = -1;
    accessUsers.clear();
    accessGroups.clear();
    errorText.clear();
}

bool VellConfig::load()
{
    reset();

    WinsockSession winsock;
    getHostName(hostName);
    hostNameLower = hostName;
    toLowerUtf8(hostNameLower);

    switch (GetSystemDefaultLCID() & 0xFF) {
    case 0x04: Locale = "ZH-CN"; break;
    case 0x07: Locale = "DE"; break;
    case 0x0A: Locale = "ES"; break;
    case 0x0C: Locale = "FR"; break;
    case 0x11: Locale = "JA"; break;
    default: Locale = "EN"; break;
    }

    CipherSuites = "RSA+AES256-SHA:RSA+AES128-SHA";
    SignatureAlgorithms = "RSA-SHA256:RSA-SHA384:RSA-SHA512";

    readRegistry();

    std::string moduleError;
    if (!GetModulePath(moduleError, modulePath))
        modulePath.clear();

    searchServiceConfig();
    if (!serviceConfigPath.empty())
        readServiceConfig();

    searchLicensingDir();
    checkLayout();

    if (errorText.empty())
        writableTest();

    return errorText.empty();
}

void VellConfig::readRegistry()
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\wow6432node\\orvane\\licenseserver\\install", 0,
                            KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\orvane\\licenseserver\\install", 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) {
        errorText += "ReqOpenKey() failed: ";
        systemErrorText(static_cast<uint32_t>(rc), errorText);
        errorText += "\n";
        return;
    }

    DWORD type = REG_NONE;
    std::string value;
    rc = queryStringValue(key, L"ls_install_dir", type, value);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        errorText += "ReqQueryValueEx(ls_install_dir) failed: ";
        systemErrorText(static_cast<uint32_t>(rc), errorText);
        errorText += "\n";
    } else {
        lsInstallDir = value;
        std::string name;
        SplitPath(lsInstallDir, licensingDir, name);
    }

    value.clear();
    rc = queryStringValue(key, L"yel_install_dir", type, value);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        errorText += "ReqQueryValueEx(yel_install_dir) failed: ";
        systemErrorText(static_cast<uint32_t>(rc), errorText);
        errorText += "\n";
    } else {
        yelInstallDir = value;
    }

    RegCloseKey(key);
}

// Under a registry-supplied web-services directory the file is expected
// without a test; otherwise the nearest one at or above the program wins.
void VellConfig::searchServiceConfig()
{
    if (!yelInstallDir.empty()) {
        CombinePath(yelInstallDir, kServiceConfigName, serviceConfigPath);
        return;
    }
    std::string current = modulePath;
    std::string directory, name;
    while (SplitPath(current, directory, name)) {
        std::string candidate;
        CombinePath(directory, kServiceConfigName, candidate);
        std::string ignored;
        if (IsFile(ignored, candidate)) {
            serviceConfigPath = candidate;
            return;
        }
        current = directory;
        directory.clear();
    }
}

// The nearest directory named "licensing" (in any case) at or above the
// program's own directory, unless the registry gave it.
void VellConfig::searchLicensingDir()
{
    if (licensingDir.empty()) {
        std::string current = modulePath;
        std::string directory, name;
        while (SplitPath(current, directory, name)) {
            std::string ignored;
            if (CompareNoCase(name, "licensing") == 0 && IsDirectory(ignored, current)) {
                licensingDir = current;
                break;
            }
            current = directory;
            directory.clear();
        }
    }
    if (licensingDir.empty())
        errorText += "Could not find licensing directory\n";
}

namespace {

enum class EntryKind { File, Directory };

bool passes(const std::string& path, EntryKind kind)
{
    std::string ignored;
    return kind == EntryKind::Directory ? IsDirectory(ignored, path) : IsFile(ignored, path);
}

// One row of the layout: a field that is still empty is looked up as name in
// base; when it is still empty afterwards, problem (if any) and the candidate
// make the line. The candidate stands on a registry value or on the program's
// own directory: it is shown as the log shows text from outside.
void findEntry(std::string& field, const std::string& base, const char* name, EntryKind kind, const char* problem,
               std::string& errorText)
{
    if (!field.empty())
        return;
    std::string candidate;
    CombinePath(base, name, candidate);
    if (passes(candidate, kind))
        field = candidate;
    if (field.empty() && problem != nullptr)
        errorText += problem + WithVisibleControls(candidate) + "\n";
}

const char* const kNoDirectory = "Could not find directory ";
const char* const kNoFile = "Could not find file ";

}  // namespace

void VellConfig::checkLayout()
{
    const EntryKind file = EntryKind::File;
    const EntryKind dir = EntryKind::Directory;

    findEntry(lsInstallDir, licensingDir, "ls", dir, kNoDirectory, errorText);
    findEntry(lmhostidPath, lsInstallDir, "lmhostid.exe", file, kNoFile, errorText);
    findEntry(lmrereadPath, lsInstallDir, "lmreread.exe", file, kNoFile, errorText);
    findEntry(lmverPath, lsInstallDir, "lmver.exe", file, kNoFile, errorText);
    findEntry(lsConfDir, lsInstallDir, "conf", dir, kNoDirectory, errorText);
    findEntry(serverXmlPath, lsConfDir, "server.xml", file, kNoFile, errorText);
    if (!serverXmlPath.empty()) {
        std::string text;
        reloadWebServerConfig(text);
        errorText += text;
    }
    findEntry(myFilesDir, licensingDir, "MyFiles", dir, kNoDirectory, errorText);
    findEntry(vendorOptionsPath, myFilesDir, "ORVANE.opt", file, kNoFile, errorText);
    findEntry(yelInstallDir, licensingDir, "Pelmara", dir, kNoDirectory, errorText);
    findEntry(redirectHtmlPath, yelInstallDir, "redirect.html", file, kNoFile, errorText);
    findEntry(apacheDir, yelInstallDir, "Apache", dir, kNoDirectory, errorText);
    findEntry(apacheBinDir, apacheDir, "bin", dir, kNoDirectory, errorText);
    if (!apacheBinDir.empty())
        findEntry(usageRecorderPath, apacheBinDir, "OrvLicUsageRecorder.exe", file, "Could not find ", errorText);
    findEntry(apacheConfDir, apacheDir, "conf", dir, kNoDirectory, errorText);
    findEntry(httpdConfPath, apacheConfDir, "httpd.conf", file, kNoFile, errorText);
    findEntry(apacheExtraDir, apacheConfDir, "extra", dir, nullptr, errorText);
    findEntry(httpdSslConfPath, apacheExtraDir, "httpd-ssl.conf", file, nullptr, errorText);

    // "strings" is looked for only inside an existing "web"; the line names
    // the last candidate formed.
    std::string candidate;
    CombinePath(yelInstallDir, "web", candidate);
    if (passes(candidate, dir)) {
        std::string strings;
        CombinePath(candidate, "strings", strings);
        candidate = strings;
        if (passes(candidate, dir))
            webStringsDir = candidate;
    }
    if (webStringsDir.empty()) {
        errorText += kNoDirectory + WithVisibleControls(candidate) + "\n";
    } else {
        loadUiStrings();
        loadProductVersions();
    }
}

// Proves that MyFiles can be written: a file of a new random name is created
// (never an existing one: the creation is exclusive), written and removed.
void VellConfig::writableTest()
{
    std::string name = RandomId();
    std::string path;
    CombinePath(myFilesDir, name, path);
    const auto shownPath = [&path] { return WithVisibleControls(path); };  // only where it fails
    // The test file is made, written and removed inside the directory that
    // trusted links lead to, relative to its descriptor held open throughout:
    // another user's link on the way fails the creation rather than moving
    // the file elsewhere, and a link at the name is never followed.
    const HeldDirectory directory = HeldDirectory::OfDirectory(myFilesDir);

    // The file's APR object is allocated in this pool, and the object's own
    // pool lives as long as the object.
    AprPool callPool;
    apr_file_t* file = nullptr;
    apr_status_t status = APR_SUCCESS;
    if (directory.Error() != 0)
        status = APR_FROM_OS_ERROR(directory.Error());
    else {
        // Closing the APR file closes the descriptor; the put only allocates.
        apr_os_file_t descriptor = vellCalls().createNewFileAt(directory.Descriptor(), name.c_str());
        status = descriptor < 0 ? apr_get_os_error()
                                : apr_os_file_put(&file, &descriptor, APR_FOPEN_WRITE, callPool.get());
    }
    if (status != APR_SUCCESS || file == nullptr) {
        AppendFormat(errorText, "Couldn't create test file {%s}: %s", shownPath().c_str(), aprErrorText(status).c_str());
        return;
    }

    status = vellCalls().filePuts(name.c_str(), file);
    if (status != APR_SUCCESS)
        AppendFormat(errorText, "Couldn't write to test file {%s}: %s", shownPath().c_str(), aprErrorText(status).c_str());
    apr_file_close(file);

    status = vellCalls().removeFileAt(directory.Descriptor(), name.c_str()) == 0 ? APR_SUCCESS : apr_get_os_error();
    if (status != APR_SUCCESS)
        AppendFormat(errorText, "Couldn't remove test file {%s}: %s", shownPath().c_str(), aprErrorText(status).c_str());
}
