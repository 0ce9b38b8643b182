/*
 * Tests usage records: building them with addUsageUser and addUsageInfo, writing the body in plain
 * and pseudonymised form, signing through a UsageSigner, verifying, reading back, read failures
 * and clear. FixedSigner records each body it is asked to sign, which shows what and how often
 * sign signs. DigestSigner hashes the body, so verify fails whenever the rebuilt body differs by
 * one byte. Later tests check that a user name holding ';' is refused before it can reach a signed
 * record.
 */
#include "messages/families/UsageRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Sha256.h"
#include "common/TextUtils.h"
#include "messages/families/FamilyTestSupport.h"

namespace {

// Always the same text, and remembers what it was given.
class FixedSigner : public UsageSigner {
public:
    // Ignores the body's content for the result and returns one constant, so tests can predict the
    // signature text exactly.
    std::string computeSignature(const std::string& body) override {
        bodies.push_back(body);
        return "SIG+/=";
    }
    // One entry per computeSignature call, in call order.
    std::vector<std::string> bodies;
};

// A digest of the body: any change of the body changes the signature.
class DigestSigner : public UsageSigner {
public:
    // Hashes the whole body in one update and returns the Base64 text of the DigestSize-byte
    // digest.
    std::string computeSignature(const std::string& body) override {
        std::uint8_t digest[Sha256::DigestSize];
        Sha256 sha;
        sha.update(body.data(), static_cast<std::uint32_t>(body.size()));
        sha.finalize(digest);
        return Base64Encode(digest, sizeof digest);
    }
};

// Source for the sample. kSourcePseudonymised shows server replaced by a digest text and port by
// 0, while type and version stay.
YelUsageSourceInfo ls01() {
    YelUsageSourceInfo source;
    source.type = YEL_USAGE_SOURCE_LS;
    source.server = "ls01";
    source.port = 27000;
    source.version = "11.14";
    return source;
}

// Source ls01:27000; feature F1 whose version 1.0 was used by alice at 100
// and bob at 200.
YelUsageResult sampleRecord() {
    // A billing window of 0 to 86400 seconds is written as 1970-01-01T00:00:00Z to
    // 1970-01-02T00:00:00Z in sampleBody.
    YelUsageResult record;
    record.timeBillingStart = 0;
    record.timeBillingStop = 86400;
    record.clientId = "client-1";
    record.source = ls01();
    YelUsageInfo feature;
    feature.feature_id = "F1";
    feature.serialNumber = "SN1";
    std::string error;
    // A failed EXPECT here fails the calling test, with the error text attached.
    EXPECT_EQ(feature.addUsageUser("alice", "1.0", 100, false, error), 0) << error;
    EXPECT_EQ(feature.addUsageUser("bob", "1.0", 200, false, error), 0) << error;
    record.addUsageInfo(feature);
    return record;
}

const char* const kSourcePlain =
    "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type><server>ls01</server><port>27000</port>"
    "<version>11.14</version></YelUsageSourceInfo>";
const char* const kSourcePseudonymised =
    "<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type>"
    "<server>S7nnGDFOl2ml1rJYOm514iz0INa7kDuW2sO6NRUfiO0=</server><port>0</port>"
    "<version>11.14</version></YelUsageSourceInfo>";

// The body ends after </usage> with no signature or closing tag, since tailToXML supplies those.
// billableUsers is the set text "name;time;…". The counts are 2 billable and 0 exempt.
std::string sampleBody(const std::string& source, const std::string& billableUsers) {
    return "<YelUsageResult><retCode>YEL_SUCCESS</retCode><timeBillingStart>1970-01-01T00:00:00Z</timeBillingStart>"
           "<timeBillingStop>1970-01-02T00:00:00Z</timeBillingStop><clientId>client-1</clientId><source>" +
           source +
           "</source><usage><YelUsageInfo><feature_id>F1</feature_id><serialNumber>SN1</serialNumber>"
           "<usageCountBillable>2</usageCountBillable><usageCountExempt>0</usageCountExempt><Versions>"
           "<YelUsageInfoVersion><Version>1.0</Version><UsageCountBillable>2</UsageCountBillable>"
           "<UsageCountExempt>0</UsageCountExempt><UsersBillable>" +
           billableUsers +
           "</UsersBillable><UsersExempt></UsersExempt></YelUsageInfoVersion></Versions></YelUsageInfo></usage>";
}

// Reads text into a fresh record as a receiver would.
YelUsageResult received(const std::string& text) {
    // On a failed read this fails the caller's test, but still returns whatever was read.
    YelUsageResult record;
    std::string error;
    EXPECT_EQ(readInto(record, text, error), 0) << error;
    return record;
}

}  // namespace

TEST(UsageRecordsTest, WritesThePlainAndThePseudonymisedBody) {
    YelUsageResult record = sampleRecord();
    EXPECT_EQ(record.bodyToXML(false), sampleBody(kSourcePlain, "alice;100;bob;200"));
    // Names become 12-character digests (alice K9g..., bob gbY...), in the
    // order of the digests; counts, times and versions stay.
    EXPECT_EQ(record.bodyToXML(true), sampleBody(kSourcePseudonymised, "K9gGyX8OAK8a;100;gbY32PzSxtpj;200"));
    EXPECT_EQ(record.tailToXML(), "<signature></signature></YelUsageResult>");
    // The signed form is the plain body plus the tail; before sign, the tail holds an empty
    // signature.
    EXPECT_EQ(record.toSignedXML(), record.bodyToXML(false) + "<signature></signature></YelUsageResult>");
    EXPECT_EQ(record.toXML(), record.toSignedXML());
    // The record itself is untouched by pseudonymisation.
    EXPECT_EQ(record.source.server, "ls01");
    EXPECT_EQ(record.usage.begin()->Versions.at("1.0").UsersBillable.begin()->name, "alice");
}

// For both modes, sign hands the body to the signer exactly once, stores the signature and returns
// the very string it wrote into.
TEST(UsageRecordsTest, SignSignsTheBodyAloneAndStoresTheSignature) {
    for (bool pseudonymise : {false, true}) {
        SCOPED_TRACE(pseudonymise ? "pseudonymised" : "plain");
        YelUsageResult record = sampleRecord();
        FixedSigner signer;
        // "previous" shows that out is replaced, not appended to.
        std::string out = "previous";
        std::string& returned = record.sign(out, pseudonymise, signer);
        EXPECT_EQ(&returned, &out);
        ASSERT_EQ(signer.bodies.size(), 1u);
        EXPECT_EQ(signer.bodies[0], record.bodyToXML(pseudonymise));
        EXPECT_EQ(record.signature, "SIG+/=");
        EXPECT_EQ(out, record.bodyToXML(pseudonymise) + "<signature>SIG+/=</signature></YelUsageResult>");
        // Written again later without re-signing.
        EXPECT_EQ(record.toSignedXML(), record.bodyToXML(false) + "<signature>SIG+/=</signature></YelUsageResult>");
        EXPECT_EQ(signer.bodies.size(), 1u);
    }
}

// verify rebuilds the plain body, signs it again and compares with the stored signature.
TEST(UsageRecordsTest, VerifyRecomputesThePlainBody) {
    DigestSigner signer;
    YelUsageResult record = sampleRecord();
    std::string out;
    record.sign(out, false, signer);
    EXPECT_TRUE(record.verify(signer));
    EXPECT_TRUE(received(out).verify(signer));

    // Changing a field after signing changes the plain body, so the stored signature no longer
    // matches.
    record.clientId = "client-2";
    EXPECT_FALSE(record.verify(signer));

    // Signed pseudonymised: the sender's own record does not verify (verify
    // writes the plain body), the receiver's copy of the digests does.
    YelUsageResult pseudonymised = sampleRecord();
    pseudonymised.sign(out, true, signer);
    EXPECT_FALSE(pseudonymised.verify(signer));
    YelUsageResult receiver = received(out);
    // The receiver holds the digest as its server, so its plain body is exactly the pseudonymised
    // body that was signed.
    EXPECT_EQ(receiver.source.server, "S7nnGDFOl2ml1rJYOm514iz0INa7kDuW2sO6NRUfiO0=");
    EXPECT_TRUE(receiver.verify(signer));

    // Markup in the values is escaped, so the receiver still rebuilds the
    // very body that was signed.
    YelUsageResult awkward = sampleRecord();
    awkward.clientId = "a<b>&\"c\"";
    awkward.source.version = "]]>";
    awkward.sign(out, false, signer);
    YelUsageResult awkwardReceived = received(out);
    EXPECT_EQ(awkwardReceived.clientId, "a<b>&\"c\"");
    EXPECT_TRUE(awkwardReceived.verify(signer));

    // A different signature is a mismatch.
    YelUsageResult tampered = received(out);
    // The body is unchanged, so only the signature comparison can reject this.
    tampered.signature += "x";
    EXPECT_FALSE(tampered.verify(signer));
}

// Two identical calls count 2 and store the same entry twice. Versions sort as bytes, so "10.0"
// comes before "2.0" because '1' < '2'.
TEST(UsageRecordsTest, AddUsageUserCountsCallsAndOrdersVersionsAsBytes) {
    YelUsageInfo feature;
    feature.feature_id = "F1";
    std::string error;
    EXPECT_EQ(feature.addUsageUser("alice", "2.0", 100, false, error), 0) << error;
    EXPECT_EQ(feature.addUsageUser("alice", "2.0", 100, false, error), 0) << error;
    EXPECT_EQ(feature.addUsageUser("carol", "10.0", 300, true, error), 0) << error;
    EXPECT_EQ(feature.usageCountBillable, 2);
    EXPECT_EQ(feature.usageCountExempt, 1);
    const YelUsageInfoVersion& two = feature.Versions.at("2.0");
    EXPECT_EQ(two.Version, "2.0");
    EXPECT_EQ(two.UsageCountBillable, 2);
    EXPECT_EQ(two.UsersBillable.size(), 2u);  // the same entry twice
    EXPECT_EQ(two.UsersBillable.count(YelUsageUserInfo("alice", 100)), 2u);
    const YelUsageInfoVersion& ten = feature.Versions.at("10.0");
    EXPECT_EQ(ten.UsageCountExempt, 1);
    EXPECT_EQ(ten.UsersExempt.size(), 1u);
    EXPECT_TRUE(ten.UsersBillable.empty());

    const std::string xml = feature.toXML();
    EXPECT_LT(xml.find("<Version>10.0</Version>"), xml.find("<Version>2.0</Version>"));
}

// Counts read at the largest value stay there when a use is added.
TEST(UsageRecordsTest, CountsStopAtTheLargestValue) {
    YelUsageInfo feature;
    // Both counts start at INT32_MAX. The added use leaves them there instead of wrapping
    // negative, while the user is still stored.
    feature.usageCountBillable = INT32_MAX;
    feature.Versions.emplace("1.0", YelUsageInfoVersion("1.0"));
    feature.Versions.at("1.0").UsageCountBillable = INT32_MAX;
    std::string error;
    EXPECT_EQ(feature.addUsageUser("alice", "1.0", 100, false, error), 0) << error;
    EXPECT_EQ(feature.usageCountBillable, INT32_MAX);
    EXPECT_EQ(feature.Versions.at("1.0").UsageCountBillable, INT32_MAX);
    EXPECT_EQ(feature.Versions.at("1.0").UsersBillable.size(), 1u);
}

// A second F1 is ignored, so serialNumber stays SN1. usage is ordered by feature_id, so "E" comes
// before "F1".
TEST(UsageRecordsTest, AddUsageInfoKeepsTheFirstRecordOfAFeature) {
    YelUsageResult record = sampleRecord();
    YelUsageInfo again;
    again.feature_id = "F1";
    again.serialNumber = "other";
    record.addUsageInfo(again);
    ASSERT_EQ(record.usage.size(), 1u);
    EXPECT_EQ(record.usage.begin()->serialNumber, "SN1");

    YelUsageInfo earlier;
    earlier.feature_id = "E";
    record.addUsageInfo(earlier);
    EXPECT_EQ(record.usage.begin()->feature_id, "E");
}

TEST(UsageRecordsTest, RecordsReadBackWhatTheyWrite) {
    YelUsageResult record = sampleRecord();
    record.retCode = ERROR_YEL_SIGNATURE_FAILED;
    YelUsageInfo second;
    // The '&' in the id, an empty version string, exempt and billable users, and a non-success
    // retCode all have to survive reading.
    second.feature_id = "F&2";
    std::string error;
    EXPECT_EQ(second.addUsageUser("dave", "", 5, true, error), 0) << error;
    EXPECT_EQ(second.addUsageUser("erin", "3.1", 6, false, error), 0) << error;
    record.addUsageInfo(second);
    FixedSigner signer;
    std::string signedText;
    record.sign(signedText, false, signer);

    YelUsageInfo f1;
    f1.feature_id = "F1";
    // A key with only feature_id set finds the entry, so features are matched by id alone.
    YelUsageInfoVersion version = record.usage.find(f1)->Versions.at("1.0");
    // A time of -1 checks that negative times round-trip.
    EXPECT_EQ(version.addUsageUser("zed", -1, true, error), 0) << error;

    {
        SCOPED_TRACE("YelUsageResult");
        YelUsageResult read;
        expectReadsBack(signedText, read);
    }
    {
        SCOPED_TRACE("YelUsageInfo");
        expectRoundTrip(second);
    }
    {
        SCOPED_TRACE("YelUsageInfoVersion");
        expectRoundTrip(version);
    }
}

// Here the count of 7 disagrees with the two users listed, yet it is kept as read. Two
// UsersBillable elements merge into one set.
TEST(UsageRecordsTest, CountsAreReadAsWrittenNotRecomputed) {
    YelUsageInfoVersion version;
    std::string error;
    ASSERT_EQ(readInto(version,
                       "<YelUsageInfoVersion><Version>1</Version><UsageCountBillable>7</UsageCountBillable>"
                       "<UsersBillable>a;1</UsersBillable><UsersBillable>b;2</UsersBillable></YelUsageInfoVersion>",
                       error),
              0)
        << error;
    EXPECT_EQ(version.UsageCountBillable, 7);
    EXPECT_EQ(version.UsersBillable.size(), 2u);  // two set texts add up
}

TEST(UsageRecordsTest, ReaderFailuresGiveTheirTexts) {
    const std::string oddExempt =
        "<YelUsageInfoVersion><Version>1.0</Version><UsersExempt>a;1;b</UsersExempt></YelUsageInfoVersion>";
    const std::string oddText = "<YelUsageUserInfoSet> contains odd number of strings: a;1;b";
    const std::string featureWithOdd = "<YelUsageInfo><feature_id>F1</feature_id><Versions>" + oddExempt +
                                       "</Versions></YelUsageInfo>";
    // One reader per layer lets a single table drive failures at version, feature and record
    // level.
    const TextReader version = readerOf<YelUsageInfoVersion>();
    const TextReader feature = readerOf<YelUsageInfo>();
    const TextReader record = readerOf<YelUsageResult>();
    // Version errors reach a feature read unprefixed, while a record prefixes feature errors with
    // "unrecognized <YelUsageInfo>: ". " 1.0 " is trimmed before the duplicate check. 99999999999
    // is out of range, so it is refused. The duplicate-feature message quotes the rejected feature
    // as written, with its defaults filled in.
    expectReadFailures({
        {"billable count", version,
         "<YelUsageInfoVersion><UsageCountBillable>1.5</UsageCountBillable></YelUsageInfoVersion>",
         "unrecognized <UsageCountBillable>: 1.5"},
        {"exempt count", version,
         "<YelUsageInfoVersion><UsageCountExempt>x</UsageCountExempt></YelUsageInfoVersion>",
         "unrecognized <UsageCountExempt>: x"},
        {"set text of a version", version, oddExempt, oddText},
        {"bad time in a set", version,
         "<YelUsageInfoVersion><UsersBillable>a;later</UsersBillable></YelUsageInfoVersion>",
         "unrecognized time: later"},
        {"feature billable count", feature,
         "<YelUsageInfo><usageCountBillable>99999999999</usageCountBillable></YelUsageInfo>",
         "unrecognized <usageCountBillable>: 99999999999"},
        {"feature exempt count", feature, "<YelUsageInfo><usageCountExempt></usageCountExempt></YelUsageInfo>",
         "unrecognized <usageCountExempt>: "},
        {"version text passes through a feature", feature, featureWithOdd, oddText},
        {"a stranger among the versions", feature,
         "<YelUsageInfo><Versions><Version>1.0</Version></Versions></YelUsageInfo>",
         "Unexpected top node: Version"},
        {"duplicate versions", feature,
         "<YelUsageInfo><Versions><YelUsageInfoVersion><Version>1.0</Version></YelUsageInfoVersion>"
         "<YelUsageInfoVersion><Version> 1.0 </Version></YelUsageInfoVersion></Versions></YelUsageInfo>",
         "duplicate versions 1.0 found in YelUsageInfo"},
        {"return code names YelRetCode", record, "<YelUsageResult><retCode>ok</retCode></YelUsageResult>",
         "unrecognized <YelRetCode>: ok"},
        {"billing start", record,
         "<YelUsageResult><timeBillingStart>2020-13</timeBillingStart></YelUsageResult>",
         "unrecognized <timeBillingStart>: 2020-13"},
        {"billing stop", record, "<YelUsageResult><timeBillingStop>x</timeBillingStop></YelUsageResult>",
         "unrecognized <timeBillingStop>: x"},
        {"source", record,
         "<YelUsageResult><source><YelUsageSourceInfo><port>p</port></YelUsageSourceInfo></source>"
         "</YelUsageResult>",
         "unrecognized <YelUsageSourceInfo>: unrecognized <port>: p"},
        {"odd set text through every layer", record,
         "<YelUsageResult><usage>" + featureWithOdd + "</usage></YelUsageResult>",
         "unrecognized <YelUsageInfo>: " + oddText},
        {"duplicate feature", record,
         "<YelUsageResult><usage><YelUsageInfo><feature_id>F1</feature_id></YelUsageInfo>"
         "<YelUsageInfo><feature_id>F1</feature_id><serialNumber>2</serialNumber></YelUsageInfo></usage>"
         "</YelUsageResult>",
         "duplicate <YelUsageInfo> detected: <YelUsageInfo><feature_id>F1</feature_id><serialNumber>2</serialNumber>"
         "<usageCountBillable>0</usageCountBillable><usageCountExempt>0</usageCountExempt><Versions></Versions>"
         "</YelUsageInfo>"},
        {"root", record, "<YelUsageInfo/>", "Unexpected top node: YelUsageInfo"},
    });
}

// A failed read sets retCode to ERROR_YEL_BAD_XML, and usage is cleared before reading begins.
TEST(UsageRecordsTest, AFailedReadKeepsWhatCameBefore) {
    YelUsageResult record = sampleRecord();
    std::string error;
    ASSERT_EQ(readInto(record, "<YelUsageResult><retCode>bad</retCode></YelUsageResult>", error), 1);
    EXPECT_EQ(record.retCode, ERROR_YEL_BAD_XML);
    EXPECT_TRUE(record.usage.empty());  // cleared before reading

    ASSERT_EQ(readInto(record,
                       "<YelUsageResult><clientId>c</clientId><usage><YelUsageInfo><feature_id>A</feature_id>"
                       "<Versions><YelUsageInfoVersion><Version>1</Version></YelUsageInfoVersion>"
                       "<YelUsageInfoVersion><Version>2</Version><UsageCountExempt>x</UsageCountExempt>"
                       "</YelUsageInfoVersion>"
                       "</Versions></YelUsageInfo><YelUsageInfo><feature_id>B</feature_id></YelUsageInfo></usage>"
                       "</YelUsageResult>",
                       error),
              1);
    EXPECT_EQ(error, "unrecognized <YelUsageInfo>: unrecognized <UsageCountExempt>: x");
    // clientId was read before the failure, so it keeps "c". Feature B is never reached.
    EXPECT_EQ(record.clientId, "c");
    EXPECT_TRUE(record.usage.empty());  // the failing feature is not inserted

    YelUsageInfo feature;
    ASSERT_EQ(readInto(feature,
                       "<YelUsageInfo><Versions><YelUsageInfoVersion><Version>1</Version></YelUsageInfoVersion>"
                       "<YelUsageInfoVersion><Version>2</Version><UsageCountExempt>x</UsageCountExempt>"
                       "</YelUsageInfoVersion></Versions></YelUsageInfo>",
                       error),
              1);
    // Version 1 was inserted before version 2 failed, so a failure does not roll back earlier
    // siblings.
    EXPECT_EQ(feature.Versions.size(), 1u);  // version 1 stays
}

TEST(UsageRecordsTest, ClearResetsEveryField) {
    YelUsageResult record = sampleRecord();
    record.signature = "s";
    record.retCode = ERROR_YEL_LS_DOWN;
    record.clear();
    // Comparing whole XML against a default object covers every field, including signature and
    // retCode.
    EXPECT_EQ(record.toXML(), YelUsageResult().toXML());

    YelUsageInfo feature = *sampleRecord().usage.begin();
    feature.clear();
    EXPECT_EQ(feature.toXML(), YelUsageInfo().toXML());
}

// ---- A user name that would travel as several users -----------------------------

namespace {

// One name that the set text, which does not escape names, would carry as
// three users: alice and bob at 1700000000, and carol at the entry's time.
const char* const kThreeUsersInOneName = "alice;1700000000;bob;1700000000;carol";
// The message names the set type and quotes the whole refused name.
const char* const kThreeUsersRefused =
    "<YelUsageUserInfoSet> user name holds ';': alice;1700000000;bob;1700000000;carol";

}  // namespace

// The refusal happens before anything is counted or any version is created, whether the user is
// exempt or billable.
TEST(UsageRecordsTest, AddingANameWithASemicolonIsRefused) {
    for (bool exempt : {false, true}) {
        SCOPED_TRACE(exempt ? "exempt" : "billable");
        YelUsageInfo feature;
        feature.feature_id = "F1";
        std::string error;
        EXPECT_EQ(feature.addUsageUser(kThreeUsersInOneName, "1.0", 1700000000, exempt, error), 1);
        EXPECT_EQ(error, kThreeUsersRefused);
        // Nothing counted, no version made for it.
        EXPECT_EQ(feature.usageCountBillable, 0);
        EXPECT_EQ(feature.usageCountExempt, 0);
        EXPECT_TRUE(feature.Versions.empty());

        YelUsageInfoVersion version("1.0");
        // A lone ";" is refused at the version level too, and neither count nor user set changes.
        EXPECT_EQ(version.addUsageUser(";", 5, exempt, error), 1);
        EXPECT_EQ(error, "<YelUsageUserInfoSet> user name holds ';': ;");
        EXPECT_EQ(version.UsageCountBillable + version.UsageCountExempt, 0);
        EXPECT_TRUE(version.UsersBillable.empty() && version.UsersExempt.empty());

        // Names without one are taken as they are, odd ones included.
        for (const char* name : {"", "DOMAIN\\alice", "bob & co", "a,b"}) {
            EXPECT_EQ(version.addUsageUser(name, 5, exempt, error), 0) << name;
        }
        // The four names are distinct, so the set holds 4, including the empty name.
        EXPECT_EQ((exempt ? version.UsersExempt : version.UsersBillable).size(), 4u);
    }
}

// A signed record vouches only for the users that were added: the name that
// would have been three users is refused before anything is signed.
TEST(UsageRecordsTest, ASignedRecordCannotVouchForUsersHiddenInAName) {
    YelUsageResult record;
    record.clientId = "client-1";
    record.source = ls01();
    YelUsageInfo feature;
    feature.feature_id = "F1";
    std::string error;
    // The refused name returns 1, but the feature still accepts dave afterwards.
    EXPECT_EQ(feature.addUsageUser(kThreeUsersInOneName, "1.0", 1700000000, false, error), 1);
    EXPECT_EQ(feature.addUsageUser("dave", "1.0", 1700000000, false, error), 0) << error;
    record.addUsageInfo(feature);
    DigestSigner signer;
    std::string out;
    record.sign(out, false, signer);
    // No "bob" in the signed text shows the refused name left nothing behind.
    EXPECT_EQ(out.find("bob"), std::string::npos) << out;

    const YelUsageResult receivedRecord = received(out);
    EXPECT_TRUE(receivedRecord.verify(signer));
    const YelUsageInfoVersion& version = receivedRecord.usage.begin()->Versions.at("1.0");
    // The receiver sees only dave with count 1, and the signature still verifies.
    EXPECT_EQ(userSetToText(version.UsersBillable, false), "dave;1700000000");
    EXPECT_EQ(version.UsageCountBillable, 1);
}
