// This computer's addresses as its network interfaces list them, for tests
// that check what the system reports for "this computer". Header-only, so
// that tests which link no support library can use it.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ravlin_test {

// The addresses of family (AF_INET or AF_INET6) of the interfaces that are
// up, loopback left out, in the order the system lists them, as text: an IPv6
// address with a zone gets "%" and the zone's index, as Windows writes it.
inline std::vector<std::string> interfaceAddresses(int family) {
    std::vector<std::string> texts;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return texts;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family || (i->ifa_flags & IFF_UP) == 0 ||
            (i->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            texts.push_back(text);
        } else {
            const sockaddr_in6* address = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            ::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
            texts.push_back(address->sin6_scope_id == 0 ? std::string(text)
                                                        : text + std::string("%") +
                                                              std::to_string(address->sin6_scope_id));
        }
    }
    ::freeifaddrs(interfaces);
    return texts;
}

// The hardware addresses of the Ethernet and wireless interfaces, up or not,
// in the order the system lists them, as "02-FC-00-00-00-01"; false when the
// system lists no interface at all.
inline bool interfaceHardwareAddresses(std::vector<std::string>& texts) {
    texts.clear();
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return false;
    bool any = false;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET) continue;
        any = true;
        const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if ((i->ifa_flags & IFF_LOOPBACK) != 0 ||
            (link->sll_hatype != ARPHRD_ETHER && link->sll_hatype != ARPHRD_IEEE80211)) {
            continue;
        }
        std::string text;
        for (unsigned at = 0; at < link->sll_halen && at < 8; ++at) {
            char part[4];
            std::snprintf(part, sizeof part, at == 0 ? "%.2X" : "-%.2X", static_cast<unsigned>(link->sll_addr[at]));
            text += part;
        }
        texts.push_back(text);
    }
    ::freeifaddrs(interfaces);
    return any;
}

}  // namespace ravlin_test
