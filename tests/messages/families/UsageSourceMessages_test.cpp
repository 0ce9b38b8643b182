/*
 * Tests the usage-source message family by building each class, writing it to XML and reading it
 * back through the FamilyTestSupport helpers. It then pins the exact written bytes, the reader's
 * error texts, the ordering of users and sources, and the semicolon text form of user sets. ls01,
 * sourceOf and sourceRequest build fixtures, and entriesOf flattens a user set into "name@time"
 * strings so that set order can be compared to a plain vector. Each test builds its own messages
 * from these helpers, so nothing carries over from one test to the next.
 */
#include "messages/families/UsageSourceMessages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// The one fully filled source fixture; its four values reappear verbatim in the string `plain` in
// WritesTheExactElementForms, so changing one here means changing that expected text too.
YelUsageSourceInfo ls01() {
    YelUsageSourceInfo source;
    source.type = YEL_USAGE_SOURCE_LS;
    source.server = "ls01";
    source.port = 27000;
    source.version = "11.14";
    return source;
}

// Leaves version unset, which the expected texts below show written as an empty
// <version></version> element.
YelUsageSourceInfo sourceOf(YEL_USAGE_SOURCE type, const std::string& server, int32_t port) {
    YelUsageSourceInfo source;
    source.type = type;
    source.server = server;
    source.port = port;
    return source;
}

// Serves the three request classes whose only payload is a `source` member, returning the request
// through its YelSerializable base so the same factory shape fits every row of expectRoundTrips.
template <typename Request>
std::unique_ptr<YelSerializable> sourceRequest(const YelUsageSourceInfo& source) {
    auto request = std::make_unique<Request>();
    request->source = source;
    return request;
}

// The entries of a set as "name@time" in set order.
std::vector<std::string> entriesOf(const YelUsageUserInfoSet& users) {
    std::vector<std::string> entries;
    for (const YelUsageUserInfo& user : users) {
        // The time is written in decimal, so the entry "alice@100" means name alice with
        // timeLastUsage 100.
        entries.push_back(user.name + "@" + std::to_string(user.timeLastUsage));
    }
    return entries;
}

}  // namespace

TEST(UsageSourceMessagesTest, EveryClassReadsBackWhatItWrites) {
    // Each row holds a label, a factory for a filled message and a factory for a blank one to read
    // into; the blank factories mean no field can pass merely because a default happens to match.
    expectRoundTrips({
        {"YelUsageSourceInfo", [] { return std::make_unique<YelUsageSourceInfo>(ls01()); },
         blankOf<YelUsageSourceInfo>()},
        {"YelUsageSourceInfo with markup",
         [] {
             // Puts <, > and & into the server and quotes into the version, so writing must escape
             // them and reading must restore them exactly.
             auto source = std::make_unique<YelUsageSourceInfo>(sourceOf(YEL_USAGE_SOURCE_LS, "a<b>&c", 1));
             source->version = "\"v\" & <w>";
             return source;
         },
         blankOf<YelUsageSourceInfo>()},
        {"YelUsageUserInfo", [] { return std::make_unique<YelUsageUserInfo>("bob & co", 1600000000); },
         blankOf<YelUsageUserInfo>()},
        {"YelGetUsageSourcesRequest", blankOf<YelGetUsageSourcesRequest>(), blankOf<YelGetUsageSourcesRequest>()},
        {"YelAddUsageSourceRequest", [] { return sourceRequest<YelAddUsageSourceRequest>(ls01()); },
         blankOf<YelAddUsageSourceRequest>()},
        {"YelRemoveUsageSourceRequest", [] { return sourceRequest<YelRemoveUsageSourceRequest>(ls01()); },
         blankOf<YelRemoveUsageSourceRequest>()},
        {"YelTestUsageSourceRequest", [] { return sourceRequest<YelTestUsageSourceRequest>(ls01()); },
         blankOf<YelTestUsageSourceRequest>()},
        {"YelGetUsageLSRequest",
         [] {
             auto request = std::make_unique<YelGetUsageLSRequest>();
             request->source = ls01();
             // The same value is written as 2020-01-01T00:00:00Z in WritesTheExactElementForms.
             request->timeBillingStart = 1577836800;
             // The third name carries markup characters, so exempt users must be escaped inside
             // their single joined element as well.
             request->exemptUsers = {"Bob", "carol", "D<&>"};
             return request;
         },
         blankOf<YelGetUsageLSRequest>()},
        {"YelGetUsageSourcesResult",
         [] {
             auto result = std::make_unique<YelGetUsageSourcesResult>();
             result->retCode = ERROR_YEL_LS_DOWN;
             result->sources.insert(ls01());
             result->sources.insert(sourceOf(YEL_USAGE_SOURCE_LS, "ls02", 27001));
             // Same server name as ls01 but another type; WritesTheExactElementForms shows sources
             // ordered by type before server, so this entry stays distinct from ls01 in the set.
             result->sources.insert(sourceOf(YEL_USAGE_SOURCE_UNDEFINED, "ls01", 1));
             return result;
         },
         blankOf<YelGetUsageSourcesResult>()},
    });
}

// Compares whole strings, so element order, escaping, empty elements and the number formats are
// all fixed by these rows.
TEST(UsageSourceMessagesTest, WritesTheExactElementForms) {
    struct Row {
        const char* name;
        std::string written;
        std::string expected;
    };
    // The written form of ls01, reused inside the request expectations, which shows that requests
    // embed the source element unchanged.
    const std::string plain =
        "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type><server>ls01</server><port>27000</port>"
        "<version>11.14</version></YelUsageSourceInfo>";
    YelGetUsageLSRequest usage;
    usage.source = ls01();
    usage.timeBillingStart = 1577836800;
    // BOB matches Bob when case is ignored; the expected "Bob;carol" shows the later insert is
    // refused and the first spelling is kept.
    for (const char* name : {"Bob", "carol", "BOB"}) usage.exemptUsers.insert(name);
    YelGetUsageSourcesResult sources;
    // Inserted out of order on purpose: the expected text puts the UNDEFINED source before both LS
    // sources, so type decides before server.
    sources.sources.insert(sourceOf(YEL_USAGE_SOURCE_LS, "b", 2));
    sources.sources.insert(sourceOf(YEL_USAGE_SOURCE_LS, "A", 1));
    sources.sources.insert(sourceOf(YEL_USAGE_SOURCE_UNDEFINED, "z", 3));

    // In the pseudonymised row the server becomes a digest and the port is written as 0. Port -1
    // is written as 4294967295, its 32-bit unsigned reading (2^32 - 1), and an unnamed type value
    // writes an empty element. A time of 100 seconds is written as 1970-01-01T00:01:40Z, that is 1
    // minute 40 seconds after the epoch.
    const std::vector<Row> rows = {
        {"plain source", ls01().toXML(), plain},
        {"pseudonymised source: digest of ls01:27000, port 0", ls01().toXML(true),
         "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type>"
         "<server>S7nnGDFOl2ml1rJYOm514iz0INa7kDuW2sO6NRUfiO0=</server><port>0</port>"
         "<version>11.14</version></YelUsageSourceInfo>"},
        {"port as unsigned, unknown type empty", sourceOf(static_cast<YEL_USAGE_SOURCE>(7), "h", -1).toXML(),
         "<YelUsageSourceInfo><type></type><server>h</server><port>4294967295</port><version></version>"
         "</YelUsageSourceInfo>"},
        {"user", YelUsageUserInfo("alice", 100).toXML(),
         "<YelUsageUserInfo><name>alice</name><timeLastUsage>1970-01-01T00:01:40Z</timeLastUsage>"
         "</YelUsageUserInfo>"},
        {"get sources", YelGetUsageSourcesRequest().toXML(), "<YelGetUsageSourcesRequest/>"},
        {"test source", sourceRequest<YelTestUsageSourceRequest>(ls01())->toXML(),
         "<YelTestUsageSourceRequest>" + plain + "</YelTestUsageSourceRequest>"},
        {"usage request: exempt users once each, first form kept", usage.toXML(),
         "<YelGetUsageLSRequest>" + plain +
             "<timeBillingStart>2020-01-01T00:00:00Z</timeBillingStart><exemptUsers>Bob;carol</exemptUsers>"
             "</YelGetUsageLSRequest>"},
        {"sources by type, then server in any case", sources.toXML(),
         "<YelGetUsageSourcesResult><retCode>YEL_SUCCESS</retCode>"
         "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_UNDEFINED</type><server>z</server><port>3</port>"
         "<version></version></YelUsageSourceInfo>"
         "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type><server>A</server><port>1</port>"
         "<version></version></YelUsageSourceInfo>"
         "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type><server>b</server><port>2</port>"
         "<version></version></YelUsageSourceInfo></YelGetUsageSourcesResult>"},
    };
    for (const Row& row : rows) {
        // Labels any failure with the row's name, since every row shares the one EXPECT_EQ below.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.written, row.expected);
    }
}

TEST(UsageSourceMessagesTest, PseudonymisingLeavesTheRecordAlone) {
    YelUsageSourceInfo source = ls01();
    // The written text is discarded; only the effect on the record is checked.
    source.toXML(true);
    EXPECT_EQ(source.server, "ls01");
    EXPECT_EQ(source.port, 27000);
}

TEST(UsageSourceMessagesTest, UserSetText) {
    struct Row {
        const char* text;
        int result;
        std::vector<std::string> entries;
        std::string error;
    };
    // Each row gives the input text, the return code, the entries left in the set and the error
    // text. Empty fields are dropped before pairing (";alice;;100;" gives alice@100), a bad time
    // fails yet keeps the pairs read before it, and equal pairs are both kept. A name of only
    // white space fails as an empty name.
    const std::vector<Row> rows = {
        {"alice;100;bob;200", 0, {"alice@100", "bob@200"}, ""},
        {"bob;200;alice;100", 0, {"alice@100", "bob@200"}, ""},
        {"alice;100;bob", 1, {}, "<YelUsageUserInfoSet> contains odd number of strings: alice;100;bob"},
        {"alice;x1", 1, {}, "unrecognized time: x1"},
        {"alice;100;bob;x2", 1, {"alice@100"}, "unrecognized time: x2"},
        {"", 0, {}, ""},
        {";;", 0, {}, ""},
        {";alice;;100;", 0, {"alice@100"}, ""},
        {"alice;100;alice;100", 0, {"alice@100", "alice@100"}, ""},
        {"alice; 7xyz", 0, {"alice@7"}, ""},  // as "%llu" reads it
        // Names are trimmed wherever they stand: around the first or the last
        // a writing would lose the white space anyway.
        {"alice;100;\t bob ;200", 0, {"alice@100", "bob@200"}, ""},
        {"alice;100; \t;200", 1, {"alice@100"}, "<YelUsageUserInfoSet> contains an empty name: alice;100; \t;200"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A fresh set and error string for each row, because reading adds to the set rather than
        // replacing it.
        YelUsageUserInfoSet users;
        std::string error;
        EXPECT_EQ(userSetFromText(row.text, users, error), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(entriesOf(users), row.entries);
    }

    YelUsageUserInfoSet users;
    std::string error;
    ASSERT_EQ(userSetFromText("b;3;A;2;a;1", users, error), 0);
    // Text order follows bytes: 'A' (0x41) comes before 'a' (0x61), which comes before 'b'.
    EXPECT_EQ(userSetToText(users, false), "A;2;a;1;b;3");  // bytes: upper case first
    // Pseudonymised, the order is that of the digests (b, A, a here).
    EXPECT_EQ(userSetToText(users, true), "PiPoFgA5WUoz;3;VZrq0IJk1Xld;2;ypeBEsobvcr6;1");
    // An empty set gives empty text, with no separators at all.
    EXPECT_EQ(userSetToText(YelUsageUserInfoSet(), true), "");
    ASSERT_EQ(userSetFromText("c;1", users, error), 0);  // adds, never empties
    // Three entries from "b;3;A;2;a;1" plus c make four.
    EXPECT_EQ(users.size(), 4u);

    // A name that sorts first reads back as it was read.
    YelUsageUserInfoSet spaced;
    ASSERT_EQ(userSetFromText("b;2;\ta;1", spaced, error), 0);
    // The tab is trimmed before the entry is placed, so "a" sorts ahead of "b" and is written
    // without the tab.
    EXPECT_EQ(userSetToText(spaced, false), "a;1;b;2");
}

TEST(UsageSourceMessagesTest, UsersOrderByBytesThenUnsignedTime) {
    // Names are compared as bytes first, so "B" precedes "a" despite its larger time. Times are
    // compared unsigned, so -1 becomes the largest value and time 1 precedes it. The lead byte
    // 0xC3 ranks above 'z' (0x7A) as an unsigned byte, and equal pairs are not less, as a strict
    // ordering requires.
    UsageUserInfoLess less;
    EXPECT_TRUE(less(YelUsageUserInfo("B", 9), YelUsageUserInfo("a", 1)));
    EXPECT_TRUE(less(YelUsageUserInfo("a", 1), YelUsageUserInfo("a", 2)));
    EXPECT_TRUE(less(YelUsageUserInfo("a", 1), YelUsageUserInfo("a", -1)));  // unsigned
    EXPECT_TRUE(less(YelUsageUserInfo("z", 1), YelUsageUserInfo("\xc3\xa9", 1)));
    EXPECT_FALSE(less(YelUsageUserInfo("a", 1), YelUsageUserInfo("a", 1)));
}

TEST(UsageSourceMessagesTest, ReaderFailuresGiveTheirTexts) {
    // Each row names a reader for one class, the input and the exact error text. Ports must fit a
    // non-negative int, so both negatives and 4294967291 (2^32 - 5, the written form of -5) are
    // refused, and a written negative cannot enter through a read. Errors from a nested source
    // pass up unchanged.
    expectReadFailures({
        {"type", readerOf<YelUsageSourceInfo>(),
         "<YelUsageSourceInfo><type></type></YelUsageSourceInfo>", "unrecognized <type>: "},
        {"port", readerOf<YelUsageSourceInfo>(),
         "<YelUsageSourceInfo><port>27000x</port></YelUsageSourceInfo>", "unrecognized <port>: 27000x"},
        {"negative port, which would be written back as 4294967291", readerOf<YelUsageSourceInfo>(),
         "<YelUsageSourceInfo><port>-5</port></YelUsageSourceInfo>", "unrecognized <port>: -5"},
        {"smallest negative port", readerOf<YelUsageSourceInfo>(),
         "<YelUsageSourceInfo><port>-2147483648</port></YelUsageSourceInfo>", "unrecognized <port>: -2147483648"},
        {"port beyond the largest int", readerOf<YelUsageSourceInfo>(),
         "<YelUsageSourceInfo><port>4294967291</port></YelUsageSourceInfo>", "unrecognized <port>: 4294967291"},
        {"time of last use", readerOf<YelUsageUserInfo>(),
         "<YelUsageUserInfo><timeLastUsage>now</timeLastUsage></YelUsageUserInfo>",
         "unrecognized <timeLastUsage>: now"},
        {"a user name that would travel as three users", readerOf<YelUsageUserInfo>(),
         "<YelUsageUserInfo><name>alice;1700000000;bob;1700000000;carol</name></YelUsageUserInfo>",
         "unrecognized <name>: alice;1700000000;bob;1700000000;carol"},
        {"root", readerOf<YelGetUsageSourcesRequest>(), "<YelGetUsageSources/>",
         "Unexpected top node: YelGetUsageSources"},
        {"nested source text passes unchanged", readerOf<YelAddUsageSourceRequest>(),
         "<YelAddUsageSourceRequest><YelUsageSourceInfo><port>x</port></YelUsageSourceInfo>"
         "</YelAddUsageSourceRequest>",
         "unrecognized <port>: x"},
        {"negative port of a nested source", readerOf<YelTestUsageSourceRequest>(),
         "<YelTestUsageSourceRequest><YelUsageSourceInfo><port>-1</port></YelUsageSourceInfo>"
         "</YelTestUsageSourceRequest>",
         "unrecognized <port>: -1"},
        {"usage request source", readerOf<YelGetUsageLSRequest>(),
         "<YelGetUsageLSRequest><YelUsageSourceInfo><type>LS</type></YelUsageSourceInfo></YelGetUsageLSRequest>",
         "unrecognized <type>: LS"},
        {"usage request time", readerOf<YelGetUsageLSRequest>(),
         "<YelGetUsageLSRequest><timeBillingStart>x</timeBillingStart></YelGetUsageLSRequest>",
         "unrecognized <timeBillingStart>: x"},
        {"result code names YelRetCode", readerOf<YelGetUsageSourcesResult>(),
         "<YelGetUsageSourcesResult><retCode>x</retCode></YelGetUsageSourcesResult>",
         "unrecognized <YelRetCode>: x"},
        {"result source", readerOf<YelGetUsageSourcesResult>(),
         "<YelGetUsageSourcesResult><YelUsageSourceInfo><port>-</port></YelUsageSourceInfo>"
         "</YelGetUsageSourcesResult>",
         "unrecognized <port>: -"},
    });
}

TEST(UsageSourceMessagesTest, DuplicateSourceFailsAndKeepsTheFirst) {
    YelGetUsageSourcesResult result;
    std::string error;
    // The two sources differ in port and in the case of the server, yet the read fails as a
    // duplicate, so sources with the same type match when their servers differ only in case.
    ASSERT_EQ(readInto(result,
                       "<YelGetUsageSourcesResult><retCode>YEL_SUCCESS</retCode>"
                       "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type><server>LS01</server><port>1</port>"
                       "</YelUsageSourceInfo>"
                       "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type><server>ls01</server><port>2</port>"
                       "</YelUsageSourceInfo></YelGetUsageSourcesResult>",
                       error),
              1);
    // The rejected source is quoted as it would be written, with an empty version element that the
    // input lacked.
    EXPECT_EQ(error,
              "duplicate <YelUsageSourceInfo> detected: <YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type>"
              "<server>ls01</server><port>2</port><version></version></YelUsageSourceInfo>");
    // The read stops at the duplicate but leaves the first source in place.
    ASSERT_EQ(result.sources.size(), 1u);
    EXPECT_EQ(result.sources.begin()->server, "LS01");
    EXPECT_EQ(result.sources.begin()->port, 1);
}

TEST(UsageSourceMessagesTest, SourceRequestsTakeTheLastSourceOrNone) {
    YelRemoveUsageSourceRequest remove;
    std::string error;
    // Two nested sources: the later one wins, and the first one's version does not survive into
    // it.
    ASSERT_EQ(readInto(remove,
                       "<YelRemoveUsageSourceRequest>"
                       "<YelUsageSourceInfo><server>first</server><version>1</version></YelUsageSourceInfo>"
                       "<YelUsageSourceInfo><server>second</server></YelUsageSourceInfo>"
                       "</YelRemoveUsageSourceRequest>",
                       error),
              0)
        << error;
    EXPECT_EQ(remove.source.server, "second");
    EXPECT_EQ(remove.source.version, "");  // each read clears the source

    YelTestUsageSourceRequest test;
    test.source = ls01();
    ASSERT_EQ(readInto(test, "<YelTestUsageSourceRequest/>", error), 0) << error;
    // A request with no nested source resets its source to the default rather than keeping ls01.
    EXPECT_EQ(test.source.toXML(), YelUsageSourceInfo().toXML());
}

TEST(UsageSourceMessagesTest, ExemptUsersAreCaseInsensitiveAndAddUp) {
    YelGetUsageLSRequest request;
    std::string error;
    // Repeated exemptUsers elements add up. Empty names are dropped, BOB is refused because Bob is
    // already held regardless of case, and the CDATA text " ;\terin " is trimmed to erin, with its
    // blank field dropped.
    ASSERT_EQ(readInto(request,
                       "<YelGetUsageLSRequest><exemptUsers>Bob;;carol</exemptUsers><exemptUsers>BOB;dave;"
                       "</exemptUsers><exemptUsers><![CDATA[ ;\terin ]]></exemptUsers></YelGetUsageLSRequest>",
                       error),
              0)
        << error;
    // Set iteration shows the first spelling kept and the names in order, each once.
    EXPECT_EQ(std::vector<std::string>(request.exemptUsers.begin(), request.exemptUsers.end()),
              (std::vector<std::string>{"Bob", "carol", "dave", "erin"}));
    // Lookup ignores case, so "bob" and "CAROL" match the stored "Bob" and "carol".
    EXPECT_TRUE(request.isExemptUser("bob"));
    EXPECT_TRUE(request.isExemptUser("CAROL"));
    EXPECT_FALSE(request.isExemptUser("eve"));
}

// One ";" between every two names, by position: an empty name (which sorts
// first) keeps the separator after it.
TEST(UsageSourceMessagesTest, ExemptUsersAreSeparatedByPosition) {
    struct Row {
        std::vector<std::string> names;
        const char* written;
    } rows[] = {
        {{}, ""},
        {{""}, ""},
        {{"zed"}, "zed"},
        {{"", "zed"}, ";zed"},
        {{"", "amy", "zed"}, ";amy;zed"},
        {{"amy", "zed"}, "amy;zed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        YelGetUsageLSRequest request;
        // The set orders the names itself, so the empty name lands first wherever it appears in
        // the row.
        request.exemptUsers.insert(row.names.begin(), row.names.end());
        const std::string xml = request.toXML();
        // Only the exemptUsers element is checked, so the rest of the request text may change
        // without breaking these rows.
        EXPECT_NE(xml.find(std::string("<exemptUsers>") + row.written + "</exemptUsers>"), std::string::npos)
            << xml;
    }
}

// Names enter a user set only through addToUserSet, which refuses one that
// the set text would split.
TEST(UsageSourceMessagesTest, UserSetsRefuseNamesHoldingTheSeparator) {
    YelUsageUserInfoSet users;
    std::string error;
    // Returns 1 with the offending name quoted and leaves the set untouched.
    EXPECT_EQ(addToUserSet(users, "alice;1700000000;bob", 1700000000, error), 1);
    EXPECT_EQ(error, "<YelUsageUserInfoSet> user name holds ';': alice;1700000000;bob");
    EXPECT_TRUE(users.empty());
    EXPECT_FALSE(isUsageUserName("a;", error));
    // A backslash is an ordinary character here; only ';' makes a name unusable.
    EXPECT_TRUE(isUsageUserName("DOMAIN\\alice", error));

    ASSERT_EQ(addToUserSet(users, "alice", 1, error), 0) << error;
    EXPECT_EQ(userSetToText(users, false), "alice;1");

    // A user element read with such a name keeps no part of it.
    YelUsageUserInfo user("stale", 5);
    // The failed read empties the name, so neither "stale" nor a part of "a;1;b" remains.
    EXPECT_EQ(readInto(user, "<YelUsageUserInfo><name>a;1;b</name></YelUsageUserInfo>", error), 1);
    EXPECT_EQ(user.name, "");
}
