// The licence service's answers in its lower-case protocol: an error record
// that every answer can carry, the seven results, and the records of the
// entitlement list.
//
// Every result writes either itself or, when its error code is set, only
// the "<error>" element; every reader accepts an "<error>" element in place
// of the result's own root. The code of the YelResult base is neither
// written nor read here.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// "<error><code>...</code></error>".
class ErrorResult : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    // Tests the root before clearing: a wrong root keeps the code.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string code;
};

// ---- Entitlement records -----------------------------------------------------

// "<feature><code>...</code><name>...</name></feature>".
struct EntitlementFeature {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string code;
    std::string name;
};

// "<entitlement>" with its "<features>".
struct EntitlementItem {
    void clear();
    std::string toXML() const;
    // Every child NODE of "features" is read as a feature, so text between
    // the feature elements (a line break) fails the read: the service writes
    // them side by side.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string id;
    std::string name;
    int32_t relevance = 0;
    std::string bind_type;
    int32_t count_total = 0;
    int32_t count_available = 0;
    std::string date_purchased;
    std::string date_qo;
    std::string date_exp;
    std::vector<EntitlementFeature> features;  // in document order
    std::string session_id;
};

// ---- Results -----------------------------------------------------------------

// What the seven results share: the error record that each writes in place of
// itself while its code is set, and reads in place of its own root.
class ServiceProtocolResult : public YelResult {
public:
    bool hasError() const { return !error.code.empty(); }

    ErrorResult error;
};

// Answers list_server_info: "<server_info>".
class ServerInfoResult : public ServiceProtocolResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string errorText;  // the "<error>" child of "<server_info>"
    std::string version_dmr;
    std::string version_flexera;
    YEL_LOCALE locale = YEL_LOCALE_EN;  // by its exact short name
    std::string host;
    std::string host_name;
    std::string host_ip;
    std::string user_name;
    std::string user_domain;
    std::string user_privileges;
    // Capability names by URI, written as
    // '<capability uri="..." name="..."/>' in byte order.
    std::map<std::string, std::set<std::string>> capabilities;
};

// "<ticket><id>...</id></ticket>": a request carried out as a task; the id
// is what get_task_status sends as ticket_id.
class TicketResult : public ServiceProtocolResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string id;
};

// Answers list_entitlements with two sibling elements, "<entitlements>" and
// "<session_id>", not one.
class ListEntitlementsResult : public ServiceProtocolResult {
public:
    void clear() override;
    std::string toXML() const override;
    // Reads node and its following siblings; there is no root test, so
    // nodes of other names simply give an empty result.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::map<std::string, EntitlementItem> entitlements;  // by id; a later one replaces
    std::string session_id;
};

// Answers allocate_entitlement: "<results>".
class LicenseFileResult : public ServiceProtocolResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string license;
    std::string licenseFileName;
};

// Answers get_task_status: "<ticket_status><code>...</code><result>...
// </result></ticket_status>".
class TicketStatusResult : public ServiceProtocolResult {
public:
    void clear() override;
    // resultMarkup is inserted as it is ("<result/>" when empty): it must be
    // one well-formed element, as fromXML makes it.
    std::string toXML() const override;
    // The "result" child is rendered to markup as it is read (element names
    // and text, the text escaped), so the result never refers to the parsed
    // document afterwards.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string code;  // the task's own code; hides YelResult::code
    std::string resultMarkup;
};

// Answers config_port: "<success><url>...</url></success>".
class UrlSuccessResult : public ServiceProtocolResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string url;
};

// Answers logout: "<success/>"; any "success" element reads as success.
class SuccessResult : public ServiceProtocolResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};
