// A minimal valid licence-server installation in a fresh temporary directory,
// with its registry file, and the mutations the tests of the installation
// check apply to it (remove an entry, replace a file's contents).
//
// Layout under root (native paths):
//   registry.reg                   the registry file (RAVLIN_REGISTRY)
//   licensing/ls/                  lmhostid.exe lmreread.exe lmver.exe
//                                  conf/server.xml resource/Historical/
//   licensing/MyFiles/ORVANE.opt
//   licensing/Pelmara/             TamselServiceConfig.xml redirect.html
//                                  Apache/bin/OrvLicUsageRecorder.exe
//                                  Apache/conf/httpd.conf
//                                  Apache/conf/extra/httpd-ssl.conf
//                                  web/strings/ProductVersions.xml
//                                  web/strings/<de|en|es|fr|ja|zh-CN>/OrvaneUIStrings.xml
//   cwd/                           an empty directory, handy as a working
//                                  directory (the check tests bare names
//                                  relative to it when a base is missing)
//
// Entries are named relative to the licensing directory with '/' ("ls/lmver.exe");
// winPath gives the Windows form the installation check reports
// ("C:\tmp\ravlin-test-ab12CD\licensing\ls\lmver.exe").
#pragma once

#include <optional>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace ravlin_test {

struct InstallationFixture {
    // Makes a fresh root directory (nothing written yet); the destructor
    // removes it with everything in it.
    InstallationFixture();
    ~InstallationFixture();
    InstallationFixture(const InstallationFixture&) = delete;
    InstallationFixture& operator=(const InstallationFixture&) = delete;

    // Writes the whole valid installation and the registry file, which names
    // ls and Pelmara under HKLM\SOFTWARE\WOW6432Node\Orvane\LicenseServer\Install.
    void write();

    // ---- Native paths ----
    std::string root;           // e.g. /tmp/ravlin-test-ab12CD
    std::string registryPath;   // root/registry.reg
    std::string licensingDir;   // root/licensing
    std::string lsDir;          // licensing/ls
    std::string yelDir;         // licensing/Pelmara
    std::string myFilesDir;     // licensing/MyFiles
    std::string historicalDir;  // licensing/ls/resource/Historical
    std::string cwdDir;         // root/cwd, empty

    // Native path of an entry relative to the licensing directory.
    std::string path(const std::string& relative) const;
    // Windows form of that path.
    std::string winPath(const std::string& relative) const;
    // Windows form of a native absolute path: "/tmp/x" -> "C:\tmp\x".
    static std::string windowsPath(const std::string& nativePath);

    // ---- Mutations ----
    // Removes a file or a directory tree (relative to licensing).
    void remove(const std::string& relative);
    // Writes a file (relative to licensing), creating its directories.
    void writeFile(const std::string& relative, const std::string& content);
    // Rewrites Pelmara/TamselServiceConfig.xml with these settings (element
    // markup) inside its root "Configurations".
    void writeServiceConfig(const std::string& settings);
    // Rewrites the registry file: the install key (under WOW6432Node) with the
    // ls and/or Pelmara value, or without the key when both are false; extra
    // lines go into the key's section as they are. The Install key without
    // WOW6432Node (where the cluster flag lives) gets clusterLines when given.
    void writeRegistry(bool withLsValue = true, bool withYelValue = true, const std::string& extra = "",
                       const std::string& clusterLines = "");
    // Writes the registry file's text as it is.
    void writeRegistryText(const std::string& text);

    // ---- Default contents ----
    static std::string serviceConfigXml(const std::string& settings);
    static const char* const kDefaultServiceSettings;
    static const char* const kServerXml;
    static const char* const kProductVersionsXml;
    static std::string uiStringsXml(const std::string& language);
    // The language folders in the order the check reads them.
    static const char* const kLanguageFolders[6];

    // Points RAVLIN_REGISTRY at registryPath for this process; the destructor
    // restores what was there before.
    void useRegistry();

private:
    // Declared last: the registry variable is put back before the directory goes.
    TempDir dir_;
    std::optional<ScopedEnv> registry_;
};

}  // namespace ravlin_test
