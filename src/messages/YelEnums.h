// The message library's enumerations and their name tables. Every
// enumeration travels in XML by a fixed name; the name functions give that
// name (a literal that lives for the whole process), and the lookups read it
// back, returning a fallback value and raising a separate error flag instead
// of throwing.
//
// The flag conventions differ per lookup and callers rely on them:
//  - the map lookups (retCodeFromName ... ceipOptionFromName), localeFromText,
//    parseRoleFilter and parseAlertLevel set the flag on failure and clear it
//    on success;
//  - parseRenewalOption only ever sets it: clear it before the call;
//  - licenseModelFromName never touches it (3 stands for "unknown").
//
// Name functions take a plain int so that any stored value can be named; a
// value outside a table gives that table's fallback name.
#pragma once

#include <cstdint>
#include <string>

// The library's return code; a value outside 0..75 has the empty name.
enum YEL_RET_CODE : int32_t {
    YEL_SUCCESS = 0,
    ERROR_YEL_USER_OP = 1,
    ERROR_YEL_GET_USER = 2,
    ERROR_YEL_IMPORT_NO_PERMISSION = 3,
    ERROR_YEL_IMPORT_WRITE_FAILED = 4,
    ERROR_YEL_IMPORT_BAD_FILENAME = 5,
    ERROR_YEL_IMPORT_INVALID_EXTENSION = 6,
    ERROR_YEL_IMPORT_REREAD = 7,
    ERROR_YEL_CAN_NOT_IMPORT_START_UP_LIC = 8,
    ERROR_YEL_INVENTORY = 9,
    ERROR_YEL_INIT = 10,
    ERROR_YEL_INSTALLATION = 11,
    ERROR_YEL_USER_ACCESS_DENIED = 12,
    ERROR_YEL_FILE_OVERWRITE = 13,
    ERROR_YEL_USER_NOT_FOUND = 14,
    ERROR_YEL_GROUP_NOT_FOUND = 15,
    ERROR_YEL_USER_EXIST = 16,
    ERROR_YEL_GROUP_EXIST = 17,
    ERROR_YEL_LS_BUSY = 18,
    ERROR_YEL_USER_LOGGED_IN = 19,
    ERROR_YEL_GROUP_USER_LOGGED_IN = 20,
    ERROR_YEL_LS_DOWN = 21,
    ERROR_YEL_BAD_XML = 22,
    ERROR_YEL_INPUT_BAD = 23,
    ERROR_YEL_TZEB_FAILED = 24,
    ERROR_YEL_XML_FILE_WRITE_FAILURE = 25,
    ERROR_YEL_PROCESS_FAILED = 26,
    ERROR_YEL_LS_PROCESS_FAILED = 27,
    ERROR_YEL_INVALID_QODATE = 28,
    ERROR_YEL_EXCEPTION = 29,
    ERROR_YEL_EXISTS = 30,
    ERROR_YEL_NOT_FOUND = 31,
    ERROR_YEL_PORT_CHANGE_FAILED = 32,
    ERROR_YEL_PORT_CURRENT = 33,
    ERROR_YEL_PORT_UNAVAILABLE = 34,
    ERROR_YEL_LS_VERSION_OLD = 35,
    ERROR_YEL_LS_BROKEN = 36,
    ERROR_YEL_LS_BROKEN_FLEXERA = 37,
    ERROR_YEL_LS_BROKEN_USAGE_REPORTS = 38,
    ERROR_YEL_LS_UBL_EMPTY = 39,
    ERROR_YEL_LS_BAD_SERVER_NAME = 40,
    ERROR_YEL_LS_BAD_SERVER_PORT = 41,
    ERROR_YEL_FILE_IO = 42,
    ERROR_YEL_CREDS_FAILED = 43,
    ERROR_YEL_SIGNATURE_FAILED = 44,
    ERROR_YEL_PBN_FAILED = 45,
    ERROR_YEL_PBN_UPLOAD_FAILED = 46,
    ERROR_YEL_PBN_UC_FAILED = 47,
    ERROR_YEL_INVALID_DATE_FORMAT = 48,
    ERROR_YEL_UNABLE_TO_GET_FRIENDLYNAME = 49,
    ERROR_YEL_UNABLE_TO_GET_UD_XML = 50,
    ERROR_YEL_POLLING_INTERVAL_MORE_THAN_MAX = 51,
    ERROR_YEL_POLLING_INTERVAL_LESS_THAN_MIN = 52,
    ERROR_YEL_RETENTION_PERIOD_LESS_THAN_MIN = 53,
    ERROR_YEL_INVALID_CEIP_OPTION = 54,
    ERROR_YEL_NO_RENEWAL_LICENSE_FOUND = 55,
    ERROR_YEL_INVALID_SERIAL_NUMBER_FORMAT = 56,
    ERROR_YEL_BO_UNEXPECTED_ERROR = 57,
    ERROR_DATA_MIGRATION_INPROGRESS = 58,
    ERROR_YEL_LS_PORT_UNAVAILABLE = 59,
    ERROR_YEL_LS_PORT_INVALID = 60,
    ERROR_YEL_LS_PORT_CHANGE_FAILED = 61,
    ERROR_YEL_VD_PORT_UNAVAILABLE = 62,
    ERROR_YEL_VD_PORT_INVALID = 63,
    ERROR_YEL_VD_PORT_CHANGE_FAILED = 64,
    ERROR_YEL_SGP_STATUS_CHANGE_FAILED = 65,
    ERROR_YEL_LS_SERVICE_RESTART_FAILED = 66,
    ERROR_YEL_PROXY_UNRESPONSIVE = 67,
    ERROR_YEL_KX_CLIENT_EXCEPTION = 68,
    ERROR_YEL_KX_KEYPAIR_GENERATION_FAILED = 69,
    ERROR_YEL_KX_ENDPOINT_CERTIFICATE = 70,
    ERROR_YEL_KX_ENDPOINT_UNRESPONSIVE = 71,
    ERROR_YEL_KX_ENDPOINT_RETURNED_ERROR = 72,
    ERROR_YEL_KX_ACTIVATION_CODE_EXPIRED = 73,
    ERROR_YEL_KX_DEREGISTRATION_FAILED = 74,
    ERROR_YEL_KX_INSTANCE_NOT_UNIQUE = 75,
};

// The id each request class stores in YelRequest::requestType. Ids 15, 19,
// 26, 40, 41, 42, 62, 67 and 68 belong to request classes but have no name.
// A request travels by its root element name; the id has no reverse lookup.
enum YEL_REQUEST_TYPE : int32_t {
    YEL_REQUEST_LIST_SERVER_INFO = 1,
    YEL_REQUEST_LIST_ENTITLEMENTS = 2,
    YEL_REQUEST_ALLOCATE_ENTITLEMENT = 3,
    YEL_REQUEST_GET_TASK_STATUS = 4,
    YEL_REQUEST_CHANGE_PORT = 5,
    YEL_REQUEST_LOGOUT = 6,
    YEL_REQUEST_ADD_USER = 7,
    YEL_REQUEST_REMOVE_USER = 8,
    YEL_REQUEST_MODIFY_USER = 9,
    YEL_REQUEST_GET_USERS = 10,
    YEL_REQUEST_IMPORT_LICENSE = 11,
    YEL_REQUEST_GET_INVENTORY = 12,
    YEL_REQUEST_GET_INVENTORY_ALL = 13,
    YEL_REQUEST_GET_ALERTS = 14,
    YEL_REQUEST_STORE_LICENSE_USAGE = 16,
    YEL_REQUEST_GET_HISTORICAL_USAGE = 17,
    YEL_REQUEST_GET_HISTORICAL_USAGEV2 = 18,
    YEL_REQUEST_SET_CONFIG_USAGE_SAMPLES = 20,
    YEL_REQUEST_GET_CONFIG_USAGE_SAMPLES = 21,
    YEL_REQUEST_GET_LIC_LOCALIZED_NAMES = 22,
    YEL_REQUEST_GET_USAGE_DETAILS = 23,
    YEL_REQUEST_GET_LS_HEALTH = 24,
    YEL_REQUEST_GET_STARTUP_LICENSE_USAGE_HISTORY = 25,
    YEL_REQUEST_GET_CEIP_OPTION = 27,
    YEL_REQUEST_SET_CEIP_OPTION = 28,
    YEL_REQUEST_CEIP_UPLOAD_RETRY = 29,
    YEL_REQUEST_GET_HISTORICAL_INVENTORY = 30,
    YEL_REQUEST_GET_HISTORICAL_USAGE_REPORT = 31,
    YEL_REQUEST_CHECK_RENEWALL_LICENSES = 32,
    YEL_REQUEST_GET_UPDATED_LICENSES = 33,
    YEL_REQUEST_GET_PENDING_RENEWALS = 34,
    YEL_REQUEST_INSTALL_RENEWAL_LICENSES = 35,
    YEL_REQUEST_GET_RENEWAL_CONFIG_OPTIONS = 36,
    YEL_REQUEST_SET_RENEWAL_CONFIG_OPTIONS = 37,
    DMR_REQUEST_CHECK_RENEWAL_LICENSES = 38,
    DMR_REQUEST_INSTALL_RENEWAL_LICENSES = 39,
    YEL_REQUEST_GET_USAGE_LS = 43,
    YEL_REQUEST_ADD_GROUP = 44,
    YEL_REQUEST_REMOVE_GROUP = 45,
    YEL_REQUEST_MODIFY_GROUP = 46,
    YEL_REQUEST_GET_GROUPS = 47,
    YEL_REQUEST_ADD_EXEMPT_USER = 48,
    YEL_REQUEST_REMOVE_EXEMPT_USER = 49,
    YEL_REQUEST_MODIFY_EXEMPT_USER = 50,
    YEL_REQUEST_GET_EXEMPT_USERS = 51,
    YEL_REQUEST_GET_USAGE_SOURCES = 52,
    YEL_REQUEST_ADD_USAGE_SOURCE = 53,
    YEL_REQUEST_REMOVE_USAGE_SOURCE = 54,
    YEL_REQUEST_TEST_USAGE_SOURCE = 55,
    YEL_REQUEST_GET_NOTIFICATIONS = 56,
    YEL_REQUEST_ADD_NOTIFICATION = 57,
    YEL_REQUEST_REMOVE_NOTIFICATION = 58,
    YEL_REQUEST_SELECT_USAGE_REPORT_KEYS = 59,
    YEL_REQUEST_GET_USAGE_REPORT_KEYS = 60,
    YEL_REQUEST_GET_USAGE_REPORT = 61,
    YEL_REQUEST_GET_USAGE_REPORT_USERS = 63,
    YEL_REQUEST_PBN_CREDENTIALS = 64,
    YEL_REQUEST_PBN_UPLOAD = 65,
    YEL_REQUEST_PBN_TEST = 66,
    YEL_REQUEST_UPDATE_LS_CONFIGURATION = 69,
    YEL_REQUEST_GET_LS_CONFIGURATION = 70,
};

enum YEL_ROLE : int32_t {
    YEL_ROLE_NONE = 0,
    YEL_ROLE_ADMIN = 1,
    YEL_ROLE_ADMIN_RO = 2,
    YEL_ROLE_ADMIN_GROUP = 3,
    YEL_ROLE_ADMIN_GROUP_RO = 4,
};

enum YEL_LOCALE : int32_t {
    YEL_LOCALE_EN = 0,
    YEL_LOCALE_DE = 1,
    YEL_LOCALE_ES = 2,
    YEL_LOCALE_FR = 3,
    YEL_LOCALE_JA = 4,
    YEL_LOCALE_ZHCN = 5,
    YEL_LOCALE_ZHTW = 6,
};

enum YEL_USAGE_SOURCE : int32_t {
    YEL_USAGE_SOURCE_UNDEFINED = 0,
    YEL_USAGE_SOURCE_LS = 1,
};

// 0 has no name; it is what an unrecognised priority name reads as.
enum YEL_NOTIFICATION_PRIORITY : int32_t {
    YEL_NOTIFICATION_INFO = 1,
    YEL_NOTIFICATION_WARNING = 2,
    YEL_NOTIFICATION_ERROR = 3,
};

enum YEL_CEIP_OPTION : int32_t {
    YEL_CEIP_OPTION_UNKNOWN = 0,
    YEL_CEIP_OPTION_NONE = 1,
    YEL_CEIP_OPTION_ANON = 2,
    YEL_CEIP_OPTION_DIAG = 3,
};

enum YEL_RESULT : int32_t {
    YEL_RESULT_SUCCESS = 0,
    YEL_RESULT_FAILURE = 1,
};

enum YEL_RENEWAL_OPTION : int32_t {
    YEL_RENEWAL_OPTION_NOTIFY = 0,
    YEL_RENEWAL_OPTION_INSTALL = 1,
    YEL_RENEWAL_OPTION_MANUAL = 2,
};

enum YEL_ROLE_FILTER : int32_t {
    YEL_ROLE_FILTER_ADMIN = 1,
    YEL_ROLE_FILTER_USER = 2,
    YEL_ROLE_FILTER_BOTH = 3,
};

enum YEL_ALERT_LEVEL : int32_t {
    YEL_ALERT_LEVEL_ALARM = 0,
    YEL_ALERT_LEVEL_ALERT = 1,
};

enum YEL_LICENSE_MODEL : int32_t {
    YEL_LICENSE_MODEL_USER = 0,
    YEL_LICENSE_MODEL_DEVICE = 1,
    YEL_LICENSE_MODEL_CONCURRENT = 2,
    YEL_LICENSE_MODEL_UNKNOWN = 3,  // what an unrecognised name reads as
};

// ---- Value to name ---------------------------------------------------------
// Fallback for values outside the table in brackets.

const char* retCodeName(int value);                // ""
const char* requestTypeName(int value);            // ""
const char* roleName(int value);                   // ""
const char* localeName(int value);                 // "" (YEL_LOCALE_EN ...)
const char* localeShortName(int value);            // "" ("EN", "ZH-CN" ...)
const char* localeTag(int value);                  // "" ("en-US", "zh-CN" ...)
const char* usageSourceName(int value);            // ""
const char* notificationPriorityName(int value);   // ""
const char* ceipOptionName(int value);             // "UNKNOWN"
const char* resultName(int value);                 // "UNKNOWN"
const char* renewalOptionName(int value);          // "Notify"
const char* roleFilterName(int value);             // "admin"
const char* alertLevelName(int value);             // "alarm"
std::string licenseModelName(int value);           // "UnknownModel"
const char* boolName(bool value);                  // "true" / "false"

// ---- Name to value ---------------------------------------------------------
// Exact, case-sensitive lookups of the whole text (no trimming). The value
// after the arrow is what an unrecognised text gives.

YEL_RET_CODE retCodeFromName(const std::string& name, bool& error);                 // -> ERROR_YEL_BAD_XML
// Garbage must never grant rights, so an unknown role reads as no role.
YEL_ROLE roleFromName(const std::string& name, bool& error);                        // -> YEL_ROLE_NONE
YEL_LOCALE localeFromName(const std::string& name, bool& error);                    // -> YEL_LOCALE_EN
YEL_LOCALE localeFromShortName(const std::string& name, bool& error);               // -> YEL_LOCALE_EN
YEL_USAGE_SOURCE usageSourceFromName(const std::string& name, bool& error);         // -> UNDEFINED
YEL_NOTIFICATION_PRIORITY notificationPriorityFromName(const std::string& name, bool& error);  // -> 0
YEL_CEIP_OPTION ceipOptionFromName(const std::string& name, bool& error);           // -> UNKNOWN

// A locale from free text: the text upper-cased (which sets the process
// locale, see ToUpperInPlace) is looked up among the short names; failing
// that, its first two characters are ("en-gb" -> EN, "Deutsch" -> DE).
YEL_LOCALE localeFromText(const std::string& text, bool& error);                    // -> YEL_LOCALE_EN

// "Notify", "Install", "Manual" exactly. Sets error on failure and leaves it
// untouched on success.
YEL_RENEWAL_OPTION parseRenewalOption(const std::string& text, bool& error);        // -> NOTIFY
// "admin", "user", "both" in any letter case (CompareNoCase).
YEL_ROLE_FILTER parseRoleFilter(const std::string& text, bool& error);              // -> ADMIN
// "alarm", "alert" exactly.
YEL_ALERT_LEVEL parseAlertLevel(const std::string& text, bool& error);              // -> ALARM
// "User", "Device", "Concurrent" exactly; error is never touched.
YEL_LICENSE_MODEL licenseModelFromName(const std::string& text, bool& error);       // -> UNKNOWN
