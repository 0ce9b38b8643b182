#include "messages/families/LicenseInventoryMessages.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

YelInventory inventoryItem(const std::string& product) {
    YelInventory item;
    item.productName = product;
    item.localizedProductName = "Produkt ]]> <lokal>";
    item.edition = "Ed&1";
    item.localizedEdition = " Ausgabe ";
    item.expirationDateTick = "637000000000000000";
    item.qoDate = "2020.0101";
    item.licenseType = "<type>";
    item.localizedLicenseType = "Typ";
    item.inUse = 3;
    item.available = -1;
    item.overdraft = 2147483647;
    item.licenseModel = "Concurrent";
    item.localizedLicenseModel = "Gleichzeitig";
    item.serialNo = "123-456&";
    item.vendorString = "VENDOR_STRING=\"a\"";
    return item;
}

YelInventoryAll inventoryAllItem(const std::string& pem) {
    YelInventoryAll item;
    item.PEM = pem;
    item.ExpiryDate = "2030-01-01";
    item.QoDate = "2021.0101";
    item.LicType = "Term & <more>";
    item.SerialNo = "S1";
    item.VendorStr = "]]>";
    item.IssueDate = "2020-01-01";
    item.DaysToExpire = 30;
    item.InUse = 1;
    item.Available = 9;
    item.Overdraft = 0;
    item.SGPMaxDays = 14;
    return item;
}

TEST(LicenseInventoryMessages, EveryMessageReadsBackAsWritten) {
    YelImportLicenseRequest import;
    import.licFileContent = "SERVER host ANY 27000\nINCREMENT f vendor 1.0 permanent 1 SIGN=\"<a&b>\"";
    import.licFileName = "my ]]> file.lic";
    import.overwrite = true;
    YelGetInventoryRequest inventory;
    inventory.checkSameSerialNumber = true;
    inventory.loc = YEL_LOCALE_ZHTW;
    YelGetInventoryResult inventoryResult;
    inventoryResult.retCode = ERROR_YEL_INVENTORY;
    inventoryResult.items = {inventoryItem("P1"), YelInventory(), inventoryItem("P1")};
    YelGetInventoryAllResult allResult;
    allResult.retCode = ERROR_YEL_LS_DOWN;
    allResult.items = {inventoryAllItem("PEM1"), YelInventoryAll()};

    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"import", [&] { expectRoundTrip(import); }},
        {"inventory request", [&] { expectRoundTrip(inventory); }},
        {"inventory all request", [&] { expectRoundTrip(YelGetInventoryAllRequest()); }},
        {"store usage request", [&] { expectRoundTrip(YelStoreLicenseUsageRequest()); }},
        {"inventory record", [&] { expectRoundTrip(inventoryItem("P")); }},
        {"inventory all record", [&] { expectRoundTrip(inventoryAllItem("P")); }},
        {"inventory result", [&] { expectRoundTrip(inventoryResult); }},
        {"inventory all result", [&] { expectRoundTrip(allResult); }},
        {"empty inventory all result", [&] { expectRoundTrip(YelGetInventoryAllResult()); }},
    };
    for (const auto& [label, check] : cases) {
        SCOPED_TRACE(label);
        check();
    }
}

TEST(LicenseInventoryMessages, Templates) {
    YelImportLicenseRequest import;
    import.licFileContent = "A";
    import.licFileName = "f.lic";
    YelGetInventoryRequest inventory;
    inventory.loc = YEL_LOCALE_JA;
    YelGetInventoryResult result;
    YelInventory item;
    item.productName = "p";
    result.items = {item};
    YelGetInventoryAllResult allResult;
    allResult.items = {YelInventoryAll()};
    YelImportLicenseRequest markup;
    markup.licFileContent = "a<b>&c";

    const std::pair<std::string, const char*> rows[] = {
        {import.toXML(),
         "<YelImportLicenseRequest><licFileContent>A</licFileContent><licFileName><![CDATA[f.lic]]></licFileName>"
         "<overwrite>false</overwrite></YelImportLicenseRequest>"},
        {markup.toXML(),
         "<YelImportLicenseRequest><licFileContent>a&lt;b&gt;&amp;c</licFileContent>"
         "<licFileName><![CDATA[]]></licFileName><overwrite>false</overwrite></YelImportLicenseRequest>"},
        {inventory.toXML(),
         "<YelGetInventoryRequest><checkSameSerialNumber>false</checkSameSerialNumber><loc>YEL_LOCALE_JA</loc>"
         "</YelGetInventoryRequest>"},
        {YelGetInventoryAllRequest().toXML(), "<YelGetInventoryAllRequest/>"},
        {YelStoreLicenseUsageRequest().toXML(), "<YelStoreLicenseUsageRequest/>"},
        {result.toXML(),
         "<YelGetInventoryResult><retCode>YEL_SUCCESS</retCode><YelInventory><productName>p</productName>"
         "<localizedProductName><![CDATA[]]></localizedProductName><edition></edition>"
         "<localizedEdition><![CDATA[]]></localizedEdition><expirationDateTick></expirationDateTick>"
         "<qoDate></qoDate><licenseType></licenseType><localizedLicenseType><![CDATA[]]></localizedLicenseType>"
         "<inUse>0</inUse><available>0</available><overdraft>0</overdraft><licenseModel></licenseModel>"
         "<localizedLicenseModel><![CDATA[]]></localizedLicenseModel><serialNo><![CDATA[]]></serialNo>"
         "<vendorString><![CDATA[]]></vendorString></YelInventory></YelGetInventoryResult>"},
        {allResult.toXML(),
         "<YelGetInventoryAllResult><retCode>YEL_SUCCESS</retCode><YelInventoryAll><PEM></PEM>"
         "<ExpiryDate></ExpiryDate><QoDate></QoDate><LicType></LicType><SerialNo></SerialNo><VendorStr></VendorStr>"
         "<IssueDate></IssueDate><DaysToExpire>0</DaysToExpire><InUse>0</InUse><Available>0</Available>"
         "<Overdraft>0</Overdraft><SGPMaxDays>-1</SGPMaxDays></YelInventoryAll></YelGetInventoryAllResult>"},
    };
    for (const auto& [written, expected] : rows) {
        EXPECT_EQ(written, expected);
    }
}

TEST(LicenseInventoryMessages, ClearGivesTheDefaults) {
    YelInventoryAll item;
    std::string error;
    ASSERT_EQ(readInto(item, "<YelInventoryAll><DaysToExpire>30</DaysToExpire><SGPMaxDays>5</SGPMaxDays>"
                             "</YelInventoryAll>",
                       error),
              0);
    EXPECT_EQ(item.DaysToExpire, 30);
    item.clear();
    EXPECT_EQ(item.DaysToExpire, 0);
    EXPECT_EQ(item.SGPMaxDays, -1);

    YelGetInventoryRequest request;
    request.checkSameSerialNumber = true;
    request.loc = YEL_LOCALE_FR;
    request.clear();
    EXPECT_FALSE(request.checkSameSerialNumber);
    EXPECT_EQ(request.loc, YEL_LOCALE_EN);
}

TEST(LicenseInventoryMessages, LicenceContentKeepsEverythingButOuterBlanks) {
    const std::string content = "  \nFEATURE a\r\nb <b> & \"c\" ]]> d\r\n\t";
    YelImportLicenseRequest request;
    request.licFileContent = content;
    YelImportLicenseRequest copy;
    std::string error;
    ASSERT_EQ(readInto(copy, request.toXML(), error), 0) << error;
    EXPECT_EQ(copy.licFileContent, "FEATURE a\r\nb <b> & \"c\" ]]> d");
}

TEST(LicenseInventoryMessages, ReaderFailures) {
    expectReadFailures({
        {"import root", readerOf<YelImportLicenseRequest>(), "<YelImportLicense/>",
         "Unexpected top node: YelImportLicense"},
        {"overwrite", readerOf<YelImportLicenseRequest>(),
         "<YelImportLicenseRequest><overwrite>yes</overwrite></YelImportLicenseRequest>",
         "unrecognized bool <overwrite>: yes"},
        {"checkSameSerialNumber", readerOf<YelGetInventoryRequest>(),
         "<YelGetInventoryRequest><checkSameSerialNumber>TRUE</checkSameSerialNumber></YelGetInventoryRequest>",
         "unrecognized bool <checkSameSerialNumber>: TRUE"},
        {"short locale", readerOf<YelGetInventoryRequest>(),
         "<YelGetInventoryRequest><loc>JA</loc></YelGetInventoryRequest>",
         "unrecognized YelLocale <loc>: JA"},
        {"inventory all root", readerOf<YelGetInventoryAllRequest>(), "<YelGetInventoryRequest/>",
         "Unexpected top node: YelGetInventoryRequest"},
        {"store root", readerOf<YelStoreLicenseUsageRequest>(), "<YelStoreLicenseUsage/>",
         "Unexpected top node: YelStoreLicenseUsage"},
        {"inUse", readerOf<YelInventory>(), "<YelInventory><inUse>one</inUse></YelInventory>",
         "unrecognized <inUse>: one"},
        {"available", readerOf<YelInventory>(), "<YelInventory><available>1x</available></YelInventory>",
         "unrecognized <available>: 1x"},
        {"overdraft", readerOf<YelInventory>(), "<YelInventory><overdraft/></YelInventory>",
         "unrecognized <overdraft>: "},
        {"DaysToExpire", readerOf<YelInventoryAll>(),
         "<YelInventoryAll><DaysToExpire>-</DaysToExpire></YelInventoryAll>",
         "unrecognized <DaysToExpire>: -"},
        {"Available", readerOf<YelInventoryAll>(), "<YelInventoryAll><Available>a</Available></YelInventoryAll>",
         "unrecognized <Available>: a"},
        {"Overdraft", readerOf<YelInventoryAll>(), "<YelInventoryAll><Overdraft>o</Overdraft></YelInventoryAll>",
         "unrecognized <Overdraft>: o"},
        {"SGPMaxDays", readerOf<YelInventoryAll>(), "<YelInventoryAll><SGPMaxDays>s</SGPMaxDays></YelInventoryAll>",
         "unrecognized <SGPMaxDays>: s"},
        {"inventory record", readerOf<YelGetInventoryResult>(),
         "<YelGetInventoryResult><YelInventory><inUse>x</inUse></YelInventory></YelGetInventoryResult>",
         "unrecognized <YelInventory>: unrecognized <inUse>: x"},
        {"inventory retCode", readerOf<YelGetInventoryResult>(),
         "<YelGetInventoryResult><retCode>OK</retCode></YelGetInventoryResult>", "unrecognized <retCode>: OK"},
        {"inventory all retCode", readerOf<YelGetInventoryAllResult>(),
         "<YelGetInventoryAllResult><retCode>OK</retCode></YelGetInventoryAllResult>", "unrecognized <retCode>: OK"},
    });
}

TEST(LicenseInventoryMessages, InventoryAllFailureKeepsTheFirstRecord) {
    YelGetInventoryAllResult result;
    std::string error;
    EXPECT_EQ(readInto(result,
                       "<YelGetInventoryAllResult><retCode>ERROR_YEL_INIT</retCode>"
                       "<YelInventoryAll><PEM>first</PEM></YelInventoryAll>\n"
                       "<YelInventoryAll><PEM>second</PEM><InUse>x</InUse></YelInventoryAll>"
                       "<YelInventoryAll><PEM>third</PEM></YelInventoryAll></YelGetInventoryAllResult>",
                       error),
              1);
    EXPECT_EQ(error, "Unrecognized <YelInventoryAll> unrecognized <InUse>: x");
    EXPECT_EQ(result.retCode, ERROR_YEL_INIT);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].PEM, "first");
}

TEST(LicenseInventoryMessages, ReadingIgnoresWhatItDoesNotKnow) {
    YelGetInventoryRequest request;
    std::string error;
    ASSERT_EQ(readInto(request,
                       "<YelGetInventoryRequest><!-- c -->text<loc>YEL_LOCALE_DE</loc><other/>"
                       "<loc>YEL_LOCALE_JA</loc></YelGetInventoryRequest>",
                       error),
              0);
    EXPECT_EQ(request.loc, YEL_LOCALE_JA);
    YelGetInventoryAllRequest all;
    EXPECT_EQ(readInto(all, "<YelGetInventoryAllRequest><x>1</x></YelGetInventoryAllRequest>", error), 0);
    YelGetInventoryResult result;
    result.items = {YelInventory()};
    ASSERT_EQ(readInto(result, "<YelGetInventoryResult><yelInventory/><YelInventory><productName>p</productName>"
                               "</YelInventory></YelGetInventoryResult>",
                       error),
              0);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].productName, "p");
}

}  // namespace
