#include "messages/families/FamilyFields.h"

#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

std::string writeLocaleRequest(const char* root, const char* element, YEL_LOCALE locale) {
    XmlWriter xml;
    xml.open(root).text(element, localeTag(locale)).close();
    return xml.str();
}

int readLocaleRequest(xmlDocPtr doc, xmlNodePtr node, const char* root, const char* element,
                      YEL_LOCALE& locale, std::string& error) {
    if (!expectRoot(doc, node, root, error)) return 1;
    locale = YEL_LOCALE_EN;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is(element)) {
            if (!field.parse(localeFromText, locale, error, "YelLocale")) return 1;
        }
    }
    return 0;
}

std::string writeRetCodeResult(const char* root, const char* element, YEL_RET_CODE retCode) {
    XmlWriter xml;
    xml.open(root).text(element, retCodeName(retCode)).close();
    return xml.str();
}

int readRetCodeResult(xmlDocPtr doc, xmlNodePtr node, const char* root, const char* element,
                      const char* failure, YEL_RET_CODE& retCode, std::string& error) {
    if (!expectRoot(doc, node, root, error)) return 1;
    retCode = YEL_SUCCESS;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is(element)) {
            if (!field.parseOrFail(retCodeFromName, retCode, error, failure)) return 1;
        }
    }
    return 0;
}
