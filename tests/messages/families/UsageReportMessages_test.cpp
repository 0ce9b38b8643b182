/*
 * Tests the usage-report message classes: report keys, the requests that select, page and fetch
 * reports, and their results. Each class is written with toXML and read back through readInto,
 * which returns 0 on success and 1 with an error text on failure. The tests cover exact element
 * forms, defaults, key ordering, reader error texts, and how the containers treat duplicates.
 * FixedSigner and signedRecord build a signed usage record whose signature is fixed, so the tests
 * can compare signed output as plain text.
 */
#include "messages/families/UsageReportMessages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// Returns the same signature for every input, so any signed output can be predicted and compared
// byte for byte.
class FixedSigner : public UsageSigner {
public:
    std::string computeSignature(const std::string&) override { return "SIG"; }
};

// Builds a record with a client id containing '&' to exercise escaping, one LS source, and one
// feature with two users whose fourth argument differs. It signs the record and returns it; the
// text sign writes to out is thrown away. Later tests read "SIG" back from the record's signature
// field, so sign stores the signature on the record itself.
YelUsageResult signedRecord() {
    YelUsageResult record;
    record.clientId = "client & co";
    record.source.type = YEL_USAGE_SOURCE_LS;
    record.source.server = "ls01";
    record.source.port = 27000;
    YelUsageInfo feature;
    feature.feature_id = "F1";
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
    // return void; addUsageUser returns 0 on success and fills error otherwise.
    EXPECT_EQ(feature.addUsageUser("alice", "1.0", 100, false, error), 0) << error;
    EXPECT_EQ(feature.addUsageUser("bob", "1.0", 200, true, error), 0) << error;
    record.addUsageInfo(feature);
    FixedSigner signer;
    std::string out;
    record.sign(out, false, signer);
    return record;
}

}  // namespace

TEST(UsageReportMessagesTest, EveryClassReadsBackWhatItWrites) {
    // Each entry gives a label, a factory for a filled instance, and a blank of the same type from
    // blankOf. The values stress round trips: '<&>' in a source, a negative handle, a non-success
    // retCode, a signed record, a URL with '?', '&' and '=', and sets with several members.
    expectRoundTrips({
        {"YelUsageReportKey", [] { return std::make_unique<YelUsageReportKey>("ls01<&>", 1577836800); },
         blankOf<YelUsageReportKey>()},
        {"YelSelectUsageReportKeysRequest",
         [] {
             auto request = std::make_unique<YelSelectUsageReportKeysRequest>();
             request->source = "ls01";
             request->timeMin = 1;
             request->timeMax = 2000000000;
             return request;
         },
         blankOf<YelSelectUsageReportKeysRequest>()},
        {"YelGetUsageReportKeysRequest",
         [] {
             auto request = std::make_unique<YelGetUsageReportKeysRequest>();
             // A negative handle checks that the sign survives writing and reading.
             request->handle = -3;
             request->rowCount = 50;
             return request;
         },
         blankOf<YelGetUsageReportKeysRequest>()},
        {"YelGetUsageReportRequest",
         [] {
             auto request = std::make_unique<YelGetUsageReportRequest>();
             request->key = YelUsageReportKey("ls01", 100);
             // false is the non-default value, since ReportRequestDefaults shows populateUserLists
             // starts true.
             request->populateUserLists = false;
             return request;
         },
         blankOf<YelGetUsageReportRequest>()},
        {"YelExportUsageReportRequest",
         [] {
             auto request = std::make_unique<YelExportUsageReportRequest>();
             request->t = 1433116800;
             request->Headers = "a,b;c";
             return request;
         },
         blankOf<YelExportUsageReportRequest>()},
        {"YelGetUsageReportUsersRequest",
         [] {
             auto request = std::make_unique<YelGetUsageReportUsersRequest>();
             request->key = YelUsageReportKey("ls01", 100);
             request->feature_id = "F1";
             request->version = "1.0";
             request->exempt = true;
             request->start = 10;
             request->count = 20;
             return request;
         },
         blankOf<YelGetUsageReportUsersRequest>()},
        {"YelSelectUsageReportKeysResult",
         [] {
             auto result = std::make_unique<YelSelectUsageReportKeysResult>();
             // A non-success code, so a reader that kept its default would fail the comparison.
             result->retCode = ERROR_YEL_NOT_FOUND;
             result->handle = 7;
             result->rowCount = 12;
             return result;
         },
         blankOf<YelSelectUsageReportKeysResult>()},
        {"YelGetUsageReportKeysResult",
         [] {
             auto result = std::make_unique<YelGetUsageReportKeysResult>();
             // Two keys share a time and two share a source, so both parts of the key ordering
             // decide where an entry goes.
             result->keys.insert(YelUsageReportKey("A", 100));
             result->keys.insert(YelUsageReportKey("B", 100));
             result->keys.insert(YelUsageReportKey("A", 200));
             return result;
         },
         blankOf<YelGetUsageReportKeysResult>()},
        {"YelGetUsageReportResult",
         [] {
             auto result = std::make_unique<YelGetUsageReportResult>();
             result->usageResult = signedRecord();
             return result;
         },
         blankOf<YelGetUsageReportResult>()},
        {"YelExportUsageReportResult",
         [] {
             auto result = std::make_unique<YelExportUsageReportResult>();
             result->url = "https://host/export?a=1&b=2";
             return result;
         },
         blankOf<YelExportUsageReportResult>()},
        {"YelGetUsageReportUsersResult",
         [] {
             auto result = std::make_unique<YelGetUsageReportUsersResult>();
             // The repeated alice entry checks that whatever this container keeps for equal users
             // survives the round trip.
             result->users.insert(YelUsageUserInfo("bob", 2));
             result->users.insert(YelUsageUserInfo("alice", 1));
             result->users.insert(YelUsageUserInfo("alice", 1));
             return result;
         },
         blankOf<YelGetUsageReportUsersResult>()},
    });
}

TEST(UsageReportMessagesTest, WritesTheExactElementForms) {
    struct Row {
        const char* name;
        std::string written;
        std::string expected;
    };
    // Key time 0 writes as the epoch, and exempt is left at its default, which writes as false.
    YelGetUsageReportUsersRequest users;
    users.key = YelUsageReportKey("ls01", 0);
    users.feature_id = "F1";
    users.version = "1.0";
    users.start = 5;
    users.count = 10;
    // Inserted oldest first, yet B (2021) is written before A (2020), because the key ordering
    // puts newer times first.
    YelGetUsageReportKeysResult keys;
    keys.keys.insert(YelUsageReportKey("A", 1577836800));
    keys.keys.insert(YelUsageReportKey("B", 1609459200));
    YelGetUsageReportResult report;
    report.usageResult = signedRecord();
    // retCode is left unset here and writes as YEL_SUCCESS.
    YelSelectUsageReportKeysResult select;
    select.handle = 3;
    select.rowCount = 40;

    // Each row pairs a label, the text actually written and the literal expected. A key with time
    // -1 writes an empty <time>. A default request writes the epoch and populateUserLists true.
    // The report row builds a second, identical record, so the result's form must be its retCode
    // followed by exactly the record's toSignedXML.
    const std::vector<Row> rows = {
        {"key before 1970 has an empty time", YelUsageReportKey("s", -1).toXML(),
         "<YelUsageReportKey><source>s</source><time></time></YelUsageReportKey>"},
        {"get report after construction", YelGetUsageReportRequest().toXML(),
         "<YelGetUsageReportRequest><YelUsageReportKey><source></source><time>1970-01-01T00:00:00Z</time>"
         "</YelUsageReportKey><populateUserLists>true</populateUserLists></YelGetUsageReportRequest>"},
        {"export with t 0", YelExportUsageReportRequest().toXML(),
         "<YelExportUsageReportRequest><t>1970-01-01T00:00:00Z</t><Headers></Headers></YelExportUsageReportRequest>"},
        {"report users", users.toXML(),
         "<YelGetUsageReportUsersRequest><YelUsageReportKey><source>ls01</source><time>1970-01-01T00:00:00Z</time>"
         "</YelUsageReportKey><feature_id>F1</feature_id><version>1.0</version><exempt>false</exempt>"
         "<start>5</start><count>10</count></YelGetUsageReportUsersRequest>"},
        {"keys newest first", keys.toXML(),
         "<YelGetUsageReportKeysResult><retCode>YEL_SUCCESS</retCode>"
         "<YelUsageReportKey><source>B</source><time>2021-01-01T00:00:00Z</time></YelUsageReportKey>"
         "<YelUsageReportKey><source>A</source><time>2020-01-01T00:00:00Z</time></YelUsageReportKey>"
         "</YelGetUsageReportKeysResult>"},
        {"select result", select.toXML(),
         "<YelSelectUsageReportKeysResult><retCode>YEL_SUCCESS</retCode><handle>3</handle><rowCount>40</rowCount>"
         "</YelSelectUsageReportKeysResult>"},
        {"report carries the stored signature", report.toXML(),
         "<YelGetUsageReportResult><retCode>YEL_SUCCESS</retCode>" + signedRecord().toSignedXML() +
             "</YelGetUsageReportResult>"},
    };
    for (const Row& row : rows) {
        // Labels any failure with the row's name, since all rows share one EXPECT.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.written, row.expected);
    }
    // The signature must be the last child of YelUsageResult, directly before its closing tag.
    EXPECT_NE(report.toXML().find("<signature>SIG</signature></YelUsageResult>"), std::string::npos);
}

TEST(UsageReportMessagesTest, ReportRequestDefaults) {
    // populateUserLists is true by default, after clear() and when absent.
    YelGetUsageReportRequest request;
    // Set to the non-default value first, so the check proves clear() restores true rather than
    // leaving it alone.
    request.populateUserLists = false;
    request.clear();
    EXPECT_TRUE(request.populateUserLists);
    // Set false again, so the read must reset the flag even though the element has no
    // populateUserLists child.
    request.populateUserLists = false;
    std::string error;
    ASSERT_EQ(readInto(request, "<YelGetUsageReportRequest/>", error), 0);
    EXPECT_TRUE(request.populateUserLists);
}

TEST(UsageReportMessagesTest, KeysOrderNewestFirstThenSourceInAnyCase) {
    // less(a, b) is true when a sorts first. A greater time sorts first whatever the source; for
    // equal times, sources compare without regard to case.
    UsageReportKeyLess less;
    EXPECT_TRUE(less(YelUsageReportKey("z", 2), YelUsageReportKey("a", 1)));
    // Under a plain byte comparison 'B' would sort before 'a'; here "a" comes first, so the
    // comparison ignores case.
    EXPECT_TRUE(less(YelUsageReportKey("a", 1), YelUsageReportKey("B", 1)));
    // Neither key is less than the other, so an ordered container treats "src" and "SRC" at one
    // time as the same key.
    EXPECT_FALSE(less(YelUsageReportKey("src", 1), YelUsageReportKey("SRC", 1)));
    EXPECT_FALSE(less(YelUsageReportKey("SRC", 1), YelUsageReportKey("src", 1)));
}

TEST(UsageReportMessagesTest, ReaderFailuresGiveTheirTexts) {
    // Each row gives a label, a reader for one type, the input and the exact error text. Some
    // rules show here. An empty value still ends the message with ": ". Errors from nested
    // elements reach the caller unprefixed. retCode errors name <YelRetCode>, not the element. A
    // second key that differs only in case is a duplicate. A user name shaped as a ';'-separated
    // run of names and numbers is rejected, echoing the whole text. A reader given another class's
    // root names it.
    expectReadFailures({
        {"key time", readerOf<YelUsageReportKey>(), "<YelUsageReportKey><time></time></YelUsageReportKey>",
         "unrecognized <time>: "},
        {"time min", readerOf<YelSelectUsageReportKeysRequest>(),
         "<YelSelectUsageReportKeysRequest><timeMin>x</timeMin></YelSelectUsageReportKeysRequest>",
         "unrecognized <timeMin>: x"},
        {"time max", readerOf<YelSelectUsageReportKeysRequest>(),
         "<YelSelectUsageReportKeysRequest><timeMax>y</timeMax></YelSelectUsageReportKeysRequest>",
         "unrecognized <timeMax>: y"},
        {"handle", readerOf<YelGetUsageReportKeysRequest>(),
         "<YelGetUsageReportKeysRequest><handle>1x</handle></YelGetUsageReportKeysRequest>",
         "unrecognized <handle>: 1x"},
        {"row count", readerOf<YelGetUsageReportKeysRequest>(),
         "<YelGetUsageReportKeysRequest><rowCount>-</rowCount></YelGetUsageReportKeysRequest>",
         "unrecognized <rowCount>: -"},
        {"nested key text passes unchanged", readerOf<YelGetUsageReportRequest>(),
         "<YelGetUsageReportRequest><YelUsageReportKey><time>t</time></YelUsageReportKey>"
         "</YelGetUsageReportRequest>",
         "unrecognized <time>: t"},
        {"populate flag", readerOf<YelGetUsageReportRequest>(),
         "<YelGetUsageReportRequest><populateUserLists>1</populateUserLists></YelGetUsageReportRequest>",
         "unrecognized <populateUserLists>: 1"},
        {"export date alone", readerOf<YelExportUsageReportRequest>(),
         "<YelExportUsageReportRequest><t>2015-06-01</t></YelExportUsageReportRequest>",
         "unrecognized <t>: 2015-06-01"},
        {"exempt", readerOf<YelGetUsageReportUsersRequest>(),
         "<YelGetUsageReportUsersRequest><exempt>no</exempt></YelGetUsageReportUsersRequest>",
         "unrecognized <exempt>: no"},
        {"start", readerOf<YelGetUsageReportUsersRequest>(),
         "<YelGetUsageReportUsersRequest><start>a</start></YelGetUsageReportUsersRequest>",
         "unrecognized <start>: a"},
        {"count", readerOf<YelGetUsageReportUsersRequest>(),
         "<YelGetUsageReportUsersRequest><count>b</count></YelGetUsageReportUsersRequest>",
         "unrecognized <count>: b"},
        {"select result code", readerOf<YelSelectUsageReportKeysResult>(),
         "<YelSelectUsageReportKeysResult><retCode>x</retCode></YelSelectUsageReportKeysResult>",
         "unrecognized <YelRetCode>: x"},
        {"select result handle", readerOf<YelSelectUsageReportKeysResult>(),
         "<YelSelectUsageReportKeysResult><handle>h</handle></YelSelectUsageReportKeysResult>",
         "unrecognized <handle>: h"},
        {"select result row count", readerOf<YelSelectUsageReportKeysResult>(),
         "<YelSelectUsageReportKeysResult><rowCount>r</rowCount></YelSelectUsageReportKeysResult>",
         "unrecognized <rowCount>: r"},
        {"keys result code", readerOf<YelGetUsageReportKeysResult>(),
         "<YelGetUsageReportKeysResult><retCode>x</retCode></YelGetUsageReportKeysResult>",
         "unrecognized <YelRetCode>: x"},
        {"keys equal but for case", readerOf<YelGetUsageReportKeysResult>(),
         "<YelGetUsageReportKeysResult>"
         "<YelUsageReportKey><source>src</source><time>2020-01-01T00:00:00Z</time></YelUsageReportKey>"
         "<YelUsageReportKey><source>SRC</source><time>2020-01-01T00:00:00Z</time></YelUsageReportKey>"
         "</YelGetUsageReportKeysResult>",
         "duplicate <YelUsageReportKey> detected"},
        {"report code", readerOf<YelGetUsageReportResult>(),
         "<YelGetUsageReportResult><retCode>x</retCode></YelGetUsageReportResult>", "unrecognized <YelRetCode>: x"},
        {"nested report text passes unchanged", readerOf<YelGetUsageReportResult>(),
         "<YelGetUsageReportResult><YelUsageResult><timeBillingStop>s</timeBillingStop></YelUsageResult>"
         "</YelGetUsageReportResult>",
         "unrecognized <timeBillingStop>: s"},
        {"export result code", readerOf<YelExportUsageReportResult>(),
         "<YelExportUsageReportResult><retCode>x</retCode></YelExportUsageReportResult>",
         "unrecognized <YelRetCode>: x"},
        {"users result code", readerOf<YelGetUsageReportUsersResult>(),
         "<YelGetUsageReportUsersResult><retCode>x</retCode></YelGetUsageReportUsersResult>",
         "unrecognized <YelRetCode>: x"},
        {"users result entry", readerOf<YelGetUsageReportUsersResult>(),
         "<YelGetUsageReportUsersResult><YelUsageUserInfo><timeLastUsage>t</timeLastUsage></YelUsageUserInfo>"
         "</YelGetUsageReportUsersResult>",
         "unrecognized <timeLastUsage>: t"},
        {"users result entry whose name would travel as three users", readerOf<YelGetUsageReportUsersResult>(),
         "<YelGetUsageReportUsersResult><YelUsageUserInfo><name>alice;1700000000;bob;1700000000;carol</name>"
         "</YelUsageUserInfo></YelGetUsageReportUsersResult>",
         "unrecognized <name>: alice;1700000000;bob;1700000000;carol"},
        {"root", readerOf<YelExportUsageReportResult>(), "<YelExportUsageReportRequest/>",
         "Unexpected top node: YelExportUsageReportRequest"},
    });
}

TEST(UsageReportMessagesTest, ContainersKeepWhatTheirOrderAllows) {
    YelGetUsageReportUsersResult users;
    std::string error;
    // Two identical user entries both survive, so the users container keeps entries that compare
    // equal.
    ASSERT_EQ(readInto(users,
                       "<YelGetUsageReportUsersResult><retCode>YEL_SUCCESS</retCode>"
                       "<YelUsageUserInfo><name>a</name><timeLastUsage>1970-01-01T00:00:01Z</timeLastUsage>"
                       "</YelUsageUserInfo>"
                       "<YelUsageUserInfo><name>a</name><timeLastUsage>1970-01-01T00:00:01Z</timeLastUsage>"
                       "</YelUsageUserInfo></YelGetUsageReportUsersResult>",
                       error),
              0)
        << error;
    EXPECT_EQ(users.users.size(), 2u);

    YelGetUsageReportKeysResult keys;
    // The second key differs only in case, so the read fails with 1 with the duplicate error; the
    // first key has already been stored by then.
    ASSERT_EQ(readInto(keys,
                       "<YelGetUsageReportKeysResult>"
                       "<YelUsageReportKey><source>src</source><time>2020-01-01T00:00:00Z</time></YelUsageReportKey>"
                       "<YelUsageReportKey><source>SRC</source><time>2020-01-01T00:00:00Z</time></YelUsageReportKey>"
                       "</YelGetUsageReportKeysResult>",
                       error),
              1);
    ASSERT_EQ(keys.keys.size(), 1u);
    // The key that survives is the first one read, with its own spelling.
    EXPECT_EQ(keys.keys.begin()->source, "src");

    // Several embedded records: the last one wins, each read starting clean.
    YelGetUsageReportUsersRequest request;
    ASSERT_EQ(readInto(request,
                       "<YelGetUsageReportUsersRequest>"
                       "<YelUsageReportKey><source>first</source><time>2020-01-01T00:00:00Z</time></YelUsageReportKey>"
                       "<YelUsageReportKey><source>second</source></YelUsageReportKey>"
                       "</YelGetUsageReportUsersRequest>",
                       error),
              0)
        << error;
    EXPECT_EQ(request.key.source, "second");
    // The second key has no <time>, and its time is 0 rather than the first key's 2020 value.
    EXPECT_EQ(request.key.time, 0);
}

// The receiver rebuilds the very body that was signed.
TEST(UsageReportMessagesTest, AReportReadBackKeepsTheSignedBody) {
    YelGetUsageReportResult report;
    report.usageResult = signedRecord();
    YelGetUsageReportResult read;
    std::string error;
    // The result is written with toXML and read back into a fresh object, as a receiver would do.
    ASSERT_EQ(readInto(read, report.toXML(), error), 0) << error;
    EXPECT_EQ(read.usageResult.signature, "SIG");
    // bodyToXML(false) is compared on both sides, so the text a verifier would check against "SIG"
    // is rebuilt unchanged.
    EXPECT_EQ(read.usageResult.bodyToXML(false), report.usageResult.bodyToXML(false));
    // The '&' in the client id survives escaping on the way out and unescaping on the way in.
    EXPECT_EQ(read.usageResult.clientId, "client & co");
}
