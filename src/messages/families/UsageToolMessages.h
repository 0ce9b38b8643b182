// Administration messages of the usage-reporting tool: server information,
// friendly name, port, account credentials, registration and upload, and the
// credentials record that the credentials answer and the upload carry.
//
// Passwords and the private key travel as element text because the peers
// need them so; nothing here logs them or puts them into an error text.
//
// Two reader conventions differ between the results: a return code in an
// element named "retCode" must be a known name, while one in an element
// named "YelRetCode" may be anything (an unknown name reads as
// ERROR_YEL_BAD_XML without failing the read).
#pragma once

#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// ---- Record --------------------------------------------------------------------

// The user name, password and private key of an account. Secret: never log
// or display Password or PrivateKey.
class YelCredentials : public YelSerializable {
public:
    YelCredentials() = default;

    void clear() override;
    std::string toXML() const override;
    // Fails only on a wrong root element.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string Username;
    std::string Password;
    std::string PrivateKey;
};

// ---- Requests ------------------------------------------------------------------

// "<YelPbnListServerInfoRequest/>"; carries nothing.
class YelPbnListServerInfoRequest : public YelRequest {
public:
    YelPbnListServerInfoRequest() : YelRequest(40) {}  // an id without a name

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelPbnChangePortRequest : public YelRequest {
public:
    YelPbnChangePortRequest() : YelRequest(41) {}  // an id without a name

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t port = 0;
};

class YelPbnSetFriendlyNameRequest : public YelRequest {
public:
    YelPbnSetFriendlyNameRequest() : YelRequest(42) {}  // an id without a name

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string friendlyName;
};

// An account's sign-in (MyOrvanePassword is secret) with the server, URL and
// proxy to contact. Written Server, Proxy, Url, ... (not in field order).
class YelPbnCredentialsRequest : public YelRequest {
public:
    YelPbnCredentialsRequest() : YelRequest(YEL_REQUEST_PBN_CREDENTIALS) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string Server;
    std::string Url;
    std::string MyOrvaneUserName;
    std::string MyOrvanePassword;
    std::string Proxy;
    std::string rootName = "YelPbnCredentialsRequest";  // set by clear; read by nothing
};

// A signed payload to upload, with the account to upload it under.
class YelPbnUploadRequest : public YelRequest {
public:
    YelPbnUploadRequest() : YelRequest(YEL_REQUEST_PBN_UPLOAD) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string UploaderServer;
    std::string STSServer;
    std::string UploaderUrl;
    std::string STSUrl;
    std::string Signature;
    YelCredentials credentials;
    std::string Payload;
    std::string Proxy;
    std::string rootName = "YelPbnUploadRequest";  // set by clear; read by nothing
};

// A service-provider sign-in (vmz_password is secret).
class YelPbnRegisterRequest : public YelRequest {
public:
    YelPbnRegisterRequest() : YelRequest(67) {}  // an id without a name

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string vmz_login;
    std::string vmz_password;
};

class YelPbnSubmitRegisterRequest : public YelRequest {
public:
    YelPbnSubmitRegisterRequest() : YelRequest(68) {}  // an id without a name

    void clear() override;
    std::string toXML() const override;
    // Lenient: a submit text other than "true" or "false" reads as false
    // without failing.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    bool submit = false;
};

// ---- Results -------------------------------------------------------------------

class YelPbnSetFriendlyNameResult : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_RET_CODE retCode = YEL_SUCCESS;
};

class YelPbnListServerInfoResult : public YelRetCodeResult {
public:
    void clear() override;
    // locale by its long name, userPrivileges by its role name (each empty
    // for a value outside its table, which no reader accepts back).
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string errorInstall;
    std::string versionPbn;
    YEL_LOCALE locale = YEL_LOCALE_EN;
    std::string hostName;
    std::string hostIPv4;
    std::string hostIPv6;
    std::string userName;
    std::string usageCollectorId;
    std::string usageCollectorFriendlyName;
    bool registered = false;
    std::string customerName;
    std::string customerId;
    int32_t billingPeriod = 0;
    int32_t port = 0;
    YEL_ROLE userPrivileges = YEL_ROLE_NONE;
};

class YelPbnChangePortResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string urlNew;
};

class YelPbnCredentialsResult : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelCredentials credentials;
    std::string CustomerName;
    std::string CustomerID;
    std::string ErrorString;
    std::string Status;
    int32_t BillingPeriod = 0;
    YEL_RET_CODE retCode = YEL_SUCCESS;
};

class YelPbnResult : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_RET_CODE retCode = YEL_SUCCESS;
};

class YelPbnUploadResult : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string Status;
    std::string ErrorString;
    std::string Receipt;
    YEL_RET_CODE retCode = YEL_SUCCESS;
};

class YelPbnRegisterResult : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_RET_CODE retCode = YEL_SUCCESS;
};

class YelPbnSubmitRegisterResult : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_RET_CODE retCode = YEL_SUCCESS;
};
