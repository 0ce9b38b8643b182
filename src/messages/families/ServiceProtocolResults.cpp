#include "messages/families/ServiceProtocolResults.h"

#include "common/XmlDocument.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

namespace {

// What every result's reader does first: checkElementNode, clear, and an
// "<error>" element read in place of the result. Then, when root is given,
// the root test. True when the caller goes on to read the root's children;
// otherwise outcome is the reader's result.
bool beginResult(ServiceProtocolResult& result, const char* root, xmlDocPtr doc, xmlNodePtr node,
                 std::string& message, int& outcome) {
    outcome = 1;
    if (checkElementNode(doc, node, message) != 0) return false;
    result.clear();
    if (isElementNamed(node, "error")) {
        std::string errorMessage;
        if (result.error.fromXML(doc, node, errorMessage) != 0) {
            message = "unrecognized <error>: " + errorMessage;
            return false;
        }
        outcome = 0;
        return false;
    }
    if (root != nullptr && !isElementNamed(node, root)) {
        message = std::string("Unexpected top node: ") + reinterpret_cast<const char*>(node->name);
        return false;
    }
    return true;
}

}  // namespace

// ---- ErrorResult -------------------------------------------------------------

void ErrorResult::clear() { code.clear(); }

std::string ErrorResult::toXML() const {
    XmlWriter xml;
    xml.open("error").text("code", code).close();
    return xml.str();
}

int ErrorResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "error", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("code")) code = field.text;
    }
    return 0;
}

// ---- Entitlement records -----------------------------------------------------

void EntitlementFeature::clear() {
    code.clear();
    name.clear();
}

std::string EntitlementFeature::toXML() const {
    XmlWriter xml;
    xml.open("feature").text("code", code).text("name", name).close();
    return xml.str();
}

int EntitlementFeature::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "feature", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("code")) code = field.text;
        else if (field.is("name")) name = field.text;
    }
    return 0;
}

void EntitlementItem::clear() { *this = EntitlementItem(); }

std::string EntitlementItem::toXML() const {
    XmlWriter xml;
    xml.open("entitlement")
        .text("id", id)
        .text("name", name)
        .number("relevance", relevance)
        .text("bind_type", bind_type)
        .number("count_total", count_total)
        .number("count_available", count_available)
        .text("date_purchased", date_purchased)
        .text("date_qo", date_qo)
        .text("date_exp", date_exp)
        .text("session_id", session_id)
        .open("features");
    for (const EntitlementFeature& feature : features) {
        xml.markup(feature.toXML());
    }
    xml.close().close();
    return xml.str();
}

int EntitlementItem::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "entitlement", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("features")) {
            // Every child node, not only the elements: text between two
            // features fails as a node that is not an element.
            for (xmlNodePtr child = field.node->children; child != nullptr; child = child->next) {
                EntitlementFeature feature;
                std::string featureError;
                if (feature.fromXML(doc, child, featureError) != 0) {
                    error = "unrecognized <feature>: " + featureError;
                    return 1;
                }
                features.push_back(feature);
            }
        } else if (field.is("id")) id = field.text;
        else if (field.is("name")) name = field.text;
        else if (field.is("relevance")) {
            if (!field.parse(parseInt, relevance, error, "int")) return 1;
        } else if (field.is("bind_type")) bind_type = field.text;
        else if (field.is("count_total")) {
            if (!field.parse(parseInt, count_total, error, "int")) return 1;
        } else if (field.is("count_available")) {
            if (!field.parse(parseInt, count_available, error, "int")) return 1;
        } else if (field.is("date_purchased")) date_purchased = field.text;
        else if (field.is("date_qo")) date_qo = field.text;
        else if (field.is("date_exp")) date_exp = field.text;
        else if (field.is("session_id")) session_id = field.text;
    }
    return 0;
}

// ---- server_info -------------------------------------------------------------

void ServerInfoResult::clear() {
    error.clear();
    errorText.clear();
    version_dmr.clear();
    version_flexera.clear();
    locale = YEL_LOCALE_EN;
    host.clear();
    host_name.clear();
    host_ip.clear();
    user_name.clear();
    user_domain.clear();
    user_privileges.clear();
    capabilities.clear();
}

std::string ServerInfoResult::toXML() const {
    if (hasError()) return error.toXML();
    XmlWriter xml;
    xml.open("server_info")
        .text("error", errorText)
        .text("version_dmr", version_dmr)
        .text("version_flexera", version_flexera)
        .text("locale", localeShortName(locale))
        .cdata("host", host)
        .cdata("host_name", host_name)
        .text("host_ip", host_ip)
        .cdata("user_name", user_name)
        .cdata("user_domain", user_domain)
        .text("user_privileges", user_privileges)
        .open("capabilities");
    for (const auto& [uri, names] : capabilities) {
        for (const std::string& name : names) {
            xml.empty("capability", {{"uri", uri}, {"name", name}});
        }
    }
    xml.close().close();
    return xml.str();
}

int ServerInfoResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& message) {
    int outcome;
    if (!beginResult(*this, "server_info", doc, node, message, outcome)) return outcome;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("error")) errorText = field.text;
        else if (field.is("version_flexera")) version_flexera = field.text;
        else if (field.is("version_dmr")) version_dmr = field.text;
        else if (field.is("locale")) {
            if (!field.parse(localeFromShortName, locale, message, "YelLocale")) return 1;
        } else if (field.is("host")) host = field.text;
        else if (field.is("host_name")) host_name = field.text;
        else if (field.is("host_ip")) host_ip = field.text;
        else if (field.is("user_name")) user_name = field.text;
        else if (field.is("user_domain")) user_domain = field.text;
        else if (field.is("user_privileges")) user_privileges = field.text;
        else if (field.is("capabilities")) {
            // A capability without both attributes is skipped.
            for (const XmlField& capability : childFields(doc, field.node)) {
                std::string uri;
                std::string name;
                if (capability.is("capability") && capability.attribute("uri", uri) &&
                    capability.attribute("name", name)) {
                    capabilities[uri].insert(name);
                }
            }
        }
    }
    return 0;
}

// ---- ticket ------------------------------------------------------------------

void TicketResult::clear() {
    error.clear();
    id.clear();
}

std::string TicketResult::toXML() const {
    if (hasError()) return error.toXML();
    XmlWriter xml;
    xml.open("ticket").text("id", id).close();
    return xml.str();
}

int TicketResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& message) {
    int outcome;
    if (!beginResult(*this, "ticket", doc, node, message, outcome)) return outcome;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("id")) id = field.text;
    }
    return 0;
}

// ---- entitlements + session_id -----------------------------------------------

void ListEntitlementsResult::clear() {
    error.clear();
    entitlements.clear();
    session_id.clear();
}

std::string ListEntitlementsResult::toXML() const {
    if (hasError()) return error.toXML();
    XmlWriter xml;
    xml.open("entitlements");
    for (const auto& entry : entitlements) {
        xml.markup(entry.second.toXML());
    }
    xml.close().text("session_id", session_id);
    return xml.str();
}

int ListEntitlementsResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& message) {
    int outcome;
    if (!beginResult(*this, nullptr, doc, node, message, outcome)) return outcome;
    for (xmlNodePtr sibling = node; sibling != nullptr; sibling = sibling->next) {
        if (isElementNamed(sibling, "entitlements")) {
            // Every element child is read as an entitlement, whatever its name.
            for (const XmlField& field : childFields(doc, sibling)) {
                EntitlementItem item;
                std::string itemError;
                if (item.fromXML(doc, field.node, itemError) != 0) {
                    message = "unrecognized <entitlement>: " + itemError;
                    return 1;
                }
                entitlements[item.id] = item;
            }
        } else if (isElementNamed(sibling, "session_id")) {
            session_id = XmlField(doc, sibling).text;
        }
    }
    return 0;
}

// ---- results -----------------------------------------------------------------

void LicenseFileResult::clear() {
    error.clear();
    license.clear();
    licenseFileName.clear();
}

std::string LicenseFileResult::toXML() const {
    if (hasError()) return error.toXML();
    XmlWriter xml;
    xml.open("results").text("license", license).text("licenseFileName", licenseFileName).close();
    return xml.str();
}

int LicenseFileResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& message) {
    int outcome;
    if (!beginResult(*this, "results", doc, node, message, outcome)) return outcome;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("license")) license = field.text;
        else if (field.is("licenseFileName")) licenseFileName = field.text;
    }
    return 0;
}

// ---- ticket_status -----------------------------------------------------------

void TicketStatusResult::clear() {
    error.clear();
    code.clear();
    resultMarkup.clear();
}

std::string TicketStatusResult::toXML() const {
    if (hasError()) return error.toXML();
    XmlWriter xml;
    xml.open("ticket_status").text("code", code);
    if (resultMarkup.empty()) {
        xml.empty("result");
    } else {
        xml.markup(resultMarkup);
    }
    xml.close();
    return xml.str();
}

int TicketStatusResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& message) {
    int outcome;
    if (!beginResult(*this, "ticket_status", doc, node, message, outcome)) return outcome;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("code")) code = field.text;
        else if (field.is("result")) {
            resultMarkup.clear();
            nodeToStringPlainEscaped(resultMarkup, doc, field.node);
        }
    }
    return 0;
}

// ---- success -----------------------------------------------------------------

void UrlSuccessResult::clear() {
    error.clear();
    url.clear();
}

std::string UrlSuccessResult::toXML() const {
    if (hasError()) return error.toXML();
    XmlWriter xml;
    xml.open("success").text("url", url).close();
    return xml.str();
}

int UrlSuccessResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& message) {
    int outcome;
    if (!beginResult(*this, "success", doc, node, message, outcome)) return outcome;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("url")) url = field.text;
    }
    return 0;
}

void SuccessResult::clear() { error.clear(); }

std::string SuccessResult::toXML() const {
    if (hasError()) return error.toXML();
    XmlWriter xml;
    xml.empty("success");
    return xml.str();
}

int SuccessResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& message) {
    // Whatever a "success" element holds, it reads as success.
    int outcome;
    if (!beginResult(*this, "success", doc, node, message, outcome)) return outcome;
    return 0;
}
