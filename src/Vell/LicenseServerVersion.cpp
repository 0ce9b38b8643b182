#include "Vell/LicenseServerVersion.h"

#include "Vell/VellAprProcess.h"
#include "Vell/VellConfig.h"
#include "common/TextUtils.h"
#include "platform/Registry.h"

namespace {

// The answer of the version tool holds the engine version between these two.
const char* const kVersionStart = "flexnet licensing ";
const char* const kVersionEnd = " (lmgr.lib), ";

}  // namespace

bool VellConfig::queryLmverVersion(std::string& version, std::string& errors) const
{
    version.clear();
    errors.clear();
    if (lmverPath.empty()) {
        errors = "lmver.exe not found";
        return false;
    }

    CmdStartInfo info;
    info.timeLimitSeconds = 60;
    info.cmd_path = lmverPath;
    info.cmd_args.push_back(lmverPath);
    info.cmd_env_inherit = true;

    errors += info.toText();
    VellAprCmdResult result;
    runCommand(info, result);
    errors += result.toText();

    if (result.exitReason == REASON_TIMEUP) {
        errors = "lmver timed out:\n" + errors;
        return false;
    }
    if (result.cmd_stdout.empty()) {
        errors = "lmver empty response:\n" + errors;
        return false;
    }

    std::string response = result.cmd_stdout;
    toLowerUtf8(response);
    const size_t start = response.find(kVersionStart);
    const size_t end = response.find(kVersionEnd);
    if (start == std::string::npos) {
        errors = std::string("Could not find {") + kVersionStart + "} in lmver response {" + response + "}";
        return false;
    }
    if (end == std::string::npos) {
        errors = std::string("Could not find {") + kVersionEnd + "} in lmver response {" + response + "}";
        return false;
    }
    const size_t versionStart = start + std::char_traits<char>::length(kVersionStart);
    if (versionStart < end) {
        version = response.substr(versionStart, end - versionStart);
        return true;
    }
    errors = std::string("{") + kVersionStart + "} does not precede or is directly " + "adjacent to {" + kVersionEnd +
             "} in lmver response {" + response + "}";
    return false;
}

bool getLicenseServerVersion(std::string& version, std::string& errors)
{
    version.clear();
    errors.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvane\\LicenseServer\\Install", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        errors = "Unable to open LicenseServer->Install key.";
        return false;
    }
    BYTE buffer[128];
    DWORD size = sizeof buffer;
    const LONG rc = RegQueryValueExW(key, L"Version", nullptr, nullptr, buffer, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        errors = "Unable to query LS version";
        return false;
    }
    std::wstring units;
    for (DWORD i = 0; i + 1 < size && i + 1 < sizeof buffer; i += 2) {
        const wchar_t unit = static_cast<wchar_t>(buffer[i] | (buffer[i + 1] << 8));
        if (unit == 0)
            break;
        units += unit;
    }
    Utf16ToUtf8(units.c_str(), version);
    return true;
}
