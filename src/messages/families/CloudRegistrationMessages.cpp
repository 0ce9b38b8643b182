#include "messages/families/CloudRegistrationMessages.h"

#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

const char* kxRegistrationStatusName(int value) {
    switch (value) {
        case UNREGISTERED: return "UNREGISTERED";
        case PENDING: return "PENDING";
        case REGISTERED: return "REGISTERED";
        default: return "UNKNOWN";
    }
}

KX_REGISTRATION_STATUS kxRegistrationStatusFromName(const std::string& name, bool& error) {
    for (KX_REGISTRATION_STATUS status : {UNREGISTERED, PENDING, REGISTERED, UNKNOWN}) {
        if (name == kxRegistrationStatusName(status)) {
            error = false;
            return status;
        }
    }
    error = true;
    return UNKNOWN;
}

// ---- Requests --------------------------------------------------------------------

std::string YelRemoveKxRegistrationRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelRemoveKxRegistrationRequest");
    return xml.str();
}

int YelRemoveKxRegistrationRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelRemoveKxRegistrationRequest", error) ? 0 : 1;
}

void YelKxRegistrationStatusRequest::clear() { locale = YEL_LOCALE_EN; }

std::string YelKxRegistrationStatusRequest::toXML() const {
    return writeLocaleRequest("YelKxRegistrationStatusRequest", "locale", locale);
}

int YelKxRegistrationStatusRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readLocaleRequest(doc, node, "YelKxRegistrationStatusRequest", "locale", locale, error);
}

void YelKxRegisterRequest::clear() { locale = YEL_LOCALE_EN; }

std::string YelKxRegisterRequest::toXML() const {
    return writeLocaleRequest("YelKxRegisterRequest", "locale", locale);
}

int YelKxRegisterRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readLocaleRequest(doc, node, "YelKxRegisterRequest", "locale", locale, error);
}

// ---- Results ---------------------------------------------------------------------

void YelRemoveKxRegistrationResult::clear() { YelRetCodeResult::clear(); }

std::string YelRemoveKxRegistrationResult::toXML() const {
    return writeRetCodeResult("YelRemoveKxRegistrationResult", "retCode", retCode);
}

int YelRemoveKxRegistrationResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResult(doc, node, "YelRemoveKxRegistrationResult", "retCode",
                             "unrecognized <Result>: ", retCode, error);
}

void YelKxRegistrationStatusResponse::clear() {
    YelRetCodeResult::clear();
    registrationStatus = UNREGISTERED;
    locale = YEL_LOCALE_EN;
    errorMessageLocalized.clear();
    registrationCode.clear();
    registrationURL.clear();
    registrationCodeTimeStart = 0;
    registrationCodeTimeExpiration = 0;
    registrationPollingIntervalSeconds = 0;
    customerID.clear();
    customerDisplayName.clear();
    customerOrgID.clear();
}

std::string YelKxRegistrationStatusResponse::toXML() const {
    XmlWriter xml;
    xml.open("YelKxRegistrationStatusResponse")
        .text("retCode", retCodeName(retCode))
        .text("registrationStatus", kxRegistrationStatusName(registrationStatus))
        .text("locale", localeTag(locale))
        .text("errorMessageLocalized", errorMessageLocalized)
        .text("registrationCode", registrationCode)
        .text("registrationURL", registrationURL)
        .time("registrationCodeTimeStart", registrationCodeTimeStart)
        .time("registrationCodeTimeExpiration", registrationCodeTimeExpiration)
        .number("registrationPollingIntervalSeconds", registrationPollingIntervalSeconds)
        .cdata("customerID", escapeXmlText(customerID))
        .cdata("customerDisplayName", escapeXmlText(customerDisplayName))
        .cdata("customerOrgID", escapeXmlText(customerOrgID))
        .close();
    return xml.str();
}

int YelKxRegistrationStatusResponse::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                             std::string& error) {
    if (!expectRoot(doc, node, "YelKxRegistrationStatusResponse", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("registrationStatus")) {
            if (!field.parse(kxRegistrationStatusFromName, registrationStatus, error)) return 1;
        } else if (field.is("locale")) {
            if (!field.parse(localeFromText, locale, error, "YelLocale")) return 1;
        } else if (field.is("errorMessageLocalized")) {
            errorMessageLocalized = field.text;
        } else if (field.is("registrationCode")) {
            registrationCode = field.text;
        } else if (field.is("registrationURL")) {
            registrationURL = field.text;
        } else if (field.is("registrationCodeTimeStart")) {
            if (!field.parse(parseIsoDateTime, registrationCodeTimeStart, error)) return 1;
        } else if (field.is("registrationCodeTimeExpiration")) {
            if (!field.parse(parseIsoDateTime, registrationCodeTimeExpiration, error)) return 1;
        } else if (field.is("registrationPollingIntervalSeconds")) {
            if (!field.parse(parseInt, registrationPollingIntervalSeconds, error)) return 1;
        } else if (field.is("customerID")) {
            customerID = field.text;  // read back in the escaped form it was written in
        } else if (field.is("customerDisplayName")) {
            customerDisplayName = field.text;
        } else if (field.is("customerOrgID")) {
            customerOrgID = field.text;
        }
    }
    return 0;
}

void YelKxRegistrationTokenResponse::clear() {
    YelRetCodeResult::clear();
    registrationURL.clear();
    registrationCode.clear();
    registrationCodeTimeStart = 0;
    registrationCodeTimeExpiration = 0;
    registrationPollingIntervalSeconds = 0;
}

std::string YelKxRegistrationTokenResponse::toXML() const {
    XmlWriter xml;
    xml.open("YelKxRegistrationTokenResponse")
        .text("retCode", retCodeName(retCode))
        .text("registrationURL", registrationURL)
        .text("registrationCode", registrationCode)
        .time("registrationCodeTimeStart", registrationCodeTimeStart)
        .time("registrationCodeTimeExpiration", registrationCodeTimeExpiration)
        .number("registrationPollingIntervalSeconds", registrationPollingIntervalSeconds)
        .close();
    return xml.str();
}

int YelKxRegistrationTokenResponse::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelKxRegistrationTokenResponse", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("registrationURL")) {
            registrationURL = field.text;
        } else if (field.is("registrationCode")) {
            registrationCode = field.text;
        } else if (field.is("registrationCodeTimeStart")) {
            if (!field.parse(parseIsoDateTime, registrationCodeTimeStart, error)) return 1;
        } else if (field.is("registrationCodeTimeExpiration")) {
            if (!field.parse(parseIsoDateTime, registrationCodeTimeExpiration, error)) return 1;
        } else if (field.is("registrationPollingIntervalSeconds")) {
            if (!field.parse(parseInt, registrationPollingIntervalSeconds, error)) return 1;
        }
    }
    return 0;
}
