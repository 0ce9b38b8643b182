#include "platform/WinHttp.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/Errors.h"
#include "platform/Registry.h"
#include "platform/WideText.h"

namespace {

// Opened under HKEY_LOCAL_MACHINE for reading only.
const wchar_t* const kDefaultProxyKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\WinHttp";

// Copies of WinHttpOpen's arguments, so that the caller's strings need not outlive the call.
struct Session {
    std::wstring agent;
    DWORD accessType;
    std::wstring proxy;
    std::wstring bypass;
};

// The open sessions, so that a stale or foreign pointer is refused instead of
// being dereferenced.
std::mutex sessionsLock;
std::set<Session*>& sessions()
{
    // Made on first use and never destroyed, so that a handle closed during program exit still
    // finds the set.
    static std::set<Session*>* all = new std::set<Session*>();
    return *all;
}

// A copy of text that GlobalFree releases.
LPWSTR globalString(const std::wstring& text)
{
    // The size includes the terminating NUL; null on allocation failure, which each caller turns
    // into ERROR_NOT_ENOUGH_MEMORY.
    wchar_t* copy = static_cast<wchar_t*>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

BOOL failWith(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// A string value of an open key: true with its UTF-16 units up to the first
// NUL; false when it is missing, no string or unreadable.
bool readStringValue(HKEY key, const wchar_t* name, std::wstring& value)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query, without a buffer, gives the type and the size in bytes.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    std::string bytes(size, '\0');
    // A size of zero skips the second query and leaves value empty.
    if (size > 0 && RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&bytes[0]), &size) !=
                        ERROR_SUCCESS)
        return false;
    value.clear();
    // Bytes pair low first into units; an odd last byte is dropped and the first NUL ends the
    // value, so 61 00 62 00 00 00 gives "ab".
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const wchar_t unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0)
            break;
        value += unit;
    }
    return true;
}

// The value of the first of the two variables that is set and not empty.
std::string proxyVariable(const char* lowerName, const char* upperName)
{
    const char* value = std::getenv(lowerName);
    // A lower-case variable set but empty counts as unset; with no upper name only the lower one
    // is read.
    if ((value == nullptr || *value == '\0') && upperName != nullptr)
        value = std::getenv(upperName);
    return value != nullptr ? value : "";
}

// A program run as CGI receives a request's "Proxy:" header as HTTP_PROXY,
// so there that name is the client's choice, not the user's ("httpoxy").
// REQUEST_METHOD is set exactly for such a program.
const char* httpProxyUpperName()
{
    // Under CGI this gives null, so that only http_proxy is read.
    return std::getenv("REQUEST_METHOD") != nullptr ? nullptr : "HTTP_PROXY";
}

// Host and port of a proxy variable's value: the scheme, the user
// information and the path of a URL are dropped. A proxy of another scheme
// (socks5://, ftp://) is no HTTP proxy: it reads as no value at all.
std::string proxyHostPort(std::string value)
{
    const size_t scheme = value.find("://");
    if (scheme != std::string::npos) {
        std::string name = value.substr(0, scheme);
        for (char& c : name)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (name != "http" && name != "https")
            return std::string();
        value.erase(0, scheme + 3);
    }
    const size_t path = value.find_first_of("/?#");
    if (path != std::string::npos)
        value.erase(path);
    const size_t at = value.rfind('@');
    if (at != std::string::npos)
        value.erase(0, at + 1);
    return value;
}

bool isHttpUrl(const std::wstring& url, size_t& hostStart)
{
    std::wstring lower;
    // Only the first eight units are lowered, enough for either scheme; a shorter URL simply
    // matches neither.
    for (wchar_t unit : url.substr(0, 8))
        lower += (unit >= L'A' && unit <= L'Z') ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
    if (lower.compare(0, 7, L"http://") == 0) {
        hostStart = 7;
        return true;
    }
    if (lower.compare(0, 8, L"https://") == 0) {
        hostStart = 8;
        return true;
    }
    return false;
}

}  // namespace

BOOL WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO* pProxyInfo)
{
    if (pProxyInfo == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    // Outputs are cleared first so that no return leaves a pointer from before in them.
    pProxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    pProxyInfo->lpszProxy = nullptr;
    pProxyInfo->lpszProxyBypass = nullptr;

    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDefaultProxyKey, 0, KEY_QUERY_VALUE, &key);
    // No key means no proxy configured: success with WINHTTP_ACCESS_TYPE_NO_PROXY.
    if (rc == ERROR_FILE_NOT_FOUND)
        return TRUE;
    if (rc != ERROR_SUCCESS)
        return failWith(ERROR_WINHTTP_INTERNAL_ERROR);

    std::wstring proxy;
    std::wstring bypass;
    // An empty value counts as missing, and a bypass list is only given out together with a proxy.
    const bool haveProxy = readStringValue(key, L"ProxyServer", proxy) && !proxy.empty();
    const bool haveBypass = readStringValue(key, L"ProxyBypass", bypass) && !bypass.empty();
    // Closed before anything is allocated, so that no later return leaves the key open.
    RegCloseKey(key);
    if (!haveProxy)
        return TRUE;

    pProxyInfo->lpszProxy = globalString(proxy);
    if (haveBypass)
        pProxyInfo->lpszProxyBypass = globalString(bypass);
    // On either failed copy both are freed (free of null does nothing) and cleared, so that the
    // caller has nothing to release.
    if (pProxyInfo->lpszProxy == nullptr || (haveBypass && pProxyInfo->lpszProxyBypass == nullptr)) {
        std::free(pProxyInfo->lpszProxy);
        std::free(pProxyInfo->lpszProxyBypass);
        pProxyInfo->lpszProxy = nullptr;
        pProxyInfo->lpszProxyBypass = nullptr;
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    pProxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    return TRUE;
}

BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* pProxyConfig)
{
    if (pProxyConfig == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    pProxyConfig->fAutoDetect = FALSE;
    pProxyConfig->lpszAutoConfigUrl = nullptr;
    pProxyConfig->lpszProxy = nullptr;
    pProxyConfig->lpszProxyBypass = nullptr;

    std::string list;
    const std::string http = proxyHostPort(proxyVariable("http_proxy", httpProxyUpperName()));
    const std::string https = proxyHostPort(proxyVariable("https_proxy", "HTTPS_PROXY"));
    if (!http.empty())
        list += "http=" + http;
    if (!https.empty())
        list += (list.empty() ? "" : ";") + std::string("https=") + https;
    // Neither variable gives an HTTP proxy: all outputs stay null and empty.
    if (list.empty())
        return failWith(ERROR_FILE_NOT_FOUND);

    // The bypass list stays null because no variable for it is read.
    pProxyConfig->lpszProxy = globalString(Utf8ToWide(list));
    if (pProxyConfig->lpszProxy == nullptr)
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
}

HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags)
{
    (void)dwFlags;
    // dwFlags is ignored; a named proxy needs a non-empty proxy string.
    const bool knownType = dwAccessType == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY ||
                           dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY ||
                           dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ||
                           dwAccessType == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
    if (!knownType || (dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && (pszProxyW == nullptr || *pszProxyW == 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Null strings are stored as empty ones.
    Session* session = new Session{pszAgentW != nullptr ? pszAgentW : L"", dwAccessType,
                                   pszProxyW != nullptr ? pszProxyW : L"",
                                   pszProxyBypassW != nullptr ? pszProxyBypassW : L""};
    // The pointer itself is the handle; it counts as open only once in the set.
    std::lock_guard<std::mutex> hold(sessionsLock);
    sessions().insert(session);
    return session;
}

BOOL WinHttpCloseHandle(HINTERNET hInternet)
{
    Session* session = static_cast<Session*>(hInternet);
    {
        std::lock_guard<std::mutex> hold(sessionsLock);
        // Erasing under the lock decides the close, so a second close or a foreign pointer gets
        // ERROR_INVALID_HANDLE, and the delete outside the lock touches a session no other call
        // can find any more.
        if (sessions().erase(session) == 0)
            return failWith(ERROR_INVALID_HANDLE);
    }
    delete session;
    return TRUE;
}

BOOL WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl, WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions,
                           WINHTTP_PROXY_INFO* pProxyInfo)
{
    // Cleared before any check, so that even a refused call leaves no stale pointers.
    if (pProxyInfo != nullptr) {
        pProxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
        pProxyInfo->lpszProxy = nullptr;
        pProxyInfo->lpszProxyBypass = nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(sessionsLock);
        // Only membership is checked; the session's fields are not read.
        if (sessions().count(static_cast<Session*>(hSession)) == 0)
            return failWith(ERROR_INVALID_HANDLE);
    }
    if (lpcwszUrl == nullptr || pAutoProxyOptions == nullptr || pProxyInfo == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);

    const std::wstring url = lpcwszUrl;
    size_t hostStart = 0;
    if (!isHttpUrl(url, hostStart))
        return failWith(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    if (hostStart >= url.size() || url[hostStart] == L'/' || url[hostStart] == L':' || url[hostStart] == L'?')
        return failWith(ERROR_WINHTTP_INVALID_URL);

    // An auto-config URL is answered before auto-detection; every path from here, like those
    // above, returns FALSE.
    if ((pAutoProxyOptions->dwFlags & WINHTTP_AUTOPROXY_CONFIG_URL) != 0)
        return failWith(ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT);
    const DWORD detectTypes = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    if ((pAutoProxyOptions->dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT) != 0 &&
        (pAutoProxyOptions->dwAutoDetectFlags & detectTypes) != 0)
        return failWith(ERROR_WINHTTP_AUTODETECTION_FAILED);
    // Neither a config URL nor auto-detection by DHCP or DNS was asked for.
    return failWith(ERROR_INVALID_PARAMETER);
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    // Releases the copies made by globalString and returns null, as Windows' GlobalFree does on
    // success.
    std::free(hMem);
    return nullptr;
}
