#include "messages/families/HistoricalUsageMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messages/ParsedXml.h"

namespace {

template <typename Record>
int readFrom(Record& record, const std::string& xml, std::string& error) {
    ParsedXml parsed(xml);
    EXPECT_NE(parsed.doc, nullptr) << xml;
    return record.fromXML(parsed.doc, parsed.root(), error);
}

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
    struct Row {
        const char* label;
        std::function<std::unique_ptr<YelSerializable>()> make;
        std::function<std::unique_ptr<YelSerializable>()> fresh;
        std::function<void(const YelSerializable&, const YelSerializable&)> check;
    } rows[] = {
        {"YelPEM", [] { return std::make_unique<YelPEM>(pem("a<b", "]]>", "&")); },
         [] { return std::make_unique<YelPEM>(); },
         [](const YelSerializable& a, const YelSerializable& b) {
             EXPECT_EQ(static_cast<const YelPEM&>(a).Edition,
                       static_cast<const YelPEM&>(b).Edition);
         }},
        {"YelProducts", [] { return std::make_unique<YelProducts>(twoProducts()); },
         [] { return std::make_unique<YelProducts>(); },
         [](const YelSerializable& a, const YelSerializable& b) {
             expectSamePEMs(static_cast<const YelProducts&>(a), static_cast<const YelProducts&>(b));
         }},
        {"request", [] { return filledRequest<YelGetHistoricalUsageRequest>("2019.1231"); },
         [] { return std::make_unique<YelGetHistoricalUsageRequest>(); },
         [](const YelSerializable& a, const YelSerializable& b) {
             const auto& x = static_cast<const YelGetHistoricalUsageRequest&>(a);
             const auto& y = static_cast<const YelGetHistoricalUsageRequest&>(b);
             EXPECT_EQ(x.StartDate, y.StartDate);
             EXPECT_EQ(x.EndDate, y.EndDate);
             EXPECT_EQ(x.QoDate, y.QoDate);
             expectSamePEMs(x.Products, y.Products);
         }},
        {"request V2", [] { return filledRequest<YelGetHistoricalUsageRequestV2>("2019.1231"); },
         [] { return std::make_unique<YelGetHistoricalUsageRequestV2>(); },
         [](const YelSerializable& a, const YelSerializable& b) {
             const auto& x = static_cast<const YelGetHistoricalUsageRequestV2&>(a);
             const auto& y = static_cast<const YelGetHistoricalUsageRequestV2&>(b);
             EXPECT_EQ(x.EndDate, y.EndDate);
             EXPECT_EQ(x.QoDate, y.QoDate);
             expectSamePEMs(x.Products, y.Products);
         }},
        {"request Gtn", [] { return gtnRequest(); },
         [] { return std::make_unique<YelGetHistoricalUsageRequestGtn>(); },
         [](const YelSerializable& a, const YelSerializable& b) {
             const auto& x = static_cast<const YelGetHistoricalUsageRequestGtn&>(a);
             const auto& y = static_cast<const YelGetHistoricalUsageRequestGtn&>(b);
             EXPECT_EQ(x.StartDate, y.StartDate);
             EXPECT_EQ(x.QoDates, y.QoDates);
             expectSamePEMs(x.Products, y.Products);
         }},
        {"result", [] { return firstVersionResult(); },
         [] { return std::make_unique<YelGetHistoricalUsageResult>(); },
         [](const YelSerializable& a, const YelSerializable& b) {
             const auto& x = static_cast<const YelGetHistoricalUsageResult&>(a);
             const auto& y = static_cast<const YelGetHistoricalUsageResult&>(b);
             EXPECT_EQ(x.retCode, y.retCode);
             EXPECT_EQ(x.LSVersion, y.LSVersion);
             EXPECT_EQ(x.MACAddress, y.MACAddress);
             EXPECT_EQ(x.UsageInfo.EarliestSampleTime, y.UsageInfo.EarliestSampleTime);
             EXPECT_EQ(x.UsageInfo.LatestSampleTime, y.UsageInfo.LatestSampleTime);
             EXPECT_EQ(
                 4, y.UsageChunk.headers.at("P").groups.at("Q").details.at("EV").InstalledLicense);
             EXPECT_EQ(x.UsageChunk.samples.at(1577934245).values,
                       y.UsageChunk.samples.at(1577934245).values);
         }},
        {"result V2", [] { return secondVersionResult(); },
         [] { return std::make_unique<YelGetHistoricalUsageResultV2>(); },
         [](const YelSerializable& a, const YelSerializable& b) {
             const auto& x = static_cast<const YelGetHistoricalUsageResultV2&>(a);
             const auto& y = static_cast<const YelGetHistoricalUsageResultV2&>(b);
             EXPECT_EQ(x.retCode, y.retCode);
             EXPECT_EQ(x.MACAddress, y.MACAddress);
             EXPECT_EQ(x.UsageChunk.headers.at("P").groups.at("Q").details.at("V").ExpiryDates,
                       y.UsageChunk.headers.at("P").groups.at("Q").details.at("V").ExpiryDates);
             EXPECT_EQ(x.UsageChunk.samples.at(1577934245).values,
                       y.UsageChunk.samples.at(1577934245).values);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::unique_ptr<YelSerializable> original = row.make();
        const std::string xml = original->toXML();
        const std::unique_ptr<YelSerializable> read = row.fresh();
        std::string error = "stale";
        ASSERT_EQ(0, readFrom(*read, xml, error)) << error << "\n" << xml;
        EXPECT_EQ("", error);
        EXPECT_EQ(xml, read->toXML());
        row.check(*original, *read);
    }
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
    ASSERT_EQ(0, readFrom(gtn, gtn.toXML(), error));
    ASSERT_EQ(0, readFrom(gtn,
                          "<YelGetHistoricalUsageRequestGtn><QoDates></QoDates>"
                          "</YelGetHistoricalUsageRequestGtn>",
                          error));
    EXPECT_TRUE(gtn.QoDates.empty());
    ASSERT_EQ(
        0, readFrom(gtn,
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
    ASSERT_EQ(0, readFrom(entry, "<PEM><product>x</product><Other/></PEM>", error));
    EXPECT_EQ("", entry.Product);
    EXPECT_EQ("", entry.Edition);
    EXPECT_EQ("", entry.Model);

    YelProducts products;
    ASSERT_EQ(0, readFrom(products, "<Products><PEM/><pem/><PEM><Model>M</Model></PEM></Products>",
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
        EXPECT_EQ(row.result, readFrom(first,
                                       "<YelGetHistoricalUsageResult>" + body +
                                           "</YelGetHistoricalUsageResult>",
                                       error));
        EXPECT_EQ(row.retCode, first.retCode);
        EXPECT_EQ(row.error, error);
        EXPECT_EQ(row.result == 0 ? "v" : "", first.LSVersion);  // stops at the failure

        YelGetHistoricalUsageResultV2 second;
        EXPECT_EQ(row.result, readFrom(second,
                                       "<YelGetHistoricalUsageResultV2>" + body +
                                           "</YelGetHistoricalUsageResultV2>",
                                       error));
        EXPECT_EQ(row.retCode, second.retCode);
        EXPECT_EQ(row.error, error);
    }
}

TEST(HistoricalUsageMessages, ReaderFailures) {
    struct Row {
        const char* label;
        std::function<std::unique_ptr<YelSerializable>()> make;
        const char* xml;
        const char* error;
    } rows[] = {
        {"PEM wrong root", [] { return std::make_unique<YelPEM>(); }, "<Pem/>",
         "Unexpected top node: Pem"},
        {"Products wrong root", [] { return std::make_unique<YelProducts>(); }, "<Product/>",
         "Unexpected top node: Product"},
        {"request wrong root", [] { return std::make_unique<YelGetHistoricalUsageRequest>(); },
         "<YelGetHistoricalUsageRequestV2/>",
         "Unexpected top node: YelGetHistoricalUsageRequestV2"},
        {"V2 request wrong root", [] { return std::make_unique<YelGetHistoricalUsageRequestV2>(); },
         "<YelGetHistoricalUsageRequest/>", "Unexpected top node: YelGetHistoricalUsageRequest"},
        {"Gtn request wrong root",
         [] { return std::make_unique<YelGetHistoricalUsageRequestGtn>(); },
         "<YelGetHistoricalUsageRequest/>", "Unexpected top node: YelGetHistoricalUsageRequest"},
        {"result wrong root", [] { return std::make_unique<YelGetHistoricalUsageResult>(); },
         "<YelGetHistoricalUsageResultV2/>", "Unexpected top node: YelGetHistoricalUsageResultV2"},
        {"V2 result wrong root", [] { return std::make_unique<YelGetHistoricalUsageResultV2>(); },
         "<result/>", "Unexpected top node: result"},
        {"chunk failure passes its text on",
         [] { return std::make_unique<YelGetHistoricalUsageResult>(); },
         "<YelGetHistoricalUsageResult><UsageChunk><Header><LicensePool><QoDate>Q</QoDate>"
         "</LicensePool></Header></UsageChunk></YelGetHistoricalUsageResult>",
         "cannot find PEM node"},
        {"V2 chunk failure passes its text on",
         [] { return std::make_unique<YelGetHistoricalUsageResultV2>(); },
         "<YelGetHistoricalUsageResultV2><UsageChunk><Header><LicensePool><PEM>P</PEM>"
         "<QoDate>Q</QoDate></LicensePool></Header></UsageChunk></YelGetHistoricalUsageResultV2>",
         "cannot find <VendorStr> node"},
        {"sample failure passes its text on",
         [] { return std::make_unique<YelGetHistoricalUsageResult>(); },
         "<YelGetHistoricalUsageResult><UsageChunk><Samples><Sample>2020-01-01,1</Sample></Samples>"
         "</UsageChunk></YelGetHistoricalUsageResult>",
         "Invalid integer value or invalid CSV values"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::unique_ptr<YelSerializable> message = row.make();
        std::string error;
        EXPECT_EQ(1, readFrom(*message, row.xml, error));
        EXPECT_EQ(row.error, error);
    }
}

TEST(HistoricalUsageMessages, AnUnreadableSampleTimeThrowsOutOfTheResultReader) {
    YelGetHistoricalUsageResult result;
    std::string error;
    const char* thrown = nullptr;
    try {
        readFrom(result,
                 "<YelGetHistoricalUsageResult><LSVersion>v</LSVersion><UsageChunk><Samples>"
                 "<Sample>later,1,2</Sample></Samples></UsageChunk></YelGetHistoricalUsageResult>",
                 error);
    } catch (const char* text) {
        thrown = text;
    }
    ASSERT_NE(nullptr, thrown);
    EXPECT_STREQ("Invalid date string", thrown);
    EXPECT_EQ("v", result.LSVersion);  // what was read before stays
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
