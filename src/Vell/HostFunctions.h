// What the configuration component knows about the computer it runs on:
// whether the licence server is installed as a clustered service, the
// started WinSock, the host name, the computer's addresses, the host names of
// addresses and the hardware addresses of its network adapters.
//
// All texts are UTF-8. The WinSock functions throw their failures as
// std::string texts; WinSock must be started (a WinsockSession) before any of
// them is used. readClusteringFlag, isClustered and getMacAddresses need no
// WinSock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/IpHelper.h"
#include "platform/Winsock.h"

// Reads the registry value SetUpClustering into the process-wide cluster flag
// (true exactly when it reads as the 32-bit number 1). It runs once before
// main; it never fails, every problem leaves the flag false.
void readClusteringFlag();

// The same after clearing the flag; returns the flag.
bool& initClusteringFlag();

// Whether the licence server is set up for clustering.
bool isClustered();

// WinSock 2.2 started for one scope. The constructor throws the std::string
// "WSAStartup failed: " + winsockErrorName of the result; the destructor ends
// the start with WSACleanup. Sessions may nest (the starts are counted).
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

private:
    WSADATA* data;
};

// This computer's host name. Throws "gethostname failed: " + winsockErrorName
// of WSAGetLastError().
void getHostName(std::string& name);

// The addresses of host, or of this computer when host is null (in a cluster:
// of the cluster's host name), appended to ipv4 and ipv6 by family. Throws
// "GetAddrInfoW(<node>) failed: ..." or "WSAAddressToStringW failed: ...";
// addresses appended before a failing conversion stay.
void getHostAddresses(const char* host, std::vector<std::string>& ipv4, std::vector<std::string>& ipv6);

// A host name for an IPv4 / IPv6 address text. In a cluster the name is the
// cluster's network name (_CLUSTER_NETWORK_FQDN_, else the host name) and the
// address is not used; otherwise the name registered for the address.
void getHostNameOfIPv4(const char* address, std::string& name);
void getHostNameOfIPv6(const char* address, std::string& name);

// The name registered for an address text of the family, using the caller's
// zeroed socket-address buffer of the given length. Throws
// " WSAStringToAddressW failed: ..." (with its leading blank) or
// "GetNameInfoW failed: ..." (also for an address without a registered name).
void reverseLookup(SOCKADDR* address, int length, int family, const char* addressText, std::string& name);

// The adapter query getMacAddresses uses, shaped as GetAdaptersAddresses.
typedef ULONG (*AdapterQuery)(ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES adapters,
                              PULONG size);

// The hardware addresses of the Ethernet (6) and wireless (71) adapters, in
// list order: texts "00-1A-2B-3C-4D-5E", values the bytes read as one
// big-endian number. Both lists are emptied first. Returns 0, or the system
// error code of the adapter query. The second form asks the given query
// instead of the system.
uint32_t getMacAddresses(std::vector<std::string>& texts, std::vector<uint64_t>& values);
uint32_t getMacAddresses(std::vector<std::string>& texts, std::vector<uint64_t>& values, AdapterQuery query);

// Names of the error kinds of the host functions. Nothing reads them.
extern const std::string kHostErrorKinds[8];
