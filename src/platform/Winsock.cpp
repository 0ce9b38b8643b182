// WinSock 2.2 on the C library's resolver: see Winsock.h.
#include "platform/Winsock.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/Errors.h"
#include "platform/Threads.h"
#include "platform/WideText.h"

namespace {

std::atomic<int> startupCount{0};
std::atomic<int> startupFailure{0};
std::atomic<int> gethostnameFailure{0};

bool started() { return startupCount.load() > 0; }

// Copies text and its NUL into a buffer of capacity units.
bool copyOut(const std::wstring& text, WCHAR* buffer, size_t capacity)
{
    if (buffer == nullptr || text.size() + 1 > capacity)
        return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return true;
}

int failWith(int code)
{
    WSASetLastError(code);
    return SOCKET_ERROR;
}

// One element of a GetAddrInfoW list with the storage it points into. The
// ADDRINFOW comes first, so FreeAddrInfoW finds the whole block from it.
struct AddrInfoNode {
    ADDRINFOW info;
    sockaddr_storage address;
    WCHAR* canonicalName;
};
static_assert(offsetof(AddrInfoNode, info) == 0, "ADDRINFOW must start the node");

AddrInfoNode* newNode(const sockaddr* address, size_t length, int family, int socktype, int protocol)
{
    AddrInfoNode* node = new (std::nothrow) AddrInfoNode();
    if (node == nullptr)
        return nullptr;
    if (length > sizeof node->address)
        length = sizeof node->address;
    std::memcpy(&node->address, address, length);
    node->canonicalName = nullptr;
    node->info.ai_flags = 0;
    node->info.ai_family = family;
    node->info.ai_socktype = socktype;
    node->info.ai_protocol = protocol;
    node->info.ai_addrlen = length;
    node->info.ai_canonname = nullptr;
    node->info.ai_addr = reinterpret_cast<sockaddr*>(&node->address);
    node->info.ai_next = nullptr;
    return node;
}

// The port a service name stands for (network byte order), through the
// resolver so that names from the services database work too.
int servicePort(const char* service, const addrinfo& hints, in_port_t& port)
{
    port = 0;
    if (service == nullptr)
        return 0;
    addrinfo h = hints;
    h.ai_flags = AI_PASSIVE;
    h.ai_family = AF_INET;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(nullptr, service, &h, &result);
    if (rc != 0)
        return rc;
    port = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_port;
    freeaddrinfo(result);
    return 0;
}

// The addresses of this computer's interfaces that are up, loopback excluded:
// what Windows lists for an empty node name.
INT localAddresses(const char* service, const ADDRINFOW* pHints, PADDRINFOW* ppResult)
{
    addrinfo hints{};
    int family = AF_UNSPEC;
    if (pHints != nullptr) {
        family = pHints->ai_family;
        hints.ai_socktype = pHints->ai_socktype;
        hints.ai_protocol = pHints->ai_protocol;
    }
    if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6)
        return WSAEAFNOSUPPORT;
    in_port_t port = 0;
    int rc = servicePort(service, hints, port);
    if (rc != 0)
        return WinsockErrorFromAddrInfo(rc);

    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return WSANO_RECOVERY;
    AddrInfoNode* first = nullptr;
    AddrInfoNode* last = nullptr;
    int result = 0;
    for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        int f = i->ifa_addr->sa_family;
        if ((f != AF_INET && f != AF_INET6) || (family != AF_UNSPEC && family != f))
            continue;
        size_t length = f == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        AddrInfoNode* node = newNode(i->ifa_addr, length, f, hints.ai_socktype, hints.ai_protocol);
        if (node == nullptr) {
            result = WSA_NOT_ENOUGH_MEMORY;
            break;
        }
        if (f == AF_INET)
            reinterpret_cast<sockaddr_in*>(&node->address)->sin_port = port;
        else
            reinterpret_cast<sockaddr_in6*>(&node->address)->sin6_port = port;
        if (last == nullptr)
            first = node;
        else
            last->info.ai_next = &node->info;
        last = node;
    }
    freeifaddrs(interfaces);
    if (result == 0 && first == nullptr)
        result = WSAHOST_NOT_FOUND;
    if (result != 0) {
        FreeAddrInfoW(first != nullptr ? &first->info : nullptr);
        return result;
    }
    *ppResult = &first->info;
    return 0;
}

INT resolve(const char* node, const char* service, const ADDRINFOW* pHints, PADDRINFOW* ppResult)
{
    addrinfo hints{};
    if (pHints != nullptr) {
        hints.ai_flags = pHints->ai_flags;
        hints.ai_family = pHints->ai_family;
        hints.ai_socktype = pHints->ai_socktype;
        hints.ai_protocol = pHints->ai_protocol;
    }
    addrinfo* list = nullptr;
    int rc = getaddrinfo(node, service, &hints, &list);
    if (rc != 0)
        return WinsockErrorFromAddrInfo(rc);

    AddrInfoNode* first = nullptr;
    AddrInfoNode* last = nullptr;
    int result = 0;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        AddrInfoNode* n = newNode(a->ai_addr, a->ai_addrlen, a->ai_family, a->ai_socktype, a->ai_protocol);
        if (n == nullptr) {
            result = WSA_NOT_ENOUGH_MEMORY;
            break;
        }
        n->info.ai_flags = a->ai_flags;
        if (a->ai_canonname != nullptr) {
            std::wstring wide = Utf8ToWide(a->ai_canonname);
            n->canonicalName = new (std::nothrow) WCHAR[wide.size() + 1];
            if (n->canonicalName != nullptr) {
                copyOut(wide, n->canonicalName, wide.size() + 1);
                n->info.ai_canonname = n->canonicalName;
            }
        }
        if (last == nullptr)
            first = n;
        else
            last->info.ai_next = &n->info;
        last = n;
    }
    freeaddrinfo(list);
    if (result != 0) {
        FreeAddrInfoW(first != nullptr ? &first->info : nullptr);
        return result;
    }
    *ppResult = first != nullptr ? &first->info : nullptr;
    return 0;
}

}  // namespace

int WinsockErrorFromAddrInfo(int eaiError)
{
    switch (eaiError) {
    case 0:
        return 0;
    case EAI_NONAME:
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
    case EAI_BADFLAGS:
        return WSAEINVAL;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_MEMORY:
        return WSA_NOT_ENOUGH_MEMORY;
    case EAI_OVERFLOW:
        return WSAEFAULT;
    default:
        return WSANO_RECOVERY;
    }
}

void SetWSAStartupFailureForTesting(int wsaError) { startupFailure.store(wsaError); }
void SetGethostnameFailureForTesting(int wsaError) { gethostnameFailure.store(wsaError); }

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    if (int failure = startupFailure.load())
        return failure;
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    const WORD highest = MAKEWORD(2, 2);
    BYTE major = LOBYTE(wVersionRequested);
    BYTE minor = HIBYTE(wVersionRequested);
    if (major == 0)
        return WSAVERNOTSUPPORTED;
    std::memset(lpWSAData, 0, sizeof *lpWSAData);
    lpWSAData->wVersion = (major > 2 || (major == 2 && minor >= 2)) ? highest : wVersionRequested;
    lpWSAData->wHighVersion = highest;
    std::snprintf(lpWSAData->szDescription, sizeof lpWSAData->szDescription, "%s", "WinSock 2.0");
    std::snprintf(lpWSAData->szSystemStatus, sizeof lpWSAData->szSystemStatus, "%s", "Running");
    startupCount.fetch_add(1);
    return 0;
}

int WSACleanup()
{
    int count = startupCount.load();
    while (count > 0) {
        if (startupCount.compare_exchange_weak(count, count - 1))
            return 0;
    }
    return failWith(WSANOTINITIALISED);
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

int win::gethostname(char* name, int namelen)
{
    if (!started())
        return failWith(WSANOTINITIALISED);
    if (int failure = gethostnameFailure.load())
        return failWith(failure);
    if (name == nullptr || namelen <= 0)
        return failWith(WSAEFAULT);
    char buffer[HOST_NAME_MAX + 2] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return failWith(WSANO_RECOVERY);
    size_t length = std::strlen(buffer);
    if (length + 1 > static_cast<size_t>(namelen))
        return failWith(WSAEFAULT);
    std::memcpy(name, buffer, length + 1);
    return 0;
}

INT GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult)
{
    int rc;
    if (!started()) {
        rc = WSANOTINITIALISED;
    } else if (ppResult == nullptr || (pNodeName == nullptr && pServiceName == nullptr)) {
        rc = WSAEINVAL;
    } else {
        *ppResult = nullptr;
        std::string node = WideToUtf8(pNodeName);
        std::string service = WideToUtf8(pServiceName);
        const char* s = pServiceName != nullptr ? service.c_str() : nullptr;
        if (pNodeName != nullptr && node.empty())
            rc = localAddresses(s, pHints, ppResult);
        else
            rc = resolve(pNodeName != nullptr ? node.c_str() : nullptr, s, pHints, ppResult);
    }
    WSASetLastError(rc);
    return rc;
}

void FreeAddrInfoW(PADDRINFOW pAddrInfo)
{
    while (pAddrInfo != nullptr) {
        AddrInfoNode* node = reinterpret_cast<AddrInfoNode*>(pAddrInfo);
        pAddrInfo = pAddrInfo->ai_next;
        delete[] node->canonicalName;
        delete node;
    }
}

INT WSAAddressToStringW(LPSOCKADDR lpsaAddress, DWORD dwAddressLength, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                        LPWSTR lpszAddressString, LPDWORD lpdwAddressStringLength)
{
    if (!started())
        return failWith(WSANOTINITIALISED);
    if (lpsaAddress == nullptr || lpdwAddressStringLength == nullptr || lpProtocolInfo != nullptr)
        return failWith(WSAEINVAL);
    char text[INET6_ADDRSTRLEN + 32] = {};
    std::string result;
    if (lpsaAddress->sa_family == AF_INET) {
        if (dwAddressLength < sizeof(sockaddr_in))
            return failWith(WSAEFAULT);
        const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(lpsaAddress);
        if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) == nullptr)
            return failWith(WSAEINVAL);
        result = text;
        if (a->sin_port != 0)
            result += ":" + std::to_string(ntohs(a->sin_port));
    } else if (lpsaAddress->sa_family == AF_INET6) {
        if (dwAddressLength < sizeof(sockaddr_in6))
            return failWith(WSAEFAULT);
        const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(lpsaAddress);
        if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) == nullptr)
            return failWith(WSAEINVAL);
        result = text;
        if (a->sin6_scope_id != 0)
            result += "%" + std::to_string(a->sin6_scope_id);
        if (a->sin6_port != 0)
            result = "[" + result + "]:" + std::to_string(ntohs(a->sin6_port));
    } else {
        return failWith(WSAEINVAL);
    }
    std::wstring wide(result.begin(), result.end());  // the text is ASCII
    DWORD needed = static_cast<DWORD>(wide.size() + 1);
    if (lpszAddressString == nullptr || *lpdwAddressStringLength < needed) {
        *lpdwAddressStringLength = needed;
        return failWith(WSAEFAULT);
    }
    copyOut(wide, lpszAddressString, *lpdwAddressStringLength);
    *lpdwAddressStringLength = needed;
    return 0;
}

namespace {

// "digits" wholly, within limit.
bool parseNumber(const std::string& text, unsigned long limit, unsigned long& value)
{
    if (text.empty() || text.size() > 10)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value <= limit;
}

}  // namespace

INT WSAStringToAddressW(LPWSTR AddressString, INT AddressFamily, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                        LPSOCKADDR lpAddress, LPINT lpAddressLength)
{
    if (!started())
        return failWith(WSANOTINITIALISED);
    if (AddressString == nullptr || lpAddressLength == nullptr || lpProtocolInfo != nullptr)
        return failWith(WSAEINVAL);
    std::string text = WideToUtf8(AddressString);
    unsigned long port = 0;
    if (AddressFamily == AF_INET) {
        if (*lpAddressLength < static_cast<INT>(sizeof(sockaddr_in)) || lpAddress == nullptr) {
            *lpAddressLength = sizeof(sockaddr_in);
            return failWith(WSAEFAULT);
        }
        std::string host = text;
        size_t colon = text.find(':');
        if (colon != std::string::npos) {
            host = text.substr(0, colon);
            if (!parseNumber(text.substr(colon + 1), 65535, port))
                return failWith(WSAEINVAL);
        }
        sockaddr_in a{};
        if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
            return failWith(WSAEINVAL);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(lpAddress, &a, sizeof a);
        *lpAddressLength = sizeof a;
        return 0;
    }
    if (AddressFamily == AF_INET6) {
        if (*lpAddressLength < static_cast<INT>(sizeof(sockaddr_in6)) || lpAddress == nullptr) {
            *lpAddressLength = sizeof(sockaddr_in6);
            return failWith(WSAEFAULT);
        }
        std::string host = text;
        if (!text.empty() && text[0] == '[') {
            size_t close = text.find(']');
            if (close == std::string::npos)
                return failWith(WSAEINVAL);
            host = text.substr(1, close - 1);
            std::string rest = text.substr(close + 1);
            if (!rest.empty()) {
                if (rest[0] != ':' || !parseNumber(rest.substr(1), 65535, port))
                    return failWith(WSAEINVAL);
            }
        }
        unsigned long scope = 0;
        size_t percent = host.find('%');
        if (percent != std::string::npos) {
            std::string scopeText = host.substr(percent + 1);
            host.resize(percent);
            if (!parseNumber(scopeText, 0xFFFFFFFFul, scope)) {
                unsigned index = if_nametoindex(scopeText.c_str());
                if (index == 0)
                    return failWith(WSAEINVAL);
                scope = index;
            }
        }
        sockaddr_in6 a{};
        if (inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) != 1)
            return failWith(WSAEINVAL);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        a.sin6_scope_id = static_cast<uint32_t>(scope);
        std::memcpy(lpAddress, &a, sizeof a);
        *lpAddressLength = sizeof a;
        return 0;
    }
    return failWith(WSAEINVAL);
}

INT GetNameInfoW(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PWCHAR pNodeBuffer, DWORD NodeBufferSize,
                 PWCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags)
{
    int rc = 0;
    if (!started()) {
        rc = WSANOTINITIALISED;
    } else if (pSockaddr == nullptr) {
        rc = WSAEFAULT;
    } else {
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        int eai = getnameinfo(pSockaddr, SockaddrLength, pNodeBuffer != nullptr ? host : nullptr,
                              pNodeBuffer != nullptr ? sizeof host : 0, pServiceBuffer != nullptr ? service : nullptr,
                              pServiceBuffer != nullptr ? sizeof service : 0, Flags);
        rc = WinsockErrorFromAddrInfo(eai);
        if (rc == 0) {
            if (pNodeBuffer != nullptr && !copyOut(Utf8ToWide(host), pNodeBuffer, NodeBufferSize))
                rc = WSAEFAULT;
            if (rc == 0 && pServiceBuffer != nullptr &&
                !copyOut(Utf8ToWide(service), pServiceBuffer, ServiceBufferSize))
                rc = WSAEFAULT;
        }
    }
    WSASetLastError(rc);
    return rc;
}

HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCWSTR lpName, DWORD dwFlags,
                      DWORD dwDesiredAccess)
{
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return CreateMutexExA(lpMutexAttributes, nullptr, dwFlags, dwDesiredAccess);
}
