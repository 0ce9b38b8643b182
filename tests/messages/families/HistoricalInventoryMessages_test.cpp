#include "messages/families/HistoricalInventoryMessages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

Feature awkwardFeature() {
    Feature feature;
    feature.Name = "Name <&> \"q\"";
    feature.ProductAndEdition = "Prod & Ed";
    feature.Version = "1.0]]>2";
    feature.Model = "User";
    return feature;
}

HistoricalProduct awkwardProduct() {
    HistoricalProduct product;
    product.checkout_data = "A1&B2_2019.0115]]>";
    product.id_combined = "A1&B2";
    product.ids = {"A1", "B<2>"};
    product.burnin_date = "2019.0115";
    product.name = "Product ]]> name";
    product.version = " 2.0 ";  // CDATA keeps the blanks
    product.count = -3;
    return product;
}

YelGetHistoricalInventoryResult inventory() {
    YelGetHistoricalInventoryResult result;
    result.retCode = ERROR_YEL_INVENTORY;
    HistoricalFeature feature;
    feature.id = "F&1";
    feature.name = "Feature ]]> one";
    HistoricalFeatureVersion version;
    version.QoDate = "2020.0101";
    version.name = "v<1>";
    version.t_first = 0;
    version.t_last = 1600000000;
    feature.versions = {version, version};
    feature.versions[1].name = "v2";
    result.features = {feature, HistoricalFeature()};
    result.products.insert(awkwardProduct());
    result.addProductFromCheckoutData("plain");
    return result;
}

TEST(HistoricalInventoryMessages, EveryMessageReadsBackAsWritten) {
    YelGetLicLocalizedNamesRequest names;
    names.Locale = YEL_LOCALE_ZHTW;
    YelGetHistoricalInventoryRequest inventoryRequest;
    inventoryRequest.Locale = YEL_LOCALE_JA;
    YelGetLicLocalizedNamesResult namesResult;
    namesResult.retCode = ERROR_YEL_LS_DOWN;
    namesResult.Features = {awkwardFeature(), Feature()};
    LicenseType type;
    type.TypeName = "Type&";
    type.Version = "<v>";
    type.FriendlyName = "Friendly ]]> name";
    namesResult.LicenseTypes = {type, LicenseType()};

    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"localized names request", [&] { expectRoundTrip(names); }},
        {"historical inventory request", [&] { expectRoundTrip(inventoryRequest); }},
        {"feature", [&] { expectRoundTrip(awkwardFeature()); }},
        {"licence type", [&] { expectRoundTrip(type); }},
        {"product", [&] { expectRoundTrip(awkwardProduct()); }},
        {"empty product", [&] { expectRoundTrip(HistoricalProduct()); }},
        {"localized names result", [&] { expectRoundTrip(namesResult); }},
        {"empty localized names result", [&] { expectRoundTrip(YelGetLicLocalizedNamesResult()); }},
        {"historical inventory result", [&] { expectRoundTrip(inventory()); }},
    };
    for (const auto& [label, check] : cases) {
        SCOPED_TRACE(label);
        check();
    }
}

TEST(HistoricalInventoryMessages, RequestsCarryTheLanguageTag) {
    YelGetLicLocalizedNamesRequest names;
    EXPECT_EQ(names.requestType, YEL_REQUEST_GET_LIC_LOCALIZED_NAMES);
    names.Locale = YEL_LOCALE_JA;
    EXPECT_EQ(names.toXML(),
              "<YelGetLicenseLocalizedNamesRequest><Locale>ja-JP</Locale></YelGetLicenseLocalizedNamesRequest>");
    YelGetHistoricalInventoryRequest inventoryRequest;
    EXPECT_EQ(inventoryRequest.requestType, YEL_REQUEST_GET_HISTORICAL_INVENTORY);
    EXPECT_EQ(inventoryRequest.toXML(),
              "<YelGetHistoricalInventoryRequest><Locale>en-US</Locale></YelGetHistoricalInventoryRequest>");

    struct Row {
        const char* text;
        int result;
        YEL_LOCALE locale;
        const char* error;
    } rows[] = {
        {"ja-JP", 0, YEL_LOCALE_JA, ""},
        {"zh-tw", 0, YEL_LOCALE_ZHTW, ""},
        {"Deutsch", 0, YEL_LOCALE_DE, ""},
        {"xx", 1, YEL_LOCALE_EN, "unrecognized YelLocale <Locale>: xx"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        YelGetHistoricalInventoryRequest request;
        request.Locale = YEL_LOCALE_FR;
        std::string error;
        EXPECT_EQ(readInto(request,
                           std::string("<YelGetHistoricalInventoryRequest><Locale>") + row.text +
                               "</Locale></YelGetHistoricalInventoryRequest>",
                           error),
                  row.result);
        EXPECT_EQ(request.Locale, row.locale);
        EXPECT_EQ(error, row.error);
    }
}

TEST(HistoricalInventoryMessages, LocalizedNamesResultWritesFeaturesFirst) {
    YelGetLicLocalizedNamesResult result;
    Feature feature;
    feature.Name = "N";
    feature.ProductAndEdition = "P";
    feature.Version = "V";
    feature.Model = "M";
    result.Features = {feature};
    LicenseType type;
    type.TypeName = "T";
    type.Version = "V";
    type.FriendlyName = "F";
    result.LicenseTypes = {type};
    EXPECT_EQ(result.toXML(),
              "<YelGetLicLocalizedNamesResult><retCode>YEL_SUCCESS</retCode><Features>"
              "<Feature><Name>N</Name><Version>V</Version><ProductAndEdition>P</ProductAndEdition>"
              "<Model>M</Model></Feature>"
              "</Features><LicenseTypes>"
              "<LicenseType><TypeName>T</TypeName><Version>V</Version><FriendlyName>F</FriendlyName></LicenseType>"
              "</LicenseTypes></YelGetLicLocalizedNamesResult>");
}

TEST(HistoricalInventoryMessages, InventoryResultBytes) {
    YelGetHistoricalInventoryResult result;
    HistoricalFeature feature;
    feature.id = "F1";
    feature.name = "Feature";
    HistoricalFeatureVersion version;
    version.QoDate = "2020.0101";
    version.name = "v1";
    version.t_first = 0;
    version.t_last = 86400;
    feature.versions = {version};
    result.features = {feature};
    result.addProductFromCheckoutData("A1&B2_2019.0115");
    EXPECT_EQ(result.toXML(),
              "<YelGetHistoricalInventoryResult><retCode>YEL_SUCCESS</retCode>"
              "<feature><id>F1</id><name><![CDATA[Feature]]></name>"
              "<version><QoDate>2020.0101</QoDate><name><![CDATA[v1]]></name>"
              "<t_first>1970-01-01T00:00:00Z</t_first><t_last>1970-01-02T00:00:00Z</t_last></version>"
              "</feature>"
              "<product><checkout_data><![CDATA[A1&B2_2019.0115]]></checkout_data>"
              "<id_combined><![CDATA[A1&B2]]></id_combined><id>A1</id><id>B2</id>"
              "<burnin_date>2019.0115</burnin_date><name><![CDATA[]]></name>"
              "<version><![CDATA[]]></version><count>0</count></product>"
              "</YelGetHistoricalInventoryResult>");
}

TEST(HistoricalInventoryMessages, ProductFromCheckoutKey) {
    struct Row {
        const char* key;
        int result;
        const char* idCombined;
        std::vector<std::string> ids;
        const char* burninDate;
    } rows[] = {
        {"A1&B2_2019.0115", 0, "A1&B2", {"A1", "B2"}, "2019.0115"},
        {"A1&&B2_2019.0115", 0, "A1&&B2", {"A1", "B2"}, "2019.0115"},
        {"&A1&_2019.0115", 0, "&A1&", {"A1"}, "2019.0115"},
        {"X_2019.0115", 0, "X", {"X"}, "2019.0115"},
        {"_2019.0115", 1, "", {}, ""},          // exactly ten characters
        {"A1_2019.115", 1, "", {}, ""},         // eight-character date
        {"A1-2019.0115", 1, "", {}, ""},
        {"A1_2019-0115", 1, "", {}, ""},
        {"A1_20a9.0115", 1, "", {}, ""},
        {"", 1, "", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        YelGetHistoricalInventoryResult result;
        EXPECT_EQ(result.addProductFromCheckoutData(row.key), row.result);
        ASSERT_EQ(result.products.size(), 1u);
        const HistoricalProduct& product = *result.products.begin();
        EXPECT_EQ(product.checkout_data, row.key);
        EXPECT_EQ(product.id_combined, row.idCombined);
        EXPECT_EQ(product.ids, row.ids);
        EXPECT_EQ(product.burnin_date, row.burninDate);
        EXPECT_EQ(product.name, "");
        EXPECT_EQ(product.version, "");
        EXPECT_EQ(product.count, 0);
    }
}

TEST(HistoricalInventoryMessages, ProductsAreUniqueByKeyInByteOrder) {
    YelGetHistoricalInventoryResult result;
    result.addProductFromCheckoutData("b");
    HistoricalProduct counted;
    counted.checkout_data = "b";
    counted.count = 5;
    result.products.insert(counted);  // the earlier "b" stays
    result.addProductFromCheckoutData("B");
    result.addProductFromCheckoutData("a");
    result.addProductFromCheckoutData("a");
    std::vector<std::string> keys;
    for (const HistoricalProduct& product : result.products) keys.push_back(product.checkout_data);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(result.products.rbegin()->count, 0);

    // Reading keeps the first product of a key.
    YelGetHistoricalInventoryResult read;
    std::string error;
    ASSERT_EQ(readInto(read,
                       "<YelGetHistoricalInventoryResult>"
                       "<product><checkout_data>k</checkout_data><count>1</count></product>"
                       "<product><checkout_data>k</checkout_data><count>2</count></product>"
                       "</YelGetHistoricalInventoryResult>",
                       error),
              0)
        << error;
    ASSERT_EQ(read.products.size(), 1u);
    EXPECT_EQ(read.products.begin()->count, 1);
}

TEST(HistoricalInventoryMessages, ReadingInventory) {
    YelGetHistoricalInventoryResult result;
    std::string error;
    ASSERT_EQ(readInto(result,
                       "<YelGetHistoricalInventoryResult>\n"
                       "  <!-- comment --><retCode>ERROR_YEL_LS_BUSY</retCode>\n"
                       "  <feature><id>F</id><name>N</name><unknown/>\n"
                       "    <version><QoDate>Q</QoDate><name>V</name>"
                       "<t_first>2021-03-04T05:06:07Z</t_first><t_last>2021-03-04T05:06:07+01:00</t_last></version>\n"
                       "  </feature>\n"
                       "  <product><checkout_data>c</checkout_data><id>1</id><id>2</id><count> 7</count></product>\n"
                       "</YelGetHistoricalInventoryResult>",
                       error),
              0)
        << error;
    EXPECT_EQ(result.retCode, ERROR_YEL_LS_BUSY);
    ASSERT_EQ(result.features.size(), 1u);
    EXPECT_EQ(result.features[0].id, "F");
    EXPECT_EQ(result.features[0].name, "N");
    ASSERT_EQ(result.features[0].versions.size(), 1u);
    const HistoricalFeatureVersion& version = result.features[0].versions[0];
    EXPECT_EQ(version.QoDate, "Q");
    EXPECT_EQ(version.name, "V");
    EXPECT_EQ(version.t_first, 1614834367);
    EXPECT_EQ(version.t_last, 1614834367 - 3600);
    ASSERT_EQ(result.products.size(), 1u);
    EXPECT_EQ(result.products.begin()->ids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(result.products.begin()->count, 7);
}

TEST(HistoricalInventoryMessages, ReaderFailures) {
    expectReadFailures({
        {"names request root", readerOf<YelGetLicLocalizedNamesRequest>(),
         "<YelGetLicLocalizedNamesRequest/>", "Unexpected top node: YelGetLicLocalizedNamesRequest"},
        {"inventory request root", readerOf<YelGetHistoricalInventoryRequest>(), "<x/>", "Unexpected top node: x"},
        {"feature root", readerOf<Feature>(), "<feature/>", "Unexpected top node: feature"},
        {"licence type root", readerOf<LicenseType>(), "<Licensetype/>", "Unexpected top node: Licensetype"},
        {"product root", readerOf<HistoricalProduct>(), "<Product/>", "Unexpected top node: Product"},
        {"names result root", readerOf<YelGetLicLocalizedNamesResult>(), "<YelGetLicenseLocalizedNamesResult/>",
         "Unexpected top node: YelGetLicenseLocalizedNamesResult"},
        {"names result retCode", readerOf<YelGetLicLocalizedNamesResult>(),
         "<YelGetLicLocalizedNamesResult><retCode>nope</retCode></YelGetLicLocalizedNamesResult>",
         "unrecognized <retCode>: nope"},
        {"inventory retCode", readerOf<YelGetHistoricalInventoryResult>(),
         "<YelGetHistoricalInventoryResult><retCode/></YelGetHistoricalInventoryResult>", "unrecognized <retCode>: "},
        {"t_first", readerOf<YelGetHistoricalInventoryResult>(),
         "<YelGetHistoricalInventoryResult><feature><version><t_first>yesterday</t_first></version></feature>"
         "</YelGetHistoricalInventoryResult>",
         "unrecognized <t_first>: yesterday"},
        {"t_last", readerOf<YelGetHistoricalInventoryResult>(),
         "<YelGetHistoricalInventoryResult><feature><version><t_last>1969-12-31T23:59:59Z</t_last></version>"
         "</feature></YelGetHistoricalInventoryResult>",
         "unrecognized <t_last>: 1969-12-31T23:59:59Z"},
        {"product count", readerOf<HistoricalProduct>(), "<product><count>x</count></product>",
         "unrecognized int value of product node: count"},
        {"product count in result", readerOf<YelGetHistoricalInventoryResult>(),
         "<YelGetHistoricalInventoryResult><product><count>12ab</count></product></YelGetHistoricalInventoryResult>",
         "unrecognized int value of product node: count"},
    });
}

TEST(HistoricalInventoryMessages, FailureKeepsWhatWasReadBefore) {
    YelGetHistoricalInventoryResult result;
    std::string error;
    EXPECT_EQ(readInto(result,
                       "<YelGetHistoricalInventoryResult><retCode>ERROR_YEL_INIT</retCode>"
                       "<feature><id>kept</id></feature>"
                       "<product><checkout_data>p</checkout_data></product>"
                       "<feature><id>dropped</id><version><t_first>bad</t_first></version></feature>"
                       "<feature><id>unread</id></feature>"
                       "</YelGetHistoricalInventoryResult>",
                       error),
              1);
    EXPECT_EQ(error, "unrecognized <t_first>: bad");
    EXPECT_EQ(result.retCode, ERROR_YEL_INIT);
    ASSERT_EQ(result.features.size(), 1u);
    EXPECT_EQ(result.features[0].id, "kept");
    EXPECT_EQ(result.products.size(), 1u);
}

TEST(HistoricalInventoryMessages, LocalizedNamesReadOnlyTheirOwnRecords) {
    YelGetLicLocalizedNamesResult result;
    result.Features = {Feature()};
    std::string error;
    ASSERT_EQ(readInto(result,
                       "<YelGetLicLocalizedNamesResult>"
                       "<Features><feature><Name>lower</Name></feature>text<Feature><Name>a</Name></Feature></Features>"
                       "<LicenseTypes><LicenseType><TypeName>t</TypeName><TypeName>u</TypeName></LicenseType>"
                       "</LicenseTypes></YelGetLicLocalizedNamesResult>",
                       error),
              0)
        << error;
    ASSERT_EQ(result.Features.size(), 1u);
    EXPECT_EQ(result.Features[0].Name, "a");
    ASSERT_EQ(result.LicenseTypes.size(), 1u);
    EXPECT_EQ(result.LicenseTypes[0].TypeName, "u");  // the later child wins
}

}  // namespace
