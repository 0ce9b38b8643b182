// IP helper on the C library's interface list: see IpHelper.h.
#include "platform/IpHelper.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Adapter {
    std::string name;
    DWORD index = 0;
    std::vector<BYTE> physical;
    DWORD type = IF_TYPE_OTHER;
    IF_OPER_STATUS status = IfOperStatusDown;
};

bool isWireless(const std::string& name)
{
    struct stat info;
    std::string base = "/sys/class/net/" + name;
    return stat((base + "/wireless").c_str(), &info) == 0 || stat((base + "/phy80211").c_str(), &info) == 0;
}

// One adapter per link entry, in the order the kernel lists them.
bool readAdapters(std::vector<Adapter>& adapters)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET || i->ifa_name == nullptr)
            continue;
        const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        Adapter a;
        a.name = i->ifa_name;
        a.index = static_cast<DWORD>(link->sll_ifindex);
        if (link->sll_hatype == ARPHRD_LOOPBACK || (i->ifa_flags & IFF_LOOPBACK) != 0) {
            a.type = IF_TYPE_SOFTWARE_LOOPBACK;
        } else {
            if (link->sll_hatype == ARPHRD_IEEE80211 || (link->sll_hatype == ARPHRD_ETHER && isWireless(a.name)))
                a.type = IF_TYPE_IEEE80211;
            else if (link->sll_hatype == ARPHRD_ETHER)
                a.type = IF_TYPE_ETHERNET_CSMACD;
            size_t length = link->sll_halen;
            if (length > MAX_ADAPTER_ADDRESS_LENGTH)
                length = MAX_ADAPTER_ADDRESS_LENGTH;
            a.physical.assign(link->sll_addr, link->sll_addr + length);
        }
        a.status = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0 ? IfOperStatusUp
                                                                                      : IfOperStatusDown;
        adapters.push_back(a);
    }
    freeifaddrs(list);
    return true;
}

size_t alignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

// Bytes the adapters take: the structures first, then their texts.
size_t layoutSize(const std::vector<Adapter>& adapters)
{
    size_t size = adapters.size() * sizeof(IP_ADAPTER_ADDRESSES);
    for (const Adapter& a : adapters) {
        size += a.name.size() + 1;                                        // AdapterName
        size = alignUp(size, alignof(WCHAR));
        size += (1 + 2 * (a.name.size() + 1)) * sizeof(WCHAR);           // DnsSuffix, Description, FriendlyName
    }
    return size;
}

// The interface names are ASCII as the kernel allows them; other bytes are
// carried unit for byte.
PWCHAR putWide(BYTE*& cursor, const std::string& text)
{
    PWCHAR out = reinterpret_cast<PWCHAR>(cursor);
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    out[text.size()] = 0;
    cursor += (text.size() + 1) * sizeof(WCHAR);
    return out;
}

}  // namespace

ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                           PULONG SizePointer)
{
    (void)Flags;
    if (SizePointer == nullptr || Reserved != nullptr)
        return ERROR_INVALID_PARAMETER;
    if (Family != AF_UNSPEC && Family != AF_INET && Family != AF_INET6)
        return ERROR_INVALID_PARAMETER;
    std::vector<Adapter> adapters;
    if (!readAdapters(adapters))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (adapters.empty())
        return ERROR_NO_DATA;
    size_t needed = layoutSize(adapters);
    if (AdapterAddresses == nullptr || *SizePointer < needed) {
        *SizePointer = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }

    std::memset(AdapterAddresses, 0, needed);
    BYTE* cursor = reinterpret_cast<BYTE*>(AdapterAddresses) + adapters.size() * sizeof(IP_ADAPTER_ADDRESSES);
    for (size_t n = 0; n < adapters.size(); ++n) {
        const Adapter& a = adapters[n];
        IP_ADAPTER_ADDRESSES& out = AdapterAddresses[n];
        out.Length = sizeof(IP_ADAPTER_ADDRESSES);
        out.IfIndex = a.index;
        out.Next = n + 1 < adapters.size() ? &AdapterAddresses[n + 1] : nullptr;
        out.AdapterName = reinterpret_cast<char*>(cursor);
        std::memcpy(cursor, a.name.c_str(), a.name.size() + 1);
        cursor += a.name.size() + 1;
        cursor = reinterpret_cast<BYTE*>(AdapterAddresses) +
                 alignUp(static_cast<size_t>(cursor - reinterpret_cast<BYTE*>(AdapterAddresses)), alignof(WCHAR));
        out.DnsSuffix = putWide(cursor, std::string());
        out.Description = putWide(cursor, a.name);
        out.FriendlyName = putWide(cursor, a.name);
        if (!a.physical.empty())
            std::memcpy(out.PhysicalAddress, a.physical.data(), a.physical.size());
        out.PhysicalAddressLength = static_cast<DWORD>(a.physical.size());
        out.IfType = a.type;
        out.OperStatus = a.status;
    }
    return ERROR_SUCCESS;
}
