#include "messages/families/RequestFactory.h"

#include <cstddef>

#include "messages/XmlFields.h"
#include "messages/families/CeipMessages.h"
#include "messages/families/HistoricalInventoryMessages.h"
#include "messages/families/HistoricalUsageMessages.h"
#include "messages/families/LicenseInventoryMessages.h"
#include "messages/families/NotificationMessages.h"
#include "messages/families/QoRenewalOptionMessages.h"
#include "messages/families/RenewalMessages.h"
#include "messages/families/SamplingConfigMessages.h"
#include "messages/families/ServerStatusMessages.h"
#include "messages/families/ServiceProtocolRequests.h"
#include "messages/families/UsageReportMessages.h"
#include "messages/families/UsageSourceMessages.h"
#include "messages/families/UsageToolMessages.h"
#include "messages/families/UserMessages.h"

namespace {

template <typename Request>
std::unique_ptr<YelRequest> create() {
    return std::make_unique<Request>();
}

struct RequestClass {
    const char* root;
    std::unique_ptr<YelRequest> (*create)();
};

// Searched in this order; the first equal name decides. The root names are
// the classes' own names except for the licence service's lower-case
// protocol and the localized-names request, whose class name is shorter
// than its element.
const RequestClass* requestClasses(std::size_t& count) {
    static const RequestClass table[] = {
        {"list_server_info", create<YelListServerInfoRequest>},
        {"list_entitlements", create<YelListEntitlementsRequest>},
        {"allocate_entitlement", create<YelAllocateEntitlementRequest>},
        {"get_task_status", create<YelGetTaskStatusRequest>},
        {"config_port", create<YelChangePortRequest>},
        {"logout", create<YelLogoutRequest>},
        {"YelAddUserRequest", create<YelAddUserRequest>},
        {"YelRemoveUserRequest", create<YelRemoveUserRequest>},
        {"YelModifyUserRequest", create<YelModifyUserRequest>},
        {"YelGetUsersRequest", create<YelGetUsersRequest>},
        {"YelImportLicenseRequest", create<YelImportLicenseRequest>},
        {"YelGetInventoryRequest", create<YelGetInventoryRequest>},
        {"YelGetInventoryAllRequest", create<YelGetInventoryAllRequest>},
        {"YelGetHistoricalUsageRequest", create<YelGetHistoricalUsageRequest>},
        {"YelSetConfigUsageSamplesRequest", create<YelSetConfigUsageSamplesRequest>},
        {"YelGetConfigUsageSamplesRequest", create<YelGetConfigUsageSamplesRequest>},
        {"YelGetLicenseLocalizedNamesRequest", create<YelGetLicLocalizedNamesRequest>},
        {"YelGetUsageDetailsRequest", create<YelGetUsageDetailsRequest>},
        {"YelGetCEIPOptionRequest", create<YelGetCEIPOptionRequest>},
        {"YelSetCEIPOptionRequest", create<YelSetCEIPOptionRequest>},
        {"YelCEIPUploadRetryRequest", create<YelCEIPUploadRetryRequest>},
        {"YelStoreLicenseUsageRequest", create<YelStoreLicenseUsageRequest>},
        {"YelGetHistoricalUsageRequestV2", create<YelGetHistoricalUsageRequestV2>},
        {"YelGetHistoricalUsageRequestGtn", create<YelGetHistoricalUsageRequestGtn>},
        {"YelLSHealthCheckRequest", create<YelLSHealthCheckRequest>},
        {"YelCheckRenewalLicensesRequest", create<YelCheckRenewalLicensesRequest>},
        {"YelInstallRenewalLicensesRequest", create<YelInstallRenewalLicensesRequest>},
        {"YelSetQoRenewalConfigOptionsRequest", create<YelSetQoRenewalConfigOptionsRequest>},
        {"YelGetQoRenewalConfigOptionsRequest", create<YelGetQoRenewalConfigOptionsRequest>},
        {"CheckRenewalLicensesRequest", create<CheckRenewalLicensesRequest>},
        {"InstallRenewalLicenseRequest", create<InstallRenewalLicenseRequest>},
        {"YelUpdateLSConfigRequest", create<YelUpdateLSConfigRequest>},
        {"YelGetLSConfigRequest", create<YelGetLSConfigRequest>},
        {"YelGetHistoricalInventoryRequest", create<YelGetHistoricalInventoryRequest>},
        {"YelGetHistoricalUsageReportRequest", create<YelGetHistoricalUsageReportRequest>},
        {"YelGetStartupLicenseUsageHistoryRequest", create<YelGetStartupLicenseUsageHistoryRequest>},
        {"YelPbnListServerInfoRequest", create<YelPbnListServerInfoRequest>},
        {"YelPbnChangePortRequest", create<YelPbnChangePortRequest>},
        {"YelGetUsageLSRequest", create<YelGetUsageLSRequest>},
        {"YelAddGroupRequest", create<YelAddGroupRequest>},
        {"YelRemoveGroupRequest", create<YelRemoveGroupRequest>},
        {"YelModifyGroupRequest", create<YelModifyGroupRequest>},
        {"YelGetGroupsRequest", create<YelGetGroupsRequest>},
        {"YelAddExemptUserRequest", create<YelAddExemptUserRequest>},
        {"YelRemoveExemptUserRequest", create<YelRemoveExemptUserRequest>},
        {"YelModifyExemptUserRequest", create<YelModifyExemptUserRequest>},
        {"YelGetExemptUsersRequest", create<YelGetExemptUsersRequest>},
        {"YelPbnCredentialsRequest", create<YelPbnCredentialsRequest>},
        {"YelPbnUploadRequest", create<YelPbnUploadRequest>},
        {"YelPbnRegisterRequest", create<YelPbnRegisterRequest>},
        {"YelPbnSubmitRegisterRequest", create<YelPbnSubmitRegisterRequest>},
        {"YelPbnSetFriendlyNameRequest", create<YelPbnSetFriendlyNameRequest>},
        {"YelGetUsageSourcesRequest", create<YelGetUsageSourcesRequest>},
        {"YelAddUsageSourceRequest", create<YelAddUsageSourceRequest>},
        {"YelRemoveUsageSourceRequest", create<YelRemoveUsageSourceRequest>},
        {"YelTestUsageSourceRequest", create<YelTestUsageSourceRequest>},
        {"YelGetAlertsRequest", create<YelGetAlertsRequest>},
        {"YelGetLastUploadRequest", create<YelGetLastUploadRequest>},
        {"YelGetNotificationsRequest", create<YelGetNotificationsRequest>},
        {"YelAddNotificationRequest", create<YelAddNotificationRequest>},
        {"YelRemoveNotificationRequest", create<YelRemoveNotificationRequest>},
        {"YelSelectUsageReportKeysRequest", create<YelSelectUsageReportKeysRequest>},
        {"YelGetUsageReportKeysRequest", create<YelGetUsageReportKeysRequest>},
        {"YelGetUsageReportRequest", create<YelGetUsageReportRequest>},
        {"YelExportUsageReportRequest", create<YelExportUsageReportRequest>},
        {"YelGetUsageReportUsersRequest", create<YelGetUsageReportUsersRequest>},
    };
    count = sizeof(table) / sizeof(table[0]);
    return table;
}

}  // namespace

std::unique_ptr<YelRequest> createRequest(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (checkElementNode(doc, node, error) != 0) {
        return nullptr;
    }
    std::size_t count = 0;
    const RequestClass* classes = requestClasses(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!isElementNamed(node, classes[i].root)) {
            continue;
        }
        std::unique_ptr<YelRequest> request = classes[i].create();
        if (request->fromXML(doc, node, error) != 0) {
            return nullptr;  // the half-read request goes with its owner
        }
        return request;
    }
    error = std::string("Unexpected request node: ") + reinterpret_cast<const char*>(node->name);
    return nullptr;
}
