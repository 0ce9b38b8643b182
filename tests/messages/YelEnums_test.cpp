#include "messages/YelEnums.h"

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using NameOf = std::function<std::string(int)>;
using ValueOf = std::function<int(const std::string&, bool&)>;

struct MappedEnumeration {
    const char* label;
    NameOf name;
    ValueOf fromName;
    int first;
    int last;
};

// Every enumeration written by name and read back by name: each value's name
// must lead back to that value without error, and no two values may share a
// name.
TEST(EnumerationNames, EveryValueReadsBackFromItsName) {
    const MappedEnumeration enumerations[] = {
        {"return codes", retCodeName, retCodeFromName, 0, 75},
        {"roles", roleName, roleFromName, 0, 4},
        {"long locale names", localeName, localeFromName, 0, 6},
        {"short locale names", localeShortName, localeFromShortName, 0, 6},
        {"usage sources", usageSourceName, usageSourceFromName, 0, 1},
        {"notification priorities", notificationPriorityName, notificationPriorityFromName, 1, 3},
        {"CEIP options", ceipOptionName, ceipOptionFromName, 0, 3},
        {"renewal options", renewalOptionName, parseRenewalOption, 0, 2},
        {"role filters", roleFilterName, parseRoleFilter, 1, 3},
        {"alert levels", alertLevelName, parseAlertLevel, 0, 1},
        {"license models", licenseModelName, licenseModelFromName, 0, 2},
    };
    for (const MappedEnumeration& enumeration : enumerations) {
        std::set<std::string> seen;
        for (int value = enumeration.first; value <= enumeration.last; ++value) {
            const std::string name = enumeration.name(value);
            SCOPED_TRACE(std::string(enumeration.label) + " " + std::to_string(value) + " " + name);
            EXPECT_FALSE(name.empty());
            EXPECT_TRUE(seen.insert(name).second) << "name used twice";
            bool error = false;
            EXPECT_EQ(enumeration.fromName(name, error), value);
            EXPECT_FALSE(error);
        }
    }
}

TEST(EnumerationNames, IrregularNamesAndValuesWithoutName) {
    struct Row {
        const char* label;
        std::string actual;
        const char* expected;
    } rows[] = {
        {"ret code 0", retCodeName(0), "YEL_SUCCESS"},
        {"ret code 22", retCodeName(22), "ERROR_YEL_BAD_XML"},
        {"ret code 58 lacks YEL", retCodeName(58), "ERROR_DATA_MIGRATION_INPROGRESS"},
        {"ret code 75", retCodeName(75), "ERROR_YEL_KX_INSTANCE_NOT_UNIQUE"},
        {"ret code 76", retCodeName(76), ""},
        {"ret code -1", retCodeName(-1), ""},
        {"request 1", requestTypeName(1), "YEL_REQUEST_LIST_SERVER_INFO"},
        {"request 18", requestTypeName(18), "YEL_REQUEST_GET_HISTORICAL_USAGEV2"},
        {"request 32 double L", requestTypeName(32), "YEL_REQUEST_CHECK_RENEWALL_LICENSES"},
        {"request 38", requestTypeName(38), "DMR_REQUEST_CHECK_RENEWAL_LICENSES"},
        {"request 70", requestTypeName(70), "YEL_REQUEST_GET_LS_CONFIGURATION"},
        {"request 0", requestTypeName(0), ""},
        {"request 71", requestTypeName(71), ""},
        {"role 5", roleName(5), ""},
        {"role -1", roleName(-1), ""},
        {"locale tag 5", localeTag(5), "zh-CN"},
        {"locale tag 7", localeTag(7), ""},
        {"short locale 6", localeShortName(6), "ZH-TW"},
        {"long locale 5", localeName(5), "YEL_LOCALE_ZHCN"},
        {"priority 0", notificationPriorityName(0), ""},
        {"usage source 2", usageSourceName(2), ""},
        {"CEIP 4", ceipOptionName(4), "UNKNOWN"},
        {"result 0", resultName(0), "Success"},
        {"result 1", resultName(1), "Failure"},
        {"result 2", resultName(2), "UNKNOWN"},
        {"renewal 3", renewalOptionName(3), "Notify"},
        {"role filter 0", roleFilterName(0), "admin"},
        {"role filter 4", roleFilterName(4), "admin"},
        {"alert level 2", alertLevelName(2), "alarm"},
        {"license model 3", licenseModelName(3), "UnknownModel"},
        {"license model -1", licenseModelName(-1), "UnknownModel"},
        {"bool true", boolName(true), "true"},
        {"bool false", boolName(false), "false"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST(EnumerationNames, RequestTypesWithoutNameAreExactlyTheKnownGaps) {
    const std::set<int> gaps = {15, 19, 26, 40, 41, 42, 62, 67, 68};
    std::set<std::string> names;
    for (int id = 1; id <= 70; ++id) {
        SCOPED_TRACE(id);
        const std::string name = requestTypeName(id);
        EXPECT_EQ(name.empty(), gaps.count(id) == 1);
        if (!name.empty()) {
            EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name;
        }
    }
}

// The lookups differ in what a failure gives and in how they treat the flag;
// callers rely on each convention.
TEST(EnumerationLookups, FailureValuesAndFlagConventions) {
    struct Row {
        const char* label;
        ValueOf lookUp;
        std::string text;
        bool flagBefore;
        int value;
        bool flagAfter;
    } rows[] = {
        {"ret code exact", retCodeFromName, "YEL_SUCCESS", true, 0, false},
        {"ret code other case", retCodeFromName, "yel_success", false, 22, true},
        {"ret code untrimmed", retCodeFromName, " YEL_SUCCESS", false, 22, true},
        {"role known", roleFromName, "YEL_ROLE_ADMIN_RO", true, 2, false},
        // Garbage never grants administrator rights.
        {"role unknown reads as none", roleFromName, "admin", false, YEL_ROLE_NONE, true},
        {"role empty", roleFromName, "", false, YEL_ROLE_NONE, true},
        {"long locale unknown", localeFromName, "YEL_LOCALE_XX", false, 0, true},
        {"short locale is exact", localeFromShortName, "de", false, 0, true},
        {"usage source unknown", usageSourceFromName, "LS", false, 0, true},
        {"priority unknown", notificationPriorityFromName, "", false, 0, true},
        {"CEIP unknown", ceipOptionFromName, "none", false, 0, true},
        {"locale text whole", localeFromText, "zh-TW", true, 6, false},
        {"locale text first two", localeFromText, "en-gb", true, 0, false},
        {"locale text long name", localeFromText, "Deutsch", true, 1, false},
        {"locale text unknown", localeFromText, "xx", false, 0, true},
        // parseRenewalOption only ever sets the flag.
        {"renewal ok leaves flag", parseRenewalOption, "Install", true, 1, true},
        {"renewal ok", parseRenewalOption, "Manual", false, 2, false},
        {"renewal is exact", parseRenewalOption, "install", false, 0, true},
        {"role filter any case", parseRoleFilter, "BOTH", true, 3, false},
        {"role filter unknown", parseRoleFilter, "all", false, 1, true},
        {"alert level exact", parseAlertLevel, "alert", true, 1, false},
        {"alert level other case", parseAlertLevel, "Alert", false, 0, true},
        // licenseModelFromName never touches the flag.
        {"license model other case", licenseModelFromName, "user", false, 3, false},
        {"license model leaves flag", licenseModelFromName, "Device", true, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        bool flag = row.flagBefore;
        EXPECT_EQ(row.lookUp(row.text, flag), row.value);
        EXPECT_EQ(flag, row.flagAfter);
    }
}

TEST(EnumerationLookups, FirstLookupFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> results(8, -1);
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            bool error = true;
            results[i] = retCodeFromName("ERROR_YEL_KX_INSTANCE_NOT_UNIQUE", error) + (error ? 1000 : 0);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int result : results) {
        EXPECT_EQ(result, 75);
    }
}

}  // namespace
