// Requests of the licence service's own protocol, whose elements have
// lower-case names: list the server's information, list and allocate
// entitlements, ask for a task's status, change the service's port, log out.
// The texts they carry (lac, products, session and line-item ids, the
// ticket id, the logout content) are opaque here: carried, never interpreted.
#pragma once

#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// "<list_server_info/>"; any children are ignored when read.
class YelListServerInfoRequest : public YelRequest {
public:
    YelListServerInfoRequest() : YelRequest(YEL_REQUEST_LIST_SERVER_INFO) {}

    void clear() override {}
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// The locale travels by its short name ("EN", "ZH-CN") and reads back from
// any text localeFromText understands ("de-de" is DE).
class YelListEntitlementsRequest : public YelRequest {
public:
    YelListEntitlementsRequest() : YelRequest(YEL_REQUEST_LIST_ENTITLEMENTS) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string lac;
    YEL_LOCALE locale = YEL_LOCALE_EN;
    std::string products;
};

// Unlike the list request, the locale must be an exact short name here.
class YelAllocateEntitlementRequest : public YelRequest {
public:
    YelAllocateEntitlementRequest() : YelRequest(YEL_REQUEST_ALLOCATE_ENTITLEMENT) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_LOCALE locale = YEL_LOCALE_EN;
    std::string session_id;
    std::string lineitem_id;
    int32_t count = 0;
    int32_t reread = 1;  // 1, not 0, by default
};

class YelGetTaskStatusRequest : public YelRequest {
public:
    YelGetTaskStatusRequest() : YelRequest(YEL_REQUEST_GET_TASK_STATUS) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string ticket_id;
};

// "<config_port>8082</config_port>": the port is the root element's own
// text.
class YelChangePortRequest : public YelRequest {
public:
    YelChangePortRequest() : YelRequest(YEL_REQUEST_CHANGE_PORT) {}

    void clear() override;
    std::string toXML() const override;
    // The text is read as a leading decimal number (trailing characters are
    // ignored: "80abc" is 80); a text without one, or a number that is not a
    // port (above 65535, or negative), fails with
    // "Unrecognized unsigned short: {" + text + "}".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    uint16_t port = 0;
};

// "<logout>content</logout>". Clears itself before the root test, so a read
// that fails on the root leaves it empty.
class YelLogoutRequest : public YelRequest {
public:
    YelLogoutRequest() : YelRequest(YEL_REQUEST_LOGOUT) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string content;
};
