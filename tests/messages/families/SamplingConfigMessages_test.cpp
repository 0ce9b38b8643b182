/*
 * Tests how the sampling-configuration, usage-detail, start-up history, start-up count,
 * historical-report and generic-result messages are written to XML and read back. The builders in
 * the anonymous namespace make objects whose fields differ from the defaults and hold characters
 * that need escaping, and several tests share them. The tests cover the round trips, the exact
 * text each class writes, the error text each reader gives, and per-field read rules such as
 * lenient numbers, case-insensitive locales and merges into data already held. The last tests
 * cover the comma-separated Usage form, parsing from request parameters, and generic content that
 * is itself markup.
 */
#include "messages/families/SamplingConfigMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/XmlDocument.h"
#include "messages/families/FamilyTestSupport.h"

namespace {

// Lists the checkout_data of each product in the set's own iteration order. Comparing two such
// vectors checks that two sets hold the same keys in the same order.
std::vector<std::string> checkoutKeys(const HistoricalProductSet& products) {
    std::vector<std::string> keys;
    for (const HistoricalProduct& product : products) {
        keys.push_back(product.checkout_data);
    }
    return keys;
}

// Every value differs from the -1 that a fresh request writes (see Forms), so a reader that left a
// field untouched would fail the comparison.
std::unique_ptr<YelSetConfigUsageSamplesRequest> setRequest() {
    auto request = std::make_unique<YelSetConfigUsageSamplesRequest>();
    request->Enable = 1;
    request->TimeInterval = 15;
    request->RetentionPeriod = 365;
    return request;
}

// Uses a non-success code, a negative interval and angle brackets in EarliestSample; Forms expects
// that date written as "2020-01-01 &lt;first&gt;".
std::unique_ptr<YelGetConfigUsageSamplesResult> configResult() {
    auto result = std::make_unique<YelGetConfigUsageSamplesResult>();
    result->retCode = ERROR_YEL_RETENTION_PERIOD_LESS_THAN_MIN;
    result->Enabled = true;
    result->TimeInterval = -5;
    result->RetentionPeriod = 30;
    result->EarliestSample = "2020-01-01 <first>";
    result->LatestSample = "2020-02-01";
    return result;
}

// Returns the entry by value. The tests use it both for expected entries and for "stale" fillers
// that a read must overwrite.
YelUsage usage(const char* v1, const char* v2, YEL_LICENSE_MODEL model, const char* v4) {
    YelUsage entry;
    entry.value1 = v1;
    entry.value2 = v2;
    entry.licenseModel = model;
    entry.value4 = v4;
    return entry;
}

// The second entry holds '&', '<' and '>', which the Usage text must escape as "b&amp;b,
// &lt;h&gt;".
std::unique_ptr<YelGetUsageDetailsResult> detailsResult() {
    auto result = std::make_unique<YelGetUsageDetailsResult>();
    result->retCode = ERROR_YEL_LS_DOWN;
    result->Usages.push_back(usage("alice", "host1", YEL_LICENSE_MODEL_CONCURRENT, "3"));
    result->Usages.push_back(usage("b&b", "<h>", YEL_LICENSE_MODEL_USER, "x"));
    return result;
}

// Two products share time stamp 1600000000 and a third sits at 1500000000, so samples gets two
// keys. "plain]]>key" holds the CDATA terminator, and "A1&B2_2020.0101" splits into ids A1 and B2.
std::unique_ptr<YelGetStartupLicenseUsageHistoryResult> startupResult() {
    auto result = std::make_unique<YelGetStartupLicenseUsageHistoryResult>();
    result->retCode = ERROR_YEL_LS_BUSY;
    result->addProductFromCheckoutData(1600000000, "A1&B2_2020.0101", 3);
    result->addProductFromCheckoutData(1600000000, "plain]]>key", 1);
    result->addProductFromCheckoutData(1500000000, "C3_2019.1231", 7);
    return result;
}

// The times are epoch seconds: 1577836800 is written as 2020-01-01T00:00:00Z and 1580515199 as
// 2020-01-31T23:59:59Z. "feat&1" checks escaping.
std::unique_ptr<YelGetHistoricalUsageReportRequest> reportRequest() {
    auto request = std::make_unique<YelGetHistoricalUsageReportRequest>();
    request->Locale = YEL_LOCALE_ZHTW;
    request->feature_id = "feat&1";
    request->QoDate = "2020.0101";
    request->t_first = 1577836800;
    request->t_last = 1580515199;
    request->format = "csv";
    return request;
}

// ---- Round trips ------------------------------------------------------------------

// Every class written, read back into a fresh object, and compared field by
// field; the text written again must be the same.
TEST(SamplingConfigMessages, RoundTripEveryClass) {
    // Each row gives a label, a factory for the filled object, a factory for a blank target and a
    // field comparator. The get-request row has no fields, so its comparator is empty and only the
    // rewritten text is checked.
    expectCheckedRoundTrips({
        {"set request", [] { return setRequest(); },
         blankOf<YelSetConfigUsageSamplesRequest>(),
         fieldsOf<YelSetConfigUsageSamplesRequest>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.Enable, y.Enable);
             EXPECT_EQ(x.TimeInterval, y.TimeInterval);
             EXPECT_EQ(x.RetentionPeriod, y.RetentionPeriod);
         })},
        {"get request", blankOf<YelGetConfigUsageSamplesRequest>(),
         blankOf<YelGetConfigUsageSamplesRequest>(),
         [](const YelSerializable&, const YelSerializable&) {}},
        {"set result",
         [] {
             // This result carries nothing but a return code, so a non-default code is the whole
             // test.
             auto result = std::make_unique<YelConfigUsageSamples>();
             result->retCode = ERROR_YEL_POLLING_INTERVAL_MORE_THAN_MAX;
             return result;
         },
         blankOf<YelConfigUsageSamples>(),
         fieldsOf<YelConfigUsageSamples>(
             [](const auto& x, const auto& y) { EXPECT_EQ(x.retCode, y.retCode); })},
        {"get result", [] { return configResult(); },
         blankOf<YelGetConfigUsageSamplesResult>(),
         fieldsOf<YelGetConfigUsageSamplesResult>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.retCode, y.retCode);
             EXPECT_EQ(x.Enabled, y.Enabled);
             EXPECT_EQ(x.TimeInterval, y.TimeInterval);
             EXPECT_EQ(x.RetentionPeriod, y.RetentionPeriod);
             EXPECT_EQ(x.EarliestSample, y.EarliestSample);
             EXPECT_EQ(x.LatestSample, y.LatestSample);
         })},
        {"usage details request",
         [] {
             auto request = std::make_unique<YelGetUsageDetailsRequest>();
             // The '<', '&' and '>' must survive the escape on write and the unescape on read.
             request->FeatureName = "feature <&>";
             return request;
         },
         blankOf<YelGetUsageDetailsRequest>(),
         fieldsOf<YelGetUsageDetailsRequest>(
             [](const auto& x, const auto& y) { EXPECT_EQ(x.FeatureName, y.FeatureName); })},
        {"usage",
         [] { return std::make_unique<YelUsage>(usage("u", "h", YEL_LICENSE_MODEL_DEVICE, "d")); },
         blankOf<YelUsage>(),
         fieldsOf<YelUsage>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.value1, y.value1);
             EXPECT_EQ(x.value2, y.value2);
             EXPECT_EQ(x.licenseModel, y.licenseModel);
             EXPECT_EQ(x.value4, y.value4);
         })},
        {"usage details result", [] { return detailsResult(); },
         blankOf<YelGetUsageDetailsResult>(),
         fieldsOf<YelGetUsageDetailsResult>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.retCode, y.retCode);
             // After the size check, the test compares only the escaped values of the second entry
             // and the model of the first.
             ASSERT_EQ(2u, y.Usages.size());
             EXPECT_EQ("b&b", y.Usages.back().value1);
             EXPECT_EQ("<h>", y.Usages.back().value2);
             EXPECT_EQ(YEL_LICENSE_MODEL_CONCURRENT, y.Usages.front().licenseModel);
         })},
        {"start-up history request",
         [] {
             auto request = std::make_unique<YelGetStartupLicenseUsageHistoryRequest>();
             // The '<' in StartDate makes the writer use CDATA, as the Forms row for the start-up
             // request shows.
             request->StartDate = "01/02/2020 <x>";
             request->EndDate = "01/03/2020";
             request->Locale = YEL_LOCALE_JA;
             return request;
         },
         blankOf<YelGetStartupLicenseUsageHistoryRequest>(),
         fieldsOf<YelGetStartupLicenseUsageHistoryRequest>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.StartDate, y.StartDate);
             EXPECT_EQ(x.EndDate, y.EndDate);
             EXPECT_EQ(x.Locale, y.Locale);
         })},
        {"start-up history result", [] { return startupResult(); },
         blankOf<YelGetStartupLicenseUsageHistoryResult>(),
         fieldsOf<YelGetStartupLicenseUsageHistoryResult>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.retCode, y.retCode);
             // The sizes must match and each time stamp must map to the same keys, so neither a
             // lost nor an extra sample passes.
             ASSERT_EQ(x.samples.size(), y.samples.size());
             for (const auto& [timestamp, products] : x.samples) {
                 ASSERT_EQ(1u, y.samples.count(timestamp));
                 EXPECT_EQ(checkoutKeys(products), checkoutKeys(y.samples.at(timestamp)));
             }
             // At 1600000000 the first product in set order is the "A1&B2_2020.0101" one. Its ids
             // are split on '&' from the part before '_', and count 3 must survive the read.
             const HistoricalProduct& product = *y.samples.at(1600000000).begin();
             EXPECT_EQ((std::vector<std::string>{"A1", "B2"}), product.ids);
             EXPECT_EQ(3, product.count);
         })},
        {"report request", [] { return reportRequest(); },
         blankOf<YelGetHistoricalUsageReportRequest>(),
         fieldsOf<YelGetHistoricalUsageReportRequest>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.Locale, y.Locale);
             EXPECT_EQ(x.feature_id, y.feature_id);
             EXPECT_EQ(x.QoDate, y.QoDate);
             EXPECT_EQ(x.t_first, y.t_first);
             EXPECT_EQ(x.t_last, y.t_last);
             EXPECT_EQ(x.format, y.format);
         })},
        {"generic result",
         [] {
             auto result = std::make_unique<YelGenericResult>();
             result->retCode = ERROR_YEL_EXCEPTION;
             // The '<' in type must be escaped. The "]]>" and the blanks at both ends of content
             // must come back exactly from its CDATA.
             result->type = "a<b";
             result->content = " 100% ]]> done ";
             return result;
         },
         blankOf<YelGenericResult>(),
         fieldsOf<YelGenericResult>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.retCode, y.retCode);
             EXPECT_EQ(x.type, y.type);
             EXPECT_EQ(x.content, y.content);
         })},
    });
}

// Pins the exact text of each write, so any change in element order, escaping, CDATA use or
// default value shows up here.
TEST(SamplingConfigMessages, Forms) {
    // Each row pairs a label with a writer and the text it must produce. The writer is a
    // std::function so a row can build its object inline.
    struct Row {
        const char* label;
        std::function<std::string()> write;
        const char* xml;
    } rows[] = {
        {"set request after construction", [] { return YelSetConfigUsageSamplesRequest().toXML(); },
         "<YelSetConfigUsageSamplesRequest><Enable>-1</Enable><TimeInterval>-1</TimeInterval>"
         "<RetentionPeriod>-1</RetentionPeriod></YelSetConfigUsageSamplesRequest>"},
        {"get request", [] { return YelGetConfigUsageSamplesRequest().toXML(); },
         "<YelGetConfigUsageSamplesRequest/>"},
        {"set result", [] { return YelConfigUsageSamples().toXML(); },
         "<YelConfigUsageSamples><retCode>YEL_SUCCESS</retCode></YelConfigUsageSamples>"},
        {"get result", [] { return configResult()->toXML(); },
         "<YelGetConfigUsageSamplesResult><retCode>ERROR_YEL_RETENTION_PERIOD_LESS_THAN_MIN</"
         "retCode>"
         "<Enabled>true</Enabled><TimeInterval>-5</TimeInterval><RetentionPeriod>30</"
         "RetentionPeriod>"
         "<EarliestSample>2020-01-01 &lt;first&gt;</EarliestSample>"
         "<LatestSample>2020-02-01</LatestSample></YelGetConfigUsageSamplesResult>"},
        {"usage with an unknown model",
         [] { return usage("u", "", static_cast<YEL_LICENSE_MODEL>(9), "d").toXML(); },
         "<Usage>u, , UnknownModel, d</Usage>"},
        {"usage details result", [] { return detailsResult()->toXML(); },
         "<YelGetUsageDetailsResult><retCode>ERROR_YEL_LS_DOWN</retCode><Usages>"
         "<Usage>alice, host1, Concurrent, 3</Usage><Usage>b&amp;b, &lt;h&gt;, User, x</Usage>"
         "</Usages></YelGetUsageDetailsResult>"},
        {"start-up request: dates CDATA only when needed, locale as its tag",
         [] {
             // Only StartDate holds a character that needs escaping, so only it is wrapped in
             // CDATA. The locale is written as its tag "zh-CN", not as the enum value.
             YelGetStartupLicenseUsageHistoryRequest request;
             request.StartDate = "a<b";
             request.EndDate = "2020-01-01";
             request.Locale = YEL_LOCALE_ZHCN;
             return request.toXML();
         },
         "<YelGetStartupLicenseUsageHistoryRequest><StartDate><![CDATA[a<b]]></StartDate>"
         "<EndDate>2020-01-01</EndDate><Locale>zh-CN</Locale></"
         "YelGetStartupLicenseUsageHistoryRequest>"},
        {"start-up result: return code first, samples by time stamp",
         [] {
             // The products are added out of order (20 before 10), but the text lists Sample 10
             // first. Unset name, version and id_combined are still written as empty CDATA
             // sections, and burnin_date as an empty plain element.
             YelGetStartupLicenseUsageHistoryResult result;
             result.addProductFromCheckoutData(20, "K", 2);
             result.addProductFromCheckoutData(10, "J", 1);
             return result.toXML();
         },
         "<YelGetStartupLicenseUsageHistoryResult><retCode>YEL_SUCCESS</retCode>"
         "<Sample Timestamp=\"10\"><product><checkout_data><![CDATA[J]]></checkout_data>"
         "<id_combined><![CDATA[]]></id_combined><burnin_date></burnin_date><name><![CDATA[]]></"
         "name>"
         "<version><![CDATA[]]></version><count>1</count></product></Sample>"
         "<Sample Timestamp=\"20\"><product><checkout_data><![CDATA[K]]></checkout_data>"
         "<id_combined><![CDATA[]]></id_combined><burnin_date></burnin_date><name><![CDATA[]]></"
         "name>"
         "<version><![CDATA[]]></version><count>2</count></product></Sample>"
         "</YelGetStartupLicenseUsageHistoryResult>"},
        {"start-up counts",
         [] {
             // The map order puts "a]]>" before "b". The "]]>" inside a key is split across two
             // CDATA sections, and the seconds are written as UTC times: 86400 becomes
             // 1970-01-02T00:00:00Z and 0 becomes the epoch.
             YelStartupCounts counts;
             counts.counts["b"] = 86400;
             counts.counts["a]]>"] = 0;
             return counts.toXML();
         },
         "<YelStartupCounts><Startup><Data><![CDATA[a]]]]><![CDATA[>]]></Data>"
         "<TimeLast>1970-01-01T00:00:00Z</TimeLast></Startup><Startup><Data><![CDATA[b]]></Data>"
         "<TimeLast>1970-01-02T00:00:00Z</TimeLast></Startup></YelStartupCounts>"},
        {"report request", [] { return reportRequest()->toXML(); },
         "<YelGetHistoricalUsageReportRequest><Locale>zh-TW</Locale><feature_id>feat&amp;1</"
         "feature_id>"
         "<QoDate>2020.0101</QoDate><t_first>2020-01-01T00:00:00Z</t_first>"
         "<t_last>2020-01-31T23:59:59Z</t_last><format>csv</format></"
         "YelGetHistoricalUsageReportRequest>"},
        {"generic result: type escaped, content in CDATA unchanged",
         [] {
             // The '%' and '<' in content pass through CDATA untouched, while type is
             // entity-escaped.
             YelGenericResult result;
             result.type = "<t>";
             result.content = "100%s <b>";
             return result.toXML();
         },
         "<YelGenericResult><retCode>YEL_SUCCESS</retCode><type>&lt;t&gt;</type>"
         "<content><![CDATA[100%s <b>]]></content></YelGenericResult>"},
    };
    // SCOPED_TRACE attaches the row label to a mismatch, because all rows share one EXPECT.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.xml, row.write());
    }
}

// ---- Readers -----------------------------------------------------------------------

TEST(SamplingConfigMessages, ReaderFailures) {
    // The readers are made once and reused across rows, each bound to the class whose root it
    // expects.
    const TextReader set = readerOf<YelSetConfigUsageSamplesRequest>();
    const TextReader getResult = readerOf<YelGetConfigUsageSamplesResult>();
    const TextReader startup = readerOf<YelGetStartupLicenseUsageHistoryResult>();
    const TextReader report = readerOf<YelGetHistoricalUsageReportRequest>();
    // Each row gives a label, a reader, an input and the exact error text. The wording varies by
    // class and the rows pin it as is: some int messages start with a blank, the start-up root
    // messages have no colon, and the start-up and generic results name retCode where others name
    // Result. Enable is read as an int, so "true" fails, while Enabled accepts only "true"/"false"
    // words, so "1" fails. 99999999999 does not fit an int and is refused, and a Timestamp of -1
    // or with trailing letters is refused.
    expectReadFailures({
        {"Enable is a number on the wire", set,
         "<YelSetConfigUsageSamplesRequest><Enable>true</Enable></YelSetConfigUsageSamplesRequest>",
         "unrecognized bool <Enable>: true"},
        {"TimeInterval not a number", set,
         "<YelSetConfigUsageSamplesRequest><TimeInterval>x</TimeInterval>"
         "</YelSetConfigUsageSamplesRequest>",
         " unrecognized int <TimeInterval>: x"},
        {"RetentionPeriod read strictly", set,
         "<YelSetConfigUsageSamplesRequest><RetentionPeriod>5x</RetentionPeriod>"
         "</YelSetConfigUsageSamplesRequest>",
         " unrecognized int <RetentionPeriod>: 5x"},
        {"set request wrong root", set, "<YelGetConfigUsageSamplesRequest/>",
         "Unexpected top node: YelGetConfigUsageSamplesRequest"},
        {"get request wrong root",
         readerOf<YelGetConfigUsageSamplesRequest>(),
         "<YelSetConfigUsageSamplesRequest/>",
         "Unexpected top node: YelSetConfigUsageSamplesRequest"},
        {"set result return code", readerOf<YelConfigUsageSamples>(),
         "<YelConfigUsageSamples><retCode>OK</retCode></YelConfigUsageSamples>",
         "unrecognized <Result>: OK"},
        {"get result return code", getResult,
         "<YelGetConfigUsageSamplesResult><retCode>OK</retCode></YelGetConfigUsageSamplesResult>",
         "unrecognized <Result>: OK"},
        {"get result Enabled", getResult,
         "<YelGetConfigUsageSamplesResult><Enabled>1</Enabled></YelGetConfigUsageSamplesResult>",
         "unrecognized bool <Enabled>: 1"},
        {"get result TimeInterval", getResult,
         "<YelGetConfigUsageSamplesResult><TimeInterval>-</TimeInterval>"
         "</YelGetConfigUsageSamplesResult>",
         " unrecognized int <TimeInterval>: -"},
        {"get result RetentionPeriod", getResult,
         "<YelGetConfigUsageSamplesResult><RetentionPeriod>99999999999</RetentionPeriod>"
         "</YelGetConfigUsageSamplesResult>",
         " unrecognized int <RetentionPeriod>: 99999999999"},
        {"usage details request wrong root",
         readerOf<YelGetUsageDetailsRequest>(), "<YelGetUsageDetails/>",
         "Unexpected top node: YelGetUsageDetails"},
        {"usage wrong root", readerOf<YelUsage>(), "<Usages>a</Usages>",
         "Unexpected top node: Usages"},
        {"usage details result return code",
         readerOf<YelGetUsageDetailsResult>(),
         "<YelGetUsageDetailsResult><retCode>x</retCode></YelGetUsageDetailsResult>",
         "unrecognized <Result>: x"},
        {"start-up request wrong root without the colon",
         readerOf<YelGetStartupLicenseUsageHistoryRequest>(),
         "<YelGetStartupLicenseUsageHistory/>",
         "Unexpected top node YelGetStartupLicenseUsageHistory"},
        {"start-up request locale",
         readerOf<YelGetStartupLicenseUsageHistoryRequest>(),
         "<YelGetStartupLicenseUsageHistoryRequest><Locale>xx</Locale>"
         "</YelGetStartupLicenseUsageHistoryRequest>",
         "unrecognized YelLocale <Locale>: xx"},
        {"start-up result wrong root without the colon", startup, "<result/>",
         "Unexpected top node result"},
        {"start-up result return code", startup,
         "<YelGetStartupLicenseUsageHistoryResult><retCode>x</retCode>"
         "</YelGetStartupLicenseUsageHistoryResult>",
         "unrecognized <retCode>: x"},
        {"start-up result empty return code", startup,
         "<YelGetStartupLicenseUsageHistoryResult><retCode/>"
         "</YelGetStartupLicenseUsageHistoryResult>",
         "unrecognized <retCode>: "},
        {"start-up result Sample without Timestamp", startup,
         "<YelGetStartupLicenseUsageHistoryResult><Sample/></"
         "YelGetStartupLicenseUsageHistoryResult>",
         "Missing \"Timestamp\" attribute of node : Sample"},
        {"start-up result Timestamp not a number", startup,
         "<YelGetStartupLicenseUsageHistoryResult><Sample Timestamp=\"x1\"/>"
         "</YelGetStartupLicenseUsageHistoryResult>",
         "Unrecognized value for \"Timestamp\" attribute of node : Sample"},
        {"start-up result Timestamp with text after its digits", startup,
         "<YelGetStartupLicenseUsageHistoryResult><Sample Timestamp=\"12s\"/>"
         "</YelGetStartupLicenseUsageHistoryResult>",
         "Unrecognized value for \"Timestamp\" attribute of node : Sample"},
        {"start-up result Timestamp before 1970", startup,
         "<YelGetStartupLicenseUsageHistoryResult><Sample Timestamp=\"-1\"/>"
         "</YelGetStartupLicenseUsageHistoryResult>",
         "Unrecognized value for \"Timestamp\" attribute of node : Sample"},
        {"start-up result product failure passes its text on", startup,
         "<YelGetStartupLicenseUsageHistoryResult><Sample Timestamp=\"1\"><product><count>x</count>"
         "</product></Sample></YelGetStartupLicenseUsageHistoryResult>",
         "unrecognized int value of product node: count"},
        {"report request locale", report,
         "<YelGetHistoricalUsageReportRequest><Locale></Locale></"
         "YelGetHistoricalUsageReportRequest>",
         "unrecognized YelLocale <Locale>: "},
        {"report request t_first", report,
         "<YelGetHistoricalUsageReportRequest><t_first>yesterday</t_first>"
         "</YelGetHistoricalUsageReportRequest>",
         "unrecognized <t_first>: yesterday"},
        {"report request t_last", report,
         "<YelGetHistoricalUsageReportRequest><t_last>1969-12-31T23:59:59Z</t_last>"
         "</YelGetHistoricalUsageReportRequest>",
         "unrecognized <t_last>: 1969-12-31T23:59:59Z"},
        {"generic result return code", readerOf<YelGenericResult>(),
         "<YelGenericResult><retCode>x</retCode></YelGenericResult>", "unrecognized <retCode>: x"},
    });
}

// Enable and TimeInterval take a leading number and ignore blanks and trailing text, so " 1 "
// gives 1 and "15min" gives 15. ReaderFailures shows RetentionPeriod refusing "5x".
TEST(SamplingConfigMessages, NumbersReadAsPercentDIgnoreTrailingText) {
    YelSetConfigUsageSamplesRequest request;
    std::string error;
    ASSERT_EQ(0, readInto(request,
                          "<YelSetConfigUsageSamplesRequest><Enable> 1 </Enable><TimeInterval>15min"
                          "</TimeInterval></YelSetConfigUsageSamplesRequest>",
                          error));
    EXPECT_EQ(1, request.Enable);
    EXPECT_EQ(15, request.TimeInterval);
    // RetentionPeriod has no element in the input, so it holds the -1 default.
    EXPECT_EQ(-1, request.RetentionPeriod);

    // A failing field keeps the parser's value; fields read before stay.
    EXPECT_EQ(1, readInto(request,
                          "<YelSetConfigUsageSamplesRequest><RetentionPeriod>7</RetentionPeriod>"
                          "<TimeInterval>soon</TimeInterval></YelSetConfigUsageSamplesRequest>",
                          error));
    EXPECT_EQ(7, request.RetentionPeriod);
    EXPECT_EQ(0, request.TimeInterval);
    EXPECT_EQ(-1, request.Enable);

    // A return code that is not recognized fails the read and leaves ERROR_YEL_BAD_XML in retCode.
    YelConfigUsageSamples result;
    EXPECT_EQ(
        1, readInto(result, "<YelConfigUsageSamples><retCode>x</retCode></YelConfigUsageSamples>",
                    error));
    EXPECT_EQ(ERROR_YEL_BAD_XML, result.retCode);
}

// The text splits on commas into pieces taken by position. Each piece is trimmed of blanks and
// tabs, pieces after the fourth are dropped, and missing pieces read as empty. The model must
// match its tag exactly, so "device" gives UNKNOWN. For example, "a,, b" gives v1 "a", an empty
// v2, the model piece "b" (UNKNOWN) and no v4.
TEST(YelUsage, ReadsFourCommaSeparatedValuesByPosition) {
    struct Row {
        const char* label;
        const char* text;
        const char* v1;
        const char* v2;
        YEL_LICENSE_MODEL model;
        const char* v4;
    } rows[] = {
        {"four values", " alice , host1,Device,  7 ", "alice", "host1", YEL_LICENSE_MODEL_DEVICE,
         "7"},
        {"as a peer writes them", "alice, host1, Concurrent, 3", "alice", "host1",
         YEL_LICENSE_MODEL_CONCURRENT, "3"},
        {"one value", "alice", "alice", "", YEL_LICENSE_MODEL_UNKNOWN, ""},
        {"two values", "a, b", "a", "b", YEL_LICENSE_MODEL_UNKNOWN, ""},
        {"model compared exactly", "a, b, device, d", "a", "b", YEL_LICENSE_MODEL_UNKNOWN, "d"},
        {"further pieces ignored", "a, b, User, d, e", "a", "b", YEL_LICENSE_MODEL_USER, "d"},
        {"an empty piece keeps its place", "a,, b", "a", "", YEL_LICENSE_MODEL_UNKNOWN, ""},
        {"empty first value", ", h, User, d", "", "h", YEL_LICENSE_MODEL_USER, "d"},
        {"empty model", "u, h, , d", "u", "h", YEL_LICENSE_MODEL_UNKNOWN, "d"},
        {"a cleared usage", ", , UnknownModel, ", "", "", YEL_LICENSE_MODEL_UNKNOWN, ""},
        {"blank pieces", " , \t,User,", "", "", YEL_LICENSE_MODEL_USER, ""},
        {"commas only", ",,,,,", "", "", YEL_LICENSE_MODEL_UNKNOWN, ""},
        {"empty", "", "", "", YEL_LICENSE_MODEL_UNKNOWN, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Starting from "stale" in every field proves that a read sets all four fields, even those
        // with no piece.
        YelUsage entry = usage("stale", "stale", YEL_LICENSE_MODEL_USER, "stale");
        std::string error;
        // Every row, the empty text included, must read without error.
        ASSERT_EQ(0, readInto(entry, std::string("<Usage>") + row.text + "</Usage>", error));
        EXPECT_EQ(row.v1, entry.value1);
        EXPECT_EQ(row.v2, entry.value2);
        EXPECT_EQ(row.model, entry.licenseModel);
        EXPECT_EQ(row.v4, entry.value4);
    }
    // The writer keeps an empty piece in its place and writes UnknownModel for the model, so the
    // text always has three commas.
    const YelUsage one = usage("alice", "", YEL_LICENSE_MODEL_UNKNOWN, "");
    EXPECT_EQ("<Usage>alice, , UnknownModel, </Usage>", one.toXML());
}

// Every usage whose values hold no comma and no blanks at their ends reads
// back with its values in place, empty ones included.
TEST(YelUsage, EmptyValuesReadBackInPlace) {
    // None of these values holds a comma or blanks at its ends, which the reader would split or
    // trim. Each row empties a different position, and the first row is a default entry.
    const YelUsage rows[] = {
        YelUsage(),
        usage("", "h", YEL_LICENSE_MODEL_USER, "d"),
        usage("u", "", YEL_LICENSE_MODEL_DEVICE, "d"),
        usage("u", "h", YEL_LICENSE_MODEL_UNKNOWN, ""),
        usage("", "", YEL_LICENSE_MODEL_CONCURRENT, ""),
    };
    for (const YelUsage& written : rows) {
        SCOPED_TRACE(written.toXML());
        // The stale filler must be overwritten by the read, including with empty values.
        YelUsage read = usage("stale", "stale", YEL_LICENSE_MODEL_USER, "stale");
        expectReadsBack(written.toXML(), read);
        EXPECT_EQ(written.value1, read.value1);
        EXPECT_EQ(written.value2, read.value2);
        EXPECT_EQ(written.licenseModel, read.licenseModel);
        EXPECT_EQ(written.value4, read.value4);
    }
    // A default entry writes empty pieces and the UnknownModel tag.
    EXPECT_EQ("<Usage>, , UnknownModel, </Usage>", YelUsage().toXML());
}

// ---- Start-up licence usage history ------------------------------------------------

TEST(StartupHistory, RequestReaderKeepsFieldsWithoutAChild) {
    // Unlike the set request reader, this reader leaves a field alone when its element is absent.
    // StartDate and Locale keep their prior values while only EndDate changes.
    YelGetStartupLicenseUsageHistoryRequest request;
    request.StartDate = "kept";
    request.Locale = YEL_LOCALE_FR;
    std::string error;
    ASSERT_EQ(0, readInto(request,
                          "<YelGetStartupLicenseUsageHistoryRequest><EndDate>e</EndDate>"
                          "</YelGetStartupLicenseUsageHistoryRequest>",
                          error));
    EXPECT_EQ("kept", request.StartDate);
    EXPECT_EQ("e", request.EndDate);
    EXPECT_EQ(YEL_LOCALE_FR, request.Locale);

    // The locale tag is matched regardless of case: "zh-tw" reads as YEL_LOCALE_ZHTW, though Forms
    // shows it written as "zh-TW".
    ASSERT_EQ(0, readInto(request,
                          "<YelGetStartupLicenseUsageHistoryRequest><Locale>zh-tw</Locale>"
                          "</YelGetStartupLicenseUsageHistoryRequest>",
                          error));
    EXPECT_EQ(YEL_LOCALE_ZHTW, request.Locale);
}

// The read adds to the samples already held instead of replacing them. At time stamp 5 the new key
// "new" is added, while the incoming "old" with count 9 does not replace the held one. The unknown
// <other/> child is skipped, and the empty Sample 6 creates no key.
TEST(StartupHistory, ResultReaderMergesIntoTheSamplesHeld) {
    YelGetStartupLicenseUsageHistoryResult result;
    result.addProductFromCheckoutData(5, "old", 1);
    std::string error;
    ASSERT_EQ(
        0, readInto(result,
                    "<YelGetStartupLicenseUsageHistoryResult>"
                    "<Sample Timestamp=\"5\"><product><checkout_data>new</checkout_data></product>"
                    "<product><checkout_data>old</checkout_data><count>9</count></product>"
                    "<other/></Sample>"
                    "<Sample Timestamp=\"6\"/>"
                    "</YelGetStartupLicenseUsageHistoryResult>",
                    error))
        << error;
    ASSERT_EQ(1u, result.samples.size());  // a Sample without products adds nothing
    EXPECT_EQ((std::vector<std::string>{"new", "old"}), checkoutKeys(result.samples.at(5)));
    // The product held first stays.
    EXPECT_EQ(1, result.samples.at(5).rbegin()->count);
}

// The checkout data splits at '_' into id_combined and burnin_date, and id_combined splits on '&'
// into ids. A key with nothing before '_' returns 1, yet the product is still stored, with an
// empty id_combined. A key already held returns 0 and leaves the held count at 4.
TEST(StartupHistory, AddProductFromCheckoutData) {
    YelGetStartupLicenseUsageHistoryResult result;
    EXPECT_EQ(0, result.addProductFromCheckoutData(7, "A1&B2_2020.0101", 4));
    EXPECT_EQ(1, result.addProductFromCheckoutData(7, "_2020.0101", 2));
    // A second product with a key already there changes nothing.
    EXPECT_EQ(0, result.addProductFromCheckoutData(7, "A1&B2_2020.0101", 8));
    ASSERT_EQ(2u, result.samples.at(7).size());
    const HistoricalProduct& shortKey = *result.samples.at(7).rbegin();
    EXPECT_EQ("_2020.0101", shortKey.checkout_data);
    EXPECT_EQ("", shortKey.id_combined);
    EXPECT_EQ(2, shortKey.count);
    const HistoricalProduct& product = *result.samples.at(7).begin();
    EXPECT_EQ("A1&B2", product.id_combined);
    EXPECT_EQ((std::vector<std::string>{"A1", "B2"}), product.ids);
    EXPECT_EQ("2020.0101", product.burnin_date);
    EXPECT_EQ(4, product.count);
}

// The read clears the map, so "stale" goes. TimeLast is parsed as UTC seconds: 00:01:40 is 100,
// 00:03:20 is 200 and 00:00:10 is 10. A missing Data gives key "" and a missing TimeLast gives 0.
// Of the two "a" entries, 200 remains.
TEST(StartupCounts, ReadsAndMerges) {
    YelStartupCounts counts;
    counts.counts["stale"] = 1;
    std::string error;
    ASSERT_EQ(0,
              readInto(counts,
                       "<YelStartupCounts>"
                       "<Startup><Data>a</Data><TimeLast>1970-01-01T00:01:40Z</TimeLast></Startup>"
                       "<Startup><TimeLast>1970-01-01T00:00:10Z</TimeLast></Startup>"
                       "<Startup><Data>a</Data><TimeLast>1970-01-01T00:03:20Z</TimeLast></Startup>"
                       "<Startup><Data>b</Data></Startup>"
                       "</YelStartupCounts>",
                       error));
    EXPECT_EQ((std::map<std::string, uint64_t>{{"", 10}, {"a", 200}, {"b", 0}}), counts.counts);

    // After the merge both listed keys hold 1000, "a" keeps 200 and the "" entry at 10 is gone.
    mergeStartupCounts(counts, {"b", "c"}, 1000, 10);
    EXPECT_EQ((std::map<std::string, uint64_t>{{"a", 200}, {"b", 1000}, {"c", 1000}}),
              counts.counts);

    // A TimeLast that does not parse fails the read and reports the raw text.
    EXPECT_EQ(
        1, readInto(counts,
                    "<YelStartupCounts><Startup><Data>x</Data><TimeLast>soon</TimeLast></Startup>"
                    "</YelStartupCounts>",
                    error));
    EXPECT_EQ("unrecognized <TimeLast>: soon", error);
    // A wrong root is refused with its name in the error.
    EXPECT_EQ(1, readInto(counts, "<StartupCounts/>", error));
    EXPECT_EQ("Unexpected top node: StartupCounts", error);
}

// ---- Historical usage report ----------------------------------------------------------

TEST(HistoricalUsageReport, FromParameters) {
    // Only the first value of each list is used. Values are cut at the first line break, raw or
    // percent-encoded in either case, so "f1%0d<script>" gives "f1", "2020.0101\r\nX" gives
    // "2020.0101" and "csv\nmore" gives "csv". t_first is cut before it is parsed as a time.
    const ParameterMap good = {
        {"_type", {"GetHistoricalUsageReport"}},
        {"Locale", {"de-DE"}},
        {"feature_id", {"f1%0d<script>", "ignored"}},
        {"QoDate", {"2020.0101\r\nX"}},
        {"t_first", {"2020-01-01T00:00:00Z%0Aevil"}},
        {"t_last", {"2020-01-31T23:59:59Z"}},
        {"format", {"csv\nmore"}},
    };
    YelGetHistoricalUsageReportRequest request;
    // A successful parse must clear the error, so "stale" shows whether it was reset.
    std::string error = "stale";
    ASSERT_EQ(0, request.fromParameters(good, error)) << error;
    EXPECT_EQ("", error);
    EXPECT_EQ(YEL_LOCALE_DE, request.Locale);
    EXPECT_EQ("f1", request.feature_id);
    EXPECT_EQ("2020.0101", request.QoDate);
    EXPECT_EQ(1577836800, request.t_first);
    EXPECT_EQ(1580515199, request.t_last);
    EXPECT_EQ("csv", request.format);

    // Each row replaces one parameter of the good map and gives the error it must cause. An empty
    // list acts as a missing parameter. Locale is not cut at "%0A", so the whole "xx%0Ade" is
    // reported, while t_first is cut to "soon" and fails on that.
    struct Row {
        const char* label;
        const char* name;
        std::vector<std::string> values;
        const char* error;
    } rows[] = {
        {"type that merely begins right",
         "_type",
         {"GetHistoricalUsageReportX"},
         "Unexpected type: GetHistoricalUsageReportX"},
        {"no type", "_type", {}, "Unexpected type: "},
        {"locale not cut", "Locale", {"xx%0Ade"}, "unrecognized YelLocale <Locale>: xx%0Ade"},
        {"missing locale", "Locale", {}, "unrecognized YelLocale <Locale>: "},
        {"t_first cut before reading",
         "t_first",
         {"soon%0d2020-01-01T00:00:00Z"},
         "unrecognized <t_first>: soon"},
        {"missing t_last", "t_last", {}, "unrecognized <t_last>: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ParameterMap parameters = good;
        parameters[row.name] = row.values;
        // The parse starts from a filled request, so the test can check what a failed parse leaves
        // behind.
        YelGetHistoricalUsageReportRequest bad = *reportRequest();
        EXPECT_EQ(1, bad.fromParameters(parameters, error));
        EXPECT_EQ(row.error, error);
        // _type is checked before any field is set, so a wrong type leaves feature_id as it was.
        if (std::string(row.name) == "_type") {
            EXPECT_EQ("feat&1", bad.feature_id);  // left as it was
        }
    }
}

}  // namespace

// A generic result carries whatever its content holds, an HTML page as much
// as an upload log quoting a server's error page: it reads back through the
// memory loader as written (the loader refused every such page for its
// document type declaration, written as CDATA).
TEST(SamplingConfigMessages, AGenericResultReadsBackWhateverItsContentHolds) {
    // The page has a document type declaration and a "]]>" inside a paragraph, so the writer must
    // split the CDATA and the loader must accept the result.
    const std::string page =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/"
        "xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p class=x>]]></p></body></html>";
    // The same page is tried bare, inside an XML comment, and in the middle of log text with lines
    // before and after it.
    for (const std::string& content :
         {page, "<!-- " + page + " -->", "upload failed: 502\n" + page + "\nretrying"}) {
        SCOPED_TRACE(content);
        YelGenericResult written;
        written.type = "text/html";
        written.content = content;
        // The written text is parsed from memory with XmlDocument, and its length is passed as an
        // int.
        const std::string text = written.toXML();
        xml::XmlDocument doc;
        ASSERT_NO_THROW(doc.ReadMemory(text.data(), static_cast<int>(text.size())));
        YelGenericResult read;
        std::string error;
        // fromXML reads from the parsed document and its root node, returns 0 on success and fills
        // error otherwise.
        ASSERT_EQ(read.fromXML(doc.doc, doc.GetRoot().node, error), 0) << error;
        EXPECT_EQ(read.content, content);
        EXPECT_EQ(read.type, "text/html");
    }
}
