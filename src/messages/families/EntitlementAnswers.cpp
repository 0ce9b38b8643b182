#include "messages/families/EntitlementAnswers.h"

#include <set>

#include "common/TextUtils.h"
#include "common/XmlDocument.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

namespace {

const char* nodeName(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

bool isElement(xmlNodePtr node) { return node->type == XML_ELEMENT_NODE; }

// libxml2 gives every element a name, but the answers come from outside and
// the walks check anyway: true, with error set, for an element without one.
bool isNameless(xmlNodePtr element, const char* where, std::string& error) {
    if (element->name != nullptr) return false;
    error = std::string("NULL node name found inside ") + where + ".";
    return true;
}

std::string textOf(xmlDocPtr doc, xmlNodePtr node) {
    std::string text;
    elementText(text, doc, node);
    return text;
}

// The first checks of the readers of whole answers, after they have emptied
// their outputs.
bool checkDocAndNode(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (doc == nullptr) {
        error = "NULL xmlDoc";
        return false;
    }
    // Before anything of the document is read, as every message reader does.
    error = documentTypeRefusal(doc);
    if (!error.empty()) {
        return false;
    }
    if (node == nullptr) {
        error = "NULL xmlNode";
        return false;
    }
    return true;
}

const char* faultName(const std::string& errorCode) {
    static const struct {
        const char* number;
        const char* name;
    } kFaults[] = {
        {"10009", "ERROR_BO_LAC_FULLY_ALLOCATED"},   {"10010", "ERROR_BO_LAC_NOT_ACTIVATABLE"},
        {"10011", "ERROR_BO_LAC_NOT_FOUND"},         {"10012", "ERROR_BO_BAD_INPUT"},
        {"10013", "ERROR_BO_WEBKEY_NOT_SUPPORTED"},  {"10014", "ERROR_BO_SESSION_EXPIRED"},
        {"10015", "ERROR_BO_LAC_NOT_SUPPORTED"},     {"10016", "ERROR_BO_SERIAL_NOT_FOUND"},
        {"10017", "ERROR_BO_SERIAL_NO_LAC"},         {"10018", "ERROR_BO_SERIAL_NOT_VALID_V6"},
        {"10019", "ERROR_BO_SERIAL_MULT_CUSTID"},    {"10021", "ERROR_BO_SERIAL_NOT_ACTIVATABLE"},
    };
    for (const auto& fault : kFaults) {
        if (errorCode == fault.number) return fault.name;
    }
    return "ERROR_BO";  // also for "10020"
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One number of a date as scanf's "%u" reads it (leading white space and a
// "+" skipped), except that a negative or overlong number is not taken: it
// would wrap to a date that was never sent.
bool readDateNumber(const std::string& text, size_t& i, unsigned& value) {
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    if (i >= text.size() || !isDigit(text[i])) return false;
    unsigned long long number = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        number = number * 10 + static_cast<unsigned>(text[i] - '0');
        if (number > 0xFFFFFFFFull) return false;
    }
    value = static_cast<unsigned>(number);
    return true;
}

// "SupportedHostTypes": the "string" values upper-cased, IPADDRESS read as
// INTERNET, each value once, joined by ",".
int readHostTypes(xmlDocPtr doc, xmlNodePtr hostTypes, std::string& error, std::string& bindType) {
    std::set<std::string> seen;
    for (xmlNodePtr child = hostTypes->children; child != nullptr; child = child->next) {
        if (!isElement(child)) continue;
        if (isNameless(child, "SupportedHostTypes", error)) return 1;
        if (!isElementNamed(child, "string")) continue;
        std::string value = textOf(doc, child);
        ToUpperInPlace(value);
        if (value == "IPADDRESS") value = "INTERNET";
        if (value.empty() || !seen.insert(value).second) continue;
        if (!bindType.empty()) bindType += ',';
        bindType += value;
    }
    return 0;
}

// "LicenseFeatures": one feature, by code, per "string" child.
int readLicenseFeatures(xmlDocPtr doc, xmlNodePtr licenseFeatures, std::string& error,
                        std::vector<EntitlementFeature>& features) {
    for (xmlNodePtr child = licenseFeatures->children; child != nullptr; child = child->next) {
        if (!isElement(child)) continue;
        if (isNameless(child, "LicenseFeatures", error)) return 1;
        if (!isElementNamed(child, "string")) continue;
        EntitlementFeature feature;
        feature.code = textOf(doc, child);
        features.push_back(feature);
    }
    return 0;
}

// A date child: the text, then converted in place.
int readDate(xmlDocPtr doc, xmlNodePtr child, std::string& field, const char* failure, std::string& error) {
    field = textOf(doc, child);
    if (!convertBackOfficeDate(field)) {
        error = failure;
        return 1;
    }
    return 0;
}

// One "TamselLineItem"; stored only when read whole.
int readLineItem(xmlDocPtr doc, xmlNodePtr lineItem, std::string& error, EntitlementsResult& result) {
    Entitlement entitlement;
    std::set<std::string> names;
    for (xmlNodePtr child = lineItem->children; child != nullptr; child = child->next) {
        if (!isElement(child)) continue;
        if (isNameless(child, "TamselLineItem", error)) return 1;
        const std::string name = nodeName(child);
        if (!names.insert(name).second) {
            error = "Duplicate child node found inside TamselLineItem: " + name;
            return 1;
        }
        if (name == "ActivationID") entitlement.id = textOf(doc, child);
        else if (name == "ProductName") entitlement.name = textOf(doc, child);
        else if (name == "Relevance") entitlement.relevance = textOf(doc, child);
        else if (name == "UserCount") entitlement.count_total = textOf(doc, child);
        else if (name == "RemainingUserCount") entitlement.count_available = textOf(doc, child);
        else if (name == "PurchaseDate") {
            if (readDate(doc, child, entitlement.date_purchased, "Unrecognized date format in PurchaseDate.",
                         error)) {
                return 1;
            }
        } else if (name == "QoExpirationDate") {
            if (readDate(doc, child, entitlement.date_qo, "Unrecognized date format in QoExpirationDate.", error)) {
                return 1;
            }
        } else if (name == "LicenseExpirationDate") {
            if (readDate(doc, child, entitlement.date_exp, "Unrecognized date format in LicenseExpirationDate.",
                         error)) {
                return 1;
            }
        } else if (name == "SupportedHostTypes") {
            if (readHostTypes(doc, child, error, entitlement.bind_type)) return 1;
        } else if (name == "LicenseFeatures") {
            if (readLicenseFeatures(doc, child, error, entitlement.features)) return 1;
        } else if (name == "SessionId") entitlement.session_id = textOf(doc, child);
        // "ItemNum", "LicenseFileByte", "LicenseModel" and any other name: nothing.
    }
    if (result.entitlements.count(entitlement.id) != 0) {
        error = "Line item id " + entitlement.id + " duplicated.";
        return 1;
    }
    result.entitlements[entitlement.id] = entitlement;
    return 0;
}

// ---- The module's own "entitlements" form, read strictly ----

int readOwnFeature(xmlDocPtr doc, xmlNodePtr node, std::string& error, EntitlementFeature& feature) {
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("code")) feature.code = field.text;
        else if (field.is("name")) feature.name = field.text;
        else {
            error = std::string("Unexpected child of feature node: ") + field.name();
            return 1;
        }
    }
    return 0;
}

int readOwnEntitlement(xmlDocPtr doc, xmlNodePtr node, std::string& error, Entitlement& entitlement) {
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("id")) entitlement.id = field.text;
        else if (field.is("name")) entitlement.name = field.text;
        else if (field.is("relevance")) entitlement.relevance = field.text;
        else if (field.is("bind_type")) entitlement.bind_type = field.text;
        else if (field.is("count_total")) entitlement.count_total = field.text;
        else if (field.is("count_available")) entitlement.count_available = field.text;
        else if (field.is("date_purchased")) entitlement.date_purchased = field.text;
        else if (field.is("date_qo")) entitlement.date_qo = field.text;
        else if (field.is("date_exp")) entitlement.date_exp = field.text;
        else if (field.is("session_id")) entitlement.session_id = field.text;
        else if (field.is("features")) {
            for (const XmlField& featureField : childFields(doc, field.node)) {
                if (!featureField.is("feature")) {
                    error = std::string("Unexpected child of features node: ") + featureField.name();
                    return 1;
                }
                EntitlementFeature feature;
                if (readOwnFeature(doc, featureField.node, error, feature)) return 1;
                entitlement.features.push_back(feature);
            }
        } else {
            error = std::string("Unexpected child of entitlement node: ") + field.name();
            return 1;
        }
    }
    return 0;
}

}  // namespace

// ---- Writing -------------------------------------------------------------------

void writeBackOfficeError(const std::string& code, std::string& out) {
    XmlWriter xml;
    xml.open("error").text("code", code).close();
    out += xml.str();
}

void writeEntitlementsResult(const EntitlementsResult& result, std::string& out, bool withSessionId) {
    if (result.hasError()) {
        writeBackOfficeError(result.code, out);
        return;
    }
    XmlWriter xml;
    xml.open("entitlements");
    for (const auto& [id, entitlement] : result.entitlements) {
        xml.open("entitlement");
        if (withSessionId) xml.text("session_id", entitlement.session_id);
        xml.text("id", entitlement.id)
            .text("name", entitlement.name)
            .text("relevance", entitlement.relevance)
            .text("bind_type", entitlement.bind_type)
            .text("count_total", entitlement.count_total)
            .text("count_available", entitlement.count_available)
            .text("date_purchased", entitlement.date_purchased)
            .text("date_qo", entitlement.date_qo)
            .text("date_exp", entitlement.date_exp)
            .open("features");
        for (const EntitlementFeature& feature : entitlement.features) {
            xml.open("feature").text("code", feature.code).text("name", feature.name).close();
        }
        xml.close().close();
    }
    xml.close();
    out += xml.str();
}

void writeAllocateEntitlementResult(const AllocateEntitlementResult& result, std::string& out) {
    if (result.hasError()) {
        writeBackOfficeError(result.code, out);
        return;
    }
    XmlWriter xml;
    xml.open("results").text("license", result.license).text("licenseFileName", result.licenseFileName).close();
    out += xml.str();
}

// ---- Values --------------------------------------------------------------------

bool convertBackOfficeDate(std::string& date) {
    size_t i = 0;
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (!readDateNumber(date, i, year) || i >= date.size() || date[i++] != '-' ||
        !readDateNumber(date, i, month) || i >= date.size() || date[i++] != '-' ||
        !readDateNumber(date, i, day)) {
        return false;
    }
    date.clear();
    if (year == 1 && month == 1 && day == 1) return true;  // the back office's "no date"
    AppendFormat(date, "%u/%u/%u", year, month, day);
    return true;
}

// ---- Reading the back office's answers -----------------------------------------

int readBackOfficeErrorCode(xmlDocPtr doc, xmlNodePtr errorNode, std::string& error, std::string& code) {
    xmlNodePtr first = firstElementChild(errorNode);
    if (first == nullptr) {
        error = "error node empty.";
        return 1;
    }
    xmlNodePtr codeNode = findSiblingElement(first, "code");
    if (codeNode == nullptr) {
        error = "Child code not found in error node";
        return 1;
    }
    code = textOf(doc, codeNode);
    return 0;
}

int readFaultList(xmlDocPtr doc, xmlNodePtr faultList, std::string& error, std::string& code) {
    xmlNodePtr status = firstElementChild(faultList);
    if (status == nullptr) {
        error = "No child element nodes in FaultList (only text nodes?)";
        return 1;
    }
    if (!isElementNamed(status, "AllocationStatusType")) {
        error = "Unexpected child node of FaultList. Expected AllocationStatusType.";
        return 1;
    }
    xmlNodePtr errorCode = findChildElement(status, "ErrorCode");
    if (errorCode == nullptr) {
        error = "ErrorCode not found in AllocationStatusType.";
        return 1;
    }
    code = faultName(textOf(doc, errorCode));
    return 0;
}

int readListEntitlementsResult(xmlDocPtr doc, xmlNodePtr first, std::string& error, EntitlementsResult& result) {
    error.clear();
    result.clear();
    if (!checkDocAndNode(doc, first, error)) return 1;

    xmlNodePtr lineItems = nullptr;
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (!isElement(node)) continue;
        if (isNameless(node, "list_entitlementsResult", error)) return 1;
        if (isElementNamed(node, "FaultList")) {
            // A fault that cannot be read leaves its reason in error; the
            // walk goes on.
            if (node->children != nullptr) readFaultList(doc, node, error, result.code);
        } else if (isElementNamed(node, "TamselLineItems")) {
            if (lineItems != nullptr) {
                error = "More than one TamselLineItems node found.";
                return 1;
            }
            lineItems = node;
        }
    }
    if (lineItems == nullptr) {
        if (result.hasError()) return 0;
        error = "No errors detected yet no TamselLineItems.";
        return 1;
    }
    for (xmlNodePtr node = lineItems->children; node != nullptr; node = node->next) {
        if (!isElement(node)) continue;
        if (isNameless(node, "TamselLineItems", error)) return 1;
        if (isElementNamed(node, "TamselLineItem") && readLineItem(doc, node, error, result) != 0) return 1;
    }
    return 0;
}

int readAllocateEntitlementResult(xmlDocPtr doc, xmlNodePtr first, std::string& error,
                                  AllocateEntitlementResult& result) {
    error.clear();
    result.clear();
    if (!checkDocAndNode(doc, first, error)) return 1;

    bool licenseSeen = false;
    bool fileNameSeen = false;
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if (!isElement(node)) continue;
        if (isNameless(node, "allocate_entitlementResult", error)) return 1;
        if (isElementNamed(node, "FaultList")) {
            // The fault decides, wherever the walk meets it.
            if (node->children != nullptr) return readFaultList(doc, node, error, result.code);
        } else if (isElementNamed(node, "LicenseFileByte")) {
            result.license = textOf(doc, node);
            licenseSeen = true;
        } else if (isElementNamed(node, "LicenseFileName")) {
            result.licenseFileName = textOf(doc, node);
            fileNameSeen = true;
        }
    }
    if (!licenseSeen) {
        error = "Did not find LicenseFileByte in allocate_entitlementResult.";
        return 1;
    }
    if (!fileNameSeen) {
        error = "Did not find LicenseFileName in allocate_entitlementResult.";
        return 1;
    }
    if (result.license.empty()) {
        error = "No error detected yet empty license file returned.";
        return 1;
    }
    return 0;
}

// ---- Reading this module's own forms -------------------------------------------

int readEntitlementsXml(xmlDocPtr doc, xmlNodePtr node, std::string& error, EntitlementsResult& result) {
    error.clear();
    result.clear();
    if (!checkDocAndNode(doc, node, error)) return 1;

    if (isElementNamed(node, "error")) return readBackOfficeErrorCode(doc, node, error, result.code);
    if (!isElementNamed(node, "entitlements")) {
        error = std::string("Unexpected top node: ") + (node->name ? nodeName(node) : "");
        return 1;
    }
    for (const XmlField& field : childFields(doc, node)) {
        if (!field.is("entitlement")) {
            error = std::string("Unexpected child of entitlements node: ") + field.name();
            return 1;
        }
        Entitlement entitlement;
        if (readOwnEntitlement(doc, field.node, error, entitlement)) return 1;
        if (result.entitlements.count(entitlement.id) != 0) {
            error = "Line item id " + entitlement.id + " duplicated.";
            return 1;
        }
        result.entitlements[entitlement.id] = entitlement;
    }
    return 0;
}

int readLicenseFileResults(xmlDocPtr doc, xmlNodePtr node, std::string& error, bool& isError,
                           std::string& licenseFileName, std::string& license) {
    error.clear();
    isError = false;
    licenseFileName.clear();
    license.clear();
    if (!checkDocAndNode(doc, node, error)) return 1;

    if (isElementNamed(node, "exception")) {
        isError = true;
        return 0;
    }
    if (isElementNamed(node, "error")) {
        xmlNodePtr first = firstElementChild(node);
        if (first == nullptr) {
            error = "error node empty.";
            return 1;
        }
        if (!isElementNamed(first, "code")) {
            error = std::string("Unexpected child of error node: ") + nodeName(first);
            return 1;
        }
        isError = true;  // the code's text is not read
        return 0;
    }
    if (!isElementNamed(node, "results")) {
        error = std::string("Unexpected top node: ") + (node->name ? nodeName(node) : "");
        return 1;
    }
    // From the first element on, nothing but the two elements: not even
    // white space between them.
    for (xmlNodePtr child = firstElementChild(node); child != nullptr; child = child->next) {
        if (isElementNamed(child, "licenseFileName")) {
            licenseFileName = textOf(doc, child);
            if (licenseFileName.empty()) {
                error = "licenseFileName node empty.";
                return 1;
            }
        } else if (isElementNamed(child, "license")) {
            license = textOf(doc, child);
            if (license.empty()) {
                error = "license node empty.";
                return 1;
            }
        } else {
            error = std::string("Unexpected child of results node: ") + (child->name ? nodeName(child) : "");
            return 1;
        }
    }
    if (licenseFileName.empty()) {
        error = "licenseFileName node not found.";
        return 1;
    }
    if (license.empty()) {
        error = "license node not found.";
        return 1;
    }
    return 0;
}
