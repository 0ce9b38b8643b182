// Host functions: the cluster flag from the registry, WinSock sessions and
// their failures, names and addresses, and the adapters' hardware addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Vell/HostFunctions.h"
#include "support/InstallationFixture.h"
#include "support/InterfaceAddresses.h"
#include "support/ScopedEnv.h"

using ravlin_test::InstallationFixture;
using ravlin_test::ScopedEnv;

namespace {

std::string head(const std::string& text, const std::string& expected) { return text.substr(0, expected.size()); }

#define EXPECT_STARTS_WITH(text, expected) EXPECT_EQ(head(text, expected), expected)

TEST(ClusterFlag, ReadFromTheRegistryValue)
{
    struct Row {
        const char* name;
        const char* clusterLines;  // the Install key's lines; null: no key
        bool clustered;
    };
    const Row rows[] = {
        {"one", "\"SetUpClustering\"=dword:00000001", true},
        {"two", "\"SetUpClustering\"=dword:00000002", false},
        {"zero", "\"SetUpClustering\"=dword:00000000", false},
        {"absent", "\"Other\"=dword:00000001", false},
        {"no key", nullptr, false},
        {"longer than four bytes", "\"SetUpClustering\"=hex(b):01,00,00,00,00,00,00,00", false},
        {"four bytes of another type", "\"SetUpClustering\"=hex:01,00,00,00", true},
        {"text", "\"SetUpClustering\"=\"1\"", false},
    };
    InstallationFixture fx;
    fx.useRegistry();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fx.writeRegistry(true, true, "", row.clusterLines != nullptr ? row.clusterLines : "");
        EXPECT_EQ(initClusteringFlag(), row.clustered);
        EXPECT_EQ(isClustered(), row.clustered);
    }
    fx.writeRegistryText("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\"
                         "LicenseServer\\Install]\n\"SetUpClustering\"=dword:00000001\nnot a registry line\n");
    EXPECT_FALSE(initClusteringFlag());
}

TEST(Winsock, SessionsNestAndFailuresAreThrownAsText)
{
    {
        WinsockSession outer;
        {
            WinsockSession inner;
        }
        std::string name;
        EXPECT_NO_THROW(getHostName(name));
        EXPECT_FALSE(name.empty());
    }
    std::string name;
    try {
        getHostName(name);
        ADD_FAILURE() << "no session: getHostName must throw";
    } catch (const std::string& text) {
        EXPECT_STARTS_WITH(text, std::string("gethostname failed: WSANOTINITIALISED :"));
    }

    SetWSAStartupFailureForTesting(WSAVERNOTSUPPORTED);
    try {
        WinsockSession session;
        ADD_FAILURE() << "WSAStartup did not fail";
    } catch (const std::string& text) {
        EXPECT_STARTS_WITH(text, std::string("WSAStartup failed: WSAVERNOTSUPPORTED : "));
    }
    SetWSAStartupFailureForTesting(0);
}

TEST(Winsock, AddressesOfNamedAndNumericHosts)
{
    WinsockSession session;
    std::vector<std::string> ipv4{"kept"}, ipv6;
    getHostAddresses("127.0.0.1", ipv4, ipv6);
    EXPECT_EQ(ipv4, (std::vector<std::string>{"kept", "127.0.0.1"}));
    EXPECT_TRUE(ipv6.empty());

    ipv4.clear();
    getHostAddresses("::1", ipv4, ipv6);
    EXPECT_TRUE(ipv4.empty());
    EXPECT_EQ(ipv6, std::vector<std::string>{"::1"});

    try {
        getHostAddresses("bad name with blanks.invalid", ipv4, ipv6);
        ADD_FAILURE() << "an unresolvable name must throw";
    } catch (const std::string& text) {
        EXPECT_STARTS_WITH(text, std::string("GetAddrInfoW(bad name with blanks.invalid) failed: "));
    }
}

// Without a host name the addresses are this computer's interfaces', loopback
// left out; a computer with none besides loopback has nothing to list.
TEST(Winsock, ThisComputersAddressesLeaveOutLoopback)
{
    InstallationFixture fx;
    fx.useRegistry();
    fx.writeRegistry();
    initClusteringFlag();
    WinsockSession session;
    const std::vector<std::string> expectedIpv4 = ravlin_test::interfaceAddresses(AF_INET);
    const std::vector<std::string> expectedIpv6 = ravlin_test::interfaceAddresses(AF_INET6);
    std::vector<std::string> ipv4, ipv6;
    try {
        getHostAddresses(nullptr, ipv4, ipv6);
        EXPECT_FALSE(expectedIpv4.empty() && expectedIpv6.empty()) << "no address to list: must throw";
    } catch (const std::string& text) {
        EXPECT_TRUE(expectedIpv4.empty() && expectedIpv6.empty()) << text;
        EXPECT_STARTS_WITH(text, std::string("GetAddrInfoW() failed: WSAHOST_NOT_FOUND : "));
    }
    EXPECT_EQ(ipv4, expectedIpv4);
    EXPECT_EQ(ipv6, expectedIpv6);
}

TEST(Winsock, ReverseLookups)
{
    WinsockSession session;
    std::string name;
    getHostNameOfIPv4("127.0.0.1", name);
    EXPECT_FALSE(name.empty());

    try {
        getHostNameOfIPv4("300.1.2.3", name);
        ADD_FAILURE() << "a malformed address must throw";
    } catch (const std::string& text) {
        EXPECT_STARTS_WITH(text, std::string(" WSAStringToAddressW failed: WSAEINVAL :"));
    }
}

TEST(Winsock, InAClusterTheNetworkNameStandsForEveryAddress)
{
    InstallationFixture fx;
    fx.useRegistry();
    fx.writeRegistry(true, true, "", "\"SetUpClustering\"=dword:00000001");
    ASSERT_TRUE(initClusteringFlag());
    WinsockSession session;
    std::string host;
    getHostName(host);

    ScopedEnv clusterName("_CLUSTER_NETWORK_FQDN_", nullptr);
    std::string name = "old";
    getHostNameOfIPv4("not even an address", name);
    EXPECT_EQ(name, host);

    clusterName.set("cluster.example.com");
    getHostNameOfIPv6("::1", name);
    EXPECT_EQ(name, "cluster.example.com");
    clusterName.set(nullptr);

    fx.writeRegistry();
    EXPECT_FALSE(initClusteringFlag());
}

// A stand-in adapter query: a fixed list, handed out with the two-call size
// protocol, or a fixed failure on either call.
struct FakeAdapters {
    struct Entry {
        DWORD type;
        std::vector<BYTE> address;
    };
    static std::vector<Entry> entries;
    static ULONG firstResult;   // instead of the size answer, when not 111
    static ULONG secondResult;  // instead of filling the buffer, when not 0

    static ULONG query(ULONG, ULONG flags, PVOID, PIP_ADAPTER_ADDRESSES buffer, PULONG size)
    {
        EXPECT_EQ(flags, 0x0Du);
        ULONG needed = static_cast<ULONG>(entries.size() * sizeof(IP_ADAPTER_ADDRESSES));
        if (buffer == nullptr) {
            *size = needed;
            return firstResult;
        }
        if (secondResult != 0)
            return secondResult;
        EXPECT_GE(*size, needed);
        for (size_t i = 0; i < entries.size(); ++i) {
            IP_ADAPTER_ADDRESSES& a = buffer[i];
            std::memset(&a, 0, sizeof a);
            a.Next = i + 1 < entries.size() ? &buffer[i + 1] : nullptr;
            a.IfType = entries[i].type;
            a.PhysicalAddressLength = static_cast<DWORD>(entries[i].address.size());
            if (!entries[i].address.empty())
                std::memcpy(a.PhysicalAddress, entries[i].address.data(), entries[i].address.size());
        }
        return 0;
    }
};
std::vector<FakeAdapters::Entry> FakeAdapters::entries;
ULONG FakeAdapters::firstResult = ERROR_BUFFER_OVERFLOW;
ULONG FakeAdapters::secondResult = 0;

TEST(MacAddresses, EthernetAndWirelessAdaptersInListOrder)
{
    FakeAdapters::entries = {
        {IF_TYPE_ETHERNET_CSMACD, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {IF_TYPE_SOFTWARE_LOOPBACK, {}},
        {IF_TYPE_IEEE80211, {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88}},
        {131, {0x01, 0x02}},  // a tunnel: skipped
        {IF_TYPE_ETHERNET_CSMACD, {}},
        {IF_TYPE_ETHERNET_CSMACD, {0x0a}},
    };
    FakeAdapters::firstResult = ERROR_BUFFER_OVERFLOW;
    FakeAdapters::secondResult = 0;
    std::vector<std::string> texts{"stale"};
    std::vector<uint64_t> values{7};
    EXPECT_EQ(getMacAddresses(texts, values, FakeAdapters::query), 0u);
    EXPECT_EQ(texts, (std::vector<std::string>{"00-1A-2B-3C-4D-5E", "FF-EE-DD-CC-BB-AA-99-88", "", "0A"}));
    EXPECT_EQ(values, (std::vector<uint64_t>{0x1A2B3C4D5Eull, 0xFFEEDDCCBBAA9988ull, 0, 0x0A}));
}

TEST(MacAddresses, QueryFailuresAreReturned)
{
    FakeAdapters::entries = {{IF_TYPE_ETHERNET_CSMACD, {1, 2, 3, 4, 5, 6}}};
    struct Row {
        ULONG first;
        ULONG second;
        uint32_t result;
    };
    const Row rows[] = {{ERROR_NO_DATA, 0, ERROR_NO_DATA}, {ERROR_SUCCESS, 0, ERROR_SUCCESS},
                        {ERROR_BUFFER_OVERFLOW, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        FakeAdapters::firstResult = row.first;
        FakeAdapters::secondResult = row.second;
        std::vector<std::string> texts{"stale"};
        std::vector<uint64_t> values{7};
        EXPECT_EQ(getMacAddresses(texts, values, FakeAdapters::query), row.result);
        EXPECT_TRUE(texts.empty());
        EXPECT_TRUE(values.empty());
    }
    FakeAdapters::firstResult = ERROR_BUFFER_OVERFLOW;
    FakeAdapters::secondResult = 0;
}

TEST(MacAddresses, TheSystemsAdaptersAreListed)
{
    std::vector<std::string> expected;
    const bool anyInterface = ravlin_test::interfaceHardwareAddresses(expected);
    std::vector<std::string> texts;
    std::vector<uint64_t> values;
    const ULONG rc = getMacAddresses(texts, values);
    if (!anyInterface) {
        EXPECT_EQ(rc, static_cast<ULONG>(ERROR_NO_DATA));
        return;
    }
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(texts, expected);
    ASSERT_EQ(values.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string hex = texts[i];
        hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
        EXPECT_EQ(values[i], std::stoull(hex, nullptr, 16)) << texts[i];
    }
}

}  // namespace
