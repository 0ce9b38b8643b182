// The installation configuration of the licence-server installation on this
// computer: where it lives (registry, then the file system), whether every file
// and directory it needs is there, the service configuration file, the web
// server's ports and access list, the user-interface strings, the product
// versions, and whether MyFiles can be written.
//
// load() never stops at the first problem: every problem is appended to the
// error text, as a rule as one line, and the installation is sound exactly when
// that text is empty afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct apr_pool_t;
struct apr_thread_mutex_t;
class AprPool;

// One entry of the web server's access list. id is normalised (host or domain,
// a backslash, the name) and lower-cased; privileges and type are as the file
// has them, type "local-admin" when the file gives none.
struct AccessControlEntry {
    std::string id;
    std::string privileges;
    std::string type;

    AccessControlEntry() = default;
    AccessControlEntry(const std::string& id, const std::string& privileges, const std::string& type)
        : id(id), privileges(privileges), type(type) {}
};

// One "Product" of ProductVersions.xml.
struct ProductVersion {
    std::string Prefix;
    std::string BurninDate;
    std::string FriendlyVersion;
};

class VellConfig {
public:
    // Creates the pool and the mutex (a failure throws VellAprException) and
    // sets every field to its default.
    VellConfig();
    ~VellConfig();
    VellConfig(const VellConfig&) = delete;
    VellConfig& operator=(const VellConfig&) = delete;

    // Every field back to its default. CloudPrivateKey, CipherSuites,
    // SignatureAlgorithms, the pool and the mutex are left as they are.
    void reset();

    // The installation check. True when the error text is empty at the end.
    // Throws the std::string texts of WinsockSession and getHostName, and lets a
    // VellAprException from the web-server reload's lock pass.
    bool load();

    // The problems found, one a line. Each value and path in them that came
    // from the registry, an installation file or the program's location is
    // shown as the log shows text from outside, so that none starts a line
    // of its own or steers the terminal.
    std::string getErrorText() const { return errorText; }
    std::string getYelInstallDir() const { return yelInstallDir; }
    std::string getLsInstallDir() const { return lsInstallDir; }
    std::string getMyFilesDir() const { return myFilesDir; }
    std::string getServiceConfigPath() const { return serviceConfigPath; }
    std::string getLmverPath() const { return lmverPath; }
    int32_t getLogLevel() const { return LogLevel; }
    apr_pool_t* getPool() const;

    // Service configuration file (TamselServiceConfig.xml at serviceConfigPath).
    // readServiceConfig appends its problems to errorText; true when the whole
    // file was read. The option operations report into the caller's string,
    // with the values they quote shown the same way.
    bool readServiceConfig();
    int saveQoRenewalOption(int option, std::string& errors);
    int readQoRenewalOption(std::string& errors);
    bool readServiceOptions(std::string& errors);

    // Web-server configuration (server.xml at serverXmlPath). The reload takes
    // the mutex and re-reads the file only when its modification time or size
    // changed since the last complete reading. getPrivileges holds the mutex
    // for its reload and its lookup, so it may be called from several threads.
    bool reloadWebServerConfig(std::string& text);
    bool getPrivileges(const std::set<std::string>& groups, std::string user, std::string& privileges,
                       std::string& reloadText, std::string& trace);

    // User-interface strings and product versions under webStringsDir.
    bool loadUiStrings();
    bool loadProductVersions();
    std::string getUiString(const std::string& locale, const std::string& id) const;
    bool getProductVersion(const std::string& prefix, const std::string& date, std::string& version) const;

    // The engine version that lmver.exe (lmverPath) reports, lower-case. False
    // with the reason in errors; errors also receives the dumps of the run on
    // success. A VellAprException of the runner passes.
    bool queryLmverVersion(std::string& version, std::string& errors) const;

    // Proxy discovery through WinHTTP, once per object; its two failure texts
    // go to errorText. getEffectiveProxy reduces the first non-empty of
    // autoProxy, ieProxy, defaultProxy and Proxy to one HTTP proxy "host:port"
    // (lower-case), or "" when there is none. getProxy needs no discovery.
    void discoverProxies();
    std::string getEffectiveProxy();
    std::string getProxy() const { return Proxy; }
    std::string getDefaultProxy();
    std::string getIeProxy();
    std::string getAutoProxy();

    // The fields are open to the readers of the installation's files and to the
    // tests; only the tool's accessors above are part of its contract.
    // CloudPrivateKey and APIKey are secrets: never log, dump or print them.
    std::string hostName;
    std::string hostNameLower;
    std::string modulePath;
    std::string licensingDir;
    std::string serviceConfigPath;
    std::string lsInstallDir;
    std::string lmhostidPath;
    std::string lmrereadPath;
    std::string lmverPath;
    std::string lsConfDir;
    std::string serverXmlPath;
    std::string myFilesDir;
    std::string vendorOptionsPath;
    std::string yelInstallDir;
    std::string redirectHtmlPath;
    std::string apacheDir;
    std::string apacheBinDir;
    std::string apacheConfDir;
    std::string httpdConfPath;
    std::string apacheExtraDir;
    std::string httpdSslConfPath;
    std::string usageRecorderPath;
    std::string webStringsDir;

    std::string Locale;
    std::string CloudRegistrationServerPort;
    std::string CloudTrustServerPort;
    std::string CloudCoreServerPort;
    bool CloudCreateNewKeyOnRegister = false;
    std::string CloudPrivateKey;
    std::string CloudServiceName;
    std::string BackOfficeServerPort;
    std::string ZYRUploadServer;
    uint32_t ZYRTimeWindowSeconds = 0;
    uint32_t UsageBasedBillingScramble = 0;
    uint32_t SecondsPerDay = 0;
    std::string BackOfficeUrl;
    std::string BackOfficeRenewalUrl;
    std::string Proxy;
    uint32_t TimeLimit = 0;
    std::string CipherSuites;
    std::string SignatureAlgorithms;
    std::map<std::string, std::map<std::string, std::string>> uiStrings;
    std::vector<ProductVersion> productVersions;
    int32_t LogLevel = 2;
    uint16_t webServerPort = 0;
    uint16_t webServerSecurePort = 0;
    bool redirectHTTP = false;
    std::string APIKey;
    int32_t QoRenewalConfigOptions = 0;
    int32_t SamplingPeriod = -1;
    int32_t RetentionTime = -1;
    bool Enabled = false;
    bool proxiesDiscovered = false;
    std::string defaultProxy;
    std::string ieProxy;
    std::string autoProxy;
    int64_t serverXmlModTime = 0;   // APR time (microseconds since 1970) of the last complete reading
    int64_t serverXmlSize = -1;     // size in bytes at the last complete reading
    std::map<std::string, AccessControlEntry> accessUsers;
    std::map<std::string, AccessControlEntry> accessGroups;
    std::string errorText;

private:
    void searchServiceConfig();
    void searchLicensingDir();
    void checkLayout();
    void writableTest();
    void readRegistry();
    // The reload itself; the caller holds mutex (it is not recursive).
    bool reloadWebServerConfigUnlocked(std::string& text);

    std::unique_ptr<AprPool> pool;
    apr_thread_mutex_t* mutex = nullptr;
};

// Default endpoints of the maker's services.
extern const char* const kDefaultCloudRegistrationServerPort;
extern const char* const kDefaultCloudTrustServerPort;
extern const char* const kDefaultCloudCoreServerPort;
extern const char* const kDefaultBackOfficeServerPort;
extern const char* const kDefaultZYRUploadServer;
