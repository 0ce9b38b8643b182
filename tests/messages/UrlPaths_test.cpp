#include "messages/UrlPaths.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The whole table, name by name: a mistyped name or path shows as its row.
TEST(RequestPathTable, PathsByRequestName) {
    const RequestPathTable& table = getRequestPathTable();
    EXPECT_EQ(&table, &getRequestPathTable());

    const std::string unauthLcs = "yel_unauth/lcs", lcs = "yel/lcs", dmr = "dmr/services/dmr",
                      unauthDmr = "dmr_unauth/services/dmr", lumbra = "lumbra/services",
                      unauthLumbra = "lumbra_unauth/services";
    const RequestPathTable expected = {
        {"YelGetAlertsRequest", {unauthLcs}},
        {"YelGetInventoryRequest", {unauthLcs}},
        {"YelGetLastUploadRequest", {unauthLcs}},
        {"YelAddUserRequest", {lcs}},
        {"YelRemoveUserRequest", {lcs}},
        {"YelModifyUserRequest", {lcs}},
        {"YelGetUsersRequest", {lcs}},
        {"YelImportLicenseRequest", {lcs}},
        {"list_server_info", {unauthDmr, dmr}},
        {"list_entitlements", {dmr}},
        {"allocate_entitlement", {dmr}},
        {"get_task_status", {dmr}},
        {"YelGetHistoricalUsageRequest", {unauthLumbra}},
        {"YelSetConfigUsageSamplesRequest", {lumbra}},
        {"YelSetCEIPOptionRequest", {lumbra}},
        {"YelCEIPUploadRetryRequest", {lumbra}},
        {"YelGetConfigUsageSamplesRequest", {unauthLumbra}},
        {"YelGetLicenseLocalizedNamesRequest", {unauthLumbra}},
        {"YelGetUsageDetailsRequest", {unauthLumbra}},
        {"YelGetCEIPOptionRequest", {unauthLumbra}},
        {"YelGetHistoricalInventoryRequest", {unauthLumbra}},
        {"YelCheckRenewalLicensesRequest", {dmr}},
        {"YelInstallRenewalLicensesRequest", {dmr}},
        {"YelSetQoRenewalConfigOptionsRequest", {dmr}},
        {"YelGetQoRenewalConfigOptionsRequest", {dmr}},
    };
    ASSERT_EQ(expected.size(), 25u);
    for (const auto& [name, paths] : expected) {
        SCOPED_TRACE(name);
        auto found = table.find(name);
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->second, paths);
    }
    EXPECT_EQ(table.size(), expected.size());

    for (const char* absent : {"yelgetalertsrequest", "YelGetGroupsRequest", ""}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(table.count(absent), 0u);
    }
}

TEST(RequestPathTable, AddingAPathTwiceKeepsItOnce) {
    RequestPathTable table;
    addRequestPath(table, "r", "p");
    addRequestPath(table, "r", "p");
    addRequestPath(table, "r", "q");
    EXPECT_EQ(table.at("r"), (std::set<std::string>{"p", "q"}));
}

TEST(CharacterSets, ContainsAnyOf) {
    const auto chars = [](const char* text) { return std::vector<char>(text, text + std::strlen(text)); };
    EXPECT_EQ(characterSetA(), chars("<>'\";%)(&+"));
    EXPECT_EQ(characterSetB(), chars("<>\";[]?=*+@"));
    EXPECT_EQ(characterSetC(), chars("<>|*=\":;[]?*+@"));
    EXPECT_EQ(characterSetD(), chars("<>|*=\\\":;[]?*+"));

    struct Row {
        const char* text;
        bool a, b, c, d;
    } rows[] = {
        {"user@example", false, true, true, false},
        {"it's", true, false, false, false},
        {"50%", true, false, false, false},
        {"a|b", false, false, true, true},
        {"C:\\dir", false, false, true, true},
        {"[x]", false, true, true, true},
        {"plain text", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(containsAnyOf(row.text, characterSetA()), row.a);
        EXPECT_EQ(containsAnyOf(row.text, characterSetB()), row.b);
        EXPECT_EQ(containsAnyOf(row.text, characterSetC()), row.c);
        EXPECT_EQ(containsAnyOf(row.text, characterSetD()), row.d);
    }
    EXPECT_FALSE(containsAnyOf("<>", {}));
}

}  // namespace
