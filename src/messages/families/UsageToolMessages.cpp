#include "messages/families/UsageToolMessages.h"

#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

namespace {

// A return code in a "YelRetCode" element is read leniently everywhere in
// this family: an unknown name is taken as the lookup's failure value
// (ERROR_YEL_BAD_XML) and does not fail the read. Otherwise as
// readRetCodeResult.
int readRetCodeResultLeniently(xmlDocPtr doc, xmlNodePtr node, const char* root,
                               YEL_RET_CODE& retCode, std::string& error) {
    if (!expectRoot(doc, node, root, error)) return 1;
    retCode = YEL_SUCCESS;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelRetCode")) retCode = field.leniently(retCodeFromName);
    }
    return 0;
}

}  // namespace

// ---- YelCredentials --------------------------------------------------------------

void YelCredentials::clear() {
    Username.clear();
    Password.clear();
    PrivateKey.clear();
}

std::string YelCredentials::toXML() const {
    XmlWriter xml;
    xml.open("YelCredentials")
        .text("Username", Username)
        .text("Password", Password)
        .text("PrivateKey", PrivateKey)
        .close();
    return xml.str();
}

int YelCredentials::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelCredentials", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Username")) Username = field.text;
        else if (field.is("Password")) Password = field.text;
        else if (field.is("PrivateKey")) PrivateKey = field.text;
    }
    return 0;
}

// ---- Requests ------------------------------------------------------------------

void YelPbnListServerInfoRequest::clear() {}

std::string YelPbnListServerInfoRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelPbnListServerInfoRequest");
    return xml.str();
}

int YelPbnListServerInfoRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelPbnListServerInfoRequest", error) ? 0 : 1;
}

void YelPbnChangePortRequest::clear() { port = 0; }

std::string YelPbnChangePortRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnChangePortRequest").number("port", port).close();
    return xml.str();
}

int YelPbnChangePortRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnChangePortRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("port")) {
            if (!field.parse(parseInt, port, error, "int")) return 1;
        }
    }
    return 0;
}

void YelPbnSetFriendlyNameRequest::clear() { friendlyName.clear(); }

std::string YelPbnSetFriendlyNameRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnSetFriendlyNameRequest").text("friendlyName", friendlyName).close();
    return xml.str();
}

int YelPbnSetFriendlyNameRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnSetFriendlyNameRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("friendlyName")) friendlyName = field.text;
    }
    return 0;
}

void YelPbnCredentialsRequest::clear() {
    Server.clear();
    Url.clear();
    MyOrvaneUserName.clear();
    MyOrvanePassword.clear();
    Proxy.clear();
    rootName = "YelPbnCredentialsRequest";
}

std::string YelPbnCredentialsRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnCredentialsRequest")
        .text("Server", Server)
        .text("Proxy", Proxy)
        .text("Url", Url)
        .text("MyOrvaneUserName", MyOrvaneUserName)
        .text("MyOrvanePassword", MyOrvanePassword)
        .close();
    return xml.str();
}

int YelPbnCredentialsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnCredentialsRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Server")) Server = field.text;
        else if (field.is("Proxy")) Proxy = field.text;
        else if (field.is("Url")) Url = field.text;
        else if (field.is("MyOrvaneUserName")) MyOrvaneUserName = field.text;
        else if (field.is("MyOrvanePassword")) MyOrvanePassword = field.text;
    }
    return 0;
}

void YelPbnUploadRequest::clear() {
    UploaderServer.clear();
    STSServer.clear();
    UploaderUrl.clear();
    STSUrl.clear();
    Signature.clear();
    credentials.clear();
    Payload.clear();
    Proxy.clear();
    rootName = "YelPbnUploadRequest";
}

std::string YelPbnUploadRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnUploadRequest")
        .text("STSServer", STSServer)
        .text("UploaderServer", UploaderServer)
        .text("Proxy", Proxy)
        .text("STSUrl", STSUrl)
        .text("UploaderUrl", UploaderUrl)
        .text("Signature", Signature)
        .markup(credentials.toXML())
        .text("Payload", Payload)
        .close();
    return xml.str();
}

int YelPbnUploadRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnUploadRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("STSServer")) STSServer = field.text;
        else if (field.is("UploaderServer")) UploaderServer = field.text;
        else if (field.is("Proxy")) Proxy = field.text;
        else if (field.is("STSUrl")) STSUrl = field.text;
        else if (field.is("UploaderUrl")) UploaderUrl = field.text;
        else if (field.is("Signature")) Signature = field.text;
        else if (field.is("Payload")) Payload = field.text;
        else if (field.is("YelCredentials")) {
            if (!field.readRecord(credentials, error)) return 1;
        }
    }
    return 0;
}

void YelPbnRegisterRequest::clear() {
    vmz_login.clear();
    vmz_password.clear();
}

std::string YelPbnRegisterRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnRegisterRequest").text("vmz_login", vmz_login).text("vmz_password", vmz_password).close();
    return xml.str();
}

int YelPbnRegisterRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnRegisterRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("vmz_login")) vmz_login = field.text;
        else if (field.is("vmz_password")) vmz_password = field.text;
    }
    return 0;
}

void YelPbnSubmitRegisterRequest::clear() { submit = false; }

std::string YelPbnSubmitRegisterRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnSubmitRegisterRequest").boolean("submit", submit).close();
    return xml.str();
}

int YelPbnSubmitRegisterRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnSubmitRegisterRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("submit")) submit = field.leniently(parseBool);  // anything else is "no"
    }
    return 0;
}

// ---- Results -------------------------------------------------------------------

void YelPbnSetFriendlyNameResult::clear() { retCode = YEL_SUCCESS; }

std::string YelPbnSetFriendlyNameResult::toXML() const {
    return writeRetCodeResult("YelPbnSetFriendlyNameResult", "retCode", retCode);
}

int YelPbnSetFriendlyNameResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResult(doc, node, "YelPbnSetFriendlyNameResult", "retCode",
                             "unrecognized <retCode>: ", retCode, error);
}

void YelPbnListServerInfoResult::clear() {
    YelRetCodeResult::clear();
    errorInstall.clear();
    versionPbn.clear();
    locale = YEL_LOCALE_EN;
    hostName.clear();
    hostIPv4.clear();
    hostIPv6.clear();
    userName.clear();
    usageCollectorId.clear();
    usageCollectorFriendlyName.clear();
    registered = false;
    customerName.clear();
    customerId.clear();
    billingPeriod = 0;
    port = 0;
    userPrivileges = YEL_ROLE_NONE;
}

std::string YelPbnListServerInfoResult::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnListServerInfoResult")
        .boolean("registered", registered)
        .text("retCode", retCodeName(retCode))
        .text("errorInstall", errorInstall)
        .text("versionPbn", versionPbn)
        .text("locale", localeName(locale))
        .text("hostName", hostName)
        .text("hostIPv4", hostIPv4)
        .text("hostIPv6", hostIPv6)
        .text("userName", userName)
        .text("userPrivileges", roleName(userPrivileges))
        .text("usageCollectorId", usageCollectorId)
        .text("usageCollectorFriendlyName", usageCollectorFriendlyName)
        .text("customerName", customerName)
        .text("customerId", customerId)
        .number("billingPeriod", billingPeriod)
        .number("port", port)
        .close();
    return xml.str();
}

int YelPbnListServerInfoResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnListServerInfoResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("registered")) {
            // Reported under the return code's element name, not its own:
            // the established text of this result.
            if (!field.parseOrFail(parseBool, registered, error, "unrecognized <retCode>: "))
                return 1;
        } else if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("errorInstall")) {
            errorInstall = field.text;
        } else if (field.is("versionPbn")) {
            versionPbn = field.text;
        } else if (field.is("locale")) {
            if (!field.parse(localeFromName, locale, error)) return 1;
        } else if (field.is("hostName")) {
            hostName = field.text;
        } else if (field.is("hostIPv4")) {
            hostIPv4 = field.text;
        } else if (field.is("hostIPv6")) {
            hostIPv6 = field.text;
        } else if (field.is("userName")) {
            userName = field.text;
        } else if (field.is("userPrivileges")) {
            if (!field.parse(roleFromName, userPrivileges, error)) return 1;
        } else if (field.is("usageCollectorId")) {
            usageCollectorId = field.text;
        } else if (field.is("usageCollectorFriendlyName")) {
            usageCollectorFriendlyName = field.text;
        } else if (field.is("customerName")) {
            customerName = field.text;
        } else if (field.is("customerId")) {
            customerId = field.text;
        } else if (field.is("port")) {
            if (!field.parse(parseInt, port, error, "int")) return 1;
        } else if (field.is("billingPeriod")) {
            if (!field.parse(parseInt, billingPeriod, error, "int")) return 1;
        }
    }
    return 0;
}

void YelPbnChangePortResult::clear() {
    YelRetCodeResult::clear();
    urlNew.clear();
}

std::string YelPbnChangePortResult::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnChangePortResult").text("retCode", retCodeName(retCode)).text("urlNew", urlNew).close();
    return xml.str();
}

int YelPbnChangePortResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnChangePortResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("urlNew")) {
            urlNew = field.text;
        }
    }
    return 0;
}

void YelPbnCredentialsResult::clear() {
    credentials.clear();
    CustomerName.clear();
    CustomerID.clear();
    ErrorString.clear();
    Status.clear();
    BillingPeriod = 0;
    retCode = YEL_SUCCESS;
}

std::string YelPbnCredentialsResult::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnCredentialsResult")
        .markup(credentials.toXML())
        .text("CustomerName", CustomerName)
        .text("CustomerID", CustomerID)
        .text("ErrorString", ErrorString)
        .text("Status", Status)
        .number("BillingPeriod", BillingPeriod)
        .text("YelRetCode", retCodeName(retCode))
        .close();
    return xml.str();
}

int YelPbnCredentialsResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnCredentialsResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelCredentials")) {
            if (!field.readRecord(credentials, error)) return 1;
        } else if (field.is("CustomerName")) {
            CustomerName = field.text;
        } else if (field.is("CustomerID")) {
            CustomerID = field.text;
        } else if (field.is("ErrorString")) {
            ErrorString = field.text;
        } else if (field.is("Status")) {
            Status = field.text;
        } else if (field.is("BillingPeriod")) {
            if (!field.parse(parseInt, BillingPeriod, error, "int")) return 1;
        } else if (field.is("YelRetCode")) {
            retCode = field.leniently(retCodeFromName);
        }
    }
    return 0;
}

void YelPbnResult::clear() { retCode = YEL_SUCCESS; }

std::string YelPbnResult::toXML() const {
    return writeRetCodeResult("YelPbnResult", "YelRetCode", retCode);
}

int YelPbnResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResultLeniently(doc, node, "YelPbnResult", retCode, error);
}

void YelPbnUploadResult::clear() {
    Status.clear();
    ErrorString.clear();
    Receipt.clear();
    retCode = YEL_SUCCESS;
}

std::string YelPbnUploadResult::toXML() const {
    XmlWriter xml;
    xml.open("YelPbnUploadResult")
        .text("Status", Status)
        .text("ErrorString", ErrorString)
        .text("YelRetCode", retCodeName(retCode))
        .text("Receipt", Receipt)
        .close();
    return xml.str();
}

int YelPbnUploadResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnUploadResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Status")) Status = field.text;
        else if (field.is("ErrorString")) ErrorString = field.text;
        else if (field.is("Receipt")) Receipt = field.text;
        else if (field.is("YelRetCode")) retCode = field.leniently(retCodeFromName);
    }
    return 0;
}

void YelPbnRegisterResult::clear() { retCode = YEL_SUCCESS; }

std::string YelPbnRegisterResult::toXML() const {
    return writeRetCodeResult("YelPbnRegisterResult", "YelRetCode", retCode);
}

int YelPbnRegisterResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResultLeniently(doc, node, "YelPbnRegisterResult", retCode, error);
}

void YelPbnSubmitRegisterResult::clear() { retCode = YEL_SUCCESS; }

std::string YelPbnSubmitRegisterResult::toXML() const {
    return writeRetCodeResult("YelPbnSubmitRegisterResult", "YelRetCode", retCode);
}

int YelPbnSubmitRegisterResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResultLeniently(doc, node, "YelPbnSubmitRegisterResult", retCode, error);
}
