// IP helper: the network adapters of this computer (GetAdaptersAddresses), from
// the link entries of the C library's interface list.
//
// Differences from Windows:
// - Only the adapter fields up to OperStatus exist; the address lists
//   (FirstUnicastAddress ... FirstDnsServerAddress) are always null, whatever
//   the flags ask for, and Mtu is 0.
// - AdapterName, Description and FriendlyName are the interface's name
//   ("eth0"); DnsSuffix is empty.
// - IfType is IF_TYPE_ETHERNET_CSMACD (6) for an Ethernet link,
//   IF_TYPE_IEEE80211 (71) for an Ethernet link the kernel reports as
//   wireless, IF_TYPE_SOFTWARE_LOOPBACK (24) for loopback (whose
//   PhysicalAddressLength is 0, as on Windows) and IF_TYPE_OTHER (1) for any
//   other link.
// - The family argument filters nothing (every adapter is listed); it
//   must still be AF_UNSPEC, AF_INET or AF_INET6 (this machine's values).
#ifndef RAVLIN_PLATFORM_IPHELPER_H
#define RAVLIN_PLATFORM_IPHELPER_H

#include "platform/Winsock.h"

#define MAX_ADAPTER_ADDRESS_LENGTH 8

#define GAA_FLAG_SKIP_UNICAST 0x0001u
#define GAA_FLAG_SKIP_ANYCAST 0x0002u
#define GAA_FLAG_SKIP_MULTICAST 0x0004u
#define GAA_FLAG_SKIP_DNS_SERVER 0x0008u
#define GAA_FLAG_INCLUDE_PREFIX 0x0010u
#define GAA_FLAG_SKIP_FRIENDLY_NAME 0x0020u

#define IF_TYPE_OTHER 1
#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24
#define IF_TYPE_IEEE80211 71

#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_NO_DATA 232

typedef enum {
    IfOperStatusUp = 1,
    IfOperStatusDown,
    IfOperStatusTesting,
    IfOperStatusUnknown,
    IfOperStatusDormant,
    IfOperStatusNotPresent,
    IfOperStatusLowerLayerDown
} IF_OPER_STATUS;

// The address lists are never filled in here (see above).
struct _IP_ADAPTER_UNICAST_ADDRESS;
struct _IP_ADAPTER_ANYCAST_ADDRESS;
struct _IP_ADAPTER_MULTICAST_ADDRESS;
struct _IP_ADAPTER_DNS_SERVER_ADDRESS;

typedef struct _IP_ADAPTER_ADDRESSES {
    ULONG Length;   // size of this structure
    DWORD IfIndex;
    struct _IP_ADAPTER_ADDRESSES* Next;
    char* AdapterName;
    struct _IP_ADAPTER_UNICAST_ADDRESS* FirstUnicastAddress;
    struct _IP_ADAPTER_ANYCAST_ADDRESS* FirstAnycastAddress;
    struct _IP_ADAPTER_MULTICAST_ADDRESS* FirstMulticastAddress;
    struct _IP_ADAPTER_DNS_SERVER_ADDRESS* FirstDnsServerAddress;
    PWCHAR DnsSuffix;
    PWCHAR Description;
    PWCHAR FriendlyName;
    BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD PhysicalAddressLength;
    DWORD Flags;
    DWORD Mtu;
    DWORD IfType;
    IF_OPER_STATUS OperStatus;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;

typedef ULONG* PULONG;

// Lists the adapters into the caller's buffer of *SizePointer bytes: a chain
// of IP_ADAPTER_ADDRESSES through Next, with every text they point to inside
// the same buffer. The two-call protocol: a null buffer or one that is too
// small gives ERROR_BUFFER_OVERFLOW (111) with *SizePointer set to the size
// needed. ERROR_SUCCESS, or: ERROR_NO_DATA (232) when there is no adapter;
// ERROR_INVALID_PARAMETER (87) for a null SizePointer, a non-null Reserved or
// another family; ERROR_NOT_ENOUGH_MEMORY (8) when the interfaces cannot be
// read.
ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                           PULONG SizePointer);

#endif  // RAVLIN_PLATFORM_IPHELPER_H
