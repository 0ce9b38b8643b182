#include "messages/UrlPaths.h"

const RequestPathTable& getRequestPathTable() {
    static const RequestPathTable table = requestPathTable();
    return table;
}

RequestPathTable requestPathTable() {
    RequestPathTable table;
    addRequestPath(table, "YelGetAlertsRequest", "yel_unauth/lcs");
    addRequestPath(table, "YelGetInventoryRequest", "yel_unauth/lcs");
    addRequestPath(table, "YelGetLastUploadRequest", "yel_unauth/lcs");
    addRequestPath(table, "YelAddUserRequest", "yel/lcs");
    addRequestPath(table, "YelRemoveUserRequest", "yel/lcs");
    addRequestPath(table, "YelModifyUserRequest", "yel/lcs");
    addRequestPath(table, "YelGetUsersRequest", "yel/lcs");
    addRequestPath(table, "YelImportLicenseRequest", "yel/lcs");
    addRequestPath(table, "list_server_info", "dmr_unauth/services/dmr");
    addRequestPath(table, "list_server_info", "dmr/services/dmr");
    addRequestPath(table, "list_entitlements", "dmr/services/dmr");
    addRequestPath(table, "allocate_entitlement", "dmr/services/dmr");
    addRequestPath(table, "get_task_status", "dmr/services/dmr");
    addRequestPath(table, "YelGetHistoricalUsageRequest", "lumbra_unauth/services");
    addRequestPath(table, "YelSetConfigUsageSamplesRequest", "lumbra/services");
    addRequestPath(table, "YelSetCEIPOptionRequest", "lumbra/services");
    addRequestPath(table, "YelCEIPUploadRetryRequest", "lumbra/services");
    addRequestPath(table, "YelGetConfigUsageSamplesRequest", "lumbra_unauth/services");
    addRequestPath(table, "YelGetLicenseLocalizedNamesRequest", "lumbra_unauth/services");
    addRequestPath(table, "YelGetUsageDetailsRequest", "lumbra_unauth/services");
    addRequestPath(table, "YelGetCEIPOptionRequest", "lumbra_unauth/services");
    addRequestPath(table, "YelGetHistoricalInventoryRequest", "lumbra_unauth/services");
    addRequestPath(table, "YelCheckRenewalLicensesRequest", "dmr/services/dmr");
    addRequestPath(table, "YelInstallRenewalLicensesRequest", "dmr/services/dmr");
    addRequestPath(table, "YelSetQoRenewalConfigOptionsRequest", "dmr/services/dmr");
    addRequestPath(table, "YelGetQoRenewalConfigOptionsRequest", "dmr/services/dmr");
    return table;
}

void addRequestPath(RequestPathTable& table, const std::string& name, const std::string& path) {
    table[name].insert(path);
}

std::vector<char> characterSetA() { return {'<', '>', '\'', '"', ';', '%', ')', '(', '&', '+'}; }

std::vector<char> characterSetB() { return {'<', '>', '"', ';', '[', ']', '?', '=', '*', '+', '@'}; }

std::vector<char> characterSetC() {
    return {'<', '>', '|', '*', '=', '"', ':', ';', '[', ']', '?', '*', '+', '@'};
}

std::vector<char> characterSetD() {
    return {'<', '>', '|', '*', '=', '\\', '"', ':', ';', '[', ']', '?', '*', '+'};
}

bool containsAnyOf(const std::string& text, std::vector<char> set) {
    for (char c : set) {
        if (text.find(c) != std::string::npos) {
            return true;
        }
    }
    return false;
}
