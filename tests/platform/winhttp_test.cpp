// WinHTTP proxy discovery from this machine's settings: the user's proxy
// variables, the default proxy in the registry file, session handles and the
// automatic detection that is not available.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Errors.h"
#include "platform/WideText.h"
#include "platform/WinHttp.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

std::string text(const wchar_t* units) { return units == nullptr ? "(null)" : WideToUtf8(units); }

// WinHttpGetIEProxyConfigForCurrentUser gives this proxy list, every other
// member cleared; null: it fails with ERROR_FILE_NOT_FOUND.
void expectUserProxy(const char* proxy)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
    config.fAutoDetect = TRUE;
    config.lpszAutoConfigUrl = reinterpret_cast<LPWSTR>(1);
    config.lpszProxy = reinterpret_cast<LPWSTR>(1);
    config.lpszProxyBypass = reinterpret_cast<LPWSTR>(1);
    SetLastError(0);
    const BOOL ok = WinHttpGetIEProxyConfigForCurrentUser(&config);
    EXPECT_EQ(config.fAutoDetect, FALSE);
    EXPECT_EQ(config.lpszAutoConfigUrl, nullptr);
    EXPECT_EQ(config.lpszProxyBypass, nullptr);
    if (proxy == nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(config.lpszProxy, nullptr);
    } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(text(config.lpszProxy), proxy);
        EXPECT_EQ(GlobalFree(config.lpszProxy), nullptr);
    }
}

TEST(WinHttpIEProxyConfig, FromTheProxyVariables)
{
    struct Row {
        const char* name;
        const char* http;
        const char* httpUpper;
        const char* https;
        const char* httpsUpper;
        const char* proxy;  // null: the call fails with ERROR_FILE_NOT_FOUND
    };
    const Row rows[] = {
        {"none set", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"only empty values", "", "", "", "", nullptr},
        {"plain host and port", "h.example:3128", nullptr, nullptr, nullptr, "http=h.example:3128"},
        {"upper-case names", nullptr, "H.example:1", nullptr, "S.example:2", "http=H.example:1;https=S.example:2"},
        {"lower-case name wins", "lower:1", "upper:1", "lower:2", "upper:2", "http=lower:1;https=lower:2"},
        {"empty lower-case value falls back", "", "upper:1", nullptr, nullptr, "http=upper:1"},
        {"https only", nullptr, nullptr, "s.example:443", nullptr, "https=s.example:443"},
        {"URL with credentials and path", "http://user:p%40ss@proxy.example:8080/some/path?q", nullptr,
         "https://proxy.example", nullptr, "http=proxy.example:8080;https=proxy.example"},
        {"URL without a host", "http:///", nullptr, nullptr, nullptr, nullptr},
        {"scheme in any case", "HTTP://h.example:1", nullptr, nullptr, nullptr, "http=h.example:1"},
        {"a SOCKS proxy is no HTTP proxy", "socks5://s.example:1080", nullptr, "socks5h://u:p@s.example:1080",
         nullptr, nullptr},
        {"an FTP proxy is skipped, the other kept", "ftp://f.example:21", nullptr, "https://s.example:8443",
         nullptr, "https=s.example:8443"},
    };
    const ScopedEnv notCgi("REQUEST_METHOD", nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv http("http_proxy", row.http);
        ScopedEnv httpUpper("HTTP_PROXY", row.httpUpper);
        ScopedEnv https("https_proxy", row.https);
        ScopedEnv httpsUpper("HTTPS_PROXY", row.httpsUpper);
        expectUserProxy(row.proxy);
    }

    SetLastError(0);
    EXPECT_FALSE(WinHttpGetIEProxyConfigForCurrentUser(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Under CGI a request's "Proxy:" header arrives as HTTP_PROXY: a client must
// not pick the proxy. The other three names are not request headers.
TEST(WinHttpIEProxyConfig, UnderCgiUpperCaseHttpProxyIsIgnored)
{
    struct Row {
        const char* name;
        const char* requestMethod;  // null: not run as CGI
        const char* http;
        const char* httpsUpper;
        const char* proxy;  // null: the call fails with ERROR_FILE_NOT_FOUND
    };
    const Row rows[] = {
        {"CGI, only the header", "GET", nullptr, nullptr, nullptr},
        {"CGI, even an empty request method", "", nullptr, nullptr, nullptr},
        {"CGI, the user's lower-case name still counts", "POST", "user.example:1", nullptr,
         "http=user.example:1"},
        {"CGI, upper-case HTTPS_PROXY still counts", "GET", nullptr, "secure.example:2", "https=secure.example:2"},
        {"no CGI, upper-case HTTP_PROXY counts", nullptr, nullptr, nullptr, "http=header.example:666"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv requestMethod("REQUEST_METHOD", row.requestMethod);
        ScopedEnv header("HTTP_PROXY", "http://header.example:666");
        ScopedEnv http("http_proxy", row.http);
        ScopedEnv https("https_proxy", nullptr);
        ScopedEnv httpsUpper("HTTPS_PROXY", row.httpsUpper);
        expectUserProxy(row.proxy);
    }
}

TEST(WinHttpDefaultProxyConfiguration, FromTheRegistryFile)
{
    const std::string key =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\WinHttp]\n";
    struct Row {
        const char* name;
        std::string lines;   // the registry file after its first line; null file when "-"
        BOOL ok;
        DWORD accessType;
        const char* proxy;   // null: no string
        const char* bypass;  // null: no string
        DWORD error;         // when not ok
    };
    const Row rows[] = {
        {"no registry file", "-", TRUE, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0},
        {"no key", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n", TRUE, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0},
        {"proxy and bypass", key + "\"ProxyServer\"=\"http=p.example:80;https=p.example:443\"\n"
                                   "\"ProxyBypass\"=\"<local>;*.intra\"\n",
         TRUE, WINHTTP_ACCESS_TYPE_NAMED_PROXY, "http=p.example:80;https=p.example:443", "<local>;*.intra", 0},
        {"proxy without bypass", key + "\"ProxyServer\"=\"p.example:80\"\n\"ProxyBypass\"=\"\"\n", TRUE,
         WINHTTP_ACCESS_TYPE_NAMED_PROXY, "p.example:80", nullptr, 0},
        {"empty proxy", key + "\"ProxyServer\"=\"\"\n\"ProxyBypass\"=\"<local>\"\n", TRUE,
         WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0},
        {"proxy that is no string", key + "\"ProxyServer\"=dword:00000001\n", TRUE, WINHTTP_ACCESS_TYPE_NO_PROXY,
         nullptr, nullptr, 0},
        {"unreadable registry file", key + "this is no registry line\n", FALSE, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr,
         nullptr, ERROR_WINHTTP_INTERNAL_ERROR},
    };
    TempDir dir;
    ScopedEnv registry("RAVLIN_REGISTRY", dir.path("registry.reg"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(dir.path("registry.reg").c_str());
        if (row.lines != "-")
            dir.writeFile("registry.reg", "Windows Registry Editor Version 5.00\n\n" + row.lines);
        WINHTTP_PROXY_INFO info;
        info.dwAccessType = 99;
        info.lpszProxy = reinterpret_cast<LPWSTR>(1);
        info.lpszProxyBypass = reinterpret_cast<LPWSTR>(1);
        SetLastError(0);
        EXPECT_EQ(WinHttpGetDefaultProxyConfiguration(&info), row.ok);
        if (!row.ok) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        EXPECT_EQ(info.dwAccessType, row.accessType);
        EXPECT_EQ(text(info.lpszProxy), row.proxy != nullptr ? row.proxy : "(null)");
        EXPECT_EQ(text(info.lpszProxyBypass), row.bypass != nullptr ? row.bypass : "(null)");
        GlobalFree(info.lpszProxy);
        GlobalFree(info.lpszProxyBypass);
    }

    SetLastError(0);
    EXPECT_FALSE(WinHttpGetDefaultProxyConfiguration(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WinHttpSession, OpenAndClose)
{
    HINTERNET session = WinHttpOpen(L"test/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(session, nullptr);
    HINTERNET named = WinHttpOpen(L"test/1.0", WINHTTP_ACCESS_TYPE_NAMED_PROXY, L"p:1", WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named, session);
    EXPECT_TRUE(WinHttpCloseHandle(named));
    EXPECT_TRUE(WinHttpCloseHandle(session));

    SetLastError(0);
    EXPECT_FALSE(WinHttpCloseHandle(session));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(WinHttpCloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    SetLastError(0);
    EXPECT_EQ(WinHttpOpen(L"a", WINHTTP_ACCESS_TYPE_NAMED_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WinHttpOpen(L"a", 2, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WinHttpGetProxyForUrl, NeverFindsAProxy)
{
    HINTERNET session = WinHttpOpen(L"test/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(session, nullptr);
    HINTERNET closed = WinHttpOpen(L"test/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_TRUE(WinHttpCloseHandle(closed));

    const DWORD bothTypes = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    struct Row {
        const char* name;
        HINTERNET handle;
        const wchar_t* url;
        DWORD flags;
        DWORD detectTypes;
        DWORD error;
    };
    const Row rows[] = {
        {"automatic detection", session, L"https://www.example.com/", WINHTTP_AUTOPROXY_AUTO_DETECT, bothTypes,
         ERROR_WINHTTP_AUTODETECTION_FAILED},
        {"detection by DNS only, http URL", session, L"HTTP://www.example.com", WINHTTP_AUTOPROXY_AUTO_DETECT,
         WINHTTP_AUTO_DETECT_TYPE_DNS_A, ERROR_WINHTTP_AUTODETECTION_FAILED},
        {"configuration script", session, L"https://www.example.com/", WINHTTP_AUTOPROXY_CONFIG_URL, 0,
         ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT},
        {"detection without a type", session, L"https://www.example.com/", WINHTTP_AUTOPROXY_AUTO_DETECT, 0,
         ERROR_INVALID_PARAMETER},
        {"other scheme", session, L"ftp://www.example.com/", WINHTTP_AUTOPROXY_AUTO_DETECT, bothTypes,
         ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {"no host", session, L"https:///path", WINHTTP_AUTOPROXY_AUTO_DETECT, bothTypes, ERROR_WINHTTP_INVALID_URL},
        {"closed handle", closed, L"https://www.example.com/", WINHTTP_AUTOPROXY_AUTO_DETECT, bothTypes,
         ERROR_INVALID_HANDLE},
        {"no URL", session, nullptr, WINHTTP_AUTOPROXY_AUTO_DETECT, bothTypes, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WINHTTP_AUTOPROXY_OPTIONS options = {};
        options.dwFlags = row.flags;
        options.dwAutoDetectFlags = row.detectTypes;
        options.lpszAutoConfigUrl = (row.flags & WINHTTP_AUTOPROXY_CONFIG_URL) != 0 ? L"http://wpad/wpad.dat" : nullptr;
        WINHTTP_PROXY_INFO info;
        info.dwAccessType = 99;
        info.lpszProxy = reinterpret_cast<LPWSTR>(1);
        info.lpszProxyBypass = reinterpret_cast<LPWSTR>(1);
        SetLastError(0);
        EXPECT_FALSE(WinHttpGetProxyForUrl(row.handle, row.url, &options, &info));
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(info.dwAccessType, WINHTTP_ACCESS_TYPE_NO_PROXY);
        EXPECT_EQ(info.lpszProxy, nullptr);
        EXPECT_EQ(info.lpszProxyBypass, nullptr);
    }
    EXPECT_TRUE(WinHttpCloseHandle(session));
}

}  // namespace
