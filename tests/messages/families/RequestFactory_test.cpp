/*
 * Tests createRequest, which picks a request class by the name of a parsed root element, hands
 * back a new request and reports problems through a string out-parameter. A table of every request
 * root drives two parameterized suites. One builds each class with its constructor and checks its
 * exact type, its type code and the root that toXML writes. The other runs only the roots the
 * factory makes, checking the class created from a minimal element and the refusal of a DOCTYPE.
 * Further tests check that fields are read, that refusals give exact reasons, and how hostile,
 * oversized, deeply nested or non-element input is handled.
 */
#include "messages/families/RequestFactory.h"

#include <cstdint>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "messages/ParsedXml.h"
#include "messages/families/CeipMessages.h"
#include "messages/families/CloudRegistrationMessages.h"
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

// What the factory gave back. The request is null on refusal but non-null when a lenient reader
// only warns, so a test checks both members.
struct CreateResult {
    std::unique_ptr<YelRequest> request;
    std::string error;
};

// The error starts out stale, so a test also sees that it is replaced.
CreateResult createFrom(const std::string& text) {
    ParsedXml xml(text);
    CreateResult result;
    result.error = "stale";
    // The parsed document is destroyed when this function returns, so every later check reads a
    // request that has outlived the tree it was read from.
    result.request = createRequest(xml.doc, xml.root(), result.error);
    return result;
}

// ---- Every request class: its root, its type, and whether the factory makes it ------

template <typename Request>
std::unique_ptr<YelRequest> construct() {
    // One instance per class gives each table row a plain function pointer for make, so the table
    // can build any class without a switch.
    return std::make_unique<Request>();
}

struct KnownRoot {
    const char* root;
    // Compared with the requestType member of both constructed and created requests. Cloud
    // registration rows hold 0.
    int32_t requestType;
    const std::type_info* type;  // the exact class, not merely a base of it
    // Builds the class directly, without the factory, so rows the factory never creates can still
    // be checked.
    std::unique_ptr<YelRequest> (*make)();
    bool created;                // the factory makes it from its root
    const char* element;         // a minimal valid element; null for "<root/>"
};

// A row of the table: the class, the root it writes and reads, and its type.
#define REQUEST(root, requestType, Class) \
    { root, requestType, &typeid(Class), construct<Class>, true, nullptr }
// A request the factory never makes (the peer only ever answers it).
#define NOT_CREATED(root, requestType, Class) \
    { root, requestType, &typeid(Class), construct<Class>, false, nullptr }

// Names the row in test listings and failures by its root.
void PrintTo(const KnownRoot& row, std::ostream* out) { *out << row.root; }

// Row order is not type order: 16 comes after 29, and 14 and 15 sit near the end. The counts are
// pinned in CoversEveryRequestRootOnce, so adding a class means adding its row and updating those
// numbers.
const KnownRoot kKnownRoots[] = {
    REQUEST("list_server_info", 1, YelListServerInfoRequest),
    REQUEST("list_entitlements", 2, YelListEntitlementsRequest),
    REQUEST("allocate_entitlement", 3, YelAllocateEntitlementRequest),
    REQUEST("get_task_status", 4, YelGetTaskStatusRequest),
    // Its value is the root's own text, and no text is no port.
    {"config_port", 5, &typeid(YelChangePortRequest), construct<YelChangePortRequest>, true,
     "<config_port>1947</config_port>"},
    REQUEST("logout", 6, YelLogoutRequest),
    REQUEST("YelAddUserRequest", 7, YelAddUserRequest),
    REQUEST("YelRemoveUserRequest", 8, YelRemoveUserRequest),
    REQUEST("YelModifyUserRequest", 9, YelModifyUserRequest),
    REQUEST("YelGetUsersRequest", 10, YelGetUsersRequest),
    REQUEST("YelImportLicenseRequest", 11, YelImportLicenseRequest),
    REQUEST("YelGetInventoryRequest", 12, YelGetInventoryRequest),
    REQUEST("YelGetInventoryAllRequest", 13, YelGetInventoryAllRequest),
    REQUEST("YelGetHistoricalUsageRequest", 17, YelGetHistoricalUsageRequest),
    REQUEST("YelSetConfigUsageSamplesRequest", 20, YelSetConfigUsageSamplesRequest),
    REQUEST("YelGetConfigUsageSamplesRequest", 21, YelGetConfigUsageSamplesRequest),
    REQUEST("YelGetLicenseLocalizedNamesRequest", 22, YelGetLicLocalizedNamesRequest),
    REQUEST("YelGetUsageDetailsRequest", 23, YelGetUsageDetailsRequest),
    REQUEST("YelGetCEIPOptionRequest", 27, YelGetCEIPOptionRequest),
    REQUEST("YelSetCEIPOptionRequest", 28, YelSetCEIPOptionRequest),
    REQUEST("YelCEIPUploadRetryRequest", 29, YelCEIPUploadRetryRequest),
    REQUEST("YelStoreLicenseUsageRequest", 16, YelStoreLicenseUsageRequest),
    REQUEST("YelGetHistoricalUsageRequestV2", 18, YelGetHistoricalUsageRequestV2),
    REQUEST("YelGetHistoricalUsageRequestGtn", 19, YelGetHistoricalUsageRequestGtn),
    REQUEST("YelLSHealthCheckRequest", 24, YelLSHealthCheckRequest),
    REQUEST("YelCheckRenewalLicensesRequest", 32, YelCheckRenewalLicensesRequest),
    REQUEST("YelInstallRenewalLicensesRequest", 35, YelInstallRenewalLicensesRequest),
    REQUEST("YelSetQoRenewalConfigOptionsRequest", 37, YelSetQoRenewalConfigOptionsRequest),
    REQUEST("YelGetQoRenewalConfigOptionsRequest", 36, YelGetQoRenewalConfigOptionsRequest),
    REQUEST("CheckRenewalLicensesRequest", 38, CheckRenewalLicensesRequest),
    REQUEST("InstallRenewalLicenseRequest", 39, InstallRenewalLicenseRequest),
    REQUEST("YelUpdateLSConfigRequest", 69, YelUpdateLSConfigRequest),
    REQUEST("YelGetLSConfigRequest", 70, YelGetLSConfigRequest),
    REQUEST("YelGetHistoricalInventoryRequest", 30, YelGetHistoricalInventoryRequest),
    REQUEST("YelGetHistoricalUsageReportRequest", 31, YelGetHistoricalUsageReportRequest),
    REQUEST("YelGetStartupLicenseUsageHistoryRequest", 25, YelGetStartupLicenseUsageHistoryRequest),
    REQUEST("YelPbnListServerInfoRequest", 40, YelPbnListServerInfoRequest),
    REQUEST("YelPbnChangePortRequest", 41, YelPbnChangePortRequest),
    REQUEST("YelGetUsageLSRequest", 43, YelGetUsageLSRequest),
    REQUEST("YelAddGroupRequest", 44, YelAddGroupRequest),
    REQUEST("YelRemoveGroupRequest", 45, YelRemoveGroupRequest),
    REQUEST("YelModifyGroupRequest", 46, YelModifyGroupRequest),
    REQUEST("YelGetGroupsRequest", 47, YelGetGroupsRequest),
    REQUEST("YelAddExemptUserRequest", 48, YelAddExemptUserRequest),
    REQUEST("YelRemoveExemptUserRequest", 49, YelRemoveExemptUserRequest),
    REQUEST("YelModifyExemptUserRequest", 50, YelModifyExemptUserRequest),
    REQUEST("YelGetExemptUsersRequest", 51, YelGetExemptUsersRequest),
    REQUEST("YelPbnCredentialsRequest", 64, YelPbnCredentialsRequest),
    REQUEST("YelPbnUploadRequest", 65, YelPbnUploadRequest),
    REQUEST("YelPbnRegisterRequest", 67, YelPbnRegisterRequest),
    REQUEST("YelPbnSubmitRegisterRequest", 68, YelPbnSubmitRegisterRequest),
    REQUEST("YelPbnSetFriendlyNameRequest", 42, YelPbnSetFriendlyNameRequest),
    REQUEST("YelGetUsageSourcesRequest", 52, YelGetUsageSourcesRequest),
    REQUEST("YelAddUsageSourceRequest", 53, YelAddUsageSourceRequest),
    REQUEST("YelRemoveUsageSourceRequest", 54, YelRemoveUsageSourceRequest),
    REQUEST("YelTestUsageSourceRequest", 55, YelTestUsageSourceRequest),
    REQUEST("YelGetAlertsRequest", 14, YelGetAlertsRequest),
    REQUEST("YelGetLastUploadRequest", 15, YelGetLastUploadRequest),
    REQUEST("YelGetNotificationsRequest", 56, YelGetNotificationsRequest),
    REQUEST("YelAddNotificationRequest", 57, YelAddNotificationRequest),
    REQUEST("YelRemoveNotificationRequest", 58, YelRemoveNotificationRequest),
    REQUEST("YelSelectUsageReportKeysRequest", 59, YelSelectUsageReportKeysRequest),
    REQUEST("YelGetUsageReportKeysRequest", 60, YelGetUsageReportKeysRequest),
    REQUEST("YelGetUsageReportRequest", 61, YelGetUsageReportRequest),
    REQUEST("YelExportUsageReportRequest", 62, YelExportUsageReportRequest),
    REQUEST("YelGetUsageReportUsersRequest", 63, YelGetUsageReportUsersRequest),
    NOT_CREATED("YelGetUpdatedLicenseDetailsRequest", 33, YelGetUpdatedLicenseDetailsRequest),
    NOT_CREATED("YelGetPendingLicenseRenewalsRequest", 34, YelGetPendingLicenseRenewalsRequest),
    // The cloud registration requests carry no type (kKxNoRequestType).
    NOT_CREATED("YelKxRegisterRequest", 0, YelKxRegisterRequest),
    NOT_CREATED("YelRemoveKxRegistrationRequest", 0, YelRemoveKxRegistrationRequest),
    NOT_CREATED("YelKxRegistrationStatusRequest", 0, YelKxRegistrationStatusRequest),
};

#undef REQUEST
#undef NOT_CREATED

// Returns copies, so the result can feed ValuesIn while kKnownRoots stays untouched. For example,
// rootsWhere(false) yields the two renewal-detail rows and the three cloud registration rows.
std::vector<KnownRoot> rootsWhere(bool created) {
    std::vector<KnownRoot> rows;
    for (const KnownRoot& row : kKnownRoots) {
        if (row.created == created) rows.push_back(row);
    }
    return rows;
}

// Guards the table itself. A duplicated root or an added or dropped class changes these counts
// before any factory behaviour is tested.
TEST(RequestFactoryTable, CoversEveryRequestRootOnce) {
    std::set<std::string> roots;
    for (const KnownRoot& row : kKnownRoots) {
        // insert reports false for a root already present, so a duplicate row fails here and names
        // itself.
        EXPECT_TRUE(roots.insert(row.root).second) << row.root;
    }
    // 71 distinct roots, 66 of them created by the factory, which leaves the 5 NOT_CREATED rows.
    EXPECT_EQ(71u, roots.size());
    EXPECT_EQ(66u, rootsWhere(true).size());
}

// Parameterized over every row, including the ones the factory never creates.
class RequestClassTest : public ::testing::TestWithParam<KnownRoot> {};

// A request made by its constructor has its type and writes its root;
// clear() leaves the type alone.
TEST_P(RequestClassTest, ConstructedWithItsTypeAndRoot) {
    const KnownRoot& row = GetParam();
    const std::unique_ptr<YelRequest> request = row.make();
    // typeid of the dereferenced pointer gives the dynamic class, so a constructor that builds a
    // base or sibling class fails here.
    EXPECT_EQ(*row.type, typeid(*request));
    EXPECT_EQ(row.requestType, request->requestType);
    const std::string xml = request->toXML();
    const std::string start = "<" + std::string(row.root);
    EXPECT_EQ(start, xml.substr(0, start.size())) << xml;
    // The character after the root name must be '/' or '>'. A name that only starts with the root,
    // such as logoutX for logout, therefore fails.
    EXPECT_NE(std::string::npos, std::string("/>").find(xml.substr(start.size(), 1))) << xml;
    // clear() may reset fields, but the type code must survive it, since requestType identifies
    // the class.
    request->clear();
    EXPECT_EQ(row.requestType, request->requestType);
}

// Each instance is named by its root. Roots contain only letters and underscores, which gtest
// accepts in test names.
INSTANTIATE_TEST_SUITE_P(EveryClass, RequestClassTest, ::testing::ValuesIn(kKnownRoots),
                         [](const ::testing::TestParamInfo<KnownRoot>& info) {
                             return std::string(info.param.root);
                         });

// Parameterized only over rows the factory creates.
class KnownRootTest : public ::testing::TestWithParam<KnownRoot> {};

TEST_P(KnownRootTest, CreatesItsClassAndReadsTheElement) {
    const KnownRoot& row = GetParam();
    // Most classes accept an empty element. config_port supplies its own element because its value
    // is the root's text.
    const std::string element =
        row.element != nullptr ? row.element : "<" + std::string(row.root) + "/>";
    CreateResult created = createFrom(element);
    // ASSERT stops here on a null request, so the dereferences below never see null. The factory's
    // error is shown on failure.
    ASSERT_NE(nullptr, created.request) << created.error;
    // The stale text from createFrom must be replaced by an empty string on success, not left
    // behind.
    EXPECT_EQ("", created.error);
    EXPECT_EQ(row.requestType, created.request->requestType);
    // An exact match is needed. YelAddExemptUserRequest can be cast to YelAddUserRequest (see
    // UserRequestsReadTheirFields), so an is-a check would let the factory return the wrong one of
    // the two.
    EXPECT_EQ(*row.type, typeid(*created.request))
        << "created " << typeid(*created.request).name() << ", expected " << row.type->name();
}

// Every request reads its children's texts; with a declared entity each
// reference would expand, 500 MB in all. The refusal comes first.
TEST_P(KnownRootTest, RefusesADocumentTypeDeclaration) {
    const std::string root = GetParam().root;
    // The hostile entity is referenced from a userName child. The check is whether the factory
    // refuses the document before any request reads it.
    CreateResult created = createFrom(ravlin_test::wideEntityDocument(root, "userName"));
    EXPECT_EQ(nullptr, created.request);
    EXPECT_EQ("DOCTYPE not accepted: " + root, created.error);
}

// Rows marked NOT_CREATED are left out here and covered by
// RefusesTheRootsOfTheRequestsItNeverMakes.
INSTANTIATE_TEST_SUITE_P(EveryRoot, KnownRootTest, ::testing::ValuesIn(rootsWhere(true)),
                         [](const ::testing::TestParamInfo<KnownRoot>& info) {
                             return std::string(info.param.root);
                         });

// ---- Fields reach the created request -------------------------------------------

TEST(RequestFactory, UserRequestsReadTheirFields) {
    // The CDATA section holds one literal backslash (escaped in C++) and must come back as plain
    // text. The date is expected as the integer 1600000000, so it is read as UTC seconds since the
    // epoch.
    const char* const kBody =
        "<userName><![CDATA[DOMAIN\\alice]]></userName><firstName>Alice</firstName>"
        "<lastName>Smith</lastName><privileges>YEL_ROLE_ADMIN_RO</privileges>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate>";
    // Both roots share one reader. The exempt request passes the dynamic_cast below, so it is a
    // YelAddUserRequest.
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
    // The spaces around the number are trimmed: " 27000 " becomes port 27000.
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
    // The locale text ja-JP is read into the enum value YEL_LOCALE_JA, not kept as a string.
    EXPECT_EQ(YEL_LOCALE_JA, localized->Locale);
}

// A lenient reader accepts the element and leaves its warning: the request is
// still handed out, with the warning beside it.
TEST(RequestFactory, LenientReaderWarningReachesTheCaller) {
    // abc is no integer. The field keeps 0, and the message lands in error even though a request
    // is returned.
    CreateResult created = createFrom(
        "<YelGetAlertsRequest><usageFilterThreshold>abc</usageFilterThreshold>"
        "</YelGetAlertsRequest>");
    ASSERT_NE(nullptr, created.request);
    EXPECT_EQ("Unrecognized int <usageFilterThreshold>: abc", created.error);
    EXPECT_EQ(0, dynamic_cast<YelGetAlertsRequest&>(*created.request).usageFilterThreshold);
}

// ---- No request --------------------------------------------------------------------

struct Rejected {
    // Names the row in SCOPED_TRACE output.
    const char* name;
    const char* element;
    // The exact text expected in error. The request must be null.
    const char* error;
};

// Read failures fill strings, sets and nested records before they fail; the
// sanitizer build proves that the half-read request is released whole.
const Rejected kRejected[] = {
    {"root in the wrong letter case", "<yeladduserrequest/>",
     "Unexpected request node: yeladduserrequest"},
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

// Roots of classes the factory never makes get the same message as unknown roots.
TEST(RequestFactory, RefusesTheRootsOfTheRequestsItNeverMakes) {
    for (const KnownRoot& row : rootsWhere(false)) {
        SCOPED_TRACE(row.root);
        CreateResult created = createFrom("<" + std::string(row.root) + "/>");
        EXPECT_EQ(nullptr, created.request);
        EXPECT_EQ("Unexpected request node: " + std::string(row.root), created.error);
    }
}

// Each row fails after strings, sets or nested records are filled. A null request with the exact
// reason shows that the whole half-read object was dropped, not handed out.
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
    // text is a std::string because the hostile documents are built by helpers at run time.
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
        // The parse itself must succeed, so that the refusal below comes from createRequest and
        // not from libxml2.
        ASSERT_NE(nullptr, xml.doc);
        std::string error = "stale";
        EXPECT_EQ(nullptr, createRequest(xml.doc, xml.root(), error));
        // Every row gets the same reason, including the external subset, which declares no entity
        // at all.
        EXPECT_EQ("DOCTYPE not accepted: YelAddUserRequest", error);
    }
}

// A request arrives as bytes through the memory loader. One past the markup
// limits is refused there, with its reason, before libxml2 reads it (the
// first two rows took seconds to read, and then created the request); one
// within them is read and created as ever, whatever its texts hold.
TEST(RequestFactory, ReceivedRequestPastTheMarkupLimitsIsRefusedBeforeReading) {
    // The empty element given, holding the request's fields (and more).
    const auto request = [](const std::string& element, const std::string& more = "") {
        // Drops the trailing "/>" of the empty element and closes the start tag with children. For
        // example, <YelAddUserRequest/> becomes
        // <YelAddUserRequest><firstName>Alice</firstName><userName>alice…</userName></YelAddUserRequest>,
        // with more placed right after alice.
        return element.substr(0, element.size() - 2) + "><firstName>Alice</firstName><userName>alice" + more +
               "</userName></YelAddUserRequest>";
    };
    // 50,000 attributes' worth of text, used only inside a comment and a CDATA section, where it
    // is not markup.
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
        // Limits apply to markup only: a comment's and a CDATA section's
        // text is read as ever.
        {"attributes in a comment and a CDATA section",
         request("<YelAddUserRequest/>", "<!--" + pseudo + "--><![CDATA[" + pseudo + "]]>"), ""},
        {"256 attributes in a comment and a CDATA section",
         request("<YelAddUserRequest/>", "<!--" + ravlin_test::manyAttributes("e", 256) + "--><![CDATA[" +
                                             ravlin_test::manyAttributes("e", 256) + "]]>"),
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Loads the bytes through the memory loader, where the markup limits apply.
        const ravlin_test::LoadedXml loaded(row.text);
        // Only a true return goes on to create the request. A false one ends the row, which is
        // where a row expecting a refusal should stop.
        if (!loaded.expectLoadedUnlessRefused(row.refusal)) continue;
        std::string error;
        // The root comes from libxml2 directly, because LoadedXml exposes the document but not a
        // root accessor.
        std::unique_ptr<YelRequest> request = createRequest(loaded.document.doc, xmlDocGetRootElement(loaded.document.doc), error);
        ASSERT_NE(request, nullptr) << error;
        auto& user = dynamic_cast<YelAddUserRequest&>(*request);
        // Only the first five characters are checked, because more text follows alice in the
        // comment rows.
        EXPECT_EQ(user.userName.substr(0, 5), "alice");
    }
}

TEST(RequestFactory, ReadsADeeplyNestedRequest) {
    // The nesting sits inside userName, so depth reaches the field reader and not just the parser.
    const std::string text = "<YelAddUserRequest><firstName>Alice</firstName><userName>" +
                             ravlin_test::nestedElements(ravlin_test::kHostileDepth, "a", "x") +
                             "</userName></YelAddUserRequest>";
    // Without XML_PARSE_HUGE, libxml2 would refuse this depth before the factory saw it.
    ParsedXml xml(text, XML_PARSE_HUGE);
    ASSERT_NE(nullptr, xml.doc);
    std::string error;
    std::unique_ptr<YelRequest> request = createRequest(xml.doc, xml.root(), error);
    ASSERT_NE(nullptr, request) << error;
    auto& user = dynamic_cast<YelAddUserRequest&>(*request);
    // Reading stops neither at the deep sibling nor before it: firstName is still filled.
    EXPECT_EQ("Alice", user.firstName);
    EXPECT_EQ("", user.userName);  // nested elements contribute no text
}

TEST(RequestFactory, RejectsWhatIsNoElement) {
    // The root's only child is the text node "text", used by the last check.
    ParsedXml xml("<YelAddUserRequest>text</YelAddUserRequest>");
    // error is reused across the three calls, and each call must overwrite it with its own reason.
    std::string error = "stale";

    // A null document is refused even though the node is a valid root.
    EXPECT_EQ(nullptr, createRequest(nullptr, xml.root(), error));
    EXPECT_EQ("NULL xmlDoc", error);

    EXPECT_EQ(nullptr, createRequest(xml.doc, nullptr, error));
    EXPECT_EQ("NULL xmlNode", error);

    // The text child is refused, and the message names its node type and its content in braces.
    EXPECT_EQ(nullptr, createRequest(xml.doc, xml.root()->children, error));
    EXPECT_EQ("xmlNode not an ELEMENT: XML_TEXT_NODE{text}", error);
}

}  // namespace
