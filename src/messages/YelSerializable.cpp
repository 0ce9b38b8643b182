#include "messages/YelSerializable.h"

#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

void YelResult::clear() { code.clear(); }

std::string YelResult::toXML() const {
    XmlWriter xml;
    xml.open("result").text("code", code).close();
    return xml.str();
}

int YelResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "result", error)) {
        return 1;
    }
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("code")) {
            code = field.text;
        }
    }
    return 0;
}

void YelRetCodeResult::clear() { retCode = YEL_SUCCESS; }

std::string YelRetCodeResult::toXML() const {
    XmlWriter xml;
    xml.text("YelRetCode", retCodeName(retCode));
    return xml.str();
}

int YelRetCodeResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    retCode = YEL_SUCCESS;
    if (!expectRoot(doc, node, "YelRetCode", error)) {
        return 1;
    }
    // The code is the root element's own text.
    return XmlField(doc, node).parse(retCodeFromName, retCode, error) ? 0 : 1;
}
