/*
 * Checks how each service protocol result is written to XML and read back from it. Most checks
 * parse text with readSiblingsInto, then compare against the value written, an exact expected
 * string or a recorded error message. The tests cover round trips of values full of markup
 * characters, the exact output of toXML for each result, an error element replacing any result,
 * root-name checks, and server-info and task-status details. Entitlement items and lists are also
 * read, both in full and through each failure.
 */
#include "messages/families/ServiceProtocolResults.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/XmlDocument.h"
#include "messages/families/FamilyTestSupport.h"
#include "support/HostileXml.h"

// The list of entitlements travels as two sibling elements, so every answer
// here is read as siblings are.

namespace {

// Gives an entitlement markup characters in text, a CDATA terminator, an empty date, a negative
// relevance and a default-constructed second feature, so one round trip exercises escaping, empty
// values and signed numbers together.
EntitlementItem awkwardItem(const std::string& id) {
    EntitlementItem item;
    item.id = id;
    item.name = "Name <&> \"q\"";
    item.relevance = -2;
    item.bind_type = "INTERNET,HOSTNAME";
    item.count_total = 10;
    item.count_available = 7;
    item.date_purchased = "2020/1/2";
    // Written raw inside a CDATA section, "]]>" would end that section early, so it must come back
    // intact.
    item.date_qo = "]]>";
    item.date_exp = "";
    EntitlementFeature feature;
    feature.code = "F&1";
    feature.name = "<feature>";
    item.features = {feature, EntitlementFeature()};
    item.session_id = "S";
    return item;
}

// Fills every server-info field. host and host_name, which toXML writes inside CDATA sections (see
// Templates), get "]]>" and "<", and one capability key carries '&' and quotes for attribute
// escaping.
ServerInfoResult serverInfo() {
    ServerInfoResult info;
    info.errorText = "warn & <note>";
    info.version_dmr = "1.2";
    info.version_flexera = "11.16";
    info.locale = YEL_LOCALE_ZHCN;
    info.host = "host]]>x";
    info.host_name = "name<1>";
    info.host_ip = "10.0.0.1";
    // The leading and trailing spaces must survive reading, so whitespace in this field is not
    // trimmed away.
    info.user_name = " DOMAIN\\user ";
    info.user_domain = "DOMAIN";
    info.user_privileges = "admin&ro";
    info.capabilities["u1"] = {"b", "a"};
    info.capabilities["urn:x?a=1&b=\"2\""] = {"<c>"};
    return info;
}

// Takes the result by value and sets only error.code. Templates shows that any result with an
// error code then writes just the error element.
template <typename T>
T withError(T result, const std::string& code) {
    result.error.code = code;
    return result;
}

// Each case passes a value and readSiblingsInto to expectRoundTrip. SCOPED_TRACE names the case
// that fails, so every message type is covered in one test.
TEST(ServiceProtocolResults, EveryMessageReadsBackAsWritten) {
    TicketResult ticket;
    ticket.id = "T<1>";
    ListEntitlementsResult list;
    // The map is keyed by id, so "a&" sorts before "b" and must survive as an escaped key.
    list.entitlements["b"] = awkwardItem("b");
    list.entitlements["a&"] = awkwardItem("a&");
    list.session_id = "sess&ion";
    LicenseFileResult file;
    // Base64 characters '+', '/' and '=' must pass through the licence text unchanged.
    file.license = "QUJD+/==";
    file.licenseFileName = "a&b.lic";
    TicketStatusResult status;
    status.code = "DONE";
    // resultMarkup is raw XML that toXML writes as child elements, not as escaped text (see
    // TaskStatusKeepsItsResultMarkup).
    status.resultMarkup = "<result><x>1</x>t</result>";
    UrlSuccessResult url;
    url.url = "https://h:8082/a?b=1&c=2";
    ErrorResult error;
    error.code = "E<1>";

    // The lambdas capture the locals by reference, which is sound because they run only inside the
    // loop below, while those locals still exist.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"error", [&] { expectRoundTrip(error, readSiblingsInto); }},
        {"feature", [&] { expectRoundTrip(awkwardItem("x").features[0], readSiblingsInto); }},
        {"entitlement", [&] { expectRoundTrip(awkwardItem("x"), readSiblingsInto); }},
        {"server info", [&] { expectRoundTrip(serverInfo(), readSiblingsInto); }},
        {"empty server info", [&] { expectRoundTrip(ServerInfoResult(), readSiblingsInto); }},
        {"ticket", [&] { expectRoundTrip(ticket, readSiblingsInto); }},
        {"entitlement list", [&] { expectRoundTrip(list, readSiblingsInto); }},
        {"licence file", [&] { expectRoundTrip(file, readSiblingsInto); }},
        {"task status", [&] { expectRoundTrip(status, readSiblingsInto); }},
        {"task status without result", [&] { expectRoundTrip(TicketStatusResult(), readSiblingsInto); }},
        {"url", [&] { expectRoundTrip(url, readSiblingsInto); }},
        {"success", [&] { expectRoundTrip(SuccessResult(), readSiblingsInto); }},
        {"server info as error", [&] { expectRoundTrip(withError(serverInfo(), "E&1"), readSiblingsInto); }},
        {"ticket as error", [&] { expectRoundTrip(withError(ticket, "E1"), readSiblingsInto); }},
        {"list as error", [&] { expectRoundTrip(withError(list, "E1"), readSiblingsInto); }},
        {"file as error", [&] { expectRoundTrip(withError(file, "E1"), readSiblingsInto); }},
        {"status as error", [&] { expectRoundTrip(withError(status, "E1"), readSiblingsInto); }},
        {"url as error", [&] { expectRoundTrip(withError(url, "E1"), readSiblingsInto); }},
        {"success as error", [&] { expectRoundTrip(withError(SuccessResult(), "E1"), readSiblingsInto); }},
    };
    for (const auto& [label, check] : cases) {
        SCOPED_TRACE(label);
        check();
    }
}

// Pins the exact bytes toXML writes, so any change in element order, CDATA use or escaping shows
// up here.
TEST(ServiceProtocolResults, Templates) {
    ServerInfoResult info;
    info.errorText = "e";
    info.version_dmr = "d";
    info.version_flexera = "f";
    info.locale = YEL_LOCALE_DE;
    info.host = "h";
    info.host_name = "hn";
    info.host_ip = "ip";
    info.user_name = "u";
    info.user_domain = "ud";
    info.user_privileges = "p";
    // u1 is added before u0 and its names as b before a, yet the output lists u0:z, then u1:a,
    // then u1:b. Capabilities are written in key order, with one capability element per name.
    info.capabilities["u1"] = {"b", "a"};
    info.capabilities["u0"] = {"z"};
    // A default result still writes every element: locale EN, empty CDATA sections for the host
    // and user fields, and an empty capabilities element.
    ServerInfoResult empty;
    TicketStatusResult status;
    status.code = "c";
    ListEntitlementsResult list;
    list.session_id = "S";
    EntitlementItem item;
    item.id = "I";
    // A single default feature shows that features are written with empty code and name, not
    // skipped.
    item.features = {EntitlementFeature()};
    list.entitlements["I"] = item;

    // The list form writes the entitlements element and session_id as two top-level siblings,
    // which is why these results are read as siblings. A SuccessResult with code "a<b" shows the
    // error code is escaped as &lt;.
    const std::pair<std::string, const char*> rows[] = {
        {info.toXML(),
         "<server_info><error>e</error><version_dmr>d</version_dmr><version_flexera>f</version_flexera>"
         "<locale>DE</locale><host><![CDATA[h]]></host><host_name><![CDATA[hn]]></host_name><host_ip>ip</host_ip>"
         "<user_name><![CDATA[u]]></user_name><user_domain><![CDATA[ud]]></user_domain>"
         "<user_privileges>p</user_privileges><capabilities><capability uri=\"u0\" name=\"z\"/>"
         "<capability uri=\"u1\" name=\"a\"/><capability uri=\"u1\" name=\"b\"/></capabilities></server_info>"},
        {empty.toXML(),
         "<server_info><error></error><version_dmr></version_dmr><version_flexera></version_flexera>"
         "<locale>EN</locale><host><![CDATA[]]></host><host_name><![CDATA[]]></host_name><host_ip></host_ip>"
         "<user_name><![CDATA[]]></user_name><user_domain><![CDATA[]]></user_domain>"
         "<user_privileges></user_privileges><capabilities></capabilities></server_info>"},
        {withError(info, "E1").toXML(), "<error><code>E1</code></error>"},
        {status.toXML(), "<ticket_status><code>c</code><result/></ticket_status>"},
        {list.toXML(),
         "<entitlements><entitlement><id>I</id><name></name><relevance>0</relevance><bind_type></bind_type>"
         "<count_total>0</count_total><count_available>0</count_available><date_purchased></date_purchased>"
         "<date_qo></date_qo><date_exp></date_exp><session_id></session_id><features>"
         "<feature><code></code><name></name></feature></features></entitlement></entitlements>"
         "<session_id>S</session_id>"},
        {TicketResult().toXML(), "<ticket><id></id></ticket>"},
        {LicenseFileResult().toXML(), "<results><license></license><licenseFileName></licenseFileName></results>"},
        {UrlSuccessResult().toXML(), "<success><url></url></success>"},
        {SuccessResult().toXML(), "<success/>"},
        {withError(SuccessResult(), "a<b").toXML(), "<error><code>a&lt;b</code></error>"},
    };
    for (const auto& [written, expected] : rows) {
        EXPECT_EQ(written, expected);
    }
}

// Reads xml into a result whose fields are all set: what is left of it.
template <typename T>
T readFilled(T result, const std::string& xml, std::string& error, int& outcome) {
    // result is a copy, so the caller's filled object is untouched; the returned copy shows what
    // reading cleared or kept.
    outcome = readSiblingsInto(result, xml, error);
    return result;
}

// Starts every result type fully filled, then reads an error element. The unknown <other/> child
// is skipped and the code " E9 " is trimmed to "E9".
TEST(ServiceProtocolResults, AnErrorElementStandsInForEveryResult) {
    const std::string xml = "<error><other/><code> E9 </code></error>";
    TicketResult ticket;
    ticket.id = "T";
    ListEntitlementsResult list;
    list.entitlements["A"] = awkwardItem("A");
    list.session_id = "S";
    LicenseFileResult file;
    file.license = "L";
    TicketStatusResult status;
    status.code = "C";
    status.resultMarkup = "<result/>";
    UrlSuccessResult url;
    url.url = "U";
    // Only the error code is left: every result is written as the error
    // element alone, and reading that back gives the same.
    const std::vector<std::pair<const char*, std::function<std::string(std::string&, int&)>>> readers = {
        {"server info", [&](std::string& e, int& r) { return readFilled(serverInfo(), xml, e, r).toXML(); }},
        {"ticket", [&](std::string& e, int& r) { return readFilled(ticket, xml, e, r).toXML(); }},
        {"list", [&](std::string& e, int& r) { return readFilled(list, xml, e, r).toXML(); }},
        {"file", [&](std::string& e, int& r) { return readFilled(file, xml, e, r).toXML(); }},
        {"status", [&](std::string& e, int& r) { return readFilled(status, xml, e, r).toXML(); }},
        {"url", [&](std::string& e, int& r) { return readFilled(url, xml, e, r).toXML(); }},
        {"success", [&](std::string& e, int& r) { return readFilled(SuccessResult(), xml, e, r).toXML(); }},
    };
    for (const auto& [label, read] : readers) {
        SCOPED_TRACE(label);
        std::string error;
        int result = -1;
        // An error element is a successful read: outcome 0 and no error text, unlike a malformed
        // answer.
        EXPECT_EQ(read(error, result), "<error><code>E9</code></error>");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, "");
    }
    std::string error;
    int result = -1;
    // Checks the fields directly, because toXML of an errored result would hide uncleared fields
    // behind the error element.
    const ServerInfoResult info = readFilled(serverInfo(), xml, error, result);
    EXPECT_EQ(info.host, "");
    EXPECT_TRUE(info.capabilities.empty());
    EXPECT_EQ(info.error.code, "E9");
}

// For a result, a wrong root still clears the old id and error code before the failure (1, with
// the root name in the message) is reported.
TEST(ServiceProtocolResults, WrongRootClearsTheResultFirst) {
    TicketResult ticket;
    ticket.id = "old";
    ticket.error.code = "old";
    std::string error;
    EXPECT_EQ(readSiblingsInto(ticket, "<tickets><id>1</id></tickets>", error), 1);
    EXPECT_EQ(error, "Unexpected top node: tickets");
    EXPECT_EQ(ticket.id, "");
    EXPECT_FALSE(ticket.hasError());

    // The records test the root first and keep their values.
    EntitlementItem item;
    // Here the record is not cleared, so "old" survives the rejected root.
    item.id = "old";
    EXPECT_EQ(readSiblingsInto(item, "<entitlements/>", error), 1);
    EXPECT_EQ(error, "Unexpected top node: entitlements");
    EXPECT_EQ(item.id, "old");
    ErrorResult errorResult;
    errorResult.code = "old";
    EXPECT_EQ(readSiblingsInto(errorResult, "<errors/>", error), 1);
    EXPECT_EQ(error, "Unexpected top node: errors");
    EXPECT_EQ(errorResult.code, "old");

    // A success element reads as success whatever it holds.
    SuccessResult success;
    // Neither the url child nor the text inside the success element causes a failure.
    EXPECT_EQ(readSiblingsInto(success, "<success><url>u</url>text</success>", error), 0);
    // Only the root name is checked, and "successful" does not match "success".
    EXPECT_EQ(readSiblingsInto(success, "<successful/>", error), 1);
    EXPECT_EQ(error, "Unexpected top node: successful");
}

// "ZH-TW" maps to YEL_LOCALE_ZHTW. The second host wins, keeping its CDATA spaces. Capabilities
// ignore the repeated pair, elements lacking uri or name, and elements not named capability, which
// leaves u with {m, n}.
TEST(ServiceProtocolResults, ServerInfoReading) {
    ServerInfoResult info;
    std::string error;
    ASSERT_EQ(readSiblingsInto(info,
                               "<server_info><locale>ZH-TW</locale><host> h </host><host><![CDATA[ h2 ]]></host>"
                               "<capabilities>"
                               "<capability uri=\"u\" name=\"n\"/><capability uri=\"u\" name=\"n\"/>"
                               "<capability uri=\"u\"/><capability name=\"n\"/><other uri=\"v\" name=\"n\"/>"
                               "<capability uri=\"u\" name=\"m\"/>"
                               "</capabilities></server_info>",
                               error),
              0)
        << error;
    EXPECT_EQ(info.locale, YEL_LOCALE_ZHTW);
    EXPECT_EQ(info.host, " h2 ");
    ASSERT_EQ(info.capabilities.size(), 1u);
    EXPECT_EQ(info.capabilities["u"], (std::set<std::string>{"m", "n"}));

    // Reading sets host_ip to "ip", then fails on lowercase "de" even though "DE" is what toXML
    // writes. host stays cleared because reading stopped before "late".
    info.host_ip = "kept";
    EXPECT_EQ(readSiblingsInto(info,
                               "<server_info><host_ip>ip</host_ip><locale>de</locale><host>late</host></server_info>",
                               error),
              1);
    EXPECT_EQ(error, "unrecognized YelLocale <locale>: de");
    EXPECT_EQ(info.host_ip, "ip");
    EXPECT_EQ(info.host, "");
}

// Rows: a missing result is written as <result/>; attributes inside the result are dropped; with
// two result elements the last wins; and a missing code is written empty.
TEST(ServiceProtocolResults, TaskStatusKeepsItsResultMarkup) {
    struct Row {
        const char* answer;
        const char* written;
    } rows[] = {
        {"<ticket_status><code>OK</code></ticket_status>", "<ticket_status><code>OK</code><result/></ticket_status>"},
        {"<ticket_status><code>OK</code><result><item a=\"1\">v</item></result></ticket_status>",
         "<ticket_status><code>OK</code><result><item>v</item></result></ticket_status>"},
        {"<ticket_status><result><a/></result><result><b>x<c/>y</b></result></ticket_status>",
         "<ticket_status><code></code><result><b>x<c/>y</b></result></ticket_status>"},
        // Text with markup characters stays text: the answer is well-formed.
        {"<ticket_status><code>OK</code><result><msg>a &lt;b&gt; &amp; <![CDATA[<c>]]></msg></result></ticket_status>",
         "<ticket_status><code>OK</code><result><msg>a &lt;b&gt; &amp; &lt;c&gt;</msg></result></ticket_status>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        TicketStatusResult status;
        {
            // The read happens in this block so the parsed document is released before toXML. The
            // output can match only if status kept its own copy of the result markup.
            std::string error;
            ASSERT_EQ(readSiblingsInto(status, row.answer, error), 0) << error;
        }  // the parsed document is gone here
        const std::string written = status.toXML();
        EXPECT_EQ(written, row.written);
        // A non-null reparsed document shows the written text is well-formed XML.
        ParsedXml reparsed(written);
        EXPECT_NE(reparsed.doc, nullptr);
    }
}

// An answer read as answers arrive (ReadMemory takes any depth) keeps its
// result markup however deeply it nests.
TEST(ServiceProtocolResults, TaskStatusKeepsADeeplyNestedResult) {
    // The result nests kHostileDepth elements around escaped text. The answer goes through
    // XmlDocument and fromXML directly, not the sibling helper.
    const std::string result =
        "<result>" + ravlin_test::nestedElements(ravlin_test::kHostileDepth, "a", "x &amp; y") + "</result>";
    const std::string answer = "<ticket_status><code>OK</code>" + result + "</ticket_status>";
    TicketStatusResult status;
    {
        xml::XmlDocument doc;
        doc.ReadMemory(answer.data(), static_cast<int>(answer.size()));
        std::string error;
        ASSERT_EQ(status.fromXML(doc.doc, doc.GetRoot().node, error), 0) << error;
    }
    // EXPECT_TRUE with == prints only the message on failure, not the very long answer string.
    EXPECT_TRUE(status.toXML() == answer) << "the answer is not written back unchanged";
}

// Each row gives the outcome, error text and number of features read before any failure. A text
// node between features aborts the read with one feature already kept. Non-numeric, fractional and
// empty integer fields each fail with the field name and the offending text.
TEST(ServiceProtocolResults, EntitlementItemReading) {
    struct Row {
        const char* label;
        const char* xml;
        int result;
        const char* error;
        size_t features;
    } rows[] = {
        {"features side by side",
         "<entitlement><features><feature><code>F</code><name>N</name></feature><feature/></features></entitlement>",
         0, "", 2},
        // Every child node of features is read as a feature, text included.
        {"line break between features",
         "<entitlement><features><feature><code>F</code></feature>\n<feature/></features></entitlement>", 1,
         "unrecognized <feature>: xmlNode not an ELEMENT: XML_TEXT_NODE{}", 1},
        {"wrong feature", "<entitlement><features><feat/></features></entitlement>", 1,
         "unrecognized <feature>: Unexpected top node: feat", 0},
        {"relevance", "<entitlement><relevance>high</relevance></entitlement>", 1,
         "unrecognized int <relevance>: high", 0},
        {"count_total", "<entitlement><count_total>1.5</count_total></entitlement>", 1,
         "unrecognized int <count_total>: 1.5", 0},
        {"count_available", "<entitlement><count_available/></entitlement>", 1,
         "unrecognized int <count_available>: ", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EntitlementItem item;
        std::string error;
        EXPECT_EQ(readSiblingsInto(item, row.xml, error), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(item.features.size(), row.features);
    }
    // A relevance of " 3" shows leading spaces are accepted in integers, and the unknown <other>
    // element is ignored.
    EntitlementItem item;
    std::string error;
    ASSERT_EQ(readSiblingsInto(item,
                               "<entitlement><id>A</id><name>N</name><relevance> 3</relevance><bind_type>B</bind_type>"
                               "<count_total>5</count_total><count_available>4</count_available>"
                               "<date_purchased>1</date_purchased><date_qo>2</date_qo><date_exp>3</date_exp>"
                               "<session_id>S</session_id><other>x</other></entitlement>",
                               error),
              0);
    EXPECT_EQ(item.id, "A");
    EXPECT_EQ(item.name, "N");
    EXPECT_EQ(item.relevance, 3);
    EXPECT_EQ(item.bind_type, "B");
    EXPECT_EQ(item.count_total, 5);
    EXPECT_EQ(item.count_available, 4);
    EXPECT_EQ(item.date_purchased, "1");
    EXPECT_EQ(item.date_qo, "2");
    EXPECT_EQ(item.date_exp, "3");
    EXPECT_EQ(item.session_id, "S");
}

// With duplicate id A, the later entry replaces the earlier, so the names in key order are
// {"second", ""}. Stray top-level text is ignored and " S " is trimmed. An unknown root succeeds
// but still clears the session. A failing entitlement is not inserted, and reading stops before
// session_id.
TEST(ServiceProtocolResults, EntitlementListReading) {
    struct Row {
        const char* label;
        const char* xml;
        int result;
        const char* error;
        std::vector<std::string> names;  // of the entries, in key order
        const char* sessionId;
    } rows[] = {
        {"list and session", "<entitlements><entitlement><id>B</id></entitlement>"
                             "<entitlement><id>A</id><name>first</name></entitlement>"
                             "<entitlement><id>A</id><name>second</name></entitlement></entitlements>"
                             "text<session_id> S </session_id>",
         0, "", {"second", ""}, "S"},
        {"session alone", "<session_id>S</session_id>", 0, "", {}, "S"},
        {"nothing known", "<other><entitlements/></other>", 0, "", {}, ""},
        {"bad entitlement", "<entitlements><entitlement><id>A</id></entitlement><item/></entitlements>"
                            "<session_id>S</session_id>",
         1, "unrecognized <entitlement>: Unexpected top node: item", {""}, ""},
        {"bad number inside", "<entitlements><entitlement><relevance>x</relevance></entitlement></entitlements>", 1,
         "unrecognized <entitlement>: unrecognized int <relevance>: x", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ListEntitlementsResult list;
        // Preset so each row shows session_id is cleared even when no session_id element is read.
        list.session_id = "old";
        std::string error;
        EXPECT_EQ(readSiblingsInto(list, row.xml, error), row.result);
        EXPECT_EQ(error, row.error);
        std::vector<std::string> names;
        for (const auto& entry : list.entitlements) names.push_back(entry.second.name);
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(list.session_id, row.sessionId);
    }
}

// A null document is rejected first. A non-element node is reported with its type and its text in
// braces.
TEST(ServiceProtocolResults, NodeChecksComeFirst) {
    TicketResult ticket;
    std::string error;
    EXPECT_EQ(ticket.fromXML(nullptr, nullptr, error), 1);
    EXPECT_EQ(error, "NULL xmlDoc");
    ParsedXml parsed("<a>text</a>");
    ListEntitlementsResult list;
    EXPECT_EQ(list.fromXML(parsed.doc, parsed.root()->children, error), 1);
    EXPECT_EQ(error, "xmlNode not an ELEMENT: XML_TEXT_NODE{text}");
}

}  // namespace
