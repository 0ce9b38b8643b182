// Licence alerts for a role, the licence server's health, its LS port, VD
// port and SGP state, and the state of the data migration with each file that
// failed in it.
//
// Some readers here are deliberately lenient; each says so below. Others do
// not reset the message first, so that an element without a field leaves the
// field as the caller set it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// ---- Migration enumerations ------------------------------------------------------
// Written and read by their enumerator names (exact, case-sensitive).

enum MIGRATION_STATE : int32_t {
    MIGRATION_NOT_REQUIRED = 0,  // also the name of every value outside the table
    MIGRATION_NOT_STARTED = 1,
    MIGRATION_STARTED = 2,
    MIGRATION_INPROGRESS = 3,
    MIGRATION_COMPLETED = 4,
};

enum MIGRATION_FAILURE : int32_t {
    NO_FAILURE = 0,  // also the name of every value outside the table
    DB_LOCKED = 1,
    DB_ACCESS_DENIED = 2,
    DB_BUSY = 3,
    FILE_CORRUPTED = 4,
    FILE_ERROR = 5,
    DB_ERROR = 6,
};

const char* migrationStateName(int value);
const char* migrationFailureName(int value);
// The value of a name with error cleared; 0 with error set for any other text.
MIGRATION_STATE migrationStateFromName(const std::string& name, bool& error);
MIGRATION_FAILURE migrationFailureFromName(const std::string& name, bool& error);

// ---- Alert records ---------------------------------------------------------------
// Plain records read and written by the message that holds them.

// Element "description"; every text travels in a CDATA section.
struct AlertDescription {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string title;
    std::string detail;
    std::string action;
};

// One alert, element "msg".
struct AlertMessage {
    void clear();
    std::string toXML() const;
    // Lenient about the level: one that is neither "alarm" nor "alert" reads
    // as alarm and leaves "Unrecognized Level <level> : " and the text in
    // error, and the read still succeeds.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string typeCode;
    YEL_ALERT_LEVEL level = YEL_ALERT_LEVEL_ALARM;
    int32_t priority = 0;
    AlertDescription description;
};

// ---- Alerts --------------------------------------------------------------------

class YelGetAlertsRequest : public YelRequest {
public:
    YelGetAlertsRequest() : YelRequest(YEL_REQUEST_GET_ALERTS) {}

    void clear() override;
    std::string toXML() const override;
    // Lenient: a locale or role filter that names nothing reads as the
    // parser's fallback (EN, admin) without a word; a threshold that is no
    // number reads as 0 and leaves "Unrecognized int <usageFilterThreshold>: "
    // and the text in error. The read succeeds in every case.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // True for an empty PEM and for one that reads "GLOBAL" in any letter
    // case (nothing trimmed).
    bool isGlobal() const;

    YEL_LOCALE loc = YEL_LOCALE_EN;
    std::string PEM;
    std::string QoDate;
    YEL_ROLE_FILTER annoyanceRequester = YEL_ROLE_FILTER_ADMIN;
    int32_t usageFilterThreshold = 90;
    std::string metadata;
};

// The request's settings in another order (annoyanceRequester after the
// threshold), with the alerts themselves.
class YelGetAlertsResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    // Lenient as the request about the locale, the role filter and the
    // threshold (the threshold without a text in error); an alert's level
    // text is dropped with the alert's own error. A bad return code or alert
    // fails the read; the alerts read before stay.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_LOCALE loc = YEL_LOCALE_EN;
    std::string PEM;
    std::string QoDate;
    // 0 after construction; written as its fallback name "admin".
    YEL_ROLE_FILTER annoyanceRequester = static_cast<YEL_ROLE_FILTER>(0);
    std::string metadata;
    int32_t usageFilterThreshold = 0;
    std::vector<AlertMessage> messages;
};

// ---- Server health ----------------------------------------------------------------

// "<YelLSHealthCheckRequest/>".
class YelLSHealthCheckRequest : public YelRequest {
public:
    YelLSHealthCheckRequest() : YelRequest(YEL_REQUEST_GET_LS_HEALTH) {}

    void clear() override {}
    std::string toXML() const override;
    // Tests the root only.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelLSHealthCheckResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    bool LSDown = false;
    std::string FlexVersion;  // the licence server engine's version
};

// ---- Server configuration -----------------------------------------------------------

class YelUpdateLSConfigRequest : public YelRequest {
public:
    YelUpdateLSConfigRequest() : YelRequest(YEL_REQUEST_UPDATE_LS_CONFIGURATION) {}

    void clear() override;
    // An SGPState above 1 is written as 1.
    std::string toXML() const override;
    // Does not reset the request first: a missing element leaves its field
    // as it was. An SGPState above 1 reads as 1.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t LSPort = 0;
    int32_t VDPort = 0;
    int32_t SGPState = -1;  // -1: leave the SGP state as it is
};

class YelUpdateLSConfigResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    // Does not reset the result first.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// "<YelGetLSConfigRequest/>".
class YelGetLSConfigRequest : public YelRequest {
public:
    YelGetLSConfigRequest() : YelRequest(YEL_REQUEST_GET_LS_CONFIGURATION) {}

    void clear() override {}
    std::string toXML() const override;
    // Tests the root only.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelGetLSConfigResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    // Does not reset the result first.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t LSPort = 0;
    int32_t VDPort = 0;
    bool IsSGPEnabled = false;
};

// ---- Data migration -----------------------------------------------------------------

// One file that failed in the migration, element "FailureInfo".
struct FailureInfo {
    void clear();
    // The file name in a CDATA section when it holds a markup character or a
    // CR.
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string FileName;
    MIGRATION_FAILURE Reason = NO_FAILURE;
};

class OrvDataMigrationResult : public YelResult {
public:
    void clear() override;
    std::string toXML() const override;
    // Only "FailureInfo" elements of a "FailedList" are read; a later record
    // for the same file name replaces the earlier one.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    MIGRATION_STATE State = MIGRATION_NOT_REQUIRED;
    std::map<std::string, FailureInfo> FailedList;  // by file name, byte-wise ascending
};
