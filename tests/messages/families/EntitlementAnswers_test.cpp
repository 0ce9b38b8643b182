/*
 * Checks how entitlement answers are read and written. It covers the conversion of back-office
 * dates, fault lists mapped to error-code names, list and allocation answers from the back office,
 * the program's own entitlements, results and error forms written and read back, and the refusal
 * of oversized or DOCTYPE-bearing input. The back-office readers take the document plus the first
 * child of the answer element. The own-form readers take the root element. Each reader here
 * returns 0 on success and 1 on failure, with a reason in the error string. Many rows preset their
 * outputs to "stale" or "untouched" to show which outputs each path overwrites, clears or leaves
 * alone.
 */
#include "messages/families/EntitlementAnswers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/ParsedXml.h"
#include "support/HostileXml.h"
#include "support/LoadedXml.h"

namespace {

// The readers of whole answers take the first child node of the answer
// element.
xmlNodePtr firstChild(const ParsedXml& parsed) { return parsed.root() ? parsed.root()->children : nullptr; }

// Wraps child markup in one TamselLineItem element, so rows can list only the fields they test.
std::string lineItem(const std::string& children) { return "<TamselLineItem>" + children + "</TamselLineItem>"; }

// Wraps child markup in the list answer element. firstChild then hands its first child to the
// reader.
std::string listAnswer(const std::string& children) {
    return "<list_entitlementsResult>" + children + "</list_entitlementsResult>";
}

// convertBackOfficeDate rewrites year-month-day text in place as year/month/day with no leading
// zeros, and ignores anything after the day. For example, "2020-12-31" becomes "2020/12/31", and
// the no-date value becomes empty. When it returns false, the text stays as it was. The spaced row
// shows that blanks and a plus sign before a number are accepted.
TEST(EntitlementAnswers, BackOfficeDates) {
    struct Row {
        const char* text;
        bool converted;
        const char* result;
    } rows[] = {
        {"2020-01-02T00:00:00", true, "2020/1/2"},
        {"2020-12-31", true, "2020/12/31"},
        {"0001-01-01T00:00:00", true, ""},  // the back office's "no date"
        {"1-1-2", true, "1/1/2"},
        {" 2020- 01-+2 and more", true, "2020/1/2"},
        {"02.01.2020", false, "02.01.2020"},
        {"2020-01", false, "2020-01"},
        {"", false, ""},
        // A number that is no date part fails instead of wrapping.
        {"2020--1-02", false, "2020--1-02"},
        {"2020-99999999999-02", false, "2020-99999999999-02"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A copy is taken because the conversion rewrites its argument.
        std::string date = row.text;
        EXPECT_EQ(convertBackOfficeDate(date), row.converted);
        EXPECT_EQ(date, row.result);
    }
}

// readFaultList maps the ErrorCode of the first AllocationStatusType to a code name. For example,
// 10009 becomes ERROR_BO_LAC_FULLY_ALLOCATED, and codes without a name of their own, or
// non-numeric ones, become ERROR_BO. In the second row 10021 comes first, so its code wins over
// the later 10009. Blanks around the number are trimmed.
TEST(EntitlementAnswers, FaultLists) {
    struct Row {
        const char* xml;
        int result;
        const char* code;
        const char* error;
    } rows[] = {
        {"<FaultList><AllocationStatusType><ErrorCode>10009</ErrorCode></AllocationStatusType></FaultList>", 0,
         "ERROR_BO_LAC_FULLY_ALLOCATED", "untouched"},
        {"<FaultList>\n <AllocationStatusType><Reason>r</Reason><ErrorCode> 10021 </ErrorCode></AllocationStatusType>"
         "<AllocationStatusType><ErrorCode>10009</ErrorCode></AllocationStatusType></FaultList>",
         0, "ERROR_BO_SERIAL_NOT_ACTIVATABLE", "untouched"},
        {"<FaultList><AllocationStatusType><ErrorCode>10020</ErrorCode></AllocationStatusType></FaultList>", 0,
         "ERROR_BO", "untouched"},
        {"<FaultList><AllocationStatusType><ErrorCode>x</ErrorCode></AllocationStatusType></FaultList>", 0,
         "ERROR_BO", "untouched"},
        {"<FaultList><Status/></FaultList>", 1, "untouched",
         "Unexpected child node of FaultList. Expected AllocationStatusType."},
        {"<FaultList> text </FaultList>", 1, "untouched", "No child element nodes in FaultList (only text nodes?)"},
        {"<FaultList><AllocationStatusType><Error>1</Error></AllocationStatusType></FaultList>", 1, "untouched",
         "ErrorCode not found in AllocationStatusType."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        ParsedXml parsed(row.xml);
        // On success only the code changes, and on failure only the error changes, as the
        // "untouched" presets in the rows show.
        std::string error = "untouched";
        std::string code = "untouched";
        EXPECT_EQ(readFaultList(parsed.doc, parsed.root(), error, code), row.result);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(error, row.error);
    }
    std::string error;
    std::string code;
    // A null document and node fail with the same message as a list that holds only text.
    EXPECT_EQ(readFaultList(nullptr, nullptr, error, code), 1);
    EXPECT_EQ(error, "No child element nodes in FaultList (only text nodes?)");
}

// The answer holds two items, with the second item's id sorting first, separated by white space
// and a stray element. The reader must skip the stray element and fill every mapped field of item
// B.
TEST(EntitlementAnswers, ListAnswerWithLineItems) {
    ParsedXml parsed(listAnswer(
        "\n<TamselLineItems>\n" +
        lineItem("<ActivationID>B</ActivationID><ProductName>Product &amp; more</ProductName>"
                 "<Relevance>2</Relevance><UserCount>10</UserCount><RemainingUserCount>4</RemainingUserCount>"
                 "<PurchaseDate>2019-03-04T00:00:00</PurchaseDate><QoExpirationDate>0001-01-01</QoExpirationDate>"
                 "<LicenseExpirationDate>2030-12-31</LicenseExpirationDate>"
                 "<SupportedHostTypes><string>ipaddress</string><string>HostName</string><string/>"
                 "<other>DISK</other><string>INTERNET</string></SupportedHostTypes>"
                 "<LicenseFeatures><string>F1</string><x>no</x><string>F2</string></LicenseFeatures>"
                 "<SessionId>S1</SessionId><ItemNum>1</ItemNum><LicenseFileByte>AAA=</LicenseFileByte>"
                 "<LicenseModel>User</LicenseModel>") +
        "\n<Other/>" + lineItem("<ActivationID>A</ActivationID><PurchaseDate>2020-01-01</PurchaseDate>"
                                "<QoExpirationDate>2020-01-01</QoExpirationDate>"
                                "<LicenseExpirationDate>2020-01-01</LicenseExpirationDate>") +
        "</TamselLineItems>"));
    EntitlementsResult result;
    std::string error;
    ASSERT_EQ(readListEntitlementsResult(parsed.doc, firstChild(parsed), error, result), 0) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(result.hasError());
    ASSERT_EQ(result.entitlements.size(), 2u);
    // Entitlements are keyed by ActivationID in sorted order, so A comes first although it was
    // listed second.
    EXPECT_EQ(result.entitlements.begin()->first, "A");
    const Entitlement& b = result.entitlements.at("B");
    EXPECT_EQ(b.id, "B");
    EXPECT_EQ(b.name, "Product & more");
    EXPECT_EQ(b.relevance, "2");
    EXPECT_EQ(b.count_total, "10");
    EXPECT_EQ(b.count_available, "4");
    EXPECT_EQ(b.date_purchased, "2019/3/4");
    // The back office's no-date value converts to an empty string.
    EXPECT_EQ(b.date_qo, "");
    EXPECT_EQ(b.date_exp, "2030/12/31");
    // The expected bind type keeps only HOSTNAME and INTERNET from the host list, upper-cased and
    // joined by a comma. The ipaddress entry, the empty string and the non-string DISK are absent
    // from it.
    EXPECT_EQ(b.bind_type, "INTERNET,HOSTNAME");
    ASSERT_EQ(b.features.size(), 2u);
    EXPECT_EQ(b.features[0].code, "F1");
    // Only string children of LicenseFeatures become features. Their names are left empty.
    EXPECT_EQ(b.features[0].name, "");
    EXPECT_EQ(b.features[1].code, "F2");
    EXPECT_EQ(b.session_id, "S1");
}

// Each row starts from a result holding a stale code and entry and a stale error, so the expected
// values show that the reader clears all three before reading. A readable fault sets the code and
// still lets the items be read. Items read before a failure stay in the result, as the ids {"A"}
// show.
TEST(EntitlementAnswers, ListAnswerOutcomes) {
    const std::string fault =
        "<FaultList><AllocationStatusType><ErrorCode>10011</ErrorCode></AllocationStatusType></FaultList>";
    const std::string badFault = "<FaultList><Nope/></FaultList>";
    struct Row {
        const char* label;
        std::string answer;
        int result;
        const char* error;
        const char* code;
        std::vector<std::string> ids;
    } rows[] = {
        {"fault alone", listAnswer(fault), 0, "", "ERROR_BO_LAC_NOT_FOUND", {}},
        {"fault and items", listAnswer(fault + "<TamselLineItems>" + lineItem("<ActivationID>A</ActivationID>") +
                                       "</TamselLineItems>"),
         0, "", "ERROR_BO_LAC_NOT_FOUND", {"A"}},
        // An unreadable fault leaves its reason without failing the read.
        {"unreadable fault and items", listAnswer(badFault + "<TamselLineItems/>"), 0,
         "Unexpected child node of FaultList. Expected AllocationStatusType.", "", {}},
        {"empty fault list is skipped", listAnswer("<FaultList/>"), 1, "No errors detected yet no TamselLineItems.", "",
         {}},
        {"neither", listAnswer("<Other/>"), 1, "No errors detected yet no TamselLineItems.", "", {}},
        {"two item lists", listAnswer("<TamselLineItems/><TamselLineItems/>"), 1,
         "More than one TamselLineItems node found.", "", {}},
        {"duplicate child",
         listAnswer("<TamselLineItems>" + lineItem("<ActivationID>A</ActivationID>") +
                    lineItem("<ActivationID>B</ActivationID><Relevance>1</Relevance><Relevance>2</Relevance>") +
                    "</TamselLineItems>"),
         1, "Duplicate child node found inside TamselLineItem: Relevance", "", {"A"}},
        {"duplicate ignored child",
         listAnswer("<TamselLineItems>" + lineItem("<ItemNum>1</ItemNum><ItemNum>2</ItemNum>") + "</TamselLineItems>"),
         1, "Duplicate child node found inside TamselLineItem: ItemNum", "", {}},
        {"duplicate id",
         listAnswer("<TamselLineItems>" + lineItem("<ActivationID>A</ActivationID><ProductName>1</ProductName>") +
                    lineItem("<ActivationID>A</ActivationID><ProductName>2</ProductName>") + "</TamselLineItems>"),
         1, "Line item id A duplicated.", "", {"A"}},
        {"day-first purchase date",
         listAnswer("<TamselLineItems>" + lineItem("<PurchaseDate>02.01.2020</PurchaseDate>") + "</TamselLineItems>"),
         1, "Unrecognized date format in PurchaseDate.", "", {}},
        {"empty qo date",
         listAnswer("<TamselLineItems>" + lineItem("<QoExpirationDate/>") + "</TamselLineItems>"), 1,
         "Unrecognized date format in QoExpirationDate.", "", {}},
        {"bad expiry date",
         listAnswer("<TamselLineItems>" + lineItem("<LicenseExpirationDate>soon</LicenseExpirationDate>") +
                    "</TamselLineItems>"),
         1, "Unrecognized date format in LicenseExpirationDate.", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ParsedXml parsed(row.answer);
        EntitlementsResult result;
        result.code = "stale";
        result.entitlements["stale"] = Entitlement();
        std::string error = "stale";
        EXPECT_EQ(readListEntitlementsResult(parsed.doc, firstChild(parsed), error, result), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(result.code, row.code);
        std::vector<std::string> ids;
        for (const auto& entry : result.entitlements) ids.push_back(entry.first);
        EXPECT_EQ(ids, row.ids);
    }

    EntitlementsResult result;
    std::string error;
    // With both arguments null, the document is the one reported.
    EXPECT_EQ(readListEntitlementsResult(nullptr, nullptr, error, result), 1);
    EXPECT_EQ(error, "NULL xmlDoc");
    ParsedXml empty("<list_entitlementsResult/>");
    // An answer element with no children gives a null first child, which the reader reports as a
    // null node.
    EXPECT_EQ(readListEntitlementsResult(empty.doc, firstChild(empty), error, result), 1);
    EXPECT_EQ(error, "NULL xmlNode");
}

// The allocation reader trims the licence text, skips unknown siblings and clears its outputs
// first. When a fault follows the licence, the read succeeds with the fault's code set and the
// licence kept, but the file name after the fault is not read. An empty FaultList is skipped, and
// a missing licence is reported before a missing file name.
TEST(EntitlementAnswers, AllocationAnswers) {
    const std::string fault =
        "<FaultList><AllocationStatusType><ErrorCode>10014</ErrorCode></AllocationStatusType></FaultList>";
    struct Row {
        const char* label;
        std::string answer;
        int result;
        const char* error;
        const char* code;
        const char* license;
        const char* fileName;
    } rows[] = {
        {"licence", "<r>\n<LicenseFileByte> QUJD </LicenseFileByte><Other/><LicenseFileName>a.lic</LicenseFileName></r>",
         0, "", "", "QUJD", "a.lic"},
        {"fault after the licence", "<r><LicenseFileByte>QUJD</LicenseFileByte>" + fault +
                                        "<LicenseFileName>a.lic</LicenseFileName></r>",
         0, "", "ERROR_BO_SESSION_EXPIRED", "QUJD", ""},
        {"unreadable fault", "<r><FaultList><X/></FaultList></r>", 1,
         "Unexpected child node of FaultList. Expected AllocationStatusType.", "", "", ""},
        {"empty fault list is skipped", "<r><FaultList/><LicenseFileName>a</LicenseFileName></r>", 1,
         "Did not find LicenseFileByte in allocate_entitlementResult.", "", "", "a"},
        {"no name", "<r><LicenseFileByte>QUJD</LicenseFileByte></r>", 1,
         "Did not find LicenseFileName in allocate_entitlementResult.", "", "QUJD", ""},
        {"empty licence", "<r><LicenseFileByte/><LicenseFileName>a</LicenseFileName></r>", 1,
         "No error detected yet empty license file returned.", "", "", "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ParsedXml parsed(row.answer);
        AllocateEntitlementResult result;
        result.code = "stale";
        result.license = "stale";
        result.licenseFileName = "stale";
        std::string error = "stale";
        EXPECT_EQ(readAllocateEntitlementResult(parsed.doc, firstChild(parsed), error, result), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.license, row.license);
        EXPECT_EQ(result.licenseFileName, row.fileName);
    }
}

// Builds two entitlements whose fields hold markup characters, quotes, a CDATA terminator and a
// repeated feature, so that a round trip exercises every kind of escaping. B is inserted first,
// but the map orders them by id.
EntitlementsResult twoEntitlements() {
    EntitlementsResult result;
    Entitlement a;
    a.id = "A&1";
    a.name = "Name <x>";
    a.relevance = "1";
    a.bind_type = "ANY";
    a.count_total = "5";
    a.count_available = "\"3\"";
    a.date_purchased = "2020/1/2";
    a.date_qo = "";
    a.date_exp = "2030/1/1";
    EntitlementFeature feature;
    feature.code = "F]]>";
    feature.name = "n";
    a.features = {feature, feature};
    a.session_id = "S<1>";
    Entitlement b;
    b.id = "B";
    result.entitlements[b.id] = b;
    result.entitlements[a.id] = a;
    return result;
}

// The writer appends to the string it is given. It writes every field in a fixed order, with empty
// fields as empty elements, and puts session_id first only when the last argument is true. A
// non-empty code replaces the whole list with an escaped error element.
TEST(EntitlementAnswers, Writing) {
    EntitlementsResult result;
    std::string out = "kept:";
    // The string starts as "kept:" to show that the writer appends rather than replacing.
    writeEntitlementsResult(result, out, true);
    EXPECT_EQ(out, "kept:<entitlements></entitlements>");

    Entitlement entitlement;
    entitlement.id = "I";
    entitlement.name = "a & b";
    entitlement.session_id = "S";
    entitlement.features.resize(1);
    entitlement.features[0].code = "C";
    result.entitlements["I"] = entitlement;
    const std::string body =
        "<id>I</id><name>a &amp; b</name><relevance></relevance><bind_type></bind_type><count_total></count_total>"
        "<count_available></count_available><date_purchased></date_purchased><date_qo></date_qo>"
        "<date_exp></date_exp><features><feature><code>C</code><name></name></feature></features></entitlement>"
        "</entitlements>";
    out.clear();
    writeEntitlementsResult(result, out, false);
    EXPECT_EQ(out, "<entitlements><entitlement>" + body);
    out.clear();
    writeEntitlementsResult(result, out, true);
    EXPECT_EQ(out, "<entitlements><entitlement><session_id>S</session_id>" + body);

    result.code = "ERROR_BO<&>";
    out.clear();
    writeEntitlementsResult(result, out, true);
    EXPECT_EQ(out, "<error><code>ERROR_BO&lt;&amp;&gt;</code></error>");

    // The allocation writer writes the licence text as given and escapes the file name, and a set
    // code again replaces the results with an error element.
    AllocateEntitlementResult allocation;
    allocation.license = "QUJD+/==";
    allocation.licenseFileName = "a&b.lic";
    out.clear();
    writeAllocateEntitlementResult(allocation, out);
    EXPECT_EQ(out, "<results><license>QUJD+/==</license><licenseFileName>a&amp;b.lic</licenseFileName></results>");
    allocation.code = "ERROR_BO";
    out.clear();
    writeAllocateEntitlementResult(allocation, out);
    EXPECT_EQ(out, "<error><code>ERROR_BO</code></error>");
}

// Each form is written, parsed, read back and written again, and the two strings must match. A
// session id survives only when it was written. The error form reads back to its code, and the
// licence form's file name comes back unescaped.
TEST(EntitlementAnswers, OwnFormsReadBackAsWritten) {
    for (bool withSessionId : {true, false}) {
        SCOPED_TRACE(withSessionId);
        const EntitlementsResult original = twoEntitlements();
        std::string xml;
        writeEntitlementsResult(original, xml, withSessionId);
        ParsedXml parsed(xml);
        EntitlementsResult copy;
        std::string error;
        ASSERT_EQ(readEntitlementsXml(parsed.doc, parsed.root(), error, copy), 0) << error;
        std::string rewritten;
        writeEntitlementsResult(copy, rewritten, withSessionId);
        EXPECT_EQ(rewritten, xml);
        EXPECT_EQ(copy.entitlements.at("A&1").session_id, withSessionId ? "S<1>" : "");
    }

    EntitlementsResult failed;
    failed.code = "ERROR_BO_BAD_INPUT";
    std::string xml;
    writeEntitlementsResult(failed, xml, true);
    ParsedXml parsed(xml);
    EntitlementsResult copy;
    std::string error;
    EXPECT_EQ(readEntitlementsXml(parsed.doc, parsed.root(), error, copy), 0);
    EXPECT_EQ(copy.code, "ERROR_BO_BAD_INPUT");

    AllocateEntitlementResult allocation;
    allocation.license = "QUJD";
    allocation.licenseFileName = "a<b>.lic";
    xml.clear();
    writeAllocateEntitlementResult(allocation, xml);
    ParsedXml parsedFile(xml);
    // isError starts true to prove that the reader clears it for a results answer.
    bool isError = true;
    std::string fileName;
    std::string license;
    ASSERT_EQ(readLicenseFileResults(parsedFile.doc, parsedFile.root(), error, isError, fileName, license), 0)
        << error;
    EXPECT_FALSE(isError);
    EXPECT_EQ(fileName, "a<b>.lic");
    EXPECT_EQ(license, "QUJD");
}

// The own-form reader is strict at every level: any unexpected child fails, naming it. White space
// between entitlements is allowed. A duplicated id keeps the first entitlement. The error form
// takes the first code child, trimmed, after skipping other elements, and it tells a missing code
// apart from an error element with no element children.
TEST(EntitlementAnswers, OwnEntitlementsAreReadStrictly) {
    struct Row {
        const char* xml;
        int result;
        const char* error;
        const char* code;
        size_t entitlements;
    } rows[] = {
        {"<entitlements>\n<entitlement><id>A</id></entitlement>\n</entitlements>", 0, "", "", 1},
        {"<entitlements><entitlement><id>A</id></entitlement><entitlement><id>A</id></entitlement></entitlements>", 1,
         "Line item id A duplicated.", "", 1},
        {"<entitlements><item/></entitlements>", 1, "Unexpected child of entitlements node: item", "", 0},
        {"<entitlements><entitlement><id>A</id><extra/></entitlement></entitlements>", 1,
         "Unexpected child of entitlement node: extra", "", 0},
        {"<entitlements><entitlement><features><feat/></features></entitlement></entitlements>", 1,
         "Unexpected child of features node: feat", "", 0},
        {"<entitlements><entitlement><features><feature><desc/></feature></features></entitlement></entitlements>", 1,
         "Unexpected child of feature node: desc", "", 0},
        {"<error><code>E</code></error>", 0, "", "E", 0},
        {"<error><x/><code> E2 </code></error>", 0, "", "E2", 0},
        {"<error><x/></error>", 1, "Child code not found in error node", "", 0},
        {"<error>text</error>", 1, "error node empty.", "", 0},
        {"<results/>", 1, "Unexpected top node: results", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        ParsedXml parsed(row.xml);
        EntitlementsResult result;
        result.code = "stale";
        std::string error = "stale";
        EXPECT_EQ(readEntitlementsXml(parsed.doc, parsed.root(), error, result), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.entitlements.size(), row.entitlements);
    }
}

// The licence-file reader sets isError for an exception or error root without returning a code.
// Unlike readBackOfficeErrorCode, it refuses any other child of error. A blank licence counts as
// empty, and licenseFileName is checked before license. The file name and licence are reset to
// empty before reading, and whatever was read before a failure stays.
TEST(EntitlementAnswers, OwnLicenceFileAnswers) {
    struct Row {
        const char* xml;
        int result;
        const char* error;
        bool isError;
        const char* fileName;
        const char* license;
    } rows[] = {
        {"<results>\n<licenseFileName>f</licenseFileName><license>L</license></results>", 0, "", false, "f", "L"},
        // From the first element on, not even white space may come between.
        {"<results><licenseFileName>f</licenseFileName> <license>L</license></results>", 1,
         "Unexpected child of results node: text", false, "f", ""},
        {"<results><licenseFileName>f</licenseFileName><size/></results>", 1, "Unexpected child of results node: size",
         false, "f", ""},
        {"<results><licenseFileName/></results>", 1, "licenseFileName node empty.", false, "", ""},
        {"<results><license> </license></results>", 1, "license node empty.", false, "", ""},
        {"<results><license>L</license></results>", 1, "licenseFileName node not found.", false, "", "L"},
        {"<results><licenseFileName>f</licenseFileName></results>", 1, "license node not found.", false, "f", ""},
        {"<results/>", 1, "licenseFileName node not found.", false, "", ""},
        {"<exception>anything</exception>", 0, "", true, "", ""},
        {"<error><code>E</code></error>", 0, "", true, "", ""},
        {"<error> </error>", 1, "error node empty.", false, "", ""},
        {"<error><reason/><code>E</code></error>", 1, "Unexpected child of error node: reason", false, "", ""},
        {"<entitlements/>", 1, "Unexpected top node: entitlements", false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        ParsedXml parsed(row.xml);
        std::string error = "stale";
        // The flag starts opposite to the expected value, so each row proves that the reader
        // writes it.
        bool isError = !row.isError;
        std::string fileName = "stale";
        std::string license = "stale";
        EXPECT_EQ(readLicenseFileResults(parsed.doc, parsed.root(), error, isError, fileName, license), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(isError, row.isError);
        EXPECT_EQ(fileName, row.fileName);
        EXPECT_EQ(license, row.license);
    }
}

// readBackOfficeErrorCode skips text and other elements and takes the first code child, so the
// later "F" is ignored. On success only the code changes, and on failure only the error changes.
TEST(EntitlementAnswers, ErrorCodes) {
    struct Row {
        const char* xml;
        int result;
        const char* error;
        const char* code;
    } rows[] = {
        {"<error><code>E</code></error>", 0, "untouched", "E"},
        {"<error>t<a/>t<code>E</code><code>F</code></error>", 0, "untouched", "E"},
        {"<error><a/></error>", 1, "Child code not found in error node", "untouched"},
        {"<error/>", 1, "error node empty.", "untouched"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        ParsedXml parsed(row.xml);
        std::string error = "untouched";
        std::string code = "untouched";
        EXPECT_EQ(readBackOfficeErrorCode(parsed.doc, parsed.root(), error, code), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(code, row.code);
    }
}

}  // namespace

// An answer arrives as bytes through the memory loader: one with an element
// past the markup limits is refused there, with its reason, before libxml2
// reads it (the old loader read the first row for seconds and the reader then
// took the answer); one within them is read as ever.
TEST(EntitlementAnswers, AnswerPastTheMarkupLimitsIsRefusedBeforeReading) {
    // Builds a list answer with one item whose ActivationID element carries the given number of
    // attributes, produced by the shared attributeList helper.
    const auto answer = [](int attributes) {
        return listAnswer("<TamselLineItems>" + lineItem("<ActivationID" + ravlin_test::attributeList(attributes) +
                                                         ">A</ActivationID>") +
                          "</TamselLineItems>");
    };
    const struct {
        const char* name;
        std::string text;
        std::string refusal;  // empty: read
    } rows[] = {
        {"50,000 attributes on a field", answer(50000), "Too many attributes in element: ActivationID"},
        {"256 attributes on a field", answer(256), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ravlin_test::LoadedXml loaded(row.text);
        // Rows that expect a refusal stop here once the loader's outcome has been checked. Only
        // loaded documents go on to the reader.
        if (!loaded.expectLoadedUnlessRefused(row.refusal)) continue;
        EntitlementsResult result;
        std::string error;
        // This passes the root element's first child, the same node firstChild gives for
        // ParsedXml.
        EXPECT_EQ(readListEntitlementsResult(loaded.document.doc, xmlDocGetRootElement(loaded.document.doc)->children,
                                             error, result),
                  0)
            << error;
        EXPECT_EQ(result.entitlements.count("A"), 1u);
    }
}

// Answers never carry a document type declaration; one that does is refused
// before any of its entities is read.
TEST(EntitlementAnswers, DocumentTypeDeclarationIsRefused) {
    // The declaration defines an entity that the body then uses. Both back-office readers and both
    // own-form readers must fail, naming the declared root, before reading any element.
    const std::string declared = "<!DOCTYPE a [<!ENTITY e \"x\">]>";
    ParsedXml list(declared + listAnswer(lineItem("<Id>&e;</Id>")));
    ParsedXml own(declared + "<a><b>&e;</b></a>");
    std::string error;
    EntitlementsResult entitlements;
    EXPECT_EQ(readListEntitlementsResult(list.doc, firstChild(list), error, entitlements), 1);
    EXPECT_EQ(error, "DOCTYPE not accepted: a");
    AllocateEntitlementResult allocation;
    EXPECT_EQ(readAllocateEntitlementResult(list.doc, firstChild(list), error, allocation), 1);
    EXPECT_EQ(error, "DOCTYPE not accepted: a");
    EXPECT_EQ(readEntitlementsXml(own.doc, own.root(), error, entitlements), 1);
    EXPECT_EQ(error, "DOCTYPE not accepted: a");
    bool isError = false;
    std::string fileName;
    std::string license;
    EXPECT_EQ(readLicenseFileResults(own.doc, own.root(), error, isError, fileName, license), 1);
    EXPECT_EQ(error, "DOCTYPE not accepted: a");
}
