/*
 * Checks the cloud-registration message family: the status-name table and its reverse lookup, the
 * locale that clear() restores, the exact XML each message class writes, full round trips, and how
 * the readers react to bad locales, codes, status names, times, polling intervals and wrong root
 * elements. Writing goes through YelSerializable::toXML. Reading goes through the readInto,
 * expectRead and expectRoundTrips helpers from FamilyTestSupport, where a result of 0 means
 * success and 1 means failure with an error text. Some tests also pin down what a failed read
 * leaves behind in the target object.
 */
#include "messages/families/CloudRegistrationMessages.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// One instant serves as a written expiration in ExactElements and as the value parsed times must
// produce, so the writer and reader checks agree on the same number.
constexpr __time64_t k2030May1Noon = 1903867200;  // 2030-05-01T12:00:00Z

// Values 0 to 2 have their own names. Any other value falls back to "UNKNOWN", including 3 and a
// value such as 17 past the enum.
TEST(CloudRegistrationMessages, StatusNames) {
    struct Row {
        int value;
        const char* name;
    } rows[] = {{0, "UNREGISTERED"}, {1, "PENDING"}, {2, "REGISTERED"}, {3, "UNKNOWN"}, {17, "UNKNOWN"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_STREQ(kxRegistrationStatusName(row.value), row.name);
    }
    // The reverse lookup runs over 0 to 3, so "UNKNOWN" must also read back as a valid name
    // without raising the error flag.
    for (int value = 0; value <= 3; ++value) {
        // The flag starts true, so the check proves that a successful lookup clears it rather than
        // leaving it alone.
        bool error = true;
        EXPECT_EQ(kxRegistrationStatusFromName(kxRegistrationStatusName(value), error), value);
        EXPECT_FALSE(error);
    }
    // The flag starts false, so the check proves that a failed lookup sets it. The match is
    // case-sensitive: "Registered" gives UNKNOWN.
    bool error = false;
    EXPECT_EQ(kxRegistrationStatusFromName("Registered", error), UNKNOWN);
    EXPECT_TRUE(error);
}

// clear() must put the locale back to YEL_LOCALE_EN, not keep the DE that was set before.
TEST(CloudRegistrationMessages, ClearResetsTheRegisterRequestsLocale) {
    YelKxRegisterRequest request;
    request.locale = YEL_LOCALE_DE;
    request.clear();
    EXPECT_EQ(request.locale, YEL_LOCALE_EN);
}

// Each row pins the whole string toXML returns. It has no declaration and no white space, and a
// class with no fields writes a self-closed element. Locales are written as language-region tags,
// codes and statuses as their enum names, and times as UTC with a trailing Z.
TEST(CloudRegistrationMessages, ExactElements) {
    YelRemoveKxRegistrationRequest remove;
    YelKxRegistrationStatusRequest statusRequest;
    YelKxRegisterRequest registerRequest;
    registerRequest.locale = YEL_LOCALE_JA;
    YelRemoveKxRegistrationResult removeResult;
    removeResult.retCode = ERROR_YEL_KX_DEREGISTRATION_FAILED;

    // retCode is left at its default, which the expected text shows being written as YEL_SUCCESS.
    YelKxRegistrationStatusResponse status;
    status.registrationStatus = REGISTERED;
    status.locale = YEL_LOCALE_FR;
    status.errorMessageLocalized = "Fehler & Co";
    status.registrationCode = "ABCD-1234";
    status.registrationURL = "https://kx.example/register?a=1&b=2";
    // A time of 0 is written as the epoch instant, not as an empty element.
    status.registrationCodeTimeStart = 0;
    status.registrationCodeTimeExpiration = k2030May1Noon;
    status.registrationPollingIntervalSeconds = 30;
    status.customerID = "C1";
    status.customerDisplayName = "Smith & Sons";
    status.customerOrgID = "<org>";

    YelKxRegistrationTokenResponse token;
    token.retCode = ERROR_YEL_KX_ACTIVATION_CODE_EXPIRED;
    token.registrationURL = "u";
    token.registrationCode = "c";
    token.registrationCodeTimeStart = 0;
    // A negative time is still written as its element, but with empty text, and the rest of the
    // message follows as usual.
    token.registrationCodeTimeExpiration = -1;  // cannot be written
    token.registrationPollingIntervalSeconds = 5;

    // Rows hold references, so the messages declared above must stay alive for the whole loop.
    struct Row {
        const char* label;
        const YelSerializable& message;
        const char* xml;
    } rows[] = {
        {"removal", remove, "<YelRemoveKxRegistrationRequest/>"},
        {"status request", statusRequest,
         "<YelKxRegistrationStatusRequest><locale>en-US</locale></YelKxRegistrationStatusRequest>"},
        {"register request", registerRequest, "<YelKxRegisterRequest><locale>ja-JP</locale></YelKxRegisterRequest>"},
        {"removal result", removeResult,
         "<YelRemoveKxRegistrationResult><retCode>ERROR_YEL_KX_DEREGISTRATION_FAILED</retCode>"
         "</YelRemoveKxRegistrationResult>"},
        // The customer's identity is escaped and then placed in CDATA.
        {"status response", status,
         "<YelKxRegistrationStatusResponse><retCode>YEL_SUCCESS</retCode>"
         "<registrationStatus>REGISTERED</registrationStatus><locale>fr-FR</locale>"
         "<errorMessageLocalized>Fehler &amp; Co</errorMessageLocalized>"
         "<registrationCode>ABCD-1234</registrationCode>"
         "<registrationURL>https://kx.example/register?a=1&amp;b=2</registrationURL>"
         "<registrationCodeTimeStart>1970-01-01T00:00:00Z</registrationCodeTimeStart>"
         "<registrationCodeTimeExpiration>2030-05-01T12:00:00Z</registrationCodeTimeExpiration>"
         "<registrationPollingIntervalSeconds>30</registrationPollingIntervalSeconds>"
         "<customerID><![CDATA[C1]]></customerID>"
         "<customerDisplayName><![CDATA[Smith &amp; Sons]]></customerDisplayName>"
         "<customerOrgID><![CDATA[&lt;org&gt;]]></customerOrgID></YelKxRegistrationStatusResponse>"},
        {"token response, a time that cannot be written", token,
         "<YelKxRegistrationTokenResponse><retCode>ERROR_YEL_KX_ACTIVATION_CODE_EXPIRED</retCode>"
         "<registrationURL>u</registrationURL><registrationCode>c</registrationCode>"
         "<registrationCodeTimeStart>1970-01-01T00:00:00Z</registrationCodeTimeStart>"
         "<registrationCodeTimeExpiration></registrationCodeTimeExpiration>"
         "<registrationPollingIntervalSeconds>5</registrationPollingIntervalSeconds>"
         "</YelKxRegistrationTokenResponse>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.message.toXML(), row.xml);
    }
}

// Every class written and read back into a fresh object gives the same
// element, so every field came back (the customer's identity included, as
// long as it holds no markup character).
TEST(CloudRegistrationMessages, EveryClassRoundTrips) {
    using std::make_unique;
    // Each entry pairs a label with a maker of the filled message to write and a maker of the
    // blank object it is read into. The removal request has no fields, so a blank one serves as
    // both.
    expectRoundTrips({
        {"removal", blankOf<YelRemoveKxRegistrationRequest>(),
         blankOf<YelRemoveKxRegistrationRequest>()},
        {"status request",
         [] {
             auto m = make_unique<YelKxRegistrationStatusRequest>();
             m->locale = YEL_LOCALE_ZHTW;
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelKxRegistrationStatusRequest>()},
        {"register request",
         [] {
             auto m = make_unique<YelKxRegisterRequest>();
             m->locale = YEL_LOCALE_ES;
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelKxRegisterRequest>()},
        {"removal result",
         [] {
             auto m = make_unique<YelRemoveKxRegistrationResult>();
             m->retCode = ERROR_YEL_KX_CLIENT_EXCEPTION;
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelRemoveKxRegistrationResult>()},
        {"status response",
         [] {
             auto m = make_unique<YelKxRegistrationStatusResponse>();
             m->retCode = ERROR_YEL_KX_ENDPOINT_UNRESPONSIVE;
             m->registrationStatus = PENDING;
             m->locale = YEL_LOCALE_DE;
             // Markup characters and quotes in an ordinary field must survive escaping on the way
             // out and unescaping on the way in.
             m->errorMessageLocalized = "Zeit <abgelaufen> & \"mehr\"";
             // A CDATA terminator inside a non-CDATA field must also come back unchanged.
             m->registrationCode = "CODE]]>1";
             m->registrationURL = "https://x/?a=1&b=2";
             m->registrationCodeTimeStart = 1700000000;
             m->registrationCodeTimeExpiration = k2030May1Noon;
             // A negative polling interval must survive the round trip as a signed number.
             m->registrationPollingIntervalSeconds = -1;
             m->customerID = "id-1";
             m->customerDisplayName = "Name";
             m->customerOrgID = "org 7";
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelKxRegistrationStatusResponse>()},
        {"token response",
         [] {
             auto m = make_unique<YelKxRegistrationTokenResponse>();
             m->retCode = ERROR_YEL_KX_INSTANCE_NOT_UNIQUE;
             // The token response has no CDATA fields, so markup characters here go through plain
             // escaping only.
             m->registrationURL = "https://x/<y>";
             m->registrationCode = "A&B";
             m->registrationCodeTimeStart = 86400;
             // A start and an expiration one and two days after the epoch make the written times
             // differ only in the date part.
             m->registrationCodeTimeExpiration = 86400 * 2;
             m->registrationPollingIntervalSeconds = 15;
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelKxRegistrationTokenResponse>()},
    });
}

// The writer escapes customer fields and then wraps them in CDATA, and the reader takes CDATA text
// as it stands. So "Smith & Sons" reads back as "Smith &amp; Sons", while errorMessageLocalized,
// which is escaped without CDATA, reads back exactly as written.
TEST(CloudRegistrationMessages, CustomerIdentityReadsBackEscaped) {
    YelKxRegistrationStatusResponse written;
    written.errorMessageLocalized = "A & B";
    written.customerDisplayName = "Smith & Sons";
    YelKxRegistrationStatusResponse read;
    std::string error;
    ASSERT_EQ(readInto(read, written.toXML(), error), 0) << error;
    EXPECT_EQ(read.errorMessageLocalized, "A & B");
    EXPECT_EQ(read.customerDisplayName, "Smith &amp; Sons");
}

// The time reader accepts text with or without a trailing Z, and both forms yield the same UTC
// value.
TEST(CloudRegistrationMessages, TimesIgnoreATrailingZone) {
    for (const char* text : {"2030-05-01T12:00:00Z", "2030-05-01T12:00:00"}) {
        SCOPED_TRACE(text);
        YelKxRegistrationTokenResponse token;
        std::string error;
        // Only one child is given, and the read still succeeds, so absent fields do not count as
        // errors.
        ASSERT_EQ(readInto(token,
                           std::string("<YelKxRegistrationTokenResponse><registrationCodeTimeStart>") + text +
                               "</registrationCodeTimeStart></YelKxRegistrationTokenResponse>",
                           error),
                  0)
            << error;
        EXPECT_EQ(token.registrationCodeTimeStart, k2030May1Noon);
    }
}

// Each row reads one malformed field, or a document with the wrong root, into a fresh message, and
// checks both the result and the exact error text. The removal result names its failing code
// element "<Result>", while the response classes name "<retCode>". An empty start time fails with
// nothing after the colon.
TEST(CloudRegistrationMessages, Readers) {
    struct Row {
        const char* label;
        std::unique_ptr<YelSerializable> message;
        std::string xml;
        int result;
        const char* error;
    };
    using std::make_unique;
    const std::string status = "YelKxRegistrationStatusResponse";
    const std::string token = "YelKxRegistrationTokenResponse";
    // The helper wraps child markup in an opening and closing tag of the given root name.
    auto element = [](const std::string& root, const std::string& children) {
        return "<" + root + ">" + children + "</" + root + ">";
    };
    // The "UNKNOWN reads" row shows that UNKNOWN is accepted as a status name on reading, while
    // the mixed-case "Registered" is refused.
    Row rows[] = {
        {"register locale", make_unique<YelKxRegisterRequest>(),
         element("YelKxRegisterRequest", "<locale>xx</locale>"), 1, "unrecognized YelLocale <locale>: xx"},
        {"status request locale", make_unique<YelKxRegistrationStatusRequest>(),
         element("YelKxRegistrationStatusRequest", "<locale>?</locale>"), 1, "unrecognized YelLocale <locale>: ?"},
        {"status response locale", make_unique<YelKxRegistrationStatusResponse>(),
         element(status, "<locale>xx-XX</locale>"), 1, "unrecognized YelLocale <locale>: xx-XX"},
        {"removal result code", make_unique<YelRemoveKxRegistrationResult>(),
         element("YelRemoveKxRegistrationResult", "<retCode>x</retCode>"), 1, "unrecognized <Result>: x"},
        {"status code", make_unique<YelKxRegistrationStatusResponse>(), element(status, "<retCode>x</retCode>"), 1,
         "unrecognized <retCode>: x"},
        {"token code", make_unique<YelKxRegistrationTokenResponse>(), element(token, "<retCode>x</retCode>"), 1,
         "unrecognized <retCode>: x"},
        {"status name in mixed case", make_unique<YelKxRegistrationStatusResponse>(),
         element(status, "<registrationStatus>Registered</registrationStatus>"), 1,
         "unrecognized <registrationStatus>: Registered"},
        {"UNKNOWN reads", make_unique<YelKxRegistrationStatusResponse>(),
         element(status, "<registrationStatus>UNKNOWN</registrationStatus>"), 0, ""},
        {"empty start time", make_unique<YelKxRegistrationTokenResponse>(),
         element(token, "<registrationCodeTimeStart></registrationCodeTimeStart>"), 1,
         "unrecognized <registrationCodeTimeStart>: "},
        {"expiration time", make_unique<YelKxRegistrationStatusResponse>(),
         element(status, "<registrationCodeTimeExpiration>soon</registrationCodeTimeExpiration>"), 1,
         "unrecognized <registrationCodeTimeExpiration>: soon"},
        {"polling interval", make_unique<YelKxRegistrationTokenResponse>(),
         element(token, "<registrationPollingIntervalSeconds>10s</registrationPollingIntervalSeconds>"), 1,
         "unrecognized <registrationPollingIntervalSeconds>: 10s"},
        {"removal, other root", make_unique<YelRemoveKxRegistrationRequest>(), "<YelKxRegisterRequest/>", 1,
         "Unexpected top node: YelKxRegisterRequest"},
        {"token, other root", make_unique<YelKxRegistrationTokenResponse>(), "<" + status + "/>", 1,
         "Unexpected top node: YelKxRegistrationStatusResponse"},
    };
    // The loop takes non-const references because expectRead reads into each row's message.
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        expectRead(*row.message, row.xml, row.result, row.error);
    }
}

TEST(CloudRegistrationMessages, LocalesAndFailureValues) {
    // The locale reader maps both a bare upper-case language code and a full tag to the same
    // locale.
    for (const char* text : {"JA", "ja-JP"}) {
        SCOPED_TRACE(text);
        YelKxRegisterRequest request;
        std::string error;
        ASSERT_EQ(readInto(request, std::string("<YelKxRegisterRequest><locale>") + text +
                                        "</locale></YelKxRegisterRequest>",
                           error),
                  0);
        EXPECT_EQ(request.locale, YEL_LOCALE_JA);
    }

    // Fields read before the failing one keep their values ("kept"), and after the failure the
    // status reads as UNKNOWN.
    YelKxRegistrationStatusResponse status;
    std::string error;
    EXPECT_EQ(readInto(status,
                       "<YelKxRegistrationStatusResponse><registrationCode>kept</registrationCode>"
                       "<registrationStatus>x</registrationStatus></YelKxRegistrationStatusResponse>",
                       error),
              1);
    EXPECT_EQ(status.registrationStatus, UNKNOWN);
    EXPECT_EQ(status.registrationCode, "kept");
}

}  // namespace
