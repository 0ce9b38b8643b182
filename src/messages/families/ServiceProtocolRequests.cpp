#include "messages/families/ServiceProtocolRequests.h"

#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

namespace {

// A port as scanf's "%hu" reads it (leading white space and a sign skipped,
// the digits taken, whatever follows ignored), except that a number that is
// no port at all fails instead of wrapping: "70000" would otherwise be 4464
// and "-1" 65535.
bool parsePortNumber(const std::string& text, uint16_t& port) {
    bool failed = false;
    const int32_t number = parseLeadingInt(text, failed);
    if (failed || number < 0 || number > 0xFFFF) return false;
    port = static_cast<uint16_t>(number);
    return true;
}

}  // namespace

// ---- list_server_info --------------------------------------------------------

std::string YelListServerInfoRequest::toXML() const {
    XmlWriter xml;
    xml.empty("list_server_info");
    return xml.str();
}

int YelListServerInfoRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "list_server_info", error) ? 0 : 1;
}

// ---- list_entitlements -------------------------------------------------------

void YelListEntitlementsRequest::clear() {
    lac.clear();
    locale = YEL_LOCALE_EN;
    products.clear();
}

std::string YelListEntitlementsRequest::toXML() const {
    XmlWriter xml;
    xml.open("list_entitlements")
        .text("lac", lac)
        .text("locale", localeShortName(locale))
        .text("products", products)
        .close();
    return xml.str();
}

int YelListEntitlementsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "list_entitlements", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("lac")) lac = field.text;
        else if (field.is("locale")) {
            if (!field.parse(localeFromText, locale, error, "YelLocale")) return 1;
        } else if (field.is("products")) products = field.text;
    }
    return 0;
}

// ---- allocate_entitlement ----------------------------------------------------

void YelAllocateEntitlementRequest::clear() {
    locale = YEL_LOCALE_EN;
    session_id.clear();
    lineitem_id.clear();
    count = 0;
    reread = 1;
}

std::string YelAllocateEntitlementRequest::toXML() const {
    XmlWriter xml;
    xml.open("allocate_entitlement")
        .text("locale", localeShortName(locale))
        .text("session_id", session_id)
        .text("lineitem_id", lineitem_id)
        .number("count", count)
        .number("reread", reread)
        .close();
    return xml.str();
}

int YelAllocateEntitlementRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "allocate_entitlement", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("locale")) {
            if (!field.parse(localeFromShortName, locale, error, "YelLocale")) return 1;
        } else if (field.is("session_id")) session_id = field.text;
        else if (field.is("lineitem_id")) lineitem_id = field.text;
        else if (field.is("count")) {
            if (!field.parse(parseInt, count, error, "int")) return 1;
        } else if (field.is("reread")) {
            if (!field.parse(parseInt, reread, error, "int")) return 1;
        }
    }
    return 0;
}

// ---- get_task_status ---------------------------------------------------------

void YelGetTaskStatusRequest::clear() { ticket_id.clear(); }

std::string YelGetTaskStatusRequest::toXML() const {
    XmlWriter xml;
    xml.open("get_task_status").text("ticket_id", ticket_id).close();
    return xml.str();
}

int YelGetTaskStatusRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "get_task_status", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("ticket_id")) ticket_id = field.text;
    }
    return 0;
}

// ---- config_port -------------------------------------------------------------

void YelChangePortRequest::clear() { port = 0; }

std::string YelChangePortRequest::toXML() const {
    XmlWriter xml;
    xml.number("config_port", port);
    return xml.str();
}

int YelChangePortRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "config_port", error)) return 1;
    clear();
    const XmlField root(doc, node);
    if (!parsePortNumber(root.text, port)) {
        error = "Unrecognized unsigned short: {" + root.text + "}";
        return 1;
    }
    return 0;
}

// ---- logout ------------------------------------------------------------------

void YelLogoutRequest::clear() { content.clear(); }

std::string YelLogoutRequest::toXML() const {
    XmlWriter xml;
    xml.text("logout", content);
    return xml.str();
}

int YelLogoutRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (checkElementNode(doc, node, error) != 0) return 1;
    // Cleared before the root test, unlike the other requests.
    clear();
    if (!expectRoot(doc, node, "logout", error)) return 1;
    content = XmlField(doc, node).text;
    return 0;
}
