/*
 * Tests the usage-tool message family by writing each request and result class to exact XML and
 * reading it back through expectWrittenAndReadBack. Further tests cover escaping of secrets, the
 * reset each read performs, lenient and strict return-code parsing, reader error texts and what
 * clear() keeps. readCode is instantiated once per message class, so one table of function
 * pointers can drive reads into different types. credentialsOf builds the credentials block, which
 * appears on its own and nested inside upload requests and credentials results.
 */
#include "messages/families/UsageToolMessages.h"

#include <string>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

using ReadCodeFunction = int (*)(const std::string&, std::string&, YEL_RET_CODE&);

// Reads the text into a fresh Message and hands out its return code.
template <typename Message>
int readCode(const std::string& xml, std::string& error, YEL_RET_CODE& retCode) {
    // A fresh message per call, so no value from an earlier row can be mistaken for one set by
    // this read.
    Message message;
    const int result = readInto(message, xml, error);
    // Copied even when the read fails, so a row can check what the reader left in the return code.
    retCode = message.retCode;
    return result;
}

YelCredentials credentialsOf(const char* user, const char* password, const char* key) {
    YelCredentials credentials;
    credentials.Username = user;
    credentials.Password = password;
    credentials.PrivateKey = key;
    return credentials;
}

// Every field gets a value of its own, so a field written or read under
// another's name shows in the bytes.
TEST(UsageToolMessages, EveryClassIsWrittenExactlyAndReadsBack) {
    // Reused as the nested part of the upload request and credentials result expectations, which
    // pins that credentials are embedded unchanged.
    const char* credentialsXml =
        "<YelCredentials><Username>uploader</Username><Password>pw</Password>"
        "<PrivateKey>KEY</PrivateKey></YelCredentials>";
    {
        SCOPED_TRACE("YelCredentials");
        expectWrittenAndReadBack(credentialsOf("uploader", "pw", "KEY"), credentialsXml);
    }
    {
        SCOPED_TRACE("YelPbnListServerInfoRequest");
        expectWrittenAndReadBack(YelPbnListServerInfoRequest(), "<YelPbnListServerInfoRequest/>");
    }
    {
        SCOPED_TRACE("YelPbnChangePortRequest");
        YelPbnChangePortRequest request;
        request.port = 8443;
        expectWrittenAndReadBack(request,
                                 "<YelPbnChangePortRequest><port>8443</port></YelPbnChangePortRequest>");
    }
    {
        SCOPED_TRACE("YelPbnSetFriendlyNameRequest");
        YelPbnSetFriendlyNameRequest request;
        request.friendlyName = "Collector 1";
        expectWrittenAndReadBack(request,
                                 "<YelPbnSetFriendlyNameRequest><friendlyName>Collector 1</friendlyName>"
                                 "</YelPbnSetFriendlyNameRequest>");
    }
    {
        // Proxy is assigned last but written second, so element order is fixed by the writer, not
        // by the order of assignment.
        SCOPED_TRACE("YelPbnCredentialsRequest, Proxy before Url");
        YelPbnCredentialsRequest request;
        request.Server = "srv";
        request.Url = "/url";
        request.MyOrvaneUserName = "me";
        request.MyOrvanePassword = "secret";
        request.Proxy = "proxy:3128";
        expectWrittenAndReadBack(request,
                                 "<YelPbnCredentialsRequest><Server>srv</Server><Proxy>proxy:3128</Proxy>"
                                 "<Url>/url</Url><MyOrvaneUserName>me</MyOrvaneUserName>"
                                 "<MyOrvanePassword>secret</MyOrvanePassword></YelPbnCredentialsRequest>");
    }
    {
        SCOPED_TRACE("YelPbnUploadRequest");
        YelPbnUploadRequest request;
        request.UploaderServer = "up";
        request.STSServer = "sts";
        request.UploaderUrl = "/up";
        request.STSUrl = "/sts";
        request.Signature = "sig";
        request.credentials = credentialsOf("uploader", "pw", "KEY");
        request.Payload = "payload";
        request.Proxy = "px";
        // STSServer is written before UploaderServer and STSUrl before UploaderUrl, with the
        // credentials block placed between Signature and Payload.
        expectWrittenAndReadBack(request, std::string("<YelPbnUploadRequest><STSServer>sts</STSServer>"
                                                      "<UploaderServer>up</UploaderServer><Proxy>px</Proxy>"
                                                      "<STSUrl>/sts</STSUrl><UploaderUrl>/up</UploaderUrl>"
                                                      "<Signature>sig</Signature>") +
                                              credentialsXml +
                                              "<Payload>payload</Payload></YelPbnUploadRequest>");
    }
    {
        SCOPED_TRACE("YelPbnRegisterRequest");
        YelPbnRegisterRequest request;
        request.vmz_login = "login";
        request.vmz_password = "pass";
        expectWrittenAndReadBack(request,
                                 "<YelPbnRegisterRequest><vmz_login>login</vmz_login>"
                                 "<vmz_password>pass</vmz_password></YelPbnRegisterRequest>");
    }
    {
        SCOPED_TRACE("YelPbnSubmitRegisterRequest");
        YelPbnSubmitRegisterRequest request;
        // Set to true so the written flag differs from a default false.
        request.submit = true;
        expectWrittenAndReadBack(
            request, "<YelPbnSubmitRegisterRequest><submit>true</submit></YelPbnSubmitRegisterRequest>");
    }
    {
        SCOPED_TRACE("YelPbnSetFriendlyNameResult");
        YelPbnSetFriendlyNameResult result;
        result.retCode = ERROR_YEL_UNABLE_TO_GET_FRIENDLYNAME;
        expectWrittenAndReadBack(result,
                                 "<YelPbnSetFriendlyNameResult><retCode>ERROR_YEL_UNABLE_TO_GET_FRIENDLYNAME"
                                 "</retCode></YelPbnSetFriendlyNameResult>");
    }
    {
        SCOPED_TRACE("YelPbnListServerInfoResult");
        // Every field gets a value that differs from its default, so each one shows up in the
        // comparison and a field dropped on write or read would change the bytes.
        YelPbnListServerInfoResult result;
        result.registered = true;
        result.retCode = ERROR_YEL_INSTALLATION;
        result.errorInstall = "broken";
        result.versionPbn = "2.1";
        result.locale = YEL_LOCALE_JA;
        result.hostName = "host";
        result.hostIPv4 = "10.0.0.1";
        result.hostIPv6 = "fe80::1";
        // The backslash needs no escaping and is written as it stands.
        result.userName = "DOM\\anna";
        result.userPrivileges = YEL_ROLE_ADMIN_GROUP_RO;
        result.usageCollectorId = "UC1";
        result.usageCollectorFriendlyName = "first";
        result.customerName = "Acme";
        result.customerId = "C9";
        result.billingPeriod = 15;
        result.port = 8080;
        expectWrittenAndReadBack(
            result,
            "<YelPbnListServerInfoResult><registered>true</registered><retCode>ERROR_YEL_INSTALLATION</"
            "retCode>"
            "<errorInstall>broken</errorInstall><versionPbn>2.1</versionPbn><locale>YEL_LOCALE_JA</locale>"
            "<hostName>host</hostName><hostIPv4>10.0.0.1</hostIPv4><hostIPv6>fe80::1</hostIPv6>"
            "<userName>DOM\\anna</userName><userPrivileges>YEL_ROLE_ADMIN_GROUP_RO</userPrivileges>"
            "<usageCollectorId>UC1</usageCollectorId><usageCollectorFriendlyName>first"
            "</usageCollectorFriendlyName><customerName>Acme</customerName><customerId>C9</customerId>"
            "<billingPeriod>15</billingPeriod><port>8080</port></YelPbnListServerInfoResult>");
    }
    {
        SCOPED_TRACE("YelPbnChangePortResult");
        YelPbnChangePortResult result;
        result.retCode = ERROR_YEL_PORT_CURRENT;
        result.urlNew = "https://host:8443/";
        expectWrittenAndReadBack(result,
                                 "<YelPbnChangePortResult><retCode>ERROR_YEL_PORT_CURRENT</retCode>"
                                 "<urlNew>https://host:8443/</urlNew></YelPbnChangePortResult>");
    }
    {
        SCOPED_TRACE("YelPbnCredentialsResult");
        YelPbnCredentialsResult result;
        result.credentials = credentialsOf("uploader", "pw", "KEY");
        result.CustomerName = "Acme";
        result.CustomerID = "C9";
        result.ErrorString = "none";
        result.Status = "OK";
        result.BillingPeriod = 28;
        result.retCode = ERROR_YEL_CREDS_FAILED;
        // This result carries its code as YelRetCode at the end of the element, unlike the retCode
        // results above it.
        expectWrittenAndReadBack(
            result, std::string("<YelPbnCredentialsResult>") + credentialsXml +
                        "<CustomerName>Acme</CustomerName><CustomerID>C9</CustomerID>"
                        "<ErrorString>none</ErrorString><Status>OK</Status>"
                        "<BillingPeriod>28</BillingPeriod>"
                        "<YelRetCode>ERROR_YEL_CREDS_FAILED</YelRetCode></YelPbnCredentialsResult>");
    }
    {
        SCOPED_TRACE("YelPbnResult");
        YelPbnResult result;
        result.retCode = ERROR_YEL_PBN_FAILED;
        expectWrittenAndReadBack(
            result, "<YelPbnResult><YelRetCode>ERROR_YEL_PBN_FAILED</YelRetCode></YelPbnResult>");
    }
    {
        SCOPED_TRACE("YelPbnUploadResult");
        YelPbnUploadResult result;
        result.Status = "done";
        result.ErrorString = "e";
        result.Receipt = "R-1";
        result.retCode = ERROR_YEL_PBN_UPLOAD_FAILED;
        // Here Receipt follows YelRetCode, so the code is not always the last child.
        expectWrittenAndReadBack(result,
                                 "<YelPbnUploadResult><Status>done</Status><ErrorString>e</ErrorString>"
                                 "<YelRetCode>ERROR_YEL_PBN_UPLOAD_FAILED</YelRetCode><Receipt>R-1</Receipt>"
                                 "</YelPbnUploadResult>");
    }
    {
        SCOPED_TRACE("YelPbnRegisterResult");
        YelPbnRegisterResult result;
        result.retCode = ERROR_YEL_BO_UNEXPECTED_ERROR;
        expectWrittenAndReadBack(
            result,
            "<YelPbnRegisterResult><YelRetCode>ERROR_YEL_BO_UNEXPECTED_ERROR</YelRetCode>"
            "</YelPbnRegisterResult>");
    }
    {
        SCOPED_TRACE("YelPbnSubmitRegisterResult");
        // A default result writes YEL_SUCCESS rather than omitting the code.
        expectWrittenAndReadBack(YelPbnSubmitRegisterResult(),
                                 "<YelPbnSubmitRegisterResult><YelRetCode>YEL_SUCCESS</YelRetCode>"
                                 "</YelPbnSubmitRegisterResult>");
    }
}

// Secrets with markup characters are escaped, keep the element well-formed
// and read back whole.
TEST(YelCredentials, SecretsWithMarkupReadBackWhole) {
    YelPbnUploadRequest written;
    // The password holds a closing-tag text, and the key holds "]]>" and "&amp;". A writer relying
    // on CDATA or half-escaping would break the element or return "&" instead of the literal
    // "&amp;".
    written.credentials = credentialsOf("a&b", "p<w>\"d</Password>", "-----KEY]]>&amp;");
    // The payload looks like markup but must come back as the same text, not as parsed child
    // elements.
    written.Payload = "<UsageRecord><n>1</n></UsageRecord>";
    YelPbnUploadRequest read;
    std::string error;
    ASSERT_EQ(readInto(read, written.toXML(), error), 0) << error;
    EXPECT_EQ(read.credentials.Username, written.credentials.Username);
    EXPECT_EQ(read.credentials.Password, written.credentials.Password);
    EXPECT_EQ(read.credentials.PrivateKey, written.credentials.PrivateKey);
    EXPECT_EQ(read.Payload, written.Payload);
}

TEST(YelPbnUploadRequest, ASecondReadStartsAfresh) {
    YelPbnUploadRequest request;
    std::string error;
    // The first read fills Signature and a nested password, which the second read must wipe.
    ASSERT_EQ(readInto(request,
                       "<YelPbnUploadRequest><Signature>sig</Signature>"
                       "<YelCredentials><Password>pw</Password></YelCredentials></YelPbnUploadRequest>",
                       error),
              0)
        << error;
    EXPECT_EQ(request.Signature, "sig");
    EXPECT_EQ(request.credentials.Password, "pw");
    // Altered so the next check shows that reading restores the root name.
    request.rootName = "changed";
    ASSERT_EQ(readInto(request, "<YelPbnUploadRequest><Payload>p</Payload></YelPbnUploadRequest>", error), 0)
        << error;
    EXPECT_EQ(request.Signature, "");
    EXPECT_EQ(request.credentials.Password, "");
    EXPECT_EQ(request.Payload, "p");
    EXPECT_EQ(request.rootName, "YelPbnUploadRequest");
    // The read also resets the request type to the one matching this class.
    EXPECT_EQ(request.requestType, YEL_REQUEST_PBN_UPLOAD);
}

// Results whose code travels as "YelRetCode" take an unknown name as
// ERROR_YEL_BAD_XML without failing; those with "retCode" fail on it.
TEST(UsageToolMessages, LenientAndStrictReturnCodes) {
    struct Row {
        const char* label;
        ReadCodeFunction read;
        const char* xml;
        int result;
        const char* error;
    } rows[] = {
        {"credentials result", readCode<YelPbnCredentialsResult>,
         "<YelPbnCredentialsResult><YelRetCode>NO_SUCH_CODE</YelRetCode></YelPbnCredentialsResult>", 0, ""},
        {"pbn result", readCode<YelPbnResult>, "<YelPbnResult><YelRetCode>no</YelRetCode></YelPbnResult>", 0,
         ""},
        {"upload result", readCode<YelPbnUploadResult>,
         "<YelPbnUploadResult><YelRetCode/></YelPbnUploadResult>", 0, ""},
        {"register result", readCode<YelPbnRegisterResult>,
         "<YelPbnRegisterResult><YelRetCode>x</YelRetCode></YelPbnRegisterResult>", 0, ""},
        {"submit register result", readCode<YelPbnSubmitRegisterResult>,
         "<YelPbnSubmitRegisterResult><YelRetCode>x</YelRetCode></YelPbnSubmitRegisterResult>", 0, ""},
        {"friendly name result", readCode<YelPbnSetFriendlyNameResult>,
         "<YelPbnSetFriendlyNameResult><retCode>x</retCode></YelPbnSetFriendlyNameResult>", 1,
         "unrecognized <retCode>: x"},
        {"change port result", readCode<YelPbnChangePortResult>,
         "<YelPbnChangePortResult><retCode>x</retCode></YelPbnChangePortResult>", 1,
         "unrecognized <retCode>: x"},
        {"server info result", readCode<YelPbnListServerInfoResult>,
         "<YelPbnListServerInfoResult><retCode>x</retCode></YelPbnListServerInfoResult>", 1,
         "unrecognized <retCode>: x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string error;
        // Starts at YEL_SUCCESS, so the final check proves the reader itself stored
        // ERROR_YEL_BAD_XML.
        YEL_RET_CODE retCode = YEL_SUCCESS;
        EXPECT_EQ(row.read(row.xml, error, retCode), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(retCode, ERROR_YEL_BAD_XML);
    }
}

TEST(UsageToolMessages, ReaderFailures) {
    // Integer fields report "unrecognized int", and trailing letters after digits fail the whole
    // value. Enum fields report the plain form, and a wrong root names the node that was found.
    expectReadFailures({
        {"credentials, wrong root", readerOf<YelCredentials>(), "<Credentials/>",
         "Unexpected top node: Credentials"},
        {"server info request, wrong root", readerOf<YelPbnListServerInfoRequest>(),
         "<YelListServerInfoRequest/>", "Unexpected top node: YelListServerInfoRequest"},
        {"change port, letters", readerOf<YelPbnChangePortRequest>(),
         "<YelPbnChangePortRequest><port>x</port></YelPbnChangePortRequest>", "unrecognized int <port>: x"},
        {"change port, trailing text", readerOf<YelPbnChangePortRequest>(),
         "<YelPbnChangePortRequest><port>8443x</port></YelPbnChangePortRequest>",
         "unrecognized int <port>: 8443x"},
        {"friendly name, wrong root", readerOf<YelPbnSetFriendlyNameRequest>(),
         "<YelPbnSetFriendlyNameResult/>", "Unexpected top node: YelPbnSetFriendlyNameResult"},
        {"credentials result, bad billing period", readerOf<YelPbnCredentialsResult>(),
         "<YelPbnCredentialsResult><BillingPeriod>monthly</BillingPeriod></YelPbnCredentialsResult>",
         "unrecognized int <BillingPeriod>: monthly"},
        // A bad flag is reported under the return code's element name.
        {"server info, registered", readerOf<YelPbnListServerInfoResult>(),
         "<YelPbnListServerInfoResult><registered>yes</registered></YelPbnListServerInfoResult>",
         "unrecognized <retCode>: yes"},
        {"server info, locale", readerOf<YelPbnListServerInfoResult>(),
         "<YelPbnListServerInfoResult><locale>EN</locale></YelPbnListServerInfoResult>",
         "unrecognized <locale>: EN"},
        {"server info, user privileges", readerOf<YelPbnListServerInfoResult>(),
         "<YelPbnListServerInfoResult><userPrivileges></userPrivileges></YelPbnListServerInfoResult>",
         "unrecognized <userPrivileges>: "},
        {"server info, port", readerOf<YelPbnListServerInfoResult>(),
         "<YelPbnListServerInfoResult><port>80a</port></YelPbnListServerInfoResult>",
         "unrecognized int <port>: 80a"},
        {"server info, billing period", readerOf<YelPbnListServerInfoResult>(),
         "<YelPbnListServerInfoResult><billingPeriod>-</billingPeriod></YelPbnListServerInfoResult>",
         "unrecognized int <billingPeriod>: -"},
        {"pbn result, wrong root", readerOf<YelPbnResult>(), "<YelPbnUploadResult/>",
         "Unexpected top node: YelPbnUploadResult"},
    });
}

TEST(YelPbnListServerInfoResult, AnUnnamedRoleDoesNotReadBackAsARole) {
    YelPbnListServerInfoResult written;
    // 7 has no name, so it is written as an empty element, which the reader then refuses.
    written.userPrivileges = static_cast<YEL_ROLE>(7);
    const std::string text = written.toXML();
    EXPECT_NE(text.find("<userPrivileges></userPrivileges>"), std::string::npos);
    YelPbnListServerInfoResult read;
    // The failing read leaves the role at YEL_ROLE_NONE, never at an arbitrary value.
    expectRead(read, text, 1, "unrecognized <userPrivileges>: ");
    // Garbage never grants a role.
    EXPECT_EQ(read.userPrivileges, YEL_ROLE_NONE);
}

TEST(YelPbnSubmitRegisterRequest, AnyOtherTextIsNoAndNotAFailure) {
    YelPbnSubmitRegisterRequest request;
    // Preset to true, so the false read afterwards proves "yes" was read as false, not left alone.
    request.submit = true;
    expectRead(request, "<YelPbnSubmitRegisterRequest><submit>yes</submit></YelPbnSubmitRegisterRequest>",
               0, "");
    EXPECT_FALSE(request.submit);
}

TEST(UsageToolMessages, ClearKeepsTheBaseFieldsAndRootNames) {
    YelPbnListServerInfoResult info;
    info.code = "kept";
    info.retCode = ERROR_YEL_INIT;
    info.locale = YEL_LOCALE_DE;
    info.registered = true;
    info.port = 1;
    info.userPrivileges = YEL_ROLE_ADMIN;
    // clear() resets the class's own fields to their defaults, namely YEL_SUCCESS, YEL_LOCALE_EN,
    // false, 0 and YEL_ROLE_NONE, but leaves the base field code as it was.
    info.clear();
    EXPECT_EQ(info.code, "kept");
    EXPECT_EQ(info.retCode, YEL_SUCCESS);
    EXPECT_EQ(info.locale, YEL_LOCALE_EN);
    EXPECT_FALSE(info.registered);
    EXPECT_EQ(info.port, 0);
    EXPECT_EQ(info.userPrivileges, YEL_ROLE_NONE);

    YelPbnCredentialsRequest request;
    request.rootName.clear();
    request.MyOrvanePassword = "pw";
    // clear() restores the emptied root name along with wiping the password.
    request.clear();
    EXPECT_EQ(request.rootName, "YelPbnCredentialsRequest");
    EXPECT_EQ(request.MyOrvanePassword, "");

    YelPbnCredentialsResult result;
    result.credentials = credentialsOf("u", "p", "k");
    result.BillingPeriod = 3;
    // Clearing a result also empties its nested credentials and resets BillingPeriod to 0.
    result.clear();
    EXPECT_EQ(result.credentials.Password, "");
    EXPECT_EQ(result.credentials.PrivateKey, "");
    EXPECT_EQ(result.BillingPeriod, 0);
}

}  // namespace
