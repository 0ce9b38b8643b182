#include "messages/YelEnums.h"

#include <iterator>
#include <map>

#include "common/TextUtils.h"

namespace {

// Index = value.
const char* const kRetCodeNames[] = {
    "YEL_SUCCESS",  // 0
    "ERROR_YEL_USER_OP",  // 1
    "ERROR_YEL_GET_USER",  // 2
    "ERROR_YEL_IMPORT_NO_PERMISSION",  // 3
    "ERROR_YEL_IMPORT_WRITE_FAILED",  // 4
    "ERROR_YEL_IMPORT_BAD_FILENAME",  // 5
    "ERROR_YEL_IMPORT_INVALID_EXTENSION",  // 6
    "ERROR_YEL_IMPORT_REREAD",  // 7
    "ERROR_YEL_CAN_NOT_IMPORT_START_UP_LIC",  // 8
    "ERROR_YEL_INVENTORY",  // 9
    "ERROR_YEL_INIT",  // 10
    "ERROR_YEL_INSTALLATION",  // 11
    "ERROR_YEL_USER_ACCESS_DENIED",  // 12
    "ERROR_YEL_FILE_OVERWRITE",  // 13
    "ERROR_YEL_USER_NOT_FOUND",  // 14
    "ERROR_YEL_GROUP_NOT_FOUND",  // 15
    "ERROR_YEL_USER_EXIST",  // 16
    "ERROR_YEL_GROUP_EXIST",  // 17
    "ERROR_YEL_LS_BUSY",  // 18
    "ERROR_YEL_USER_LOGGED_IN",  // 19
    "ERROR_YEL_GROUP_USER_LOGGED_IN",  // 20
    "ERROR_YEL_LS_DOWN",  // 21
    "ERROR_YEL_BAD_XML",  // 22
    "ERROR_YEL_INPUT_BAD",  // 23
    "ERROR_YEL_TZEB_FAILED",  // 24
    "ERROR_YEL_XML_FILE_WRITE_FAILURE",  // 25
    "ERROR_YEL_PROCESS_FAILED",  // 26
    "ERROR_YEL_LS_PROCESS_FAILED",  // 27
    "ERROR_YEL_INVALID_QODATE",  // 28
    "ERROR_YEL_EXCEPTION",  // 29
    "ERROR_YEL_EXISTS",  // 30
    "ERROR_YEL_NOT_FOUND",  // 31
    "ERROR_YEL_PORT_CHANGE_FAILED",  // 32
    "ERROR_YEL_PORT_CURRENT",  // 33
    "ERROR_YEL_PORT_UNAVAILABLE",  // 34
    "ERROR_YEL_LS_VERSION_OLD",  // 35
    "ERROR_YEL_LS_BROKEN",  // 36
    "ERROR_YEL_LS_BROKEN_FLEXERA",  // 37
    "ERROR_YEL_LS_BROKEN_USAGE_REPORTS",  // 38
    "ERROR_YEL_LS_UBL_EMPTY",  // 39
    "ERROR_YEL_LS_BAD_SERVER_NAME",  // 40
    "ERROR_YEL_LS_BAD_SERVER_PORT",  // 41
    "ERROR_YEL_FILE_IO",  // 42
    "ERROR_YEL_CREDS_FAILED",  // 43
    "ERROR_YEL_SIGNATURE_FAILED",  // 44
    "ERROR_YEL_PBN_FAILED",  // 45
    "ERROR_YEL_PBN_UPLOAD_FAILED",  // 46
    "ERROR_YEL_PBN_UC_FAILED",  // 47
    "ERROR_YEL_INVALID_DATE_FORMAT",  // 48
    "ERROR_YEL_UNABLE_TO_GET_FRIENDLYNAME",  // 49
    "ERROR_YEL_UNABLE_TO_GET_UD_XML",  // 50
    "ERROR_YEL_POLLING_INTERVAL_MORE_THAN_MAX",  // 51
    "ERROR_YEL_POLLING_INTERVAL_LESS_THAN_MIN",  // 52
    "ERROR_YEL_RETENTION_PERIOD_LESS_THAN_MIN",  // 53
    "ERROR_YEL_INVALID_CEIP_OPTION",  // 54
    "ERROR_YEL_NO_RENEWAL_LICENSE_FOUND",  // 55
    "ERROR_YEL_INVALID_SERIAL_NUMBER_FORMAT",  // 56
    "ERROR_YEL_BO_UNEXPECTED_ERROR",  // 57
    "ERROR_DATA_MIGRATION_INPROGRESS",  // 58
    "ERROR_YEL_LS_PORT_UNAVAILABLE",  // 59
    "ERROR_YEL_LS_PORT_INVALID",  // 60
    "ERROR_YEL_LS_PORT_CHANGE_FAILED",  // 61
    "ERROR_YEL_VD_PORT_UNAVAILABLE",  // 62
    "ERROR_YEL_VD_PORT_INVALID",  // 63
    "ERROR_YEL_VD_PORT_CHANGE_FAILED",  // 64
    "ERROR_YEL_SGP_STATUS_CHANGE_FAILED",  // 65
    "ERROR_YEL_LS_SERVICE_RESTART_FAILED",  // 66
    "ERROR_YEL_PROXY_UNRESPONSIVE",  // 67
    "ERROR_YEL_KX_CLIENT_EXCEPTION",  // 68
    "ERROR_YEL_KX_KEYPAIR_GENERATION_FAILED",  // 69
    "ERROR_YEL_KX_ENDPOINT_CERTIFICATE",  // 70
    "ERROR_YEL_KX_ENDPOINT_UNRESPONSIVE",  // 71
    "ERROR_YEL_KX_ENDPOINT_RETURNED_ERROR",  // 72
    "ERROR_YEL_KX_ACTIVATION_CODE_EXPIRED",  // 73
    "ERROR_YEL_KX_DEREGISTRATION_FAILED",  // 74
    "ERROR_YEL_KX_INSTANCE_NOT_UNIQUE",  // 75
};
static_assert(std::size(kRetCodeNames) == 76, "return codes are 0..75");

// Index = id - 1; an empty text marks an id without a name.
const char* const kRequestTypeNames[] = {
    "YEL_REQUEST_LIST_SERVER_INFO",  // 1
    "YEL_REQUEST_LIST_ENTITLEMENTS",  // 2
    "YEL_REQUEST_ALLOCATE_ENTITLEMENT",  // 3
    "YEL_REQUEST_GET_TASK_STATUS",  // 4
    "YEL_REQUEST_CHANGE_PORT",  // 5
    "YEL_REQUEST_LOGOUT",  // 6
    "YEL_REQUEST_ADD_USER",  // 7
    "YEL_REQUEST_REMOVE_USER",  // 8
    "YEL_REQUEST_MODIFY_USER",  // 9
    "YEL_REQUEST_GET_USERS",  // 10
    "YEL_REQUEST_IMPORT_LICENSE",  // 11
    "YEL_REQUEST_GET_INVENTORY",  // 12
    "YEL_REQUEST_GET_INVENTORY_ALL",  // 13
    "YEL_REQUEST_GET_ALERTS",  // 14
    "",  // 15
    "YEL_REQUEST_STORE_LICENSE_USAGE",  // 16
    "YEL_REQUEST_GET_HISTORICAL_USAGE",  // 17
    "YEL_REQUEST_GET_HISTORICAL_USAGEV2",  // 18
    "",  // 19
    "YEL_REQUEST_SET_CONFIG_USAGE_SAMPLES",  // 20
    "YEL_REQUEST_GET_CONFIG_USAGE_SAMPLES",  // 21
    "YEL_REQUEST_GET_LIC_LOCALIZED_NAMES",  // 22
    "YEL_REQUEST_GET_USAGE_DETAILS",  // 23
    "YEL_REQUEST_GET_LS_HEALTH",  // 24
    "YEL_REQUEST_GET_STARTUP_LICENSE_USAGE_HISTORY",  // 25
    "",  // 26
    "YEL_REQUEST_GET_CEIP_OPTION",  // 27
    "YEL_REQUEST_SET_CEIP_OPTION",  // 28
    "YEL_REQUEST_CEIP_UPLOAD_RETRY",  // 29
    "YEL_REQUEST_GET_HISTORICAL_INVENTORY",  // 30
    "YEL_REQUEST_GET_HISTORICAL_USAGE_REPORT",  // 31
    "YEL_REQUEST_CHECK_RENEWALL_LICENSES",  // 32
    "YEL_REQUEST_GET_UPDATED_LICENSES",  // 33
    "YEL_REQUEST_GET_PENDING_RENEWALS",  // 34
    "YEL_REQUEST_INSTALL_RENEWAL_LICENSES",  // 35
    "YEL_REQUEST_GET_RENEWAL_CONFIG_OPTIONS",  // 36
    "YEL_REQUEST_SET_RENEWAL_CONFIG_OPTIONS",  // 37
    "DMR_REQUEST_CHECK_RENEWAL_LICENSES",  // 38
    "DMR_REQUEST_INSTALL_RENEWAL_LICENSES",  // 39
    "",  // 40
    "",  // 41
    "",  // 42
    "YEL_REQUEST_GET_USAGE_LS",  // 43
    "YEL_REQUEST_ADD_GROUP",  // 44
    "YEL_REQUEST_REMOVE_GROUP",  // 45
    "YEL_REQUEST_MODIFY_GROUP",  // 46
    "YEL_REQUEST_GET_GROUPS",  // 47
    "YEL_REQUEST_ADD_EXEMPT_USER",  // 48
    "YEL_REQUEST_REMOVE_EXEMPT_USER",  // 49
    "YEL_REQUEST_MODIFY_EXEMPT_USER",  // 50
    "YEL_REQUEST_GET_EXEMPT_USERS",  // 51
    "YEL_REQUEST_GET_USAGE_SOURCES",  // 52
    "YEL_REQUEST_ADD_USAGE_SOURCE",  // 53
    "YEL_REQUEST_REMOVE_USAGE_SOURCE",  // 54
    "YEL_REQUEST_TEST_USAGE_SOURCE",  // 55
    "YEL_REQUEST_GET_NOTIFICATIONS",  // 56
    "YEL_REQUEST_ADD_NOTIFICATION",  // 57
    "YEL_REQUEST_REMOVE_NOTIFICATION",  // 58
    "YEL_REQUEST_SELECT_USAGE_REPORT_KEYS",  // 59
    "YEL_REQUEST_GET_USAGE_REPORT_KEYS",  // 60
    "YEL_REQUEST_GET_USAGE_REPORT",  // 61
    "",  // 62
    "YEL_REQUEST_GET_USAGE_REPORT_USERS",  // 63
    "YEL_REQUEST_PBN_CREDENTIALS",  // 64
    "YEL_REQUEST_PBN_UPLOAD",  // 65
    "YEL_REQUEST_PBN_TEST",  // 66
    "",  // 67
    "",  // 68
    "YEL_REQUEST_UPDATE_LS_CONFIGURATION",  // 69
    "YEL_REQUEST_GET_LS_CONFIGURATION",  // 70
};
static_assert(std::size(kRequestTypeNames) == 70, "request types are 1..70");

const char* const kRoleNames[] = {
    "YEL_ROLE_NONE", "YEL_ROLE_ADMIN", "YEL_ROLE_ADMIN_RO", "YEL_ROLE_ADMIN_GROUP",
    "YEL_ROLE_ADMIN_GROUP_RO",
};
const char* const kLocaleNames[] = {
    "YEL_LOCALE_EN", "YEL_LOCALE_DE", "YEL_LOCALE_ES", "YEL_LOCALE_FR",
    "YEL_LOCALE_JA", "YEL_LOCALE_ZHCN", "YEL_LOCALE_ZHTW",
};
const char* const kLocaleShortNames[] = {"EN", "DE", "ES", "FR", "JA", "ZH-CN", "ZH-TW"};
const char* const kLocaleTags[] = {"en-US", "de-DE", "es-ES", "fr-FR", "ja-JP", "zh-CN", "zh-TW"};
const char* const kUsageSourceNames[] = {"YEL_USAGE_SOURCE_UNDEFINED", "YEL_USAGE_SOURCE_LS"};
// Index = value; 0 has no name.
const char* const kNotificationPriorityNames[] = {
    "", "YEL_NOTIFICATION_INFO", "YEL_NOTIFICATION_WARNING", "YEL_NOTIFICATION_ERROR",
};
const char* const kCeipOptionNames[] = {"UNKNOWN", "NONE", "ANON", "DIAG"};
const char* const kResultNames[] = {"Success", "Failure"};
const char* const kRenewalOptionNames[] = {"Notify", "Install", "Manual"};
// Index = value - 1.
const char* const kRoleFilterNames[] = {"admin", "user", "both"};
const char* const kAlertLevelNames[] = {"alarm", "alert"};
const char* const kLicenseModelNames[] = {"User", "Device", "Concurrent"};

// The table's name for value (index = value - first), or fallback.
template <size_t N>
const char* nameIn(const char* const (&table)[N], int value, const char* fallback, int first = 0) {
    if (value < first || value - first >= static_cast<int>(N)) {
        return fallback;
    }
    return table[value - first];
}

using NameMap = std::map<std::string, int>;

template <size_t N>
NameMap reverseOf(const char* const (&table)[N]) {
    NameMap map;
    for (size_t i = 0; i < N; ++i) {
        if (table[i][0] != '\0') {
            map.emplace(table[i], static_cast<int>(i));
        }
    }
    return map;
}

// The reverse maps hold exactly the pairs of the forward tables, because they
// are made from them. They are built together on the first lookup (a
// function-local static, so a first lookup from two threads at once is safe)
// and only read afterwards.
struct ReverseMaps {
    NameMap retCodes = reverseOf(kRetCodeNames);
    NameMap ceipOptions = reverseOf(kCeipOptionNames);
    NameMap roles = reverseOf(kRoleNames);
    NameMap locales = reverseOf(kLocaleNames);
    NameMap localeShortNames = reverseOf(kLocaleShortNames);
    NameMap usageSources = reverseOf(kUsageSourceNames);
    NameMap notificationPriorities = reverseOf(kNotificationPriorityNames);
};

const ReverseMaps& reverseMaps() {
    static const ReverseMaps maps;
    return maps;
}

int lookUp(const NameMap& map, const std::string& name, int fallback, bool& error) {
    auto found = map.find(name);
    error = found == map.end();
    return error ? fallback : found->second;
}

}  // namespace

// ---- Value to name ---------------------------------------------------------

const char* retCodeName(int value) { return nameIn(kRetCodeNames, value, ""); }
const char* requestTypeName(int value) { return nameIn(kRequestTypeNames, value, "", 1); }
const char* roleName(int value) { return nameIn(kRoleNames, value, ""); }
const char* localeName(int value) { return nameIn(kLocaleNames, value, ""); }
const char* localeShortName(int value) { return nameIn(kLocaleShortNames, value, ""); }
const char* localeTag(int value) { return nameIn(kLocaleTags, value, ""); }
const char* usageSourceName(int value) { return nameIn(kUsageSourceNames, value, ""); }
const char* notificationPriorityName(int value) { return nameIn(kNotificationPriorityNames, value, ""); }
const char* ceipOptionName(int value) { return nameIn(kCeipOptionNames, value, "UNKNOWN"); }
const char* resultName(int value) { return nameIn(kResultNames, value, "UNKNOWN"); }
const char* renewalOptionName(int value) { return nameIn(kRenewalOptionNames, value, "Notify"); }
const char* roleFilterName(int value) { return nameIn(kRoleFilterNames, value, "admin", 1); }
const char* alertLevelName(int value) { return nameIn(kAlertLevelNames, value, "alarm"); }
std::string licenseModelName(int value) { return nameIn(kLicenseModelNames, value, "UnknownModel"); }
const char* boolName(bool value) { return value ? "true" : "false"; }

// ---- Name to value ---------------------------------------------------------

YEL_RET_CODE retCodeFromName(const std::string& name, bool& error) {
    return static_cast<YEL_RET_CODE>(lookUp(reverseMaps().retCodes, name, ERROR_YEL_BAD_XML, error));
}

YEL_ROLE roleFromName(const std::string& name, bool& error) {
    return static_cast<YEL_ROLE>(lookUp(reverseMaps().roles, name, YEL_ROLE_NONE, error));
}

YEL_LOCALE localeFromName(const std::string& name, bool& error) {
    return static_cast<YEL_LOCALE>(lookUp(reverseMaps().locales, name, YEL_LOCALE_EN, error));
}

YEL_LOCALE localeFromShortName(const std::string& name, bool& error) {
    return static_cast<YEL_LOCALE>(lookUp(reverseMaps().localeShortNames, name, YEL_LOCALE_EN, error));
}

YEL_USAGE_SOURCE usageSourceFromName(const std::string& name, bool& error) {
    return static_cast<YEL_USAGE_SOURCE>(
        lookUp(reverseMaps().usageSources, name, YEL_USAGE_SOURCE_UNDEFINED, error));
}

YEL_NOTIFICATION_PRIORITY notificationPriorityFromName(const std::string& name, bool& error) {
    return static_cast<YEL_NOTIFICATION_PRIORITY>(
        lookUp(reverseMaps().notificationPriorities, name, 0, error));
}

YEL_CEIP_OPTION ceipOptionFromName(const std::string& name, bool& error) {
    return static_cast<YEL_CEIP_OPTION>(
        lookUp(reverseMaps().ceipOptions, name, YEL_CEIP_OPTION_UNKNOWN, error));
}

YEL_LOCALE localeFromText(const std::string& text, bool& error) {
    std::string upper = text;
    ToUpperInPlace(upper);
    YEL_LOCALE whole = localeFromShortName(upper, error);
    if (!error) {
        return whole;
    }
    return localeFromShortName(upper.substr(0, 2), error);
}

YEL_RENEWAL_OPTION parseRenewalOption(const std::string& text, bool& error) {
    if (text == "Install") return YEL_RENEWAL_OPTION_INSTALL;
    if (text == "Notify") return YEL_RENEWAL_OPTION_NOTIFY;
    if (text == "Manual") return YEL_RENEWAL_OPTION_MANUAL;
    error = true;
    return YEL_RENEWAL_OPTION_NOTIFY;
}

YEL_ROLE_FILTER parseRoleFilter(const std::string& text, bool& error) {
    error = false;
    if (CompareNoCase(text, "admin") == 0) return YEL_ROLE_FILTER_ADMIN;
    if (CompareNoCase(text, "user") == 0) return YEL_ROLE_FILTER_USER;
    if (CompareNoCase(text, "both") == 0) return YEL_ROLE_FILTER_BOTH;
    error = true;
    return YEL_ROLE_FILTER_ADMIN;
}

YEL_ALERT_LEVEL parseAlertLevel(const std::string& text, bool& error) {
    error = false;
    if (text == "alarm") return YEL_ALERT_LEVEL_ALARM;
    if (text == "alert") return YEL_ALERT_LEVEL_ALERT;
    error = true;
    return YEL_ALERT_LEVEL_ALARM;
}

YEL_LICENSE_MODEL licenseModelFromName(const std::string& text, bool& /*error: never set*/) {
    if (text == "User") return YEL_LICENSE_MODEL_USER;
    if (text == "Device") return YEL_LICENSE_MODEL_DEVICE;
    if (text == "Concurrent") return YEL_LICENSE_MODEL_CONCURRENT;
    return YEL_LICENSE_MODEL_UNKNOWN;
}
