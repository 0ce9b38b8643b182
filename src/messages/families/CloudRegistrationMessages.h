// Registering the licensing installation with the Kx cloud service, asking
// for the state of that registration, and removing it.
//
// The token response carries a registration code with its registration URL,
// the code's validity period and a polling interval; the status response the
// registration state, the same code data, a localized error message and the
// customer's identity. The registration code is a credential of the
// registration: it travels in these elements because the peer needs it
// there, and belongs in no log or error text.
//
// The three requests have no request type of their own (no YEL_REQUEST_TYPE
// value names them); they carry kKxNoRequestType.
#pragma once

#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"
#include "platform/WinTypes.h"

// The request type of the cloud requests: no YEL_REQUEST_TYPE id.
constexpr int32_t kKxNoRequestType = 0;

// Written and read by the enumerator names (exact, case-sensitive).
enum KX_REGISTRATION_STATUS : int32_t {
    UNREGISTERED = 0,
    PENDING = 1,
    REGISTERED = 2,
    UNKNOWN = 3,  // also the name of every value outside the table
};

const char* kxRegistrationStatusName(int value);
// The value of a name with error cleared; UNKNOWN with error set for any
// other text.
KX_REGISTRATION_STATUS kxRegistrationStatusFromName(const std::string& name, bool& error);

// ---- Requests --------------------------------------------------------------------

// "<YelRemoveKxRegistrationRequest/>".
class YelRemoveKxRegistrationRequest : public YelRequest {
public:
    YelRemoveKxRegistrationRequest() : YelRequest(kKxNoRequestType) {}

    void clear() override {}
    std::string toXML() const override;
    // Tests the root only.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelKxRegistrationStatusRequest : public YelRequest {
public:
    YelKxRegistrationStatusRequest() : YelRequest(kKxNoRequestType) {}

    void clear() override;
    // The locale travels as its language tag ("en-US").
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_LOCALE locale = YEL_LOCALE_EN;
};

class YelKxRegisterRequest : public YelRequest {
public:
    YelKxRegisterRequest() : YelRequest(kKxNoRequestType) {}

    void clear() override;
    // The locale travels as its language tag ("en-US").
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_LOCALE locale = YEL_LOCALE_EN;
};

// ---- Results ---------------------------------------------------------------------

class YelRemoveKxRegistrationResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// Every text is written escaped. The customer's id, display name and
// organisation id are escaped and then placed in CDATA sections, so they read
// back in their escaped form ("A &amp; B"): the peer receives them ready to
// be placed into markup.
class YelKxRegistrationStatusResponse : public YelRetCodeResult {
public:
    void clear() override;
    // A time that cannot be written (before 1970, after the year 3000) gives
    // an empty element, which does not read back.
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    KX_REGISTRATION_STATUS registrationStatus = UNREGISTERED;
    YEL_LOCALE locale = YEL_LOCALE_EN;
    std::string errorMessageLocalized;
    std::string registrationCode;
    std::string registrationURL;
    __time64_t registrationCodeTimeStart = 0;       // seconds since 1970, UTC
    __time64_t registrationCodeTimeExpiration = 0;  // seconds since 1970, UTC
    int32_t registrationPollingIntervalSeconds = 0;
    std::string customerID;
    std::string customerDisplayName;
    std::string customerOrgID;
};

class YelKxRegistrationTokenResponse : public YelRetCodeResult {
public:
    void clear() override;
    // A time that cannot be written gives an empty element, as above.
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string registrationURL;
    std::string registrationCode;
    __time64_t registrationCodeTimeStart = 0;       // seconds since 1970, UTC
    __time64_t registrationCodeTimeExpiration = 0;  // seconds since 1970, UTC
    int32_t registrationPollingIntervalSeconds = 0;
};
