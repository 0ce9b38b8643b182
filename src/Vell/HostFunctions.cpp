#include "Vell/HostFunctions.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/SystemErrorText.h"
#include "common/TextUtils.h"
#include "platform/Registry.h"
#include "platform/Threads.h"

namespace {

bool clusterFlag = false;

// Created at start-up and used by nothing; kept for the installation's other
// programs, which share this component.
HANDLE startupMutex = nullptr;

// Runs before main, in this translation unit's static initialisation; it is
// linked into every program that starts a WinsockSession.
struct StartupInitialiser {
    StartupInitialiser()
    {
        startupMutex = CreateMutexExW(nullptr, nullptr, 0, MUTEX_ALL_ACCESS);
        readClusteringFlag();
    }
};
StartupInitialiser startupInitialiser;

std::string winsockFailure(const char* what, int code)
{
    std::string text = what;
    winsockErrorName(code, text);
    return text;
}

}  // namespace

const std::string kHostErrorKinds[8] = {"GENERIC",       "EXCEPTION",   "HOST_NOT_FOUND", "NOT_INITIALIZED",
                                        "NOT_CONNECTED", "INIT_FAILED", "VERSION_FAILED", "SOCKET_SERVICE_INCOMPATIBLE"};

void readClusteringFlag()
{
    static const char* const kInstallKey = "Software\\Orvane\\LicenseServer\\Install";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        clusterFlag = false;
        return;
    }
    BYTE data[4] = {0, 0, 0, 0};
    DWORD size = sizeof data;
    LONG rc = RegQueryValueExA(key, "SetUpClustering", nullptr, nullptr, data, &size);
    // Four bytes read as a little-endian 32-bit number, whatever the type.
    uint32_t value = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    clusterFlag = rc == ERROR_SUCCESS && value == 1;
    RegCloseKey(key);
}

bool& initClusteringFlag()
{
    clusterFlag = false;
    readClusteringFlag();
    return clusterFlag;
}

bool isClustered() { return clusterFlag; }

WinsockSession::WinsockSession() : data(new WSADATA())
{
    std::memset(data, 0, sizeof *data);
    int rc = WSAStartup(MAKEWORD(2, 2), data);
    if (rc != 0) {
        delete data;
        throw winsockFailure("WSAStartup failed: ", rc);
    }
}

WinsockSession::~WinsockSession()
{
    WSACleanup();
    delete data;
}

void getHostName(std::string& name)
{
    char buffer[100] = {};
    if (win::gethostname(buffer, sizeof buffer) != 0)
        throw winsockFailure("gethostname failed: ", WSAGetLastError());
    name = buffer;
}

void getHostAddresses(const char* host, std::vector<std::string>& ipv4, std::vector<std::string>& ipv6)
{
    std::string node;
    if (host != nullptr) {
        node = host;
    } else if (clusterFlag) {
        getHostName(node);
        DebugPrintf("CLUSTER: We are in a cluster. Cluster Name: %s\n", node.c_str());
    } else {
        DebugPrintf("CLUSTER: We are not in a cluster.\n");
    }
    std::wstring wideNode;
    Utf8ToUtf16(node.c_str(), wideNode);

    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    PADDRINFOW list = nullptr;
    INT rc = GetAddrInfoW(wideNode.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        std::string text;
        AppendFormat(text, "GetAddrInfoW(%s) failed: ", node.c_str());
        winsockErrorName(rc, text);
        throw text;
    }
    std::unique_ptr<ADDRINFOW, void (*)(PADDRINFOW)> owner(list, FreeAddrInfoW);
    for (PADDRINFOW a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        WCHAR buffer[200] = {};
        DWORD length = 200;
        if (WSAAddressToStringW(a->ai_addr, static_cast<DWORD>(a->ai_addrlen), nullptr, buffer, &length) != 0)
            throw winsockFailure("WSAAddressToStringW failed: ", WSAGetLastError());
        std::string text;
        Utf16ToUtf8(buffer, text);
        (a->ai_family == AF_INET ? ipv4 : ipv6).push_back(text);
    }
}

namespace {

void hostNameOf(int family, const char* address, std::string& name)
{
    if (clusterFlag) {
        if (!GetEnv("_CLUSTER_NETWORK_FQDN_", name)) {
            name.clear();
            getHostName(name);
        }
        return;
    }
    if (family == AF_INET) {
        SOCKADDR_IN socketAddress{};
        reverseLookup(reinterpret_cast<SOCKADDR*>(&socketAddress), sizeof socketAddress, AF_INET, address, name);
    } else {
        SOCKADDR_IN6 socketAddress{};
        reverseLookup(reinterpret_cast<SOCKADDR*>(&socketAddress), sizeof socketAddress, AF_INET6, address, name);
    }
}

}  // namespace

void getHostNameOfIPv4(const char* address, std::string& name) { hostNameOf(AF_INET, address, name); }

void getHostNameOfIPv6(const char* address, std::string& name) { hostNameOf(AF_INET6, address, name); }

void reverseLookup(SOCKADDR* address, int length, int family, const char* addressText, std::string& name)
{
    std::wstring wide;
    Utf8ToUtf16(addressText != nullptr ? addressText : "", wide);
    INT size = length;
    if (WSAStringToAddressW(&wide[0], family, nullptr, address, &size) != 0)
        throw winsockFailure(" WSAStringToAddressW failed: ", WSAGetLastError());
    WCHAR host[NI_MAXHOST] = {};
    INT rc = GetNameInfoW(address, static_cast<socklen_t>(length), host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
        throw winsockFailure("GetNameInfoW failed: ", rc);
    Utf16ToUtf8(host, name);
}

uint32_t getMacAddresses(std::vector<std::string>& texts, std::vector<uint64_t>& values)
{
    return getMacAddresses(texts, values, GetAdaptersAddresses);
}

uint32_t getMacAddresses(std::vector<std::string>& texts, std::vector<uint64_t>& values, AdapterQuery query)
{
    texts.clear();
    values.clear();
    const ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 0;
    ULONG rc = query(AF_UNSPEC, flags, nullptr, nullptr, &size);
    if (rc != ERROR_BUFFER_OVERFLOW)
        return rc;
    // malloc: the adapter structures need the alignment of their pointers.
    std::unique_ptr<void, void (*)(void*)> buffer(std::malloc(size), std::free);
    if (buffer == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    PIP_ADAPTER_ADDRESSES adapters = static_cast<PIP_ADAPTER_ADDRESSES>(buffer.get());
    rc = query(AF_UNSPEC, flags, nullptr, adapters, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (PIP_ADAPTER_ADDRESSES a = adapters; a != nullptr; a = a->Next) {
        if (a->IfType != IF_TYPE_ETHERNET_CSMACD && a->IfType != IF_TYPE_IEEE80211)
            continue;
        std::string text;
        uint64_t value = 0;
        DWORD length = a->PhysicalAddressLength;
        if (length > MAX_ADAPTER_ADDRESS_LENGTH)
            length = MAX_ADAPTER_ADDRESS_LENGTH;
        for (DWORD i = 0; i < length; ++i) {
            if (i + 1 < length)
                AppendFormat(text, "%.2X-", static_cast<unsigned>(a->PhysicalAddress[i]));
            else
                AppendFormat(text, "%.2X", static_cast<unsigned>(a->PhysicalAddress[i]));
            value = value << 8 | a->PhysicalAddress[i];
        }
        texts.push_back(text);
        values.push_back(value);
    }
    return 0;
}
