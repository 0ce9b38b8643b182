#include "messages/families/RequestFactory.h"

#include <cstdint>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "messages/ParsedXml.h"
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
#include "support/HostileXml.h"
#include "support/LoadedXml.h"

namespace {

struct CreateResult {
    std::unique_ptr<YelRequest> request;
    std::string error;
};

// The error starts out stale, so a test also sees that it is replaced.
CreateResult createFrom(const std::string& text) {
    ParsedXml xml(text);
    CreateResult result;
    result.error = "stale";
    result.request = createRequest(xml.doc, xml.root(), result.error);
    return result;
}

// ---- Every root the factory knows -------------------------------------------------

struct KnownRoot {
    const char* root;
    int32_t requestType;
    const std::type_info* type;  // the exact class, not merely a base of it
    const char* element;         // a minimal valid element; null for "<root/>"
};

// Names the row in test listings and failures by its root.
void PrintTo(const KnownRoot& row, std::ostream* out) { *out << row.root; }

const KnownRoot kKnownRoots[] = {
    {"list_server_info", 1, &typeid(YelListServerInfoRequest), nullptr},
    {"list_entitlements", 2, &typeid(YelListEntitlementsRequest), nullptr},
    {"allocate_entitlement", 3, &typeid(YelAllocateEntitlementRequest), nullptr},
    {"get_task_status", 4, &typeid(YelGetTaskStatusRequest), nullptr},
    // Its value is the root's own text, and no text is no port.
    {"config_port", 5, &typeid(YelChangePortRequest), "<config_port>1947</config_port>"},
    {"logout", 6, &typeid(YelLogoutRequest), nullptr},
    {"YelAddUserRequest", 7, &typeid(YelAddUserRequest), nullptr},
    {"YelRemoveUserRequest", 8, &typeid(YelRemoveUserRequest), nullptr},
    {"YelModifyUserRequest", 9, &typeid(YelModifyUserRequest), nullptr},
    {"YelGetUsersRequest", 10, &typeid(YelGetUsersRequest), nullptr},
    {"YelImportLicenseRequest", 11, &typeid(YelImportLicenseRequest), nullptr},
    {"YelGetInventoryRequest", 12, &typeid(YelGetInventoryRequest), nullptr},
    {"YelGetInventoryAllRequest", 13, &typeid(YelGetInventoryAllRequest), nullptr},
    {"YelGetHistoricalUsageRequest", 17, &typeid(YelGetHistoricalUsageRequest), nullptr},
    {"YelSetConfigUsageSamplesRequest", 20, &typeid(YelSetConfigUsageSamplesRequest), nullptr},
    {"YelGetConfigUsageSamplesRequest", 21, &typeid(YelGetConfigUsageSamplesRequest), nullptr},
    {"YelGetLicenseLocalizedNamesRequest", 22, &typeid(YelGetLicLocalizedNamesRequest), nullptr},
    {"YelGetUsageDetailsRequest", 23, &typeid(YelGetUsageDetailsRequest), nullptr},
    {"YelGetCEIPOptionRequest", 27, &typeid(YelGetCEIPOptionRequest), nullptr},
    {"YelSetCEIPOptionRequest", 28, &typeid(YelSetCEIPOptionRequest), nullptr},
    {"YelCEIPUploadRetryRequest", 29, &typeid(YelCEIPUploadRetryRequest), nullptr},
    {"YelStoreLicenseUsageRequest", 16, &typeid(YelStoreLicenseUsageRequest), nullptr},
    {"YelGetHistoricalUsageRequestV2", 18, &typeid(YelGetHistoricalUsageRequestV2), nullptr},
    {"YelGetHistoricalUsageRequestGtn", 19, &typeid(YelGetHistoricalUsageRequestGtn), nullptr},
    {"YelLSHealthCheckRequest", 24, &typeid(YelLSHealthCheckRequest), nullptr},
    {"YelCheckRenewalLicensesRequest", 32, &typeid(YelCheckRenewalLicensesRequest), nullptr},
    {"YelInstallRenewalLicensesRequest", 35, &typeid(YelInstallRenewalLicensesRequest), nullptr},
    {"YelSetQoRenewalConfigOptionsRequest", 37, &typeid(YelSetQoRenewalConfigOptionsRequest), nullptr},
    {"YelGetQoRenewalConfigOptionsRequest", 36, &typeid(YelGetQoRenewalConfigOptionsRequest), nullptr},
    {"CheckRenewalLicensesRequest", 38, &typeid(CheckRenewalLicensesRequest), nullptr},
    {"InstallRenewalLicenseRequest", 39, &typeid(InstallRenewalLicenseRequest), nullptr},
    {"YelUpdateLSConfigRequest", 69, &typeid(YelUpdateLSConfigRequest), nullptr},
    {"YelGetLSConfigRequest", 70, &typeid(YelGetLSConfigRequest), nullptr},
    {"YelGetHistoricalInventoryRequest", 30, &typeid(YelGetHistoricalInventoryRequest), nullptr},
    {"YelGetHistoricalUsageReportRequest", 31, &typeid(YelGetHistoricalUsageReportRequest), nullptr},
    {"YelGetStartupLicenseUsageHistoryRequest", 25, &typeid(YelGetStartupLicenseUsageHistoryRequest),
     nullptr},
    {"YelPbnListServerInfoRequest", 40, &typeid(YelPbnListServerInfoRequest), nullptr},
    {"YelPbnChangePortRequest", 41, &typeid(YelPbnChangePortRequest), nullptr},
    {"YelGetUsageLSRequest", 43, &typeid(YelGetUsageLSRequest), nullptr},
    {"YelAddGroupRequest", 44, &typeid(YelAddGroupRequest), nullptr},
    {"YelRemoveGroupRequest", 45, &typeid(YelRemoveGroupRequest), nullptr},
    {"YelModifyGroupRequest", 46, &typeid(YelModifyGroupRequest), nullptr},
    {"YelGetGroupsRequest", 47, &typeid(YelGetGroupsRequest), nullptr},
    {"YelAddExemptUserRequest", 48, &typeid(YelAddExemptUserRequest), nullptr},
    {"YelRemoveExemptUserRequest", 49, &typeid(YelRemoveExemptUserRequest), nullptr},
    {"YelModifyExemptUserRequest", 50, &typeid(YelModifyExemptUserRequest), nullptr},
    {"YelGetExemptUsersRequest", 51, &typeid(YelGetExemptUsersRequest), nullptr},
    {"YelPbnCredentialsRequest", 64, &typeid(YelPbnCredentialsRequest), nullptr},
    {"YelPbnUploadRequest", 65, &typeid(YelPbnUploadRequest), nullptr},
    {"YelPbnRegisterRequest", 67, &typeid(YelPbnRegisterRequest), nullptr},
    {"YelPbnSubmitRegisterRequest", 68, &typeid(YelPbnSubmitRegisterRequest), nullptr},
    {"YelPbnSetFriendlyNameRequest", 42, &typeid(YelPbnSetFriendlyNameRequest), nullptr},
    {"YelGetUsageSourcesRequest", 52, &typeid(YelGetUsageSourcesRequest), nullptr},
    {"YelAddUsageSourceRequest", 53, &typeid(YelAddUsageSourceRequest), nullptr},
    {"YelRemoveUsageSourceRequest", 54, &typeid(YelRemoveUsageSourceRequest), nullptr},
    {"YelTestUsageSourceRequest", 55, &typeid(YelTestUsageSourceRequest), nullptr},
    {"YelGetAlertsRequest", 14, &typeid(YelGetAlertsRequest), nullptr},
    {"YelGetLastUploadRequest", 15, &typeid(YelGetLastUploadRequest), nullptr},
    {"YelGetNotificationsRequest", 56, &typeid(YelGetNotificationsRequest), nullptr},
    {"YelAddNotificationRequest", 57, &typeid(YelAddNotificationRequest), nullptr},
    {"YelRemoveNotificationRequest", 58, &typeid(YelRemoveNotificationRequest), nullptr},
    {"YelSelectUsageReportKeysRequest", 59, &typeid(YelSelectUsageReportKeysRequest), nullptr},
    {"YelGetUsageReportKeysRequest", 60, &typeid(YelGetUsageReportKeysRequest), nullptr},
    {"YelGetUsageReportRequest", 61, &typeid(YelGetUsageReportRequest), nullptr},
    {"YelExportUsageReportRequest", 62, &typeid(YelExportUsageReportRequest), nullptr},
    {"YelGetUsageReportUsersRequest", 63, &typeid(YelGetUsageReportUsersRequest), nullptr},
};

TEST(RequestFactoryTable, CoversEveryRequestRootOnce) {
    std::set<std::string> roots;
    for (const KnownRoot& row : kKnownRoots) {
        EXPECT_TRUE(roots.insert(row.root).second) << row.root;
    }
    EXPECT_EQ(66u, roots.size());
}

class KnownRootTest : public ::testing::TestWithParam<KnownRoot> {};

TEST_P(KnownRootTest, CreatesItsClassAndReadsTheElement) {
    const KnownRoot& row = GetParam();
    const std::string element =
        row.element != nullptr ? row.element : "<" + std::string(row.root) + "/>";
    CreateResult created = createFrom(element);
    ASSERT_NE(nullptr, created.request) << created.error;
    EXPECT_EQ("", created.error);
    EXPECT_EQ(row.requestType, created.request->requestType);
    EXPECT_EQ(*row.type, typeid(*created.request))
        << "created " << typeid(*created.request).name() << ", expected " << row.type->name();
}

// Every request reads its children's texts; with a declared entity each
// reference would expand, 500 MB in all. The refusal comes first.
TEST_P(KnownRootTest, RefusesADocumentTypeDeclaration) {
    const std::string root = GetParam().root;
    CreateResult created = createFrom(ravlin_test::wideEntityDocument(root, "userName"));
    EXPECT_EQ(nullptr, created.request);
    EXPECT_EQ("DOCTYPE not accepted: " + root, created.error);
}

INSTANTIATE_TEST_SUITE_P(EveryRoot, KnownRootTest, ::testing::ValuesIn(kKnownRoots),
                         [](const ::testing::TestParamInfo<KnownRoot>& info) {
                             return std::string(info.param.root);
                         });

// ---- Fields reach the created request -------------------------------------------

TEST(RequestFactory, UserRequestsReadTheirFields) {
    const char* const kBody =
        "<userName><![CDATA[DOMAIN\\alice]]></userName><firstName>Alice</firstName>"
        "<lastName>Smith</lastName><privileges>YEL_ROLE_ADMIN_RO</privileges>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate>";
    for (const char* root : {"YelAddUserRequest", "YelAddExemptUserRequest"}) {
        SCOPED_TRACE(root);
        CreateResult created =
            createFrom("<" + std::string(root) + ">" + kBody + "</" + root + ">");
        ASSERT_NE(nullptr, created.request) << created.error;
        auto* user = dynamic_cast<YelAddUserRequest*>(created.request.get());
        ASSERT_NE(nullptr, user);
        EXPECT_EQ("DOMAIN\\alice", user->userName);
        EXPECT_EQ("Alice", user->firstName);
        EXPECT_EQ("Smith", user->lastName);
        EXPECT_EQ(YEL_ROLE_ADMIN_RO, user->privileges);
        EXPECT_EQ(1600000000, user->addedDate);
    }
}

TEST(RequestFactory, RootsThatDifferFromTheirClassNames) {
    CreateResult port = createFrom("<config_port> 27000 </config_port>");
    ASSERT_NE(nullptr, port.request) << port.error;
    auto* changePort = dynamic_cast<YelChangePortRequest*>(port.request.get());
    ASSERT_NE(nullptr, changePort);
    EXPECT_EQ(27000, changePort->port);

    CreateResult names = createFrom(
        "<YelGetLicenseLocalizedNamesRequest><Locale>ja-JP</Locale>"
        "</YelGetLicenseLocalizedNamesRequest>");
    ASSERT_NE(nullptr, names.request) << names.error;
    auto* localized = dynamic_cast<YelGetLicLocalizedNamesRequest*>(names.request.get());
    ASSERT_NE(nullptr, localized);
    EXPECT_EQ(YEL_LOCALE_JA, localized->Locale);
}

// A lenient reader accepts the element and leaves its warning: the request is
// still handed out, with the warning beside it.
TEST(RequestFactory, LenientReaderWarningReachesTheCaller) {
    CreateResult created = createFrom(
        "<YelGetAlertsRequest><usageFilterThreshold>abc</usageFilterThreshold>"
        "</YelGetAlertsRequest>");
    ASSERT_NE(nullptr, created.request);
    EXPECT_EQ("Unrecognized int <usageFilterThreshold>: abc", created.error);
    EXPECT_EQ(0, dynamic_cast<YelGetAlertsRequest&>(*created.request).usageFilterThreshold);
}

// ---- No request --------------------------------------------------------------------

struct Rejected {
    const char* name;
    const char* element;
    const char* error;
};

// Read failures fill strings, sets and nested records before they fail; the
// sanitizer build proves that the half-read request is released whole.
const Rejected kRejected[] = {
    {"root in the wrong letter case", "<yeladduserrequest/>",
     "Unexpected request node: yeladduserrequest"},
    {"request without a registered type", "<YelGetUpdatedLicenseDetailsRequest/>",
     "Unexpected request node: YelGetUpdatedLicenseDetailsRequest"},
    {"cloud registration request", "<YelKxRegisterRequest/>",
     "Unexpected request node: YelKxRegisterRequest"},
    {"a result, not a request", "<YelGetUsersResult/>", "Unexpected request node: YelGetUsersResult"},
    {"user with a role that is no role name",
     "<YelAddUserRequest><userName>DOMAIN\\a-user-name-longer-than-any-small-string</userName>"
     "<privileges>admin</privileges></YelAddUserRequest>",
     "unrecognized <privileges>: admin"},
    {"exempt user, released through its base",
     "<YelModifyExemptUserRequest><firstName>a-first-name-longer-than-any-small-string</firstName>"
     "<addedDate>never</addedDate></YelModifyExemptUserRequest>",
     "unrecognized <addedDate>: never"},
    {"usage request with names read before the failure",
     "<YelGetUsageLSRequest><exemptUsers>DOMAIN\\first-exempt-user-with-a-long-name;"
     "DOMAIN\\second-exempt-user-with-a-long-name</exemptUsers>"
     "<timeBillingStart>yesterday</timeBillingStart></YelGetUsageLSRequest>",
     "unrecognized <timeBillingStart>: yesterday"},
    {"port that is no number", "<config_port>abc</config_port>",
     "Unrecognized unsigned short: {abc}"},
};

TEST(RequestFactory, RejectsWithTheReason) {
    for (const Rejected& row : kRejected) {
        SCOPED_TRACE(row.name);
        CreateResult created = createFrom(row.element);
        EXPECT_EQ(nullptr, created.request);
        EXPECT_EQ(row.error, created.error);
    }
}

// Parsed as a peer might parse them, with XML_PARSE_HUGE: without it libxml2
// itself refuses the nested entities and the depth.
TEST(RequestFactory, RefusesHostileDocumentTypes) {
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"nested entities", ravlin_test::nestedEntityDocument("YelAddUserRequest", "userName")},
        {"external entity",
         ravlin_test::withDeclaredEntities("YelAddUserRequest", "userName",
                                           "<!ENTITY secret SYSTEM \"/etc/hostname\">", "&secret;")},
        {"external subset only", "<!DOCTYPE YelAddUserRequest SYSTEM \"user.dtd\"><YelAddUserRequest/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParsedXml xml(row.text, XML_PARSE_HUGE);
        ASSERT_NE(nullptr, xml.doc);
        std::string error = "stale";
        EXPECT_EQ(nullptr, createRequest(xml.doc, xml.root(), error));
        EXPECT_EQ("DOCTYPE not accepted: YelAddUserRequest", error);
    }
}

// A request arrives as bytes through the memory loader. One past the markup
// limits is refused there, with its reason, before libxml2 reads it (the
// first two rows took seconds to read, and then created the request); one
// within them is read and created as ever.
TEST(RequestFactory, ReceivedRequestPastTheMarkupLimitsIsRefusedBeforeReading) {
    // The empty element given, holding the request's fields (and more).
    const auto request = [](const std::string& element, const std::string& more = "") {
        return element.substr(0, element.size() - 2) + "><firstName>Alice</firstName><userName>alice" + more +
               "</userName></YelAddUserRequest>";
    };
    const std::string pseudo = ravlin_test::manyAttributes("e", 50000);
    const struct {
        const char* name;
        std::string text;
        std::string refusal;  // empty: created
    } rows[] = {
        {"50,000 attributes", request(ravlin_test::manyAttributes("YelAddUserRequest", 50000)),
         "Too many attributes in element: YelAddUserRequest"},
        {"100,000 namespace declarations with an attribute each",
         request(ravlin_test::manyNamespaces("YelAddUserRequest", 100000)),
         "Too many attributes in element: YelAddUserRequest"},
        {"256 attributes", request(ravlin_test::manyAttributes("YelAddUserRequest", 256)), ""},
        {"attributes in a comment and a CDATA section",
         request("<YelAddUserRequest/>", "<!--" + pseudo + "--><![CDATA[" + pseudo + "]]>"), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ravlin_test::LoadedXml loaded(row.text);
        if (!loaded.expectLoadedUnlessRefused(row.refusal)) continue;
        std::string error;
        std::unique_ptr<YelRequest> request = createRequest(loaded.document.doc, xmlDocGetRootElement(loaded.document.doc), error);
        ASSERT_NE(request, nullptr) << error;
        auto& user = dynamic_cast<YelAddUserRequest&>(*request);
        EXPECT_EQ(user.userName.substr(0, 5), "alice");
    }
}

TEST(RequestFactory, ReadsADeeplyNestedRequest) {
    const std::string text = "<YelAddUserRequest><firstName>Alice</firstName><userName>" +
                             ravlin_test::nestedElements(ravlin_test::kHostileDepth, "a", "x") +
                             "</userName></YelAddUserRequest>";
    ParsedXml xml(text, XML_PARSE_HUGE);
    ASSERT_NE(nullptr, xml.doc);
    std::string error;
    std::unique_ptr<YelRequest> request = createRequest(xml.doc, xml.root(), error);
    ASSERT_NE(nullptr, request) << error;
    auto& user = dynamic_cast<YelAddUserRequest&>(*request);
    EXPECT_EQ("Alice", user.firstName);
    EXPECT_EQ("", user.userName);  // nested elements contribute no text
}

TEST(RequestFactory, RejectsWhatIsNoElement) {
    ParsedXml xml("<YelAddUserRequest>text</YelAddUserRequest>");
    std::string error = "stale";

    EXPECT_EQ(nullptr, createRequest(nullptr, xml.root(), error));
    EXPECT_EQ("NULL xmlDoc", error);

    EXPECT_EQ(nullptr, createRequest(xml.doc, nullptr, error));
    EXPECT_EQ("NULL xmlNode", error);

    EXPECT_EQ(nullptr, createRequest(xml.doc, xml.root()->children, error));
    EXPECT_EQ("xmlNode not an ELEMENT: XML_TEXT_NODE{text}", error);
}

}  // namespace
