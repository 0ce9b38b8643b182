#include "messages/families/ServiceProtocolRequests.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

struct Filled {
    const char* label;
    std::function<std::unique_ptr<YelRequest>()> make;  // every field set
    std::function<std::unique_ptr<YelRequest>()> fresh;
    int32_t requestType;
};

template <typename T>
std::function<std::unique_ptr<YelRequest>()> fresh() {
    return [] { return std::make_unique<T>(); };
}

const std::vector<Filled>& filledRequests() {
    static const std::vector<Filled> requests = {
        {"list_server_info", fresh<YelListServerInfoRequest>(), fresh<YelListServerInfoRequest>(), 1},
        {"list_entitlements",
         [] {
             auto request = std::make_unique<YelListEntitlementsRequest>();
             request->lac = "LAC-<1>&2";
             request->locale = YEL_LOCALE_ZHCN;
             request->products = "p1,p2 \"all\"";
             return request;
         },
         fresh<YelListEntitlementsRequest>(), 2},
        {"allocate_entitlement",
         [] {
             auto request = std::make_unique<YelAllocateEntitlementRequest>();
             request->locale = YEL_LOCALE_FR;
             request->session_id = "s&1";
             request->lineitem_id = "]]>";
             request->count = -4;
             request->reread = 0;
             return request;
         },
         fresh<YelAllocateEntitlementRequest>(), 3},
        {"get_task_status",
         [] {
             auto request = std::make_unique<YelGetTaskStatusRequest>();
             request->ticket_id = "T<42>";
             return request;
         },
         fresh<YelGetTaskStatusRequest>(), 4},
        {"config_port",
         [] {
             auto request = std::make_unique<YelChangePortRequest>();
             request->port = 65535;
             return request;
         },
         fresh<YelChangePortRequest>(), 5},
        {"logout",
         [] {
             auto request = std::make_unique<YelLogoutRequest>();
             request->content = "<token a=\"1\">&amp;</token>";
             return request;
         },
         fresh<YelLogoutRequest>(), 6},
    };
    return requests;
}

TEST(ServiceProtocolRequests, EveryRequestReadsBackAsWritten) {
    for (const Filled& row : filledRequests()) {
        SCOPED_TRACE(row.label);
        const std::unique_ptr<YelRequest> original = row.make();
        EXPECT_EQ(original->requestType, row.requestType);
        std::unique_ptr<YelRequest> copy = row.fresh();
        ASSERT_NO_FATAL_FAILURE(expectReadsBack(original->toXML(), *copy));
        EXPECT_EQ(copy->requestType, row.requestType);
    }
}

TEST(ServiceProtocolRequests, FreshRequestsWriteTheirTemplates) {
    struct Row {
        std::unique_ptr<YelRequest> request;
        const char* xml;
    };
    Row rows[] = {
        {std::make_unique<YelListServerInfoRequest>(), "<list_server_info/>"},
        {std::make_unique<YelListEntitlementsRequest>(),
         "<list_entitlements><lac></lac><locale>EN</locale><products></products></list_entitlements>"},
        {std::make_unique<YelAllocateEntitlementRequest>(),
         "<allocate_entitlement><locale>EN</locale><session_id></session_id><lineitem_id></lineitem_id>"
         "<count>0</count><reread>1</reread></allocate_entitlement>"},
        {std::make_unique<YelGetTaskStatusRequest>(), "<get_task_status><ticket_id></ticket_id></get_task_status>"},
        {std::make_unique<YelChangePortRequest>(), "<config_port>0</config_port>"},
        {std::make_unique<YelLogoutRequest>(), "<logout></logout>"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.xml);
        EXPECT_EQ(row.request->toXML(), row.xml);
        // clear gives the values after construction.
        for (const Filled& filled : filledRequests()) {
            std::unique_ptr<YelRequest> request = filled.make();
            if (request->requestType != row.request->requestType) continue;
            request->clear();
            EXPECT_EQ(request->toXML(), row.xml);
        }
    }
}

TEST(ServiceProtocolRequests, ValuesAreEscaped) {
    YelListEntitlementsRequest request;
    request.lac = "a<b&c";
    request.locale = YEL_LOCALE_ZHTW;
    request.products = "x>y";
    EXPECT_EQ(request.toXML(),
              "<list_entitlements><lac>a&lt;b&amp;c</lac><locale>ZH-TW</locale><products>x&gt;y</products>"
              "</list_entitlements>");
}

TEST(ServiceProtocolRequests, LocaleReading) {
    struct Row {
        const char* xml;
        std::function<std::unique_ptr<YelRequest>()> fresh;
        int result;
        YEL_LOCALE locale;
        const char* error;
    };
    auto localeOf = [](const YelRequest& request) {
        if (auto* list = dynamic_cast<const YelListEntitlementsRequest*>(&request)) return list->locale;
        return dynamic_cast<const YelAllocateEntitlementRequest&>(request).locale;
    };
    const Row rows[] = {
        // The list request takes free text, the allocation only exact short names.
        {"<list_entitlements><locale>de-de</locale></list_entitlements>", fresh<YelListEntitlementsRequest>(), 0,
         YEL_LOCALE_DE, ""},
        {"<list_entitlements><locale>zh-cn</locale></list_entitlements>", fresh<YelListEntitlementsRequest>(), 0,
         YEL_LOCALE_ZHCN, ""},
        {"<list_entitlements><locale>xx</locale></list_entitlements>", fresh<YelListEntitlementsRequest>(), 1,
         YEL_LOCALE_EN, "unrecognized YelLocale <locale>: xx"},
        {"<allocate_entitlement><locale>ZH-TW</locale></allocate_entitlement>",
         fresh<YelAllocateEntitlementRequest>(), 0, YEL_LOCALE_ZHTW, ""},
        {"<allocate_entitlement><locale>de</locale></allocate_entitlement>", fresh<YelAllocateEntitlementRequest>(),
         1, YEL_LOCALE_EN, "unrecognized YelLocale <locale>: de"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        std::unique_ptr<YelRequest> request = row.fresh();
        std::string error;
        EXPECT_EQ(readInto(*request, row.xml, error), row.result);
        EXPECT_EQ(localeOf(*request), row.locale);
        EXPECT_EQ(error, row.error);
    }
}

TEST(ServiceProtocolRequests, AllocationNumbers) {
    struct Row {
        const char* children;
        int result;
        int32_t count;
        int32_t reread;
        const char* error;
    } rows[] = {
        {"<count> 12 </count><reread>0</reread>", 0, 12, 0, ""},
        {"<count>1</count><count>2</count>", 0, 2, 1, ""},  // the later child wins
        {"<count>x</count><reread>0</reread>", 1, 0, 1, "unrecognized int <count>: x"},
        {"<count>3</count><reread>12ab</reread><count>4</count>", 1, 3, 0, "unrecognized int <reread>: 12ab"},
        {"<count>99999999999</count>", 1, 0, 1, "unrecognized int <count>: 99999999999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        YelAllocateEntitlementRequest request;
        std::string error;
        EXPECT_EQ(readInto(request, std::string("<allocate_entitlement>") + row.children + "</allocate_entitlement>",
                           error),
                  row.result);
        EXPECT_EQ(request.count, row.count);
        EXPECT_EQ(request.reread, row.reread);
        EXPECT_EQ(error, row.error);
    }
}

TEST(ServiceProtocolRequests, PortReading) {
    struct Row {
        const char* text;
        int result;
        uint16_t port;
    } rows[] = {
        {" 8082 ", 0, 8082},
        {"80abc", 0, 80},
        {"+443", 0, 443},
        {"65535", 0, 65535},
        {"0", 0, 0},
        {"abc", 1, 0},
        {"", 1, 0},
        // Numbers that are no port fail rather than wrap.
        {"65536", 1, 0},
        {"70000", 1, 0},
        {"-1", 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        YelChangePortRequest request;
        request.port = 1;
        std::string error;
        EXPECT_EQ(readInto(request, std::string("<config_port>") + row.text + "</config_port>", error), row.result);
        EXPECT_EQ(request.port, row.port);
        std::string trimmed = row.text;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        EXPECT_EQ(error, row.result == 0 ? "" : "Unrecognized unsigned short: {" + trimmed + "}");
    }
}

TEST(ServiceProtocolRequests, RootsAndChildren) {
    struct Row {
        const char* label;
        std::function<std::unique_ptr<YelRequest>()> fresh;
        const char* xml;
        int result;
        const char* error;
        const char* written;  // toXML after the read
    };
    const Row rows[] = {
        {"server info with children", fresh<YelListServerInfoRequest>(),
         "<list_server_info><anything>x</anything></list_server_info>", 0, "", "<list_server_info/>"},
        {"server info root", fresh<YelListServerInfoRequest>(), "<server_info/>", 1,
         "Unexpected top node: server_info", "<list_server_info/>"},
        {"entitlements ignore others", fresh<YelListEntitlementsRequest>(),
         "<list_entitlements>text<!-- c --><lac>L</lac><other>o</other><lac>M</lac></list_entitlements>", 0, "",
         "<list_entitlements><lac>M</lac><locale>EN</locale><products></products></list_entitlements>"},
        {"ticket", fresh<YelGetTaskStatusRequest>(),
         "<get_task_status><ticket_id>\n T1 \n</ticket_id><other/></get_task_status>", 0, "",
         "<get_task_status><ticket_id>T1</ticket_id></get_task_status>"},
        {"ticket root", fresh<YelGetTaskStatusRequest>(), "<get_ticket_status/>", 1,
         "Unexpected top node: get_ticket_status", "<get_task_status><ticket_id></ticket_id></get_task_status>"},
        {"logout text", fresh<YelLogoutRequest>(), "<logout> a<b/>c </logout>", 0, "", "<logout>ac</logout>"},
        {"port root", fresh<YelChangePortRequest>(), "<change_port>1</change_port>", 1,
         "Unexpected top node: change_port", "<config_port>0</config_port>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::unique_ptr<YelRequest> request = row.fresh();
        std::string error;
        EXPECT_EQ(readInto(*request, row.xml, error), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(request->toXML(), row.written);
    }
}

TEST(ServiceProtocolRequests, OnlyLogoutClearsBeforeTheRootTest) {
    YelLogoutRequest logout;
    logout.content = "old";
    YelGetTaskStatusRequest status;
    status.ticket_id = "old";
    std::string error;
    EXPECT_EQ(readInto(logout, "<logoff/>", error), 1);
    EXPECT_EQ(error, "Unexpected top node: logoff");
    EXPECT_EQ(logout.content, "");
    EXPECT_EQ(readInto(status, "<logoff/>", error), 1);
    EXPECT_EQ(status.ticket_id, "old");

    // checkElementNode comes first in every reader, before logout clears.
    logout.content = "kept";
    EXPECT_EQ(logout.fromXML(nullptr, nullptr, error), 1);
    EXPECT_EQ(error, "NULL xmlDoc");
    EXPECT_EQ(logout.content, "kept");
}

}  // namespace
