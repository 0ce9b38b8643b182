#include "messages/families/QoRenewalOptionMessages.h"

#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

// ---- Requests ----------------------------------------------------------------

std::string YelGetQoRenewalConfigOptionsRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetQoRenewalConfigOptionsRequest");
    return xml.str();
}

int YelGetQoRenewalConfigOptionsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                 std::string& error) {
    return expectRoot(doc, node, "YelGetQoRenewalConfigOptionsRequest", error) ? 0 : 1;
}

void YelSetQoRenewalConfigOptionsRequest::clear() { Option = YEL_RENEWAL_OPTION_NOTIFY; }

std::string YelSetQoRenewalConfigOptionsRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelSetQoRenewalConfigOptionsRequest")
        .text("Option", renewalOptionName(Option))
        .close();
    return xml.str();
}

int YelSetQoRenewalConfigOptionsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                 std::string& error) {
    if (!expectRoot(doc, node, "YelSetQoRenewalConfigOptionsRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Option")) {
            if (!field.parseOrFail(parseRenewalOption, Option, error,
                                   "Unrecognized int value for <option> "))
                return 1;
        }
    }
    return 0;
}

// ---- Results -----------------------------------------------------------------

void YelGetQoRenewalConfigOptionResult::clear() {
    YelRetCodeResult::clear();
    Option = YEL_RENEWAL_OPTION_NOTIFY;
}

std::string YelGetQoRenewalConfigOptionResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetQoRenewalConfigOptionResult")
        .text("YelRetCode", retCodeName(retCode))
        .text("Option", renewalOptionName(Option))
        .close();
    return xml.str();
}

int YelGetQoRenewalConfigOptionResult::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                               std::string& error) {
    if (!expectRoot(doc, node, "YelGetQoRenewalConfigOptionResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Option")) {
            if (!field.parseOrFail(parseRenewalOption, Option, error,
                                   "Unrecognized int value for <option> "))
                return 1;
        } else if (field.is("YelRetCode")) {
            if (!field.parseOrFail(retCodeFromName, retCode, error,
                                   "Unrecognized Yel return code for <YelRetCode> "))
                return 1;
        }
    }
    return 0;
}

void YelSetQoRenewalConfigOptionResult::clear() { YelRetCodeResult::clear(); }

std::string YelSetQoRenewalConfigOptionResult::toXML() const {
    return writeRetCodeResult("YelSetQoRenewalConfigOptionResult", "YelRetCode", retCode);
}

int YelSetQoRenewalConfigOptionResult::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                               std::string& error) {
    // The established text names an int, though the value is a return-code name.
    return readRetCodeResult(doc, node, "YelSetQoRenewalConfigOptionResult", "YelRetCode",
                             "Unrecognized int value for <YelRetCode> ", retCode, error);
}
