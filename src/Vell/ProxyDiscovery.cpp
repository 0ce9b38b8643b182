#include "Vell/VellConfig.h"

#include <vector>

#include "common/SystemErrorText.h"
#include "common/TextUtils.h"
#include "platform/WinHttp.h"

namespace {

// Any HTTPS address serves automatic detection; this is the maker's own.
const wchar_t* const kDetectionUrl = L"https://www.orvane.com/";

// Appends a proxy string that WinHTTP returned, as UTF-8.
void appendWide(std::string& text, const wchar_t* units)
{
    if (units == nullptr)
        return;
    std::string narrow;
    Utf16ToUtf8(units, narrow);
    text += narrow;
}

// The rest of entry after its scheme prefix ("<scheme>=" or "<scheme>://",
// either or both, in that order); false when a prefix names another scheme
// than http, since such an entry is no HTTP proxy.
bool stripHttpScheme(std::string& entry)
{
    const size_t equals = entry.find('=');
    const size_t slashes = entry.find("://");
    if (equals != std::string::npos && (slashes == std::string::npos || equals < slashes)) {
        if (entry.compare(0, equals, "http") != 0)
            return false;
        entry.erase(0, equals + 1);
    }
    const size_t separator = entry.find("://");
    if (separator != std::string::npos) {
        if (entry.compare(0, separator, "http") != 0)
            return false;
        entry.erase(0, separator + 3);
    }
    return true;
}

}  // namespace

void VellConfig::discoverProxies()
{
    if (proxiesDiscovered)
        return;
    proxiesDiscovered = true;

    WINHTTP_PROXY_INFO defaultInfo = {};
    WinHttpGetDefaultProxyConfiguration(&defaultInfo);
    appendWide(defaultProxy, defaultInfo.lpszProxy);
    GlobalFree(defaultInfo.lpszProxy);
    GlobalFree(defaultInfo.lpszProxyBypass);

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ieConfig = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&ieConfig)) {
        std::string reason;
        lastErrorText(reason);
        AppendFormat(errorText, "WinHttpGetIEProxyConfigForCurrentUser() failed: %s\n", reason.c_str());
    } else {
        appendWide(ieProxy, ieConfig.lpszProxy);
        GlobalFree(ieConfig.lpszAutoConfigUrl);
        GlobalFree(ieConfig.lpszProxy);
        GlobalFree(ieConfig.lpszProxyBypass);
    }

    HINTERNET session =
        WinHttpOpen(L"VellConfig/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        errorText += "WinHttpOpen() failed: ";
        lastWinHttpErrorName(errorText);
        errorText += "\n";
        return;
    }

    WINHTTP_AUTOPROXY_OPTIONS options = {};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    options.lpszAutoConfigUrl = nullptr;
    // Never hand this user's logon to a proxy that the network merely
    // announced.
    options.fAutoLogonIfChallenged = FALSE;
    WINHTTP_PROXY_INFO autoInfo = {};
    if (WinHttpGetProxyForUrl(session, kDetectionUrl, &options, &autoInfo)) {
        appendWide(autoProxy, autoInfo.lpszProxy);
        GlobalFree(autoInfo.lpszProxy);
        GlobalFree(autoInfo.lpszProxyBypass);
    }
    WinHttpCloseHandle(session);
}

std::string VellConfig::getEffectiveProxy()
{
    discoverProxies();
    const std::string* list = nullptr;
    for (const std::string* candidate : {&autoProxy, &ieProxy, &defaultProxy, &Proxy}) {
        if (!candidate->empty()) {
            list = candidate;
            break;
        }
    }
    if (list == nullptr)
        return "";

    std::vector<std::string> entries;
    Tokenize(*list, "; \t\r\n", entries);
    for (std::string& entry : entries) {
        toLowerUtf8(entry);
        if (entry == "<local>")
            continue;
        if (!stripHttpScheme(entry))
            continue;
        return entry;
    }
    return "";
}

std::string VellConfig::getDefaultProxy()
{
    discoverProxies();
    return defaultProxy;
}

std::string VellConfig::getIeProxy()
{
    discoverProxies();
    return ieProxy;
}

std::string VellConfig::getAutoProxy()
{
    discoverProxies();
    return autoProxy;
}
