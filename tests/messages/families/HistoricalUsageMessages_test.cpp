#include "messages/families/HistoricalUsageMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messages/families/FamilyTestSupport.h"

namespace {

YelPEM pem(const char* product, const char* edition, const char* model) {
    YelPEM entry;
    entry.Product = product;
    entry.Edition = edition;
    entry.Model = model;
    return entry;
}

YelProducts twoProducts() {
    YelProducts products;
    products.PEMs.push_back(pem("Prod", "Pro", "User"));
    products.PEMs.push_back(pem("A&B <x>", "", "Device"));
    return products;
}

template <typename Request>
std::unique_ptr<Request> filledRequest(const char* qoDate) {
    auto request = std::make_unique<Request>();
    request->StartDate = "2020-01-01";
    request->EndDate = "2020-02-01 <end>";
    request->Products = twoProducts();
    request->QoDate = qoDate;
    return request;
}

std::unique_ptr<YelGetHistoricalUsageRequestGtn> gtnRequest() {
    auto request = std::make_unique<YelGetHistoricalUsageRequestGtn>();
    request->StartDate = "2020-01-01";
    request->EndDate = "2020-02-01";
    request->Products = twoProducts();
    request->QoDates = {"2019.0101", "2020.0101", "2019.0101"};
    return request;
}

UsageChunk oneSampleChunk() {
    UsageChunk chunk;
    LicensePool& pool = chunk.headers["P"];
    pool.PEM = "P";
    pool.groups["Q"].QoDate = "Q";
    LicenseDetailsXML& details = pool.groups["Q"].details["EV"];
    details.ExpiryDate = "E";
    details.VendorStr = "V";
    details.InstalledLicense = 4;
    Sample& sample = chunk.samples[1577934245];
    sample.time = 1577934245;
    sample.timeText = "2020-01-02T03:04:05Z";
    sample.values[2] = SamplePair{2, 3};
    return chunk;
}

template <typename Result>
std::unique_ptr<Result> filledResult() {
    auto result = std::make_unique<Result>();
    result->retCode = ERROR_YEL_LS_DOWN;
    result->LSVersion = "11.16.2";
    result->MACAddress = "00:11:22:33:44:55";
    result->UsageInfo.EarliestSampleTime = "2020-01-01T00:00:00Z";
    result->UsageInfo.LatestSampleTime = "2020-01-02T00:00:00Z";
    return result;
}

std::unique_ptr<YelGetHistoricalUsageResult> firstVersionResult() {
    auto result = filledResult<YelGetHistoricalUsageResult>();
    result->UsageChunk = oneSampleChunk();
    return result;
}

std::unique_ptr<YelGetHistoricalUsageResultV2> secondVersionResult() {
    auto result = filledResult<YelGetHistoricalUsageResultV2>();
    LicensePoolV2& pool = result->UsageChunk.headers["P"];
    pool.PEM = "P";
    pool.groups["Q"].QoDate = "Q";
    pool.groups["Q"].details["V"].VendorStr = "V";
    pool.groups["Q"].details["V"].ExpiryDates = {"E1", "E2"};
    YelSample& sample = result->UsageChunk.samples[1577934245];
    sample.time = 1577934245;
    sample.timeText = "2020-01-02T03:04:05Z";
    sample.values[1] = {1, 2, 3, 4};
    return result;
}

void expectSamePEMs(const YelProducts& expected, const YelProducts& actual) {
    ASSERT_EQ(expected.PEMs.size(), actual.PEMs.size());
    auto read = actual.PEMs.begin();
    for (const YelPEM& entry : expected.PEMs) {
        EXPECT_EQ(entry.Product, read->Product);
        EXPECT_EQ(entry.Edition, read->Edition);
        EXPECT_EQ(entry.Model, read->Model);
        ++read;
    }
}

// Every class written and read back into a fresh object: the text written
// again is the same, and the fields that the check compares are equal.
TEST(HistoricalUsageMessages, RoundTripEveryClass) {
    expectCheckedRoundTrips({
        {"YelPEM", [] { return std::make_unique<YelPEM>(pem("a<b", "]]>", "&")); },
         blankOf<YelPEM>(),
         fieldsOf<YelPEM>([](const auto& x, const auto& y) { EXPECT_EQ(x.Edition, y.Edition); })},
        {"YelProducts", [] { return std::make_unique<YelProducts>(twoProducts()); },
         blankOf<YelProducts>(),
         fieldsOf<YelProducts>([](const auto& x, const auto& y) { expectSamePEMs(x, y); })},
        {"request", [] { return filledRequest<YelGetHistoricalUsageRequest>("2019.1231"); },
         blankOf<YelGetHistoricalUsageRequest>(),
         fieldsOf<YelGetHistoricalUsageRequest>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.StartDate, y.StartDate);
             EXPECT_EQ(x.EndDate, y.EndDate);
             EXPECT_EQ(x.QoDate, y.QoDate);
             expectSamePEMs(x.Products, y.Products);
         })},
        {"request V2", [] { return filledRequest<YelGetHistoricalUsageRequestV2>("2019.1231"); },
         blankOf<YelGetHistoricalUsageRequestV2>(),
         fieldsOf<YelGetHistoricalUsageRequestV2>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.EndDate, y.EndDate);
             EXPECT_EQ(x.QoDate, y.QoDate);
             expectSamePEMs(x.Products, y.Products);
         })},
        {"request Gtn", [] { return gtnRequest(); },
         blankOf<YelGetHistoricalUsageRequestGtn>(),
         fieldsOf<YelGetHistoricalUsageRequestGtn>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.StartDate, y.StartDate);
             EXPECT_EQ(x.QoDates, y.QoDates);
             expectSamePEMs(x.Products, y.Products);
         })},
        {"result", [] { return firstVersionResult(); },
         blankOf<YelGetHistoricalUsageResult>(),
         fieldsOf<YelGetHistoricalUsageResult>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.retCode, y.retCode);
             EXPECT_EQ(x.LSVersion, y.LSVersion);
             EXPECT_EQ(x.MACAddress, y.MACAddress);
             EXPECT_EQ(x.UsageInfo.EarliestSampleTime, y.UsageInfo.EarliestSampleTime);
             EXPECT_EQ(x.UsageInfo.LatestSampleTime, y.UsageInfo.LatestSampleTime);
             EXPECT_EQ(
                 4, y.UsageChunk.headers.at("P").groups.at("Q").details.at("EV").InstalledLicense);
             EXPECT_EQ(x.UsageChunk.samples.at(1577934245).values,
                       y.UsageChunk.samples.at(1577934245).values);
         })},
        {"result V2", [] { return secondVersionResult(); },
         blankOf<YelGetHistoricalUsageResultV2>(),
         fieldsOf<YelGetHistoricalUsageResultV2>([](const auto& x, const auto& y) {
             EXPECT_EQ(x.retCode, y.retCode);
             EXPECT_EQ(x.MACAddress, y.MACAddress);
             EXPECT_EQ(x.UsageChunk.headers.at("P").groups.at("Q").details.at("V").ExpiryDates,
                       y.UsageChunk.headers.at("P").groups.at("Q").details.at("V").ExpiryDates);
             EXPECT_EQ(x.UsageChunk.samples.at(1577934245).values,
                       y.UsageChunk.samples.at(1577934245).values);
         })},
    });
}

TEST(HistoricalUsageMessages, RequestForms) {
    YelGetHistoricalUsageRequest plain;
    plain.StartDate = "2020-01-01";
    plain.EndDate = "2020-02-01";
    plain.QoDate = "2019.1231";
    EXPECT_EQ(17, plain.requestType);
    EXPECT_EQ(
        "<YelGetHistoricalUsageRequest><StartDate>2020-01-01</StartDate><EndDate>2020-02-01</"
        "EndDate>"
        "<Products></Products><QoDate>2019.1231</QoDate></YelGetHistoricalUsageRequest>",
        plain.toXML());

    YelGetHistoricalUsageRequestV2 second;
    second.Products.PEMs.push_back(pem("P", "E", "M"));
    EXPECT_EQ(18, second.requestType);
    EXPECT_EQ(
        "<YelGetHistoricalUsageRequestV2><StartDate></StartDate><EndDate></EndDate><Products><PEM>"
        "<Product>P</Product><Edition>E</Edition><Model>M</Model></PEM></Products><QoDate></QoDate>"
        "</YelGetHistoricalUsageRequestV2>",
        second.toXML());

    YelGetHistoricalUsageRequestGtn gtn;
    EXPECT_EQ(19, gtn.requestType);
    EXPECT_EQ(
        "<YelGetHistoricalUsageRequestGtn><StartDate></StartDate><EndDate></EndDate>"
        "<Products></Products><QoDates></QoDates></YelGetHistoricalUsageRequestGtn>",
        gtn.toXML());
    gtn.QoDates = {"stale"};
    std::string error;
    ASSERT_EQ(0, readInto(gtn, gtn.toXML(), error));
    ASSERT_EQ(0, readInto(gtn,
                          "<YelGetHistoricalUsageRequestGtn><QoDates></QoDates>"
                          "</YelGetHistoricalUsageRequestGtn>",
                          error));
    EXPECT_TRUE(gtn.QoDates.empty());
    ASSERT_EQ(
        0, readInto(gtn,
                    "<YelGetHistoricalUsageRequestGtn><QoDates><QoDate>a</QoDate><Other>x</Other>"
                    "<QoDate>b</QoDate></QoDates><QoDate>ignored</QoDate>"
                    "</YelGetHistoricalUsageRequestGtn>",
                    error));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), gtn.QoDates);
}

TEST(HistoricalUsageMessages, ResultForm) {
    YelGetHistoricalUsageResult result;
    result.LSVersion = "11.16";
    result.MACAddress = "00-11";
    EXPECT_EQ(
        "<YelGetHistoricalUsageResult><retCode>YEL_SUCCESS</retCode>"
        "<LSVersion><![CDATA[11.16]]></LSVersion><MACAddress><![CDATA[00-11]]></MACAddress>"
        "<UsageInfo><EarliestSampleTime><![CDATA[]]></EarliestSampleTime>"
        "<LatestSampleTime><![CDATA[]]></LatestSampleTime></UsageInfo>"
        "<UsageChunk><Header></Header><Samples></Samples></UsageChunk>"
        "</YelGetHistoricalUsageResult>",
        result.toXML());
    const std::string second = YelGetHistoricalUsageResultV2().toXML();
    EXPECT_EQ(0u, second.find("<YelGetHistoricalUsageResultV2><retCode>YEL_SUCCESS</retCode>"));
    EXPECT_NE(std::string::npos, second.find("</UsageChunk></YelGetHistoricalUsageResultV2>"));
}

TEST(HistoricalUsageMessages, PEMWithOnlyUnknownChildrenReadsEmpty) {
    YelPEM entry = pem("stale", "stale", "stale");
    std::string error;
    ASSERT_EQ(0, readInto(entry, "<PEM><product>x</product><Other/></PEM>", error));
    EXPECT_EQ("", entry.Product);
    EXPECT_EQ("", entry.Edition);
    EXPECT_EQ("", entry.Model);

    YelProducts products;
    ASSERT_EQ(0, readInto(products, "<Products><PEM/><pem/><PEM><Model>M</Model></PEM></Products>",
                          error));
    ASSERT_EQ(2u, products.PEMs.size());
    EXPECT_EQ("M", products.PEMs.back().Model);
}

TEST(HistoricalUsageMessages, ResultReturnCodes) {
    struct Row {
        const char* text;
        int result;
        YEL_RET_CODE retCode;
        const char* error;
    } rows[] = {
        {"ERROR_YEL_BAD_XML", 0, ERROR_YEL_BAD_XML, ""},
        {"ERROR_YEL_LS_DOWN", 0, ERROR_YEL_LS_DOWN, ""},
        {"bogus", 1, ERROR_YEL_BAD_XML, "Unknown <retCode>bogus"},
        {"", 1, ERROR_YEL_BAD_XML, "Unknown <retCode>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string body =
            std::string("<retCode>") + row.text + "</retCode><LSVersion>v</LSVersion>";
        YelGetHistoricalUsageResult first;
        std::string error;
        EXPECT_EQ(row.result, readInto(first,
                                       "<YelGetHistoricalUsageResult>" + body +
                                           "</YelGetHistoricalUsageResult>",
                                       error));
        EXPECT_EQ(row.retCode, first.retCode);
        EXPECT_EQ(row.error, error);
        EXPECT_EQ(row.result == 0 ? "v" : "", first.LSVersion);  // stops at the failure

        YelGetHistoricalUsageResultV2 second;
        EXPECT_EQ(row.result, readInto(second,
                                       "<YelGetHistoricalUsageResultV2>" + body +
                                           "</YelGetHistoricalUsageResultV2>",
                                       error));
        EXPECT_EQ(row.retCode, second.retCode);
        EXPECT_EQ(row.error, error);
    }
}

TEST(HistoricalUsageMessages, ReaderFailures) {
    expectReadFailures({
        {"PEM wrong root", readerOf<YelPEM>(), "<Pem/>",
         "Unexpected top node: Pem"},
        {"Products wrong root", readerOf<YelProducts>(), "<Product/>",
         "Unexpected top node: Product"},
        {"request wrong root", readerOf<YelGetHistoricalUsageRequest>(),
         "<YelGetHistoricalUsageRequestV2/>",
         "Unexpected top node: YelGetHistoricalUsageRequestV2"},
        {"V2 request wrong root", readerOf<YelGetHistoricalUsageRequestV2>(),
         "<YelGetHistoricalUsageRequest/>", "Unexpected top node: YelGetHistoricalUsageRequest"},
        {"Gtn request wrong root",
         readerOf<YelGetHistoricalUsageRequestGtn>(),
         "<YelGetHistoricalUsageRequest/>", "Unexpected top node: YelGetHistoricalUsageRequest"},
        {"result wrong root", readerOf<YelGetHistoricalUsageResult>(),
         "<YelGetHistoricalUsageResultV2/>", "Unexpected top node: YelGetHistoricalUsageResultV2"},
        {"V2 result wrong root", readerOf<YelGetHistoricalUsageResultV2>(),
         "<result/>", "Unexpected top node: result"},
        {"chunk failure passes its text on",
         readerOf<YelGetHistoricalUsageResult>(),
         "<YelGetHistoricalUsageResult><UsageChunk><Header><LicensePool><QoDate>Q</QoDate>"
         "</LicensePool></Header></UsageChunk></YelGetHistoricalUsageResult>",
         "cannot find PEM node"},
        {"V2 chunk failure passes its text on",
         readerOf<YelGetHistoricalUsageResultV2>(),
         "<YelGetHistoricalUsageResultV2><UsageChunk><Header><LicensePool><PEM>P</PEM>"
         "<QoDate>Q</QoDate></LicensePool></Header></UsageChunk></YelGetHistoricalUsageResultV2>",
         "cannot find <VendorStr> node"},
        {"sample failure passes its text on",
         readerOf<YelGetHistoricalUsageResult>(),
         "<YelGetHistoricalUsageResult><UsageChunk><Samples><Sample>2020-01-01,1</Sample></Samples>"
         "</UsageChunk></YelGetHistoricalUsageResult>",
         "Invalid integer value or invalid CSV values"},
    });
}

TEST(HistoricalUsageMessages, AnUnreadableSampleTimeFailsTheResultWithoutAnException) {
    struct Row {
        const char* label;
        std::function<std::unique_ptr<YelSerializable>()> blank;
        const char* root;
    } rows[] = {
        {"first version", [] { return std::make_unique<YelGetHistoricalUsageResult>(); },
         "YelGetHistoricalUsageResult"},
        {"second version", [] { return std::make_unique<YelGetHistoricalUsageResultV2>(); },
         "YelGetHistoricalUsageResultV2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::unique_ptr<YelSerializable> result = row.blank();
        const std::string root = row.root;
        std::string error;
        int read = -1;
        EXPECT_NO_THROW(read = readInto(*result,
                                        "<" + root + "><LSVersion>v</LSVersion><UsageChunk><Samples>"
                                        "<Sample>later,1,2,3,4</Sample></Samples></UsageChunk></" + root + ">",
                                        error));
        EXPECT_EQ(1, read);
        EXPECT_EQ("Invalid date string", error);
        // What was read before stays.
        EXPECT_NE(std::string::npos, result->toXML().find("<LSVersion><![CDATA[v]]></LSVersion>"));
    }
}

TEST(HistoricalUsageMessages, ClearResetsEveryFieldButTheRequestType) {
    auto request = gtnRequest();
    request->clear();
    EXPECT_EQ(19, request->requestType);
    EXPECT_TRUE(request->StartDate.empty() && request->EndDate.empty());
    EXPECT_TRUE(request->Products.PEMs.empty() && request->QoDates.empty());

    auto result = firstVersionResult();
    result->clear();
    EXPECT_EQ(YEL_SUCCESS, result->retCode);
    EXPECT_TRUE(result->LSVersion.empty() && result->MACAddress.empty());
    EXPECT_TRUE(result->UsageInfo.EarliestSampleTime.empty());
    EXPECT_TRUE(result->UsageChunk.headers.empty() && result->UsageChunk.samples.empty());
}

}  // namespace
