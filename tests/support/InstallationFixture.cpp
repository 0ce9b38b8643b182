#include "support/InstallationFixture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ravlin_test {

namespace fs = std::filesystem;

const char* const InstallationFixture::kDefaultServiceSettings =
    "  <CloudServiceName>licenseserver</CloudServiceName>\n"
    "  <TimeLimit>60</TimeLimit>\n"
    "  <LogLevel>2</LogLevel>\n"
    "  <QoRenewalConfigOptions>Notify</QoRenewalConfigOptions>\n";

const char* const InstallationFixture::kServerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<configuration>\n"
    "  <webServer port=\"7070\" securePort=\"7443\" redirectHTTP=\"true\"/>\n"
    "  <accessControl>\n"
    "    <user id=\"admin\" privileges=\"admin\" type=\"local-admin\"/>\n"
    "    <user id=\"ORVANE\\LicenseAdmins\" privileges=\"admin\" type=\"domain-admin-group\"/>\n"
    "  </accessControl>\n"
    "</configuration>\n";

const char* const InstallationFixture::kProductVersionsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ProductVersions>\n"
    "  <Product><Prefix>LS</Prefix><BurninDate>2024.0101</BurninDate>"
    "<FriendlyVersion>11.4</FriendlyVersion></Product>\n"
    "</ProductVersions>\n";

const char* const InstallationFixture::kLanguageFolders[6] = {"de", "en", "es", "fr", "ja", "zh-CN"};

std::string InstallationFixture::uiStringsXml(const std::string& language)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<UIStrings>\n"
           "  <String id=\"title\">Licence server (" +
           language +
           ")</String>\n"
           "</UIStrings>\n";
}

std::string InstallationFixture::serviceConfigXml(const std::string& settings)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configurations>\n" + settings + "</Configurations>\n";
}

InstallationFixture::InstallationFixture()
{
    root = dir_.path();
    registryPath = root + "/registry.reg";
    licensingDir = root + "/licensing";
    lsDir = licensingDir + "/ls";
    yelDir = licensingDir + "/Pelmara";
    myFilesDir = licensingDir + "/MyFiles";
    historicalDir = lsDir + "/resource/Historical";
    cwdDir = root + "/cwd";
}

InstallationFixture::~InstallationFixture() = default;

std::string InstallationFixture::path(const std::string& relative) const
{
    return relative.empty() ? licensingDir : licensingDir + "/" + relative;
}

std::string InstallationFixture::winPath(const std::string& relative) const { return windowsPath(path(relative)); }

std::string InstallationFixture::windowsPath(const std::string& nativePath) { return windowsForm(nativePath); }

void InstallationFixture::remove(const std::string& relative)
{
    std::error_code error;
    fs::remove_all(path(relative), error);
    if (error)
        throw std::runtime_error("cannot remove " + path(relative) + ": " + error.message());
}

namespace {

void writeNative(const std::string& file, const std::string& content)
{
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file);
}

// A Windows path inside a quoted registry string: backslashes doubled.
std::string registryString(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

void InstallationFixture::writeFile(const std::string& relative, const std::string& content)
{
    writeNative(path(relative), content);
}

void InstallationFixture::writeServiceConfig(const std::string& settings)
{
    writeFile("Pelmara/TamselServiceConfig.xml", serviceConfigXml(settings));
}

void InstallationFixture::writeRegistry(bool withLsValue, bool withYelValue, const std::string& extra,
                                        const std::string& clusterLines)
{
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    if (withLsValue || withYelValue || !extra.empty()) {
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Orvane\\LicenseServer\\Install]\n";
        if (withLsValue)
            text += "\"ls_install_dir\"=\"" + registryString(windowsPath(lsDir)) + "\"\n";
        if (withYelValue)
            text += "\"yel_install_dir\"=\"" + registryString(windowsPath(yelDir)) + "\"\n";
        text += extra;
        text += "\n";
    }
    if (!clusterLines.empty())
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LicenseServer\\Install]\n" + clusterLines + "\n";
    writeRegistryText(text);
}

void InstallationFixture::writeRegistryText(const std::string& text) { writeNative(registryPath, text); }

void InstallationFixture::write()
{
    fs::create_directories(historicalDir);
    fs::create_directories(cwdDir);
    for (const char* tool : {"ls/lmhostid.exe", "ls/lmreread.exe", "ls/lmver.exe"})
        writeFile(tool, "stand-in\n");
    writeFile("ls/conf/server.xml", kServerXml);
    writeFile("MyFiles/ORVANE.opt", "# vendor options\n");
    writeServiceConfig(kDefaultServiceSettings);
    writeFile("Pelmara/redirect.html", "<html><body>redirect</body></html>\n");
    writeFile("Pelmara/Apache/bin/OrvLicUsageRecorder.exe", "stand-in\n");
    writeFile("Pelmara/Apache/conf/httpd.conf", "# httpd configuration\n");
    writeFile("Pelmara/Apache/conf/extra/httpd-ssl.conf", "# httpd ssl configuration\n");
    writeFile("Pelmara/web/strings/ProductVersions.xml", kProductVersionsXml);
    for (const char* folder : kLanguageFolders)
        writeFile(std::string("Pelmara/web/strings/") + folder + "/OrvaneUIStrings.xml", uiStringsXml(folder));
    writeRegistry();
}

void InstallationFixture::useRegistry()
{
    if (registry_)
        registry_->set(registryPath);
    else
        registry_.emplace("RAVLIN_REGISTRY", registryPath);
}

}  // namespace ravlin_test
