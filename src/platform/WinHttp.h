// WinHTTP proxy discovery, answered from this machine's own settings, and the
// GlobalFree that releases the strings the calls hand out.
//
// Differences from Windows:
// - WinHttpGetIEProxyConfigForCurrentUser reads the current user's proxy
//   from the conventional environment variables http_proxy and https_proxy
//   (the lower-case name wins over the upper-case one), not from the
//   Internet options. While REQUEST_METHOD is set (a CGI program, to which
//   HTTP_PROXY carries a request header) upper-case HTTP_PROXY is ignored.
// - WinHttpGetDefaultProxyConfiguration reads the machine's proxy from the
//   registry file (platform/Registry.h), key
//   HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings\WinHttp,
//   string values "ProxyServer" (the proxy list) and "ProxyBypass" (the
//   bypass list), in place of the binary value that proxycfg writes.
// - There is no network discovery and no script engine: automatic detection
//   always fails with ERROR_WINHTTP_AUTODETECTION_FAILED, a configuration
//   script with ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT.
// - A session handle serves only WinHttpGetProxyForUrl and
//   WinHttpCloseHandle; nothing here connects anywhere.
#ifndef RAVLIN_PLATFORM_WINHTTP_H
#define RAVLIN_PLATFORM_WINHTTP_H

#include "platform/WinTypes.h"

typedef LPVOID HINTERNET;
typedef HANDLE HGLOBAL;

// ---- Constants -------------------------------------------------------------

#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0u
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1u
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3u
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4u

#define WINHTTP_NO_PROXY_NAME (static_cast<LPCWSTR>(nullptr))
#define WINHTTP_NO_PROXY_BYPASS (static_cast<LPCWSTR>(nullptr))

#define WINHTTP_FLAG_ASYNC 0x10000000u

#define WINHTTP_AUTOPROXY_AUTO_DETECT 0x00000001u
#define WINHTTP_AUTOPROXY_CONFIG_URL 0x00000002u

#define WINHTTP_AUTO_DETECT_TYPE_DHCP 0x00000001u
#define WINHTTP_AUTO_DETECT_TYPE_DNS_A 0x00000002u

#define ERROR_WINHTTP_INTERNAL_ERROR 12004
#define ERROR_WINHTTP_INVALID_URL 12005
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006
#define ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT 12167
#define ERROR_WINHTTP_AUTODETECTION_FAILED 12180

// ---- Structures ------------------------------------------------------------

typedef struct _WINHTTP_PROXY_INFO {
    DWORD dwAccessType;
    LPWSTR lpszProxy;        // free with GlobalFree
    LPWSTR lpszProxyBypass;  // free with GlobalFree
} WINHTTP_PROXY_INFO, *LPWINHTTP_PROXY_INFO, *PWINHTTP_PROXY_INFO;

typedef struct _WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
    BOOL fAutoDetect;
    LPWSTR lpszAutoConfigUrl;  // free with GlobalFree
    LPWSTR lpszProxy;          // free with GlobalFree
    LPWSTR lpszProxyBypass;    // free with GlobalFree
} WINHTTP_CURRENT_USER_IE_PROXY_CONFIG;

typedef struct _WINHTTP_AUTOPROXY_OPTIONS {
    DWORD dwFlags;
    DWORD dwAutoDetectFlags;
    LPCWSTR lpszAutoConfigUrl;
    LPVOID lpvReserved;
    DWORD dwReserved;
    BOOL fAutoLogonIfChallenged;
} WINHTTP_AUTOPROXY_OPTIONS;

// ---- Calls -----------------------------------------------------------------

// The machine's default proxy: with a non-empty "ProxyServer" value,
// WINHTTP_ACCESS_TYPE_NAMED_PROXY, lpszProxy its text and lpszProxyBypass
// the "ProxyBypass" text (null when that value is missing or empty);
// otherwise (no key, no value, an empty text or a value that is no string)
// WINHTTP_ACCESS_TYPE_NO_PROXY with both strings null. Returns TRUE, or FALSE
// with the last error:
//   pProxyInfo is null ............................ ERROR_INVALID_PARAMETER
//   the registry file cannot be read .............. ERROR_WINHTTP_INTERNAL_ERROR
BOOL WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO* pProxyInfo);

// The current user's proxy: lpszProxy "http=<host:port>;https=<host:port>"
// with the entries of the variables that are set and not empty, in that
// order. Each value may be a URL: its scheme, any user name and password
// (before an '@') and any path are dropped, so only the host and the port
// (when given) remain. fAutoDetect is FALSE; lpszAutoConfigUrl and
// lpszProxyBypass are null. Every member is cleared before anything else.
// FALSE with the last error:
//   pProxyConfig is null ........................... ERROR_INVALID_PARAMETER
//   neither variable gives a host .................. ERROR_FILE_NOT_FOUND (2)
BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* pProxyConfig);

// A new session handle. The agent name and the proxy settings are kept and
// not used. Null with the last error ERROR_INVALID_PARAMETER for an unknown
// access type, or for WINHTTP_ACCESS_TYPE_NAMED_PROXY without a proxy name.
HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags);

// Releases a handle from WinHttpOpen. FALSE with ERROR_INVALID_HANDLE (6)
// for anything else, including a handle already closed.
BOOL WinHttpCloseHandle(HINTERNET hInternet);

// Never finds a proxy. FALSE with the last error, checked in this order:
//   hSession is no open session handle ............. ERROR_INVALID_HANDLE
//   lpcwszUrl, pAutoProxyOptions or pProxyInfo null ERROR_INVALID_PARAMETER
//   the URL's scheme is not http:// or https:// .... ERROR_WINHTTP_UNRECOGNIZED_SCHEME
//   the URL has no host ............................ ERROR_WINHTTP_INVALID_URL
//   WINHTTP_AUTOPROXY_CONFIG_URL is set ............ ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT
//   WINHTTP_AUTOPROXY_AUTO_DETECT is set with at
//   least one detection type ....................... ERROR_WINHTTP_AUTODETECTION_FAILED
//   otherwise ...................................... ERROR_INVALID_PARAMETER
// pProxyInfo is cleared (no proxy, null strings) whenever it is given.
BOOL WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl, WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions,
                           WINHTTP_PROXY_INFO* pProxyInfo);

// Frees a string that one of the calls above returned (null is accepted).
// Returns null. Only memory from these calls may be passed.
HGLOBAL GlobalFree(HGLOBAL hMem);

#endif  // RAVLIN_PLATFORM_WINHTTP_H
