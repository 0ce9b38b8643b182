/*
 * Tests the renewal messages: the local requests and results, the back-office requests and
 * results, and the licence detail, fault and licence elements they contain. The detail and fault
 * builders fill values holding characters XML must escape. Exact-element rows pin each written
 * document, including blanks the writer puts after some start tags. The round trips use the shared
 * support to check that every class reads back whole. The reader tables pin which texts are
 * accepted, the error texts, how a detail reconciles its QoDate with its Version, how repeated
 * elements merge, and which fields keep their values after a failed read.
 */
#include "messages/families/RenewalMessages.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// The product name holds characters the writer escapes. The version is built as the year, a dot,
// then the month and day each padded to two digits, so (2021, 3, 7) gives "2021.0307". That is the
// same form the reader derives from a QoDate.
RenewedLicenseDetail detail(const char* fulfillment, int year, int month, int day) {
    RenewedLicenseDetail d;
    d.FulfillmentID = fulfillment;
    d.FNOProductName = "Product & <Co>";
    d.SerialNumber = "SN-1";
    d.Quantity = 25;
    d.QoDate = DateTime::FromDate(year, month, day);
    d.Version = std::to_string(year) + "." + (month < 10 ? "0" : "") + std::to_string(month) +
                (day < 10 ? "0" : "") + std::to_string(day);
    d.Updated = 1;
    return d;
}

// Only the code and message vary, so faults differ by the code their map is keyed on.
DmrBORenewalFault fault(int code, const char* message) {
    DmrBORenewalFault f;
    f.ErrorCode = code;
    f.ErrorHelp = "help";
    f.ErrorMessage = message;
    return f;
}

// A "LicenseDetail" element with the given children.
std::string detailElement(const std::string& children) {
    return "<LicenseDetail>" + children + "</LicenseDetail>";
}

// reread starts at 1, and clear() restores both that default and an empty FulfillmentID.
TEST(RenewalMessages, InstallRequestDefaults) {
    YelInstallRenewalLicensesRequest install;
    EXPECT_EQ(install.reread, 1);
    install.reread = 0;
    install.FulfillmentID = "F";
    install.clear();
    EXPECT_EQ(install.reread, 1);
    EXPECT_EQ(install.FulfillmentID, "");
}

TEST(RenewalMessages, ExactElements) {
    YelCheckRenewalLicensesRequest check;
    // YEL_LOCALE_FR is written as the tag fr-FR.
    check.Locale = YEL_LOCALE_FR;
    YelGetUpdatedLicenseDetailsRequest updated;
    updated.DaysAgo = 30;
    YelGetPendingLicenseRenewalsRequest pending;
    YelInstallRenewalLicensesRequest install;
    install.FulfillmentID = "FID-7";
    CheckRenewalLicensesRequest boCheck;
    boCheck.HostID = "host&1";
    // The duplicate "B" is dropped and the numbers come out sorted, so the field holds each number
    // once in order.
    boCheck.SerialNumbers = {"B", "A", "B"};
    InstallRenewalLicenseRequest boInstall;
    boInstall.FulfillmentID = "FID-8";

    RenewedLicenseDetail d = detail("F1", 2021, 3, 7);
    DmrBORenewalFault f = fault(5, "bad <serial>");
    License license;
    license.SerialNumber = "S";
    license.LicenseFileByte = "SERVER host ANY";
    license.LicenseFileName = "a.lic";

    YelCheckRenewalLicensesResult checkResult;
    checkResult.LicenseDetails = {d};
    YelInstallRenewalLicensesResult installResult;
    installResult.retCode = ERROR_YEL_IMPORT_REREAD;
    GetRenewedLicensesResult emptyRenewed;
    GetRenewedLicenseFilesResult emptyFiles;
    GetRenewedLicensesResult renewed;
    renewed.LicenseDetails = {d};
    // The faults are inserted 9 then 2 but keyed by code, so they are written in ascending order.
    renewed.FaultList = {{9, fault(9, "nine")}, {2, fault(2, "two")}};
    GetRenewedLicenseFilesResult files;
    files.License = license;
    files.FaultList = {{5, f}};

    // Version and QoDate are in CDATA, and the date is month/day/year with no zero padding:
    // 3/7/2021. The escaped product name shows that plain text is entity-escaped.
    const std::string detailXml =
        "<LicenseDetail><FulfillmentID>F1</FulfillmentID>"
        "<FNOProductName>Product &amp; &lt;Co&gt;</FNOProductName><SerialNumber>SN-1</SerialNumber>"
        "<Quantity>25</Quantity><Version><![CDATA[2021.0307]]></Version>"
        "<QoDate><![CDATA[3/7/2021]]></QoDate><Updated>1</Updated></LicenseDetail>";
    // The licence text is written as plain escaped text, not CDATA.
    const std::string licenseXml =
        "<License><SerialNumber>S</SerialNumber><LicenseFileByte>SERVER host ANY</LicenseFileByte>"
        "<LicenseFileName>a.lic</LicenseFileName></License>";
    // A fault is written under the element name RenewedLicenseStatusType.
    const std::string faultXml =
        "<RenewedLicenseStatusType><ErrorCode>5</ErrorCode><ErrorHelp>help</ErrorHelp>"
        "<ErrorMessage>bad &lt;serial&gt;</ErrorMessage></RenewedLicenseStatusType>";

    // The rows hold references, so the messages above must outlive the loop. The XML is a
    // std::string because some rows are built by concatenation.
    struct Row {
        const char* label;
        const YelSerializable& message;
        std::string xml;
    } rows[] = {
        {"check request, blank after the root", check,
         "<YelCheckRenewalLicensesRequest> <Locale>fr-FR</Locale></YelCheckRenewalLicensesRequest>"},
        {"updated request", updated,
         "<YelGetUpdatedLicenseDetailsRequest><DaysAgo>30</DaysAgo>"
         "</YelGetUpdatedLicenseDetailsRequest>"},
        {"pending request", pending, "<YelGetPendingLicenseRenewalsRequest/>"},
        {"install request", install,
         "<YelInstallRenewalLicensesRequest><FulfillmentID>FID-7</FulfillmentID><reread>1</reread>"
         "</YelInstallRenewalLicensesRequest>"},
        {"back-office check, each number once in order", boCheck,
         "<CheckRenewalLicensesRequest><HostID>host&amp;1</HostID><SerialNumbers>"
         "<SerialNumber>A</SerialNumber><SerialNumber>B</SerialNumber></SerialNumbers>"
         "</CheckRenewalLicensesRequest>"},
        {"back-office install, blank after the root", boInstall,
         "<InstallRenewalLicenseRequest> <FulfillmentID>FID-8</FulfillmentID>"
         "</InstallRenewalLicenseRequest>"},
        {"detail", d, detailXml},
        {"fault", f, faultXml},
        {"licence", license, licenseXml},
        {"list result", checkResult,
         "<YelCheckRenewalLicensesResult><retCode>YEL_SUCCESS</retCode><LicenseDetails>" + detailXml +
             "</LicenseDetails></YelCheckRenewalLicensesResult>"},
        {"install result", installResult,
         "<YelInstallRenewalLicensesResult><code>ERROR_YEL_IMPORT_REREAD</code>"
         "</YelInstallRenewalLicensesResult>"},
        {"empty renewals", emptyRenewed,
         "<GetRenewedLicensesResult><LicenseDetails/><FaultList/></GetRenewedLicensesResult>"},
        {"empty licence files, blank before the slash", emptyFiles,
         "<GetRenewedLicenseFilesResult><License/><FaultList /></GetRenewedLicenseFilesResult>"},
        {"renewals, faults by ascending code", renewed,
         "<GetRenewedLicensesResult><LicenseDetails>" + detailXml + "</LicenseDetails><FaultList>" +
             fault(2, "two").toXML() + fault(9, "nine").toXML() +
             "</FaultList></GetRenewedLicensesResult>"},
        {"licence files", files,
         "<GetRenewedLicenseFilesResult>" + licenseXml + "<FaultList>" + faultXml +
             "</FaultList></GetRenewedLicenseFilesResult>"},
    };
    // Each row compares only the writer's output.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.message.toXML(), row.xml);
    }
}

// A year of three digits is padded to four places with a blank, not a zero.
TEST(RenewalMessages, DetailDateIsWrittenMonthDayYear) {
    RenewedLicenseDetail early = detail("F", 999, 12, 31);
    EXPECT_NE(early.toXML().find("<QoDate><![CDATA[12/31/ 999]]></QoDate>"), std::string::npos);
}

// Every class written and read back into a fresh object gives the same
// element, so every field came back.
TEST(RenewalMessages, EveryClassRoundTrips) {
    using std::make_unique;
    // Each entry gives a label, a factory for a filled message and a factory for a blank one to
    // read into. The filled values include markup, "]]>", a CRLF, quotes and negative numbers, so
    // escaping and CDATA handling are exercised for every class.
    expectRoundTrips({
        {"check request",
         [] { auto m = make_unique<YelCheckRenewalLicensesRequest>(); m->Locale = YEL_LOCALE_ZHTW; return m; },
         blankOf<YelCheckRenewalLicensesRequest>()},
        {"updated request",
         [] { auto m = make_unique<YelGetUpdatedLicenseDetailsRequest>(); m->DaysAgo = -4; return m; },
         blankOf<YelGetUpdatedLicenseDetailsRequest>()},
        {"pending request", blankOf<YelGetPendingLicenseRenewalsRequest>(),
         blankOf<YelGetPendingLicenseRenewalsRequest>()},
        {"install request",
         [] {
             auto m = make_unique<YelInstallRenewalLicensesRequest>();
             m->FulfillmentID = "a<b]]>c";
             m->reread = 0;
             return m;
         },
         blankOf<YelInstallRenewalLicensesRequest>()},
        {"back-office check",
         [] {
             auto m = make_unique<CheckRenewalLicensesRequest>();
             m->HostID = "00-11 \"host\"";
             m->SerialNumbers = {"x&y", "A1", "b"};
             return m;
         },
         blankOf<CheckRenewalLicensesRequest>()},
        {"back-office install",
         [] { auto m = make_unique<InstallRenewalLicenseRequest>(); m->FulfillmentID = "F&9"; return m; },
         blankOf<InstallRenewalLicenseRequest>()},
        {"detail",
         [] {
             // A detail built from the helper, with a negative quantity and Updated at 0, away
             // from its usual values.
             auto m = make_unique<RenewedLicenseDetail>(detail("F<1>", 2020, 12, 31));
             m->Quantity = -3;
             m->Updated = 0;
             return m;
         },
         blankOf<RenewedLicenseDetail>()},
        {"fault", [] { return make_unique<DmrBORenewalFault>(fault(-12, "x & y")); },
         blankOf<DmrBORenewalFault>()},
        {"licence",
         [] {
             auto m = make_unique<License>();
             m->SerialNumber = "SN";
             m->LicenseFileByte = "SERVER h 0\r\nVENDOR v <x> & ]]>";
             m->LicenseFileName = "f.lic";
             return m;
         },
         blankOf<License>()},
        {"check result",
         [] {
             auto m = make_unique<YelCheckRenewalLicensesResult>();
             m->retCode = ERROR_YEL_NO_RENEWAL_LICENSE_FOUND;
             m->LicenseDetails = {detail("A", 2021, 1, 2), detail("B", 2022, 11, 30)};
             return m;
         },
         blankOf<YelCheckRenewalLicensesResult>()},
        {"updated result",
         [] {
             auto m = make_unique<YelGetUpdatedLicenseDetailsResult>();
             m->retCode = ERROR_YEL_INVALID_QODATE;
             m->LicenseDetails = {detail("A", 2021, 1, 2)};
             return m;
         },
         blankOf<YelGetUpdatedLicenseDetailsResult>()},
        {"pending result",
         [] {
             auto m = make_unique<YelGetPendingLicenseRenewalsResult>();
             m->retCode = ERROR_YEL_LS_DOWN;
             m->LicenseDetails = {detail("P", 2023, 6, 15)};
             return m;
         },
         blankOf<YelGetPendingLicenseRenewalsResult>()},
        {"install result",
         [] {
             auto m = make_unique<YelInstallRenewalLicensesResult>();
             m->retCode = ERROR_YEL_EXCEPTION;
             return m;
         },
         blankOf<YelInstallRenewalLicensesResult>()},
        {"renewals",
         [] {
             auto m = make_unique<GetRenewedLicensesResult>();
             m->LicenseDetails = {detail("A", 2021, 1, 2)};
             // Inserted 3 then 1; the map orders them by code.
             m->FaultList = {{3, fault(3, "three")}, {1, fault(1, "one")}};
             return m;
         },
         blankOf<GetRenewedLicensesResult>()},
        {"licence files",
         [] {
             auto m = make_unique<GetRenewedLicenseFilesResult>();
             // Only the file name is set, so the other licence fields are written empty.
             m->License.LicenseFileName = "only.lic";
             m->FaultList = {{7, fault(7, "seven")}};
             return m;
         },
         blankOf<GetRenewedLicenseFilesResult>()},
    });
}

// Reads back a single detail field by field, including the date parts parsed from "3/7/2021".
TEST(RenewalMessages, DetailFieldsRoundTrip) {
    RenewedLicenseDetail written = detail("F", 2021, 3, 7);
    RenewedLicenseDetail read;
    std::string error;
    ASSERT_EQ(readInto(read, written.toXML(), error), 0) << error;
    EXPECT_EQ(read.FulfillmentID, "F");
    EXPECT_EQ(read.FNOProductName, "Product & <Co>");
    EXPECT_EQ(read.SerialNumber, "SN-1");
    EXPECT_EQ(read.Quantity, 25);
    EXPECT_EQ(read.Updated, 1);
    EXPECT_EQ(read.Version, "2021.0307");
    EXPECT_EQ(read.QoDate.year, 2021);
    EXPECT_EQ(read.QoDate.month, 3);
    EXPECT_EQ(read.QoDate.day, 7);
}

// The date and the version are reconciled so that they agree after a read.
TEST(RenewalMessages, DetailDateAndVersion) {
    // Each row reads a detail from raw children and checks the result, the error, the version and
    // the date parts afterwards. When both a date and a version are given, the date wins in either
    // order. A date in 1970 counts as unset beside a version, which then supplies the date, but on
    // its own it is accepted. Without any date the parts stay at 1970-1-1. A date or version that
    // fails to parse leaves the parts at zero, and a bad version is kept as read.
    struct Row {
        const char* label;
        std::string children;
        int result;
        const char* error;
        const char* version;
        int year, month, day;
    } rows[] = {
        {"date alone in CDATA", "<QoDate><![CDATA[12/31/2020]]></QoDate>", 0, "", "2020.1231", 2020, 12, 31},
        {"date with two-digit month and day", "<QoDate>06/05/2022</QoDate>", 0, "", "2022.0605", 2022, 6, 5},
        {"date, then another version", "<QoDate>12/31/2020</QoDate><Version>2019.0101</Version>", 0, "",
         "2020.1231", 2020, 12, 31},
        {"version, then another date", "<Version>2019.0101</Version><QoDate>12/31/2020</QoDate>", 0, "",
         "2020.1231", 2020, 12, 31},
        {"version alone", "<Version>2021.0630</Version>", 0, "", "2021.0630", 2021, 6, 30},
        {"version with a date in 1970", "<Version>2021.0630</Version><QoDate>1/1/1970</QoDate>", 0, "",
         "2021.0630", 2021, 6, 30},
        // An empty version is no version: the date supplies it. This is the
        // form the writer gives a detail whose version was never set.
        {"empty version with a date", "<Version><![CDATA[]]></Version><QoDate>3/7/2021</QoDate>", 0, "",
         "2021.0307", 2021, 3, 7},
        {"neither", "<FulfillmentID>F</FulfillmentID>", 1, "Date based version is not set correctly", "",
         1970, 1, 1},
        {"empty version alone", "<Version/>", 1, "Date based version is not set correctly", "", 1970, 1, 1},
        {"only a date in 1970", "<QoDate>1/1/1970</QoDate>", 0, "", "1970.0101", 1970, 1, 1},
        {"short version", "<Version>2021.630</Version>", 1, "Invalid Qo Date format : 2021.630", "2021.630",
         0, 0, 0},
        {"bad date", "<QoDate>2021-03-07</QoDate>", 1, "Invalid date time format : 2021-03-07", "", 0, 0, 0},
        // The writer would give versions of ten and eleven characters.
        {"month of three digits", "<QoDate>123/1/2020</QoDate>", 1, "Invalid date time format : 123/1/2020", "",
         0, 0, 0},
        {"day of four digits", "<QoDate>3/7202/5</QoDate>", 1, "Invalid date time format : 3/7202/5", "", 0, 0, 0},
        {"bad quantity", "<Quantity>many</Quantity>", 1, "Unrecognized int <Quantity>", "", 1970, 1, 1},
        {"bad updated", "<Updated>1x</Updated>", 1, "Unrecognized int <Updated>", "", 1970, 1, 1},
    };
    // Each row reads into a fresh detail.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RenewedLicenseDetail read;
        expectRead(read, detailElement(row.children), row.result, row.error);
        EXPECT_EQ(read.Version, row.version);
        EXPECT_EQ(read.QoDate.year, row.year);
        EXPECT_EQ(read.QoDate.month, row.month);
        EXPECT_EQ(read.QoDate.day, row.day);
    }
}

// The written column shows the state each message is left in after the read, whether or not the
// read succeeded.
TEST(RenewalMessages, RequestReaders) {
    struct Row {
        const char* label;
        std::unique_ptr<YelSerializable> message;
        std::string xml;
        int result;
        const char* error;
        const char* written;  // the message written after the read
    };
    using std::make_unique;
    // The two-letter "EN" reads as en-US. An unknown locale fails and leaves the default en-US.
    // DaysAgo takes its leading digits and ignores the rest. Any non-zero reread reads as 1, and a
    // leading blank is accepted. A failed reread leaves 0, not the default 1. Children other than
    // SerialNumber are skipped, and the numbers are deduplicated and sorted.
    Row rows[] = {
        {"tag locale", make_unique<YelCheckRenewalLicensesRequest>(),
         "<YelCheckRenewalLicensesRequest><Locale>en-US</Locale></YelCheckRenewalLicensesRequest>", 0, "",
         "<YelCheckRenewalLicensesRequest> <Locale>en-US</Locale></YelCheckRenewalLicensesRequest>"},
        {"short locale", make_unique<YelCheckRenewalLicensesRequest>(),
         "<YelCheckRenewalLicensesRequest><Locale>EN</Locale></YelCheckRenewalLicensesRequest>", 0, "",
         "<YelCheckRenewalLicensesRequest> <Locale>en-US</Locale></YelCheckRenewalLicensesRequest>"},
        {"unknown locale", make_unique<YelCheckRenewalLicensesRequest>(),
         "<YelCheckRenewalLicensesRequest><Locale>xx</Locale></YelCheckRenewalLicensesRequest>", 1,
         "unrecognized YelLocale <Locale>: xx",
         "<YelCheckRenewalLicensesRequest> <Locale>en-US</Locale></YelCheckRenewalLicensesRequest>"},
        {"days with trailing text", make_unique<YelGetUpdatedLicenseDetailsRequest>(),
         "<YelGetUpdatedLicenseDetailsRequest><DaysAgo>14 days</DaysAgo></YelGetUpdatedLicenseDetailsRequest>",
         0, "", "<YelGetUpdatedLicenseDetailsRequest><DaysAgo>14</DaysAgo></YelGetUpdatedLicenseDetailsRequest>"},
        // Lenient: the text is appended and the read still succeeds.
        {"days not a number", make_unique<YelGetUpdatedLicenseDetailsRequest>(),
         "<YelGetUpdatedLicenseDetailsRequest><DaysAgo>x</DaysAgo><DaysAgo>y</DaysAgo>"
         "</YelGetUpdatedLicenseDetailsRequest>",
         0, "unrecognized <DaysAgo> : xunrecognized <DaysAgo> : y",
         "<YelGetUpdatedLicenseDetailsRequest><DaysAgo>0</DaysAgo></YelGetUpdatedLicenseDetailsRequest>"},
        {"reread 7 reads as 1", make_unique<YelInstallRenewalLicensesRequest>(),
         "<YelInstallRenewalLicensesRequest><reread>7</reread></YelInstallRenewalLicensesRequest>", 0, "",
         "<YelInstallRenewalLicensesRequest><FulfillmentID></FulfillmentID><reread>1</reread>"
         "</YelInstallRenewalLicensesRequest>"},
        {"reread 0", make_unique<YelInstallRenewalLicensesRequest>(),
         "<YelInstallRenewalLicensesRequest><reread> 0</reread></YelInstallRenewalLicensesRequest>", 0, "",
         "<YelInstallRenewalLicensesRequest><FulfillmentID></FulfillmentID><reread>0</reread>"
         "</YelInstallRenewalLicensesRequest>"},
        {"reread not a number", make_unique<YelInstallRenewalLicensesRequest>(),
         "<YelInstallRenewalLicensesRequest><reread>yes</reread></YelInstallRenewalLicensesRequest>", 1,
         "Unrecognized integer value for reread yes",
         "<YelInstallRenewalLicensesRequest><FulfillmentID></FulfillmentID><reread>0</reread>"
         "</YelInstallRenewalLicensesRequest>"},
        // Out of range is no number rather than a wrapped value.
        {"reread out of range", make_unique<YelInstallRenewalLicensesRequest>(),
         "<YelInstallRenewalLicensesRequest><reread>4294967296</reread></YelInstallRenewalLicensesRequest>",
         1, "Unrecognized integer value for reread 4294967296",
         "<YelInstallRenewalLicensesRequest><FulfillmentID></FulfillmentID><reread>0</reread>"
         "</YelInstallRenewalLicensesRequest>"},
        {"serial numbers B, A, B", make_unique<CheckRenewalLicensesRequest>(),
         "<CheckRenewalLicensesRequest><SerialNumbers><SerialNumber>B</SerialNumber><SerialNumber>A"
         "</SerialNumber><Other>C</Other><SerialNumber>B</SerialNumber></SerialNumbers>"
         "</CheckRenewalLicensesRequest>",
         0, "",
         "<CheckRenewalLicensesRequest><HostID></HostID><SerialNumbers><SerialNumber>A</SerialNumber>"
         "<SerialNumber>B</SerialNumber></SerialNumbers></CheckRenewalLicensesRequest>"},
        {"back-office install, other root", make_unique<InstallRenewalLicenseRequest>(),
         "<InstallRenewalLicensesRequest/>", 1,
         "Unexpected top node:InstallRenewalLicenses InstallRenewalLicensesRequest",
         "<InstallRenewalLicenseRequest> <FulfillmentID></FulfillmentID></InstallRenewalLicenseRequest>"},
        {"pending, other root", make_unique<YelGetPendingLicenseRenewalsRequest>(),
         "<YelGetUpdatedLicenseDetailsRequest/>", 1, "Unexpected top node: YelGetUpdatedLicenseDetailsRequest",
         "<YelGetPendingLicenseRenewalsRequest/>"},
    };
    // The message is read, then written again to show what the read left in it.
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        expectRead(*row.message, row.xml, row.result, row.error);
        EXPECT_EQ(row.message->toXML(), row.written);
    }
}

// Kept white space between details is rejected as a non-element node. A detail that fails passes
// its own error up unchanged, and an unexpected element reports its name. A non-numeric fault code
// fails. Text directly inside License is accepted and ignored. The back-office results label their
// root error with a word of their own before the name found.
TEST(RenewalMessages, ResultReaders) {
    // A valid detail, written by the writer, for use between the test elements.
    const std::string good = detail("G", 2021, 1, 2).toXML();
    struct Row {
        const char* label;
        std::unique_ptr<YelSerializable> message;
        std::string xml;
        int result;
        std::string error;
    };
    using std::make_unique;
    Row rows[] = {
        {"list result code", make_unique<YelGetPendingLicenseRenewalsResult>(),
         "<YelGetPendingLicenseRenewalsResult><retCode>NOPE</retCode></YelGetPendingLicenseRenewalsResult>",
         1, "Unrecognized <retCode> : NOPE"},
        // Kept white space between details is a node that is no detail.
        {"white space between details", make_unique<YelCheckRenewalLicensesResult>(),
         "<YelCheckRenewalLicensesResult><LicenseDetails>" + good + "\n  " + good +
             "</LicenseDetails></YelCheckRenewalLicensesResult>",
         1, "xmlNode not an ELEMENT: XML_TEXT_NODE{}"},
        {"a detail that fails", make_unique<YelGetUpdatedLicenseDetailsResult>(),
         "<YelGetUpdatedLicenseDetailsResult><LicenseDetails><LicenseDetail/></LicenseDetails>"
         "</YelGetUpdatedLicenseDetailsResult>",
         1, "Date based version is not set correctly"},
        {"another element among the details", make_unique<GetRenewedLicensesResult>(),
         "<GetRenewedLicensesResult><LicenseDetails><Detail/></LicenseDetails></GetRenewedLicensesResult>", 1,
         "Unexpected top node: Detail"},
        {"install result code", make_unique<YelInstallRenewalLicensesResult>(),
         "<YelInstallRenewalLicensesResult><code>NOPE</code></YelInstallRenewalLicensesResult>", 1,
         "unrecognized <retCode>: NOPE"},
        {"fault code", make_unique<GetRenewedLicensesResult>(),
         "<GetRenewedLicensesResult><FaultList><RenewedLicenseStatusType><ErrorCode>E5</ErrorCode>"
         "</RenewedLicenseStatusType></FaultList></GetRenewedLicensesResult>",
         1, "Unrecognized <ErrorCode> : E5"},
        {"licence holding only text", make_unique<GetRenewedLicenseFilesResult>(),
         "<GetRenewedLicenseFilesResult><License>text</License></GetRenewedLicenseFilesResult>", 0, ""},
        {"licence files, other root", make_unique<GetRenewedLicenseFilesResult>(),
         "<GetRenewedLicensesResult/>", 1, "Unexpected top node:RenewalLicenses GetRenewedLicensesResult"},
        {"list result, other root", make_unique<YelCheckRenewalLicensesResult>(),
         "<YelCheckRenewalLicensesRequest/>", 1, "Unexpected top node: YelCheckRenewalLicensesRequest"},
    };
    // Each row reads into its own fresh message.
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        expectRead(*row.message, row.xml, row.result, row.error);
    }
}

// The first LicenseDetails adds one detail, and the second adds its good detail before the bad
// one, making 2. The detail after the bad one is never read. The code read before the failure
// stays.
TEST(RenewalMessages, ListResultKeepsTheDetailsBeforeAFailure) {
    const std::string good = detail("G", 2021, 1, 2).toXML();
    YelCheckRenewalLicensesResult result;
    std::string error;
    EXPECT_EQ(readInto(result,
                       "<YelCheckRenewalLicensesResult><retCode>ERROR_YEL_LS_BUSY</retCode>"
                       "<LicenseDetails>" + good + "</LicenseDetails><LicenseDetails>" + good +
                           "<LicenseDetail><Quantity>x</Quantity></LicenseDetail>" + good +
                           "</LicenseDetails></YelCheckRenewalLicensesResult>",
                       error),
              1);
    EXPECT_EQ(error, "Unrecognized int <Quantity>");
    EXPECT_EQ(result.retCode, ERROR_YEL_LS_BUSY);
    EXPECT_EQ(result.LicenseDetails.size(), 2u);

    // The code of a bad name is the parser's value.
    EXPECT_EQ(readInto(result,
                       "<YelCheckRenewalLicensesResult><retCode>x</retCode></YelCheckRenewalLicensesResult>",
                       error),
              1);
    // A code name that fails to parse leaves ERROR_YEL_BAD_XML.
    EXPECT_EQ(result.retCode, ERROR_YEL_BAD_XML);
    // The second read resets the list before reading, so the two earlier details are gone.
    EXPECT_TRUE(result.LicenseDetails.empty());
}

// A second fault with code 5 replaces the first and raises no error. With codes 5, 9 and 2 there
// are three entries, and iteration starts at the lowest code.
TEST(RenewalMessages, FaultsAreKeyedByCode) {
    GetRenewedLicensesResult result;
    std::string error;
    ASSERT_EQ(readInto(result,
                       "<GetRenewedLicensesResult><FaultList>" + fault(5, "first").toXML() +
                           fault(9, "nine").toXML() + "</FaultList><FaultList>" +
                           fault(5, "later").toXML() + fault(2, "two").toXML() +
                           "</FaultList></GetRenewedLicensesResult>",
                       error),
              0)
        << error;
    ASSERT_EQ(result.FaultList.size(), 3u);
    EXPECT_EQ(result.FaultList.at(5).ErrorMessage, "later");
    EXPECT_EQ(result.FaultList.begin()->first, 2);
}

// The second License replaces the first whole rather than merging with it, so the file name set
// only in the first is empty afterwards. The read also resets code, which is absent from the text.
TEST(RenewalMessages, LicenseFilesReadTheLastLicence) {
    GetRenewedLicenseFilesResult result;
    result.code = "old";
    std::string error;
    ASSERT_EQ(readInto(result,
                       "<GetRenewedLicenseFilesResult><License><SerialNumber>1</SerialNumber>"
                       "<LicenseFileName>one.lic</LicenseFileName></License><License>"
                       "<SerialNumber>2</SerialNumber></License></GetRenewedLicenseFilesResult>",
                       error),
              0)
        << error;
    EXPECT_EQ(result.License.SerialNumber, "2");
    EXPECT_EQ(result.License.LicenseFileName, "");
    EXPECT_EQ(result.code, "");
    // The serial number alone is enough to make the licence non-empty.
    EXPECT_FALSE(result.License.isEmpty());
}

TEST(RenewalMessages, InstallResultReadsItsCode) {
    YelInstallRenewalLicensesResult result;
    std::string error;
    ASSERT_EQ(readInto(result,
                       "<YelInstallRenewalLicensesResult><code>ERROR_YEL_EXCEPTION</code>"
                       "</YelInstallRenewalLicensesResult>",
                       error),
              0);
    // The code name is read into the numeric code, which the test expects to be 29 for
    // ERROR_YEL_EXCEPTION.
    EXPECT_EQ(result.retCode, 29);
}

}  // namespace
