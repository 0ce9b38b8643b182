#include "messages/families/CeipMessages.h"

#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

// ---- Requests ----------------------------------------------------------------

std::string YelGetCEIPOptionRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetCEIPOptionRequest");
    return xml.str();
}

int YelGetCEIPOptionRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelGetCEIPOptionRequest", error) ? 0 : 1;
}

void YelSetCEIPOptionRequest::clear() { Option = YEL_CEIP_OPTION_UNKNOWN; }

std::string YelSetCEIPOptionRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelSetCEIPOptionRequest").text("Option", ceipOptionName(Option)).close();
    return xml.str();
}

int YelSetCEIPOptionRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelSetCEIPOptionRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Option")) {
            if (!field.parse(ceipOptionFromName, Option, error, "option")) return 1;
        }
    }
    return 0;
}

std::string YelCEIPUploadRetryRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelCEIPUploadRetryRequest");
    return xml.str();
}

int YelCEIPUploadRetryRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelCEIPUploadRetryRequest", error)) return 1;
    clear();
    return 0;
}

std::string YelGetLastUploadRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetLastUploadRequest");
    return xml.str();
}

int YelGetLastUploadRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelGetLastUploadRequest", error) ? 0 : 1;
}

// ---- Results -----------------------------------------------------------------

void YelGetCEIPOptionResult::clear() {
    YelRetCodeResult::clear();
    Option = YEL_CEIP_OPTION_UNKNOWN;
}

std::string YelGetCEIPOptionResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetCEIPOptionResult")
        .text("retCode", retCodeName(retCode))
        .text("Option", ceipOptionName(Option))
        .close();
    return xml.str();
}

int YelGetCEIPOptionResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetCEIPOptionResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parseOrFail(retCodeFromName, retCode, error, "unrecognized <Result>: "))
                return 1;
        } else if (field.is("Option")) {
            if (!field.parse(ceipOptionFromName, Option, error, "option")) return 1;
        }
    }
    return 0;
}

void YelCEIPOption::clear() { YelRetCodeResult::clear(); }

std::string YelCEIPOption::toXML() const {
    return writeRetCodeResult("YelCEIPOption", "retCode", retCode);
}

int YelCEIPOption::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResult(doc, node, "YelCEIPOption", "retCode",
                             "unrecognized <Result>: ", retCode, error);
}

void YelGetLastUploadResult::clear() {
    YelRetCodeResult::clear();
    LastSuccessfullUploadTime.clear();
    LastUploadAttemptTime.clear();
    UploadLog.clear();
}

std::string YelGetLastUploadResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetLastUploadResult")
        .text("retCode", retCodeName(retCode))
        .text("LastSuccessfullUploadTime", LastSuccessfullUploadTime)
        .text("LastUploadAttemptTime", LastUploadAttemptTime)
        .cdataIfNeeded("UploadLog", UploadLog)
        .close();
    return xml.str();
}

int YelGetLastUploadResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetLastUploadResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            // The established text names a bool, though the value is a return-code name.
            if (!field.parseOrFail(retCodeFromName, retCode, error, "Unrecognized bool <retCode>"))
                return 1;
        } else if (field.is("LastSuccessfullUploadTime")) {
            LastSuccessfullUploadTime = field.text;
        } else if (field.is("LastUploadAttemptTime")) {
            LastUploadAttemptTime = field.text;
        } else if (field.is("UploadLog")) {
            UploadLog = field.text;
        }
    }
    return 0;
}
