/*
 * Tests the usage-sample messages: CSV sample lines (Sample with pairs, YelSample with groups of
 * four), licence details and pools, and the two chunk versions that hold pools and samples keyed
 * by time, plus UsageInfo. The helpers build chunks full of awkward texts and compare them field
 * by field after a round trip. The tests cover CSV parsing rules and what a failed parse keeps,
 * CDATA and quoted-list forms, the merging of pools that share a key while a chunk is read, exact
 * reader error texts, and what clear() resets.
 */
#include "messages/families/UsageSampleMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "messages/families/FamilyTestSupport.h"

namespace {

constexpr uint64_t kJan2 = 1577934245;  // 2020-01-02T03:04:05Z

// A pool element as the server writes it, from its children.
std::string poolElement(const std::string& children) {
    return "<LicensePool>" + children + "</LicensePool>";
}

// Puts the pools inside <Header> and adds an empty <Samples>, which is the shape the chunk readers
// take.
std::string chunkOfPools(const std::string& pools) {
    return "<UsageChunk><Header>" + pools + "</Header><Samples></Samples></UsageChunk>";
}

// The serials include an empty string and one with a space, and the notice holds '<' and '&', to
// test quoting and CDATA. ChildrenForm shows these sets written in sorted order.
LicenseDetailsXML termDetails() {
    LicenseDetailsXML details;
    details.Id = 7;
    details.ExpiryDate = "2021-01-01";
    details.VendorStr = "VendorA";
    details.LicenseType = "Term";
    details.InstalledLicense = 10;
    details.Overdraft = 2;
    details.SerialNos = {"S1", "S 2", ""};
    details.Notices = {"note <1> & more"};
    details.IssueDates = {"2019-01-01", "2019-06-01"};
    details.StartDates = {"2019-02-01"};
    return details;
}

// Texts that would break a template that pasted them in.
LicenseDetailsXML awkwardDetails() {
    // The negative Id checks the sign. The "]]>" in VendorStr and SerialNos must be split across
    // CDATA sections to survive.
    LicenseDetailsXML details;
    details.Id = -3;
    details.ExpiryDate = "permanent & <forever>";
    details.VendorStr = "V]]>x";
    details.LicenseType = "a<b&c";
    details.SerialNos = {"]]>"};
    return details;
}

// Two pools, the second with '<Ed>' in its PEM so the name needs escaping. The first sample has a
// negative key and a zero value; the second has only a time, so an empty value list must round
// trip too.
UsageChunk sampleChunk() {
    UsageChunk chunk;
    LicensePool& pool = chunk.headers["Prod|Ed|User"];
    pool.PEM = "Prod|Ed|User";
    LicensePoolGroup& group = pool.groups["2020.0101"];
    group.QoDate = "2020.0101";
    for (const LicenseDetailsXML& details : {termDetails(), awkwardDetails()}) {
        // Details are keyed by ExpiryDate followed by VendorStr, the same key the reader builds (E
        // and V give "EV" in the merge test), so the round trip files each record under the same
        // key.
        group.details[details.ExpiryDate + details.VendorStr] = details;
    }
    LicensePool& other = chunk.headers["Other|<Ed>|Device"];
    other.PEM = "Other|<Ed>|Device";
    other.groups["2019.0505"].QoDate = "2019.0505";
    // The copy of termDetails is given the expiry and vendor that make up its map key; otherwise
    // the reader would file it under "2021-01-01VendorA" and expectSameChunk would not find it.
    other.groups["2019.0505"].details["2022-02-02VendorB"] = termDetails();
    other.groups["2019.0505"].details["2022-02-02VendorB"].ExpiryDate = "2022-02-02";
    other.groups["2019.0505"].details["2022-02-02VendorB"].VendorStr = "VendorB";

    Sample first;
    first.timeText = "2020-01-02T03:04:05Z";
    first.time = kJan2;
    first.values[1] = SamplePair{1, 5};
    first.values[-2] = SamplePair{-2, 0};
    chunk.samples[first.time] = first;
    Sample second;
    second.timeText = "2020-01-02T03:04:06Z";
    second.time = kJan2 + 1;
    chunk.samples[second.time] = second;
    return chunk;
}

UsageChunkV2 sampleChunkV2() {
    UsageChunkV2 chunk;
    LicensePoolV2& pool = chunk.headers["Prod|Ed|User"];
    pool.PEM = "Prod|Ed|User";
    LicensePoolGroupV2& group = pool.groups["2020.0101"];
    group.QoDate = "2020.0101";
    // In the second version, details are keyed by vendor alone, and ExpiryDates is a set holding
    // every expiry for that vendor.
    LicenseDetailsV2& details = group.details["VendorA"];
    details.Id = 4;
    details.ExpiryDates = {"2021-01-01", "2022-01-01"};
    details.VendorStr = "VendorA";
    details.LicenseType = "Term <x>";
    details.SerialNos = {"S1", "S2"};
    details.Notices = {"n"};
    details.IssueDates = {"2019-01-01"};
    details.StartDates = {"2019-02-01", "2019-03-01"};

    YelSample sample;
    sample.timeText = "2020-01-02T03:04:05Z";
    sample.time = kJan2;
    // Each YelSample entry is keyed by the first of its four numbers, and toCsv writes the entries
    // in key order, 1 before 3.
    sample.values[3] = {3, -1, 0, 9};
    sample.values[1] = {1, 2, 3, 4};
    chunk.samples[sample.time] = sample;
    return chunk;
}

void expectSameDetails(const LicenseDetailsXML& expected, const LicenseDetailsXML& actual) {
    EXPECT_EQ(expected.Id, actual.Id);
    EXPECT_EQ(expected.ExpiryDate, actual.ExpiryDate);
    EXPECT_EQ(expected.LicenseType, actual.LicenseType);
    EXPECT_EQ(expected.VendorStr, actual.VendorStr);
    EXPECT_EQ(expected.InstalledLicense, actual.InstalledLicense);
    EXPECT_EQ(expected.Overdraft, actual.Overdraft);
    EXPECT_EQ(expected.SerialNos, actual.SerialNos);
    EXPECT_EQ(expected.StartDates, actual.StartDates);
    EXPECT_EQ(expected.Notices, actual.Notices);
    EXPECT_EQ(expected.IssueDates, actual.IssueDates);
}

// Sizes are checked with ASSERT before each lookup, so at() never meets a missing key; after a
// failed ASSERT only this helper returns. SCOPED_TRACE names the pool and details key in any
// failure.
void expectSameChunk(const UsageChunk& expected, const UsageChunk& actual) {
    ASSERT_EQ(expected.headers.size(), actual.headers.size());
    for (const auto& [pem, pool] : expected.headers) {
        SCOPED_TRACE(pem);
        ASSERT_EQ(1u, actual.headers.count(pem));
        const LicensePool& read = actual.headers.at(pem);
        EXPECT_EQ(pool.PEM, read.PEM);
        ASSERT_EQ(pool.groups.size(), read.groups.size());
        for (const auto& [qoDate, group] : pool.groups) {
            ASSERT_EQ(1u, read.groups.count(qoDate));
            const LicensePoolGroup& readGroup = read.groups.at(qoDate);
            EXPECT_EQ(group.QoDate, readGroup.QoDate);
            ASSERT_EQ(group.details.size(), readGroup.details.size());
            for (const auto& [key, details] : group.details) {
                SCOPED_TRACE(key);
                ASSERT_EQ(1u, readGroup.details.count(key));
                expectSameDetails(details, readGroup.details.at(key));
            }
        }
    }
    ASSERT_EQ(expected.samples.size(), actual.samples.size());
    for (const auto& [time, sample] : expected.samples) {
        ASSERT_EQ(1u, actual.samples.count(time));
        EXPECT_EQ(sample.time, actual.samples.at(time).time);
        EXPECT_EQ(sample.timeText, actual.samples.at(time).timeText);
        EXPECT_EQ(sample.values, actual.samples.at(time).values);
    }
}

// ---- Samples -----------------------------------------------------------------------

TEST(Sample, ReadsCommaSeparatedPairs) {
    // The first field is the time; the rest are read two at a time into a map keyed by the first
    // of each pair. A later pair with the same key replaces the earlier, output is in ascending
    // key order, and empty pieces are skipped. Each number is parsed like %d, so blanks before the
    // digits and text after them are ignored: " 4x" reads as 4.
    struct Row {
        const char* label;
        const char* csv;
        std::map<int32_t, SamplePair> values;
        const char* written;
    } rows[] = {
        {"time alone", "2020-01-02T03:04:05Z", {}, "2020-01-02T03:04:05Z"},
        {"later group of a key replaces the earlier",
         "2020-01-02T03:04:05Z,3,5,3,7",
         {{3, {3, 7}}},
         "2020-01-02T03:04:05Z,3,7"},
        {"written in key order",
         "2020-01-02T03:04:05Z,9,1,-4,2",
         {{-4, {-4, 2}}, {9, {9, 1}}},
         "2020-01-02T03:04:05Z,-4,2,9,1"},
        {"empty pieces dropped",
         "2020-01-02T03:04:05Z,,1,,2,",
         {{1, {1, 2}}},
         "2020-01-02T03:04:05Z,1,2"},
        {"read as %d: blanks before, text after the digits",
         "2020-01-02T03:04:05Z, 4x, 5 ",
         {{4, {4, 5}}},
         "2020-01-02T03:04:05Z,4,5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Sample sample;
        // Starts non-empty, so the test proves a successful read clears the error.
        std::string error = "stale";
        ASSERT_EQ(0, sample.fromCsv(row.csv, error));
        EXPECT_EQ("", error);
        EXPECT_EQ("2020-01-02T03:04:05Z", sample.timeText);
        EXPECT_EQ(kJan2, sample.time);
        EXPECT_EQ(row.values, sample.values);
        EXPECT_EQ(row.written, sample.toCsv());
    }
}

TEST(Sample, BadNumbersFailKeepingTheGroupsBefore) {
    struct Row {
        const char* label;
        const char* csv;
        // The pairs read before the failing piece are kept.
        std::map<int32_t, SamplePair> kept;
    } rows[] = {
        {"odd count", "2020-01-02T03:04:05Z,1,2,3", {{1, {1, 2}}}},
        {"not a number", "2020-01-02T03:04:05Z,1,x", {}},
        {"beyond 32 bits instead of wrapping",
         "2020-01-02T03:04:05Z,1,2,2147483648,0",
         {{1, {1, 2}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Sample sample;
        std::string error;
        EXPECT_EQ(1, sample.fromCsv(row.csv, error));
        EXPECT_EQ("Invalid integer value or invalid CSV values", error);
        EXPECT_EQ(row.kept, sample.values);
    }
}

TEST(YelSample, ReadsGroupsOfFourAndFailsOnAShortLastGroup) {
    YelSample sample;
    std::string error;
    // Two groups of four keyed 5 and 1; toCsv writes them back with key 1 first.
    ASSERT_EQ(0, sample.fromCsv("2020-01-02T03:04:05Z,5,6,7,8,1,2,3,4", error));
    EXPECT_EQ((std::map<int32_t, std::array<int32_t, 4>>{{1, {1, 2, 3, 4}}, {5, {5, 6, 7, 8}}}),
              sample.values);
    EXPECT_EQ("2020-01-02T03:04:05Z,1,2,3,4,5,6,7,8", sample.toCsv());

    // One, two or three extra numbers leave the last group short; each case fails and keeps only
    // the complete first group.
    for (const char* tail : {",9", ",9,9", ",9,9,9"}) {
        SCOPED_TRACE(tail);
        YelSample partial;
        EXPECT_EQ(1, partial.fromCsv(std::string("2020-01-02T03:04:05Z,1,2,3,4") + tail, error));
        EXPECT_EQ("Invalid integer value or invalid CSV values", error);
        EXPECT_EQ(1u, partial.values.size());
    }
}

TEST(Sample, ReadingMergesIntoTheValuesHeld) {
    Sample sample;
    sample.values[1] = SamplePair{1, 1};
    sample.values[2] = SamplePair{2, 2};
    std::string error;
    // fromCsv does not clear values first: key 1 stays, and the incoming pair replaces key 2's
    // value 2 with 9.
    ASSERT_EQ(0, sample.fromCsv("2020-01-02T03:04:05Z,2,9", error));
    EXPECT_EQ((std::map<int32_t, SamplePair>{{1, {1, 1}}, {2, {2, 9}}}), sample.values);
}

TEST(Sample, AnUnreadableTimeFailsWithDateTimesTextAndKeepsTheTimeText) {
    struct Row {
        const char* csv;
        const char* error;
    } rows[] = {
        {"", "Invalid date string"},
        {"yesterday,1,2", "Invalid date string"},
        {"2020-13-01,1,2", "Invalid Month"},
        {"2020-01-01T25:00:00Z,1,2,3,4", "Hour out of range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.csv);
        // The expected time text is everything before the first comma; with no comma, find gives
        // npos and substr keeps the whole string, and "" stays "".
        const std::string timeText = std::string(row.csv).substr(0, std::string(row.csv).find(','));
        Sample sample;
        // A value that the failed read must leave unchanged.
        sample.time = 7;
        std::string error;
        int result = -1;
        // Date errors come back as return 1 with the date parser's own text, never as an
        // exception, and parsing stops before any pair is read.
        EXPECT_NO_THROW(result = sample.fromCsv(row.csv, error));
        EXPECT_EQ(1, result);
        EXPECT_EQ(row.error, error);
        EXPECT_EQ(timeText, sample.timeText);
        EXPECT_EQ(7u, sample.time);
        EXPECT_TRUE(sample.values.empty());

        YelSample second;
        // The same inputs go through YelSample's XML reader, which must give the same texts and
        // keep the time text in the same way.
        EXPECT_NO_THROW(result = readInto(second, "<Sample>" + std::string(row.csv) + "</Sample>", error));
        EXPECT_EQ(1, result);
        EXPECT_EQ(row.error, error);
        EXPECT_EQ(timeText, second.timeText);
    }
}

TEST(Sample, ElementForm) {
    Sample sample;
    sample.timeText = "2020-01-02T03:04:05Z";
    sample.values[1] = SamplePair{1, 5};
    // The CSV line is wrapped in CDATA.
    EXPECT_EQ("<Sample><![CDATA[2020-01-02T03:04:05Z,1,5]]></Sample>", sample.toXML());

    // A time text is never taken as a format.
    sample.timeText = "100%s%n";
    sample.values.clear();
    EXPECT_EQ("<Sample><![CDATA[100%s%n]]></Sample>", sample.toXML());

    Sample read;
    std::string error;
    // The newlines and blanks around the line do not stop the read.
    ASSERT_EQ(0, readInto(read, "<Sample>\n 2020-01-02T03:04:05Z,7,8 \n</Sample>", error));
    EXPECT_EQ(kJan2, read.time);
    EXPECT_EQ((std::map<int32_t, SamplePair>{{7, {7, 8}}}), read.values);

    // The element name must match exactly, so <Samples> and a lower-case <sample> are rejected.
    // Note the text is "Unexpected node", not "Unexpected top node".
    EXPECT_EQ(1, readInto(read, "<Samples>2020-01-02T03:04:05Z</Samples>", error));
    EXPECT_EQ("Unexpected node: Samples", error);
    YelSample readV2;
    EXPECT_EQ(1, readInto(readV2, "<sample>2020-01-02T03:04:05Z</sample>", error));
    EXPECT_EQ("Unexpected node: sample", error);
}

TEST(Sample, ClearKeepsTheTime) {
    Sample sample;
    sample.time = kJan2;
    sample.timeText = "2020-01-02T03:04:05Z";
    sample.values[1] = SamplePair{1, 1};
    // clear empties the time text and values but leaves the numeric time.
    sample.clear();
    EXPECT_EQ(kJan2, sample.time);
    EXPECT_EQ("", sample.timeText);
    EXPECT_TRUE(sample.values.empty());
}

// ---- Licence pools -------------------------------------------------------------------

TEST(LicenseDetails, ChildrenForm) {
    // The children are written in a fixed order. ExpiryDate and LicenseType are plain elements;
    // VendorStr and the lists go in CDATA. Serials and notices are quoted, sorted and separated by
    // spaces; dates are unquoted. The notice's '<' and '&' appear raw inside CDATA.
    EXPECT_EQ(
        "<Id>7</Id><ExpiryDate>2021-01-01</ExpiryDate><VendorStr><![CDATA[VendorA]]></VendorStr>"
        "<LicenseType>Term</LicenseType><InstalledLicense>10</InstalledLicense>"
        "<Overdraft>2</Overdraft><SerialNos><![CDATA[\"\" \"S 2\" \"S1\"]]></SerialNos>"
        "<Notices><![CDATA[\"note <1> & more\"]]></Notices>"
        "<IssueDates><![CDATA[2019-01-01 2019-06-01]]></IssueDates>"
        "<StartDates><![CDATA[2019-02-01]]></StartDates>",
        termDetails().toXML());

    LicenseDetailsV2 details;
    details.Id = 4;
    details.ExpiryDates = {"2022-01-01", "2021-01-01"};
    details.VendorStr = "V";
    details.LicenseType = "T";
    // The second version writes ExpiryDates as one sorted, space-separated CDATA list and has no
    // InstalledLicense or Overdraft. Empty lists still write an empty CDATA section.
    EXPECT_EQ(
        "<Id>4</Id><ExpiryDate><![CDATA[2021-01-01 2022-01-01]]></ExpiryDate>"
        "<VendorStr><![CDATA[V]]></VendorStr><LicenseType>T</LicenseType>"
        "<SerialNos><![CDATA[]]></SerialNos><Notices><![CDATA[]]></Notices>"
        "<IssueDates><![CDATA[]]></IssueDates><StartDates><![CDATA[]]></StartDates>",
        details.toXML());
}

TEST(LicenseDetails, ClearKeepsIdAndCounts) {
    LicenseDetailsXML details = termDetails();
    // clear empties the texts and lists but keeps Id and both counts.
    details.clear();
    EXPECT_EQ(7, details.Id);
    EXPECT_EQ(10, details.InstalledLicense);
    EXPECT_EQ(2, details.Overdraft);
    EXPECT_EQ("", details.ExpiryDate);
    EXPECT_EQ("", details.VendorStr);
    EXPECT_EQ("", details.LicenseType);
    EXPECT_TRUE(details.SerialNos.empty() && details.Notices.empty() &&
                details.IssueDates.empty() && details.StartDates.empty());
}

TEST(LicenseDetails, QuotedListsKeepOnlyTheTextInsideQuotes) {
    // Only text between a pair of quotes becomes a piece. An unclosed quote runs to the end, text
    // outside quotes is dropped, and input with no quotes gives an empty set.
    struct Row {
        const char* label;
        const char* text;
        std::set<std::string> pieces;
    } rows[] = {
        {"unclosed last quote takes the rest", "\"A\" \"B", {"A", "B"}},
        {"no quotes", "A B", {}},
        {"text between quoted pieces ignored", "x\"A\" junk \"B\"y", {"A", "B"}},
        {"lone quote at the end gives an empty piece", "\"A\" \"", {"A", ""}},
        {"blanks inside quotes kept", "\" A B \"", {" A B "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        LicenseDetailsXML details;
        std::string error;
        // A details record reads its fields from the children of a LicensePool element.
        ASSERT_EQ(0, readInto(details,
                              poolElement(std::string("<SerialNos><![CDATA[") + row.text +
                                          "]]></SerialNos>"),
                              error));
        EXPECT_EQ(row.pieces, details.SerialNos);
    }
}

TEST(LicensePool, PoolsOfOneKeyMergeIntoOneDetailsRecord) {
    const std::string pool1 = poolElement(
        "<PEM>P</PEM><QoDate>Q</QoDate><Id>1</Id><ExpiryDate>E</ExpiryDate>"
        "<VendorStr>V</VendorStr><LicenseType>first</LicenseType>"
        "<InstalledLicense>2</InstalledLicense><Overdraft>1</Overdraft>"
        "<SerialNos>\"S1\"</SerialNos><IssueDates>2019-01-01</IssueDates>");
    const std::string pool2 = poolElement(
        "<PEM>P</PEM><QoDate>Q</QoDate><Id>2</Id><ExpiryDate>E</ExpiryDate>"
        "<VendorStr>V</VendorStr><LicenseType>second</LicenseType>"
        "<InstalledLicense>3</InstalledLicense><Overdraft>-1</Overdraft>"
        "<SerialNos>\"S2\"</SerialNos><IssueDates>2019-01-01 2019-02-02</IssueDates>");
    const std::string otherVendor = poolElement(
        "<PEM>P</PEM><QoDate>Q</QoDate><ExpiryDate>E</ExpiryDate><VendorStr>W</VendorStr>");
    UsageChunk chunk;
    std::string error;
    // Pools with the same PEM, QoDate, ExpiryDate and VendorStr merge into one details record; a
    // different vendor gets its own record.
    ASSERT_EQ(0, readInto(chunk, chunkOfPools(pool1 + pool2 + otherVendor), error)) << error;

    ASSERT_EQ(1u, chunk.headers.size());
    const LicensePool& pool = chunk.headers.at("P");
    EXPECT_EQ("P", pool.PEM);
    ASSERT_EQ(1u, pool.groups.size());
    const LicensePoolGroup& group = pool.groups.at("Q");
    EXPECT_EQ("Q", group.QoDate);
    ASSERT_EQ(2u, group.details.size());
    const LicenseDetailsXML& merged = group.details.at("EV");
    // In the merge, the later pool's Id and LicenseType win, the counts are summed
    // (InstalledLicense 2+3 = 5, Overdraft 1 + -1 = 0), and the sets are joined.
    EXPECT_EQ(2, merged.Id);
    EXPECT_EQ("second", merged.LicenseType);
    EXPECT_EQ(5, merged.InstalledLicense);
    EXPECT_EQ(0, merged.Overdraft);
    EXPECT_EQ((std::set<std::string>{"S1", "S2"}), merged.SerialNos);
    EXPECT_EQ((std::set<std::string>{"2019-01-01", "2019-02-02"}), merged.IssueDates);
    // A details record the reader creates starts from construction.
    EXPECT_EQ(-1, group.details.at("EW").Id);
}

TEST(LicensePool, SecondVersionMergesAVendorsExpiryDates) {
    const std::string pools =
        poolElement(
            "<PEM>P</PEM><QoDate>Q</QoDate><ExpiryDate>2021-01-01</ExpiryDate>"
            "<VendorStr>V</VendorStr><SerialNos>\"S1\"</SerialNos>") +
        poolElement(
            "<PEM>P</PEM><QoDate>Q</QoDate><ExpiryDate>2022-01-01 2023-01-01</ExpiryDate>"
            "<VendorStr>V</VendorStr><SerialNos>\"S2\"</SerialNos>") +
        poolElement("<PEM>P</PEM><QoDate>Q</QoDate><VendorStr>V</VendorStr>");
    UsageChunkV2 chunk;
    std::string error;
    // Here the key is the vendor alone, so all three pools merge, including the last one, which
    // has no ExpiryDate. Its expiries join into one set: {2021} with {2022, 2023}.
    ASSERT_EQ(0, readInto(chunk, chunkOfPools(pools), error)) << error;
    const auto& details = chunk.headers.at("P").groups.at("Q").details;
    ASSERT_EQ(1u, details.size());
    EXPECT_EQ((std::set<std::string>{"2021-01-01", "2022-01-01", "2023-01-01"}),
              details.at("V").ExpiryDates);
    EXPECT_EQ((std::set<std::string>{"S1", "S2"}), details.at("V").SerialNos);
}

TEST(LicensePool, ReaderFailures) {
    const char* const fullPool =
        "<PEM>P</PEM><QoDate>Q</QoDate><ExpiryDate>E</ExpiryDate><VendorStr>V</VendorStr>";
    // Each row gives the error text for both versions; an empty errorV2 means the second version
    // reads the same input without error. The second version neither needs ExpiryDate nor reads
    // the counts. 4294967296 is 2^32, and 2147483647 is INT32_MAX, so adding 1 to it overflows and
    // is rejected.
    struct Row {
        const char* label;
        std::string children;
        const char* error;
        const char* errorV2;
    } rows[] = {
        {"no PEM", "<QoDate>Q</QoDate><ExpiryDate>E</ExpiryDate><VendorStr>V</VendorStr>",
         "cannot find PEM node", "cannot find PEM node"},
        {"no QoDate", "<PEM>P</PEM><ExpiryDate>E</ExpiryDate><VendorStr>V</VendorStr>",
         "cannot find QoDate node", "cannot find QoDate node"},
        {"no ExpiryDate (first version only)",
         "<PEM>P</PEM><QoDate>Q</QoDate><VendorStr>V</VendorStr>", "cannot find ExpiryDate node",
         ""},
        {"no VendorStr", "<PEM>P</PEM><QoDate>Q</QoDate><ExpiryDate>E</ExpiryDate>",
         "cannot find <VendorStr> node", "cannot find <VendorStr> node"},
        {"Id not a number", std::string(fullPool) + "<Id>x</Id>", "Unrecognized int <Id>",
         "Unrecognized int <Id>"},
        {"Id beyond 32 bits", std::string(fullPool) + "<Id>4294967296</Id>",
         "Unrecognized int <Id>", "Unrecognized int <Id>"},
        {"InstalledLicense with trailing text",
         std::string(fullPool) + "<InstalledLicense>3x</InstalledLicense>",
         "Unrecognized int <InstalledLicense>", ""},
        {"Overdraft not a number", std::string(fullPool) + "<Overdraft></Overdraft>",
         "Unrecognized int <Overdraft>", ""},
        {"summed InstalledLicense beyond 32 bits",
         std::string(fullPool) + "<InstalledLicense>2147483647</"
                                 "InstalledLicense><InstalledLicense>1</InstalledLicense>",
         "Unrecognized int <InstalledLicense>", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string xml = chunkOfPools(poolElement(row.children));
        UsageChunk chunk;
        std::string error;
        EXPECT_EQ(1, readInto(chunk, xml, error));
        EXPECT_EQ(row.error, error);
        UsageChunkV2 chunkV2;
        // The expected return follows the row: 0 when errorV2 is empty, else 1; the next line also
        // checks that success leaves the error empty.
        EXPECT_EQ(row.errorV2[0] == '\0' ? 0 : 1, readInto(chunkV2, xml, error));
        EXPECT_EQ(row.errorV2, error);
    }

    // The details keep what they read before the failure.
    LicenseDetailsXML details;
    std::string error;
    EXPECT_EQ(1, readInto(details, poolElement("<InstalledLicense>4</InstalledLicense><Id>z</Id>"),
                          error));
    EXPECT_EQ(4, details.InstalledLicense);
    // The failed Id parse leaves 0, not the -1 a constructed record starts with.
    EXPECT_EQ(0, details.Id);

    LicensePool pool;
    // A reader given a root other than its own names that root in the error.
    EXPECT_EQ(1, readInto(pool, "<Pool/>", error));
    EXPECT_EQ("Unexpected top node: Pool", error);
}

// ---- Chunks and the time span ------------------------------------------------------------

TEST(UsageChunk, RoundTripsEveryField) {
    const UsageChunk chunk = sampleChunk();
    UsageChunk read;
    read.samples[1].timeText = "stale";  // reading starts from empty maps
    // ASSERT_NO_FATAL_FAILURE stops the test if reading fails, so the field comparison never runs
    // on a half-read chunk.
    ASSERT_NO_FATAL_FAILURE(expectReadsBack(chunk.toXML(), read));
    // The size checks in expectSameChunk fail if the stale sample at time 1 is still there.
    expectSameChunk(chunk, read);
}

TEST(UsageChunkV2, RoundTripsEveryField) {
    const UsageChunkV2 chunk = sampleChunkV2();
    UsageChunkV2 read;
    ASSERT_NO_FATAL_FAILURE(expectReadsBack(chunk.toXML(), read));
    // Compared field by field here, because expectSameChunk only takes the first-version types.
    const LicenseDetailsV2& expected =
        chunk.headers.at("Prod|Ed|User").groups.at("2020.0101").details.at("VendorA");
    const LicenseDetailsV2& actual =
        read.headers.at("Prod|Ed|User").groups.at("2020.0101").details.at("VendorA");
    EXPECT_EQ(expected.Id, actual.Id);
    EXPECT_EQ(expected.ExpiryDates, actual.ExpiryDates);
    EXPECT_EQ(expected.VendorStr, actual.VendorStr);
    EXPECT_EQ(expected.LicenseType, actual.LicenseType);
    EXPECT_EQ(expected.SerialNos, actual.SerialNos);
    EXPECT_EQ(expected.Notices, actual.Notices);
    EXPECT_EQ(expected.IssueDates, actual.IssueDates);
    EXPECT_EQ(expected.StartDates, actual.StartDates);
    ASSERT_EQ(1u, read.samples.size());
    EXPECT_EQ(chunk.samples.at(kJan2).values, read.samples.at(kJan2).values);
}

TEST(UsageChunk, Forms) {
    EXPECT_EQ("<UsageChunk><Header></Header><Samples></Samples></UsageChunk>",
              UsageChunk().toXML());
    EXPECT_EQ("<UsageChunk><Header></Header><Samples></Samples></UsageChunk>",
              UsageChunkV2().toXML());

    UsageChunk chunk;
    chunk.headers["P"].PEM = "P";  // a pool without groups writes nothing
    LicensePool& pool = chunk.headers["Q"];
    pool.PEM = "Q";
    pool.groups["D"].QoDate = "D";
    pool.groups["D"].details["EV"].ExpiryDate = "E";
    pool.groups["D"].details["EV"].VendorStr = "V";
    chunk.samples[kJan2].timeText = "2020-01-02T03:04:05Z";
    // The details written show the constructed values: Id -1, zero counts and empty lists. A
    // sample with no values writes only its time text.
    EXPECT_EQ(
        "<UsageChunk><Header><LicensePool><PEM>Q</PEM><QoDate>D</QoDate><Id>-1</Id>"
        "<ExpiryDate>E</ExpiryDate><VendorStr><![CDATA[V]]></VendorStr><LicenseType></LicenseType>"
        "<InstalledLicense>0</InstalledLicense><Overdraft>0</Overdraft>"
        "<SerialNos><![CDATA[]]></SerialNos><Notices><![CDATA[]]></Notices>"
        "<IssueDates><![CDATA[]]></IssueDates><StartDates><![CDATA[]]></StartDates></LicensePool>"
        "</Header><Samples><Sample><![CDATA[2020-01-02T03:04:05Z]]></Sample></Samples></"
        "UsageChunk>",
        chunk.toXML());

    std::string error;
    EXPECT_EQ(1, readInto(chunk, "<Chunk/>", error));
    EXPECT_EQ("Unexpected top node: Chunk", error);
}

TEST(UsageChunk, SamplesOfOneTimeReplaceAndABadTimeFailsTheChunk) {
    UsageChunk chunk;
    std::string error;
    // Both samples parse to kJan2 (the lower-case 'z' is accepted), so the second replaces the
    // first along with its time text; the <Other/> element among the samples is skipped.
    ASSERT_EQ(0,
              readInto(chunk,
                       "<UsageChunk><Samples><Sample>2020-01-02T03:04:05Z,1,1</Sample>"
                       "<Other/><Sample>2020-01-02T03:04:05z,2,2</Sample></Samples></UsageChunk>",
                       error));
    ASSERT_EQ(1u, chunk.samples.size());
    EXPECT_EQ("2020-01-02T03:04:05z", chunk.samples.at(kJan2).timeText);

    int result = -1;
    // The second sample's time is bad, so the whole chunk read fails with the date text. The map
    // still holds the first sample of this read, not anything from the earlier read.
    EXPECT_NO_THROW(result = readInto(chunk,
                                      "<UsageChunk><Samples><Sample>2020-01-02T03:04:05Z</Sample>"
                                      "<Sample>soon</Sample></Samples></UsageChunk>",
                                      error));
    EXPECT_EQ(1, result);
    EXPECT_EQ("Invalid date string", error);
    EXPECT_EQ(1u, chunk.samples.size());  // the sample read before stays

    UsageChunkV2 second;
    // A time before 1970 fails with "Out-of-Range" and does not throw.
    EXPECT_NO_THROW(result = readInto(second,
                                      "<UsageChunk><Samples><Sample>1960-01-01T00:00:00Z</Sample></Samples>"
                                      "</UsageChunk>",
                                      error));
    EXPECT_EQ(1, result);
    EXPECT_EQ("Out-of-Range", error);

    // A sample with an odd number of values fails the chunk, which returns the CSV error text.
    EXPECT_EQ(1, readInto(chunk,
                          "<UsageChunk><Samples><Sample>2020-01-02T03:04:05Z,1</Sample></Samples>"
                          "</UsageChunk>",
                          error));
    EXPECT_EQ("Invalid integer value or invalid CSV values", error);
}

TEST(UsageInfo, FormAndRoundTrip) {
    UsageInfo info;
    info.EarliestSampleTime = "2020-01-01T00:00:00Z";
    info.LatestSampleTime = "a]]>b";
    // "]]>" cannot appear inside one CDATA section, so "a]]>b" is split into two: "a]]" and ">b".
    EXPECT_EQ(
        "<UsageInfo><EarliestSampleTime><![CDATA[2020-01-01T00:00:00Z]]></EarliestSampleTime>"
        "<LatestSampleTime><![CDATA[a]]]]><![CDATA[>b]]></LatestSampleTime></UsageInfo>",
        info.toXML());
    UsageInfo read;
    read.LatestSampleTime = "stale";
    std::string error;
    // Reading resets fields that are absent: the stale LatestSampleTime becomes empty.
    ASSERT_EQ(0, readInto(read, "<UsageInfo><EarliestSampleTime>x</EarliestSampleTime></UsageInfo>",
                          error));
    EXPECT_EQ("x", read.EarliestSampleTime);
    EXPECT_EQ("", read.LatestSampleTime);
    ASSERT_EQ(0, readInto(read, info.toXML(), error));
    EXPECT_EQ(info.LatestSampleTime, read.LatestSampleTime);
    EXPECT_EQ(1, readInto(read, "<Info/>", error));
    EXPECT_EQ("Unexpected top node: Info", error);
}

}  // namespace
