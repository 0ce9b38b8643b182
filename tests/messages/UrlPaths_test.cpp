#include "messages/UrlPaths.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(RequestPathTable, PathsByRequestName) {
    const RequestPathTable& table = getRequestPathTable();
    EXPECT_EQ(table.size(), 25u);
    EXPECT_EQ(&table, &getRequestPathTable());

    struct Row {
        const char* name;
        std::set<std::string> paths;
    } rows[] = {
        {"list_server_info", {"dmr/services/dmr", "dmr_unauth/services/dmr"}},
        {"YelGetAlertsRequest", {"yel_unauth/lcs"}},
        {"YelImportLicenseRequest", {"yel/lcs"}},
        {"get_task_status", {"dmr/services/dmr"}},
        {"YelGetHistoricalUsageRequest", {"lumbra_unauth/services"}},
        {"YelCEIPUploadRetryRequest", {"lumbra/services"}},
        {"YelGetQoRenewalConfigOptionsRequest", {"dmr/services/dmr"}},
        {"yelgetalertsrequest", {}},
        {"YelGetGroupsRequest", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto found = table.find(row.name);
        const std::set<std::string> paths = found == table.end() ? std::set<std::string>() : found->second;
        EXPECT_EQ(paths, row.paths);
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
    EXPECT_EQ(characterSetA().size(), 10u);
    EXPECT_EQ(characterSetB().size(), 11u);
    EXPECT_EQ(characterSetC().size(), 14u);
    EXPECT_EQ(characterSetD().size(), 14u);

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
