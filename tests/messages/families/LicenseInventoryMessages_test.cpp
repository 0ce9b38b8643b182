/*
 * Checks the license-inventory messages. Each message class is read back through helpers such as
 * readInto and expectRoundTrip, its toXML text is compared with exact strings, and malformed
 * fields are given to pin the error texts. The builders fill records with markup, CDATA
 * terminators, blanks and integers at the ends of the range, so escaping and trimming get
 * exercised. One test rewrites a written inventory result the way a SOAP peer would, deep inside
 * an envelope with many namespace declarations. It requires xml::XmlDocument to parse that
 * envelope and the result to read back to the same text.
 */
#include "messages/families/LicenseInventoryMessages.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "common/XmlDocument.h"
#include "messages/XmlFields.h"
#include "messages/families/FamilyTestSupport.h"
#include "support/HostileXml.h"

namespace {

// Fills every field with text that needs escaping (&, <, ]]>), puts blanks around
// localizedEdition, and uses a negative available count and the largest int32 overdraft, so round
// trips hit escaping, CDATA handling and the edges of the integer range.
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

// PEM comes from the caller so records can be told apart; the other fields hold escaping cases and
// small counts.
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

// The elements from node on as a peer's SOAP stack writes them: those that
// hold elements in the service's namespace (ns1), the fields in another
// (ns2), an empty field as xsi:nil.
void appendAsSoap(const xmlNode* node, std::string& out) {
    // Walks the siblings from node on; text, comments and other non-element nodes between them are
    // dropped from the output.
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(node->name);
        bool holdsElements = false;
        // An element counts as a container if any child is an element; text-only and childless
        // elements are written as fields.
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            holdsElements = holdsElements || child->type == XML_ELEMENT_NODE;
        }
        if (holdsElements) {
            out += "<ns1:" + name + ">";
            appendAsSoap(node->children, out);
            out += "</ns1:" + name + ">";
            continue;
        }
        // xmlNodeGetContent joins all text below the node, CDATA included, so a CDATA field comes
        // out as escaped plain text.
        const std::string value = encodeSpecialChars(OwnedXmlChar(xmlNodeGetContent(node)).str());
        // A field with no text, such as <productName></productName> or <field0/>, becomes a
        // self-closing xsi:nil element rather than an empty one.
        out += value.empty() ? "<ns2:" + name + " xsi:nil=\"true\"/>" : "<ns2:" + name + ">" + value + "</ns2:" + name + ">";
    }
}

// The message as written, in a gSOAP-style envelope: a table of 37
// namespace declarations on the Envelope, the service's last, and the
// message's root rootDepth elements below the Envelope, inside wrappers in
// the service's namespace.
std::string inSoapEnvelope(const std::string& written, int rootDepth) {
    std::string out =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
    // The four standard declarations above, these 31 and the ns2 and ns1 below make the 37.
    for (int i = 0; i < 31; ++i) out += " xmlns:ws" + std::to_string(i) + "=\"urn:ws:" + std::to_string(i) + "\"";
    out += " xmlns:ns2=\"urn:vendor:fields\" xmlns:ns1=\"urn:vendor:service\"><SOAP-ENV:Body>";
    // The Body takes the first level below the Envelope and the root takes level rootDepth,
    // leaving rootDepth - 2 wrapper levels between them. With 28 there are 26 wrappers, part0 to
    // part25; the result root lands 28 below the Envelope, its records 29 below and their fields
    // 30 below.
    const int wrappers = rootDepth - 2;
    for (int i = 0; i < wrappers; ++i) out += "<ns1:part" + std::to_string(i) + ">";
    // The written text is parsed again so its tree can be rewritten; if the parse fails, the
    // failure is reported and an envelope without the message is still returned and closed.
    xmlDocPtr doc = xmlReadMemory(written.data(), static_cast<int>(written.size()), nullptr, nullptr, 0);
    EXPECT_NE(doc, nullptr) << written.substr(0, 200);
    if (doc != nullptr) appendAsSoap(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
    // Closed in reverse order so the wrappers nest.
    for (int i = wrappers - 1; i >= 0; --i) out += "</ns1:part" + std::to_string(i) + ">";
    return out + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A record of fields, empty ones before the rest.
std::string record(int fields, int empty) {
    std::string out = "<YelInventory>";
    // With fields 12 and empty 6, field0 to field5 are self-closing and field6 to field11 hold v6
    // to v11; appendAsSoap turns the first six into xsi:nil.
    for (int k = 0; k < fields; ++k) {
        const std::string name = "field" + std::to_string(k);
        out += k < empty ? "<" + name + "/>" : "<" + name + ">v" + std::to_string(k) + "</" + name + ">";
    }
    return out + "</YelInventory>";
}

// Answers as peers' SOAP stacks send them read, however many records they
// carry: the searches for fields in another namespace than their container,
// 30 elements below an Envelope that declares 37 namespaces, cost libxml2
// little more than an ordinary document does. Each of these was refused
// from a few hundred kilobytes when a unit of the namespace-search count
// stood for less than it costs.
TEST(LicenseInventoryMessages, AnswersInDeepSoapEnvelopesRead) {
    // Clearing these fields makes every third record partly empty, so its blank fields become
    // xsi:nil; the other records are default and nearly all nil.
    YelInventory sparse = inventoryItem("P1");
    sparse.localizedProductName.clear();
    sparse.localizedEdition.clear();
    sparse.qoDate.clear();
    sparse.localizedLicenseType.clear();
    sparse.localizedLicenseModel.clear();
    sparse.vendorString.clear();
    YelGetInventoryResult result;
    // For i from 0 to 999, i % 3 == 0 picks 334 sparse records; the other 666 are default.
    for (int i = 0; i < 1000; ++i) result.items.push_back(i % 3 == 0 ? sparse : YelInventory());
    // 1,000 copies of one synthetic record that no message class reads; these rows only have to
    // parse.
    const auto records = [](int fields, int empty) {
        return "<YelGetInventoryResult>" + ravlin_test::repeated(record(fields, empty), 1000) + "</YelGetInventoryResult>";
    };
    struct Row {
        const char* name;
        std::string text;
        bool readsBack;  // the inventory result's own records
    };
    // Rows 2 and 3 use rootDepth 26, so the records sit 27 below the Envelope and their fields 28
    // below, with all or half of the fields nil.
    const Row rows[] = {
        {"1,000 records, their fields 30 below the Envelope", inSoapEnvelope(result.toXML(), 28), true},
        {"1,000 records 27 below the Envelope, six fields each, all nil", inSoapEnvelope(records(6, 6), 26), false},
        {"1,000 records 27 below the Envelope, twelve fields each, half nil", inSoapEnvelope(records(12, 6), 26),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        xml::XmlDocument doc;
        // The captured libxml2 messages go into the failure output to explain a refusal.
        LibxmlErrorCapture capture;
        try {
            // ReadMemory throws xml::XmlException when it refuses the text; the row is then failed
            // and the next one is tried.
            doc.ReadMemory(row.text.data(), static_cast<int>(row.text.size()));
        } catch (const xml::XmlException& e) {
            ADD_FAILURE() << row.text.size() << " bytes refused: " << capture.messages.substr(0, 300);
            continue;
        }
        // Only the first row holds records with YelGetInventoryResult fields.
        if (!row.readsBack) continue;
        YelGetInventoryResult read;
        std::string error;
        // The result element lies under the wrappers, so a descendant search finds it rather than
        // taking the root.
        ASSERT_EQ(read.fromXML(doc.doc, doc.GetRoot().FindDescendant("YelGetInventoryResult").node, error), 0) << error;
        // Writing again must give the original text, so nil fields have to read back as empty
        // strings and the namespace prefixes must not get in the way.
        EXPECT_EQ(read.toXML(), result.toXML());
    }
}

// Each message class, filled and default, must survive a write and a read through expectRoundTrip;
// each label goes into SCOPED_TRACE so a failure names its case.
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
    // Two equal records with a default one between them, so repeated and empty records must come
    // back too.
    inventoryResult.items = {inventoryItem("P1"), YelInventory(), inventoryItem("P1")};
    YelGetInventoryAllResult allResult;
    allResult.retCode = ERROR_YEL_LS_DOWN;
    allResult.items = {inventoryAllItem("PEM1"), YelInventoryAll()};

    // Each check captures the messages by reference and runs only in the loop below.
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

// Pins the exact text each class writes. It fixes which string fields go into CDATA sections
// (licFileName, the localized names, serialNo, vendorString) and which are escaped instead
// (licFileContent, as markup shows).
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
    // A default YelInventoryAll writes SGPMaxDays as -1 while its other counts are 0, and a result
    // class writes retCode YEL_SUCCESS when it was never set.
    YelGetInventoryAllResult allResult;
    allResult.items = {YelInventoryAll()};
    // markup leaves licFileName empty, which is still written as an empty CDATA section.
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

// readInto sets the fields first, so clear is seen to reset values that came from a read.
// SGPMaxDays goes back to -1 rather than 0, and the request's loc to YEL_LOCALE_EN.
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

// The leading "  \n" and trailing "\r\n\t" are dropped on read. The inner CR LF, markup, quotes
// and ]]> survive, because the content is escaped rather than put in CDATA.
TEST(LicenseInventoryMessages, LicenceContentKeepsEverythingButOuterBlanks) {
    const std::string content = "  \nFEATURE a\r\nb <b> & \"c\" ]]> d\r\n\t";
    YelImportLicenseRequest request;
    request.licFileContent = content;
    YelImportLicenseRequest copy;
    std::string error;
    ASSERT_EQ(readInto(copy, request.toXML(), error), 0) << error;
    EXPECT_EQ(copy.licFileContent, "FEATURE a\r\nb <b> & \"c\" ]]> d");
}

// Each row gives a label, a reader for one class, the input and the exact error. Booleans take
// neither yes nor TRUE, the short JA is not a locale, and integers reject trailing text and empty
// elements. A bad nested record's error is prefixed with "unrecognized <YelInventory>: ".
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

// readInto returns 1 on failure. retCode, read first, keeps its value, the first record is kept
// and the failing second is not added, and the newline text between records is skipped. This error
// is worded differently from the nested error of the inventory result.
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

// A comment, stray text and the unknown <other/> are skipped, and a repeated loc is read each
// time, so the last one wins. In the result, <yelInventory/> differs in case and is ignored, and
// the item already in items is replaced, leaving only the one record read.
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
