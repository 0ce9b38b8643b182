// WinSock and IP helper stand-ins: counted start-up, error mapping, the text
// forms of socket addresses, and the adapter list's two-call protocol.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/IpHelper.h"
#include "platform/Winsock.h"
#include "support/InterfaceAddresses.h"

namespace {

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string narrow(const WCHAR* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text);
    return out;
}

class Started : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0); }
    void TearDown() override { WSACleanup(); }
    WSADATA data;
};

TEST(WinsockStartup, CountedLikeWindows)
{
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    char name[256];
    EXPECT_EQ(win::gethostname(name, sizeof name), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    PADDRINFOW list = nullptr;
    EXPECT_EQ(GetAddrInfoW(L"127.0.0.1", nullptr, nullptr, &list), WSANOTINITIALISED);

    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(win::gethostname(name, sizeof name), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST_F(Started, GethostnameNeedsRoomForTheNameAndItsNul)
{
    char name[256];
    ASSERT_EQ(win::gethostname(name, sizeof name), 0);
    int length = static_cast<int>(std::string(name).size());
    EXPECT_EQ(win::gethostname(name, length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(win::gethostname(name, length + 1), 0);

    SetGethostnameFailureForTesting(WSAENOBUFS);
    EXPECT_EQ(win::gethostname(name, sizeof name), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
    SetGethostnameFailureForTesting(0);
}

TEST(WinsockErrors, ResolverFailuresMapToWinsockCodes)
{
    struct Row {
        int eai;
        int wsa;
    };
    const Row rows[] = {{0, 0},
                        {EAI_NONAME, 11001},
                        {EAI_AGAIN, 11002},
                        {EAI_FAIL, 11003},
                        {EAI_NODATA, 11004},
                        {EAI_FAMILY, WSAEAFNOSUPPORT},
                        {EAI_SERVICE, WSATYPE_NOT_FOUND},
                        {EAI_MEMORY, WSA_NOT_ENOUGH_MEMORY},
                        {EAI_SYSTEM, WSANO_RECOVERY}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.eai);
        EXPECT_EQ(WinsockErrorFromAddrInfo(row.eai), row.wsa);
    }
}

TEST_F(Started, AddressTextsBothWays)
{
    struct Row {
        int family;
        const char* text;       // given to WSAStringToAddressW
        const char* rendered;   // WSAAddressToStringW of the result
    };
    const Row rows[] = {
        {AF_INET, "192.0.2.7", "192.0.2.7"},
        {AF_INET, "192.0.2.7:8080", "192.0.2.7:8080"},
        {AF_INET6, "2001:db8:0:0::1", "2001:db8::1"},
        {AF_INET6, "fe80::1%3", "fe80::1%3"},
        {AF_INET6, "[2001:db8::1]:443", "[2001:db8::1]:443"},
        {AF_INET6, "[fe80::1%2]:80", "[fe80::1%2]:80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        SOCKADDR_STORAGE address{};
        INT length = sizeof address;
        std::wstring text = wide(row.text);
        ASSERT_EQ(WSAStringToAddressW(&text[0], row.family, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length),
                  0);
        EXPECT_EQ(address.ss_family, row.family);
        WCHAR buffer[100];
        DWORD size = 100;
        ASSERT_EQ(WSAAddressToStringW(reinterpret_cast<LPSOCKADDR>(&address), length, nullptr, buffer, &size), 0);
        EXPECT_EQ(narrow(buffer), row.rendered);
        EXPECT_EQ(size, std::string(row.rendered).size() + 1);
    }
}

TEST_F(Started, BadAddressTextsAndSmallBuffers)
{
    const char* bad4[] = {"300.1.2.3", "1.2.3", "1.2.3.4:70000", "::1", ""};
    for (const char* text : bad4) {
        SCOPED_TRACE(text);
        SOCKADDR_IN address{};
        INT length = sizeof address;
        std::wstring w = wide(text);
        EXPECT_EQ(WSAStringToAddressW(&w[0], AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length),
                  SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    }

    SOCKADDR_IN address{};
    INT length = 4;
    std::wstring w = wide("10.0.0.1");
    EXPECT_EQ(WSAStringToAddressW(&w[0], AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(length, static_cast<INT>(sizeof(SOCKADDR_IN)));

    length = sizeof address;
    ASSERT_EQ(WSAStringToAddressW(&w[0], AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length), 0);
    WCHAR buffer[8];
    DWORD size = 8;
    EXPECT_EQ(WSAAddressToStringW(reinterpret_cast<LPSOCKADDR>(&address), sizeof address, nullptr, buffer, &size),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(size, 9u);
}

TEST_F(Started, ResolvingAndNamingAnAddress)
{
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    PADDRINFOW list = nullptr;
    ASSERT_EQ(GetAddrInfoW(L"127.0.0.1", L"80", &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, AF_INET);
    EXPECT_EQ(list->ai_socktype, SOCK_STREAM);
    WCHAR host[NI_MAXHOST];
    WCHAR service[NI_MAXSERV];
    EXPECT_EQ(GetNameInfoW(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), host, NI_MAXHOST, service,
                           NI_MAXSERV, NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_EQ(narrow(host), "127.0.0.1");
    EXPECT_EQ(narrow(service), "80");
    WCHAR tiny[4];
    EXPECT_EQ(GetNameInfoW(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), tiny, 4, nullptr, 0,
                           NI_NUMERICHOST),
              WSAEFAULT);
    FreeAddrInfoW(list);

    EXPECT_EQ(GetAddrInfoW(L"no such host.invalid", nullptr, &hints, &list), WSAHOST_NOT_FOUND);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST_F(Started, AnEmptyNodeListsThisComputersAddressesWithoutLoopback)
{
    const std::vector<std::string> expected = ravlin_test::interfaceAddresses(AF_INET);
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    PADDRINFOW list = nullptr;
    const INT rc = GetAddrInfoW(L"", nullptr, &hints, &list);
    // A computer with no address besides loopback has none to list.
    EXPECT_EQ(rc, expected.empty() ? WSAHOST_NOT_FOUND : 0);
    std::vector<std::string> listed;
    for (PADDRINFOW a = list; a != nullptr; a = a->ai_next) {
        ASSERT_EQ(a->ai_family, AF_INET);
        EXPECT_EQ(a->ai_socktype, SOCK_STREAM);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const SOCKADDR_IN*>(a->ai_addr)->sin_addr, text, sizeof text);
        listed.push_back(text);
    }
    FreeAddrInfoW(list);
    EXPECT_EQ(listed, expected);
}

TEST(IpHelper, TwoCallSizeProtocol)
{
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, nullptr), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetAdaptersAddresses(12345, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    ULONG rc = GetAdaptersAddresses(AF_UNSPEC, 0x0D, nullptr, nullptr, &size);
    if (rc == ERROR_NO_DATA)
        GTEST_SKIP() << "no adapters";
    ASSERT_EQ(rc, static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    ASSERT_GT(size, sizeof(IP_ADAPTER_ADDRESSES));

    ULONG small = sizeof(IP_ADAPTER_ADDRESSES) - 1;
    std::vector<unsigned char> tooSmall(small);
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0x0D, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(tooSmall.data()),
                                   &small),
              static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(small, size);

    void* buffer = std::malloc(size);
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0x0D, nullptr, static_cast<PIP_ADAPTER_ADDRESSES>(buffer), &size),
              static_cast<ULONG>(ERROR_SUCCESS));
    bool sawLoopback = false;
    for (PIP_ADAPTER_ADDRESSES a = static_cast<PIP_ADAPTER_ADDRESSES>(buffer); a != nullptr; a = a->Next) {
        SCOPED_TRACE(a->AdapterName);
        EXPECT_EQ(a->Length, sizeof(IP_ADAPTER_ADDRESSES));
        EXPECT_EQ(narrow(a->FriendlyName), a->AdapterName);
        EXPECT_LE(a->PhysicalAddressLength, static_cast<DWORD>(MAX_ADAPTER_ADDRESS_LENGTH));
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            sawLoopback = true;
            EXPECT_EQ(a->PhysicalAddressLength, 0u);
        }
    }
    EXPECT_TRUE(sawLoopback);
    std::free(buffer);
}

}  // namespace
