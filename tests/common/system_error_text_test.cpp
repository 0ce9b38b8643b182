#include "common/SystemErrorText.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/Errors.h"

namespace {

std::string systemText(std::uint32_t code) {
    std::string text;
    systemErrorText(code, text);
    return text;
}

TEST(SystemErrorText, KnownCodeGivesHexCodeThenSystemMessageWithLineEnd) {
    std::string text = "prefix: ";
    systemErrorText(2, text);
    EXPECT_EQ(text, "prefix: code 0x00000002: The system cannot find the file specified.\r\n");
}

TEST(SystemErrorText, CodeWithoutMessageGivesDecimalFailureText) {
    std::string text = "x ";
    systemErrorText(0x12345678u, text);
    EXPECT_EQ(text, "x FormatMessageW(305419896) failed");
}

TEST(SystemErrorText, LastErrorTextUsesTheThreadsLastError) {
    SetLastError(5);
    std::string text;
    lastErrorText(text);
    EXPECT_EQ(text, systemText(5));
    EXPECT_EQ(text.rfind("code 0x00000005: ", 0), 0u);
}

TEST(WinsockErrorName, NamedCodeGivesNameSeparatorAndSystemText) {
    std::string text = "connect: ";
    winsockErrorName(10061, text);
    EXPECT_EQ(text, "connect: WSAECONNREFUSED : " + systemText(10061));
    EXPECT_EQ(systemText(10061).rfind("code 0x0000274d: ", 0), 0u);
}

TEST(WinsockErrorName, UnnamedCodeGivesOffsetFromBase) {
    std::string text;
    winsockErrorName(10072, text);
    EXPECT_EQ(text, "(WSABASEERR+72) : " + systemText(10072));
}

TEST(WinsockErrorName, NameTableBoundariesAndGaps) {
    struct Row {
        int code;
        const char* expectedStart;
    };
    const Row rows[] = {
        {10004, "WSAEINTR : "},
        {10024, "WSAEMFILE : "},
        {10035, "WSAEWOULDBLOCK : "},
        {10071, "WSAEREMOTE : "},
        {10091, "WSASYSNOTREADY : "},
        {10093, "WSANOTINITIALISED : "},
        {10101, "WSAEDISCON : "},
        {10108, "WSASERVICE_NOT_FOUND : "},
        {10112, "WSAEREFUSED : "},
        {11001, "WSAHOST_NOT_FOUND : "},
        {11024, "WSA_QOS_EUNKOWNPSOBJ : "},
        {11031, "WSA_QOS_RESERVED_PETYPE : "},
        {10000, "(WSABASEERR+0) : "},
        {10005, "(WSABASEERR+5) : "},
        {10094, "(WSABASEERR+94) : "},
        {10113, "(WSABASEERR+113) : "},
        {11032, "(WSABASEERR+1032) : "},
        {5, "(WSABASEERR+-9995) : "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        std::string text;
        winsockErrorName(row.code, text);
        EXPECT_EQ(text, row.expectedStart + systemText(static_cast<std::uint32_t>(row.code)));
    }
}

TEST(WinsockErrorName, ExactlyEightyNineCodesHaveNames) {
    int named = 0;
    for (int code = 9000; code <= 12000; ++code) {
        std::string text;
        winsockErrorName(code, text);
        if (text[0] != '(') ++named;
    }
    EXPECT_EQ(named, 89);
}

TEST(WinHttpErrorName, NamesAndFallbackWithoutSystemText) {
    struct Row {
        std::uint32_t code;
        const char* expected;
    };
    const Row rows[] = {
        {12001, "ERROR_WINHTTP_OUT_OF_HANDLES"},
        {12002, "ERROR_WINHTTP_TIMEOUT"},
        {12003, "(12003)"},
        {12029, "ERROR_WINHTTP_CANNOT_CONNECT"},
        {12057, "ERROR_WINHTTP_SECURE_CERT_REV_FAILED"},
        {12151, "(12151)"},
        {12166, "ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT"},
        {12172, "ERROR_WINHTTP_NOT_INITIALIZED"},
        {12180, "ERROR_WINHTTP_AUTODETECTION_FAILED"},
        {12183, "ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW"},
        {12186, "ERROR_WINHTTP_CLIENT_CERT_NO_ACCESS_PRIVATE_KEY"},
        {12187, "(12187)"},
        {2, "(2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        std::string text = ">";
        winHttpErrorName(row.code, text);
        EXPECT_EQ(text, std::string(">") + row.expected);
    }
}

TEST(WinHttpErrorName, ExactlyFortySevenCodesHaveNames) {
    int named = 0;
    for (std::uint32_t code = 11000; code <= 13000; ++code) {
        std::string text;
        winHttpErrorName(code, text);
        if (text[0] != '(') ++named;
    }
    EXPECT_EQ(named, 47);
}

TEST(WinHttpErrorName, LastNameUsesTheThreadsLastError) {
    SetLastError(12002);
    std::string text;
    lastWinHttpErrorName(text);
    EXPECT_EQ(text, "ERROR_WINHTTP_TIMEOUT");
}

TEST(ErrnoText, AppendsTheRuntimesTextForTheNumber) {
    std::string enoent;
    errnoText(ENOENT, enoent);
    std::string eacces;
    errnoText(EACCES, eacces);
    EXPECT_FALSE(enoent.empty());
    EXPECT_NE(enoent, eacces);

    std::string text = "open: ";
    errno = EACCES;
    currentErrnoText(text);
    EXPECT_EQ(text, "open: " + eacces);
}

TEST(ErrorRecord, TextFormHasThreeAlignedLines) {
    ErrorRecord record("5", "%s", "x");
    EXPECT_EQ(record.toString(), "error:\ncode    = {5}\nmessage = {x}\n");
}

TEST(ErrorRecord, SetReplacesCodeAndAppendsMessage) {
    ErrorRecord record("E1", "step %d", 1);
    EXPECT_EQ(record.message, "step 1");
    record.set("E2", "; step %d", 2);
    EXPECT_EQ(record.code, "E2");
    EXPECT_EQ(record.message, "step 1; step 2");
}

TEST(ErrorRecord, XmlFormEscapesCodeAndMessage) {
    ErrorRecord plain("7", "%s", "disk full");
    EXPECT_EQ(plain.toXML(), "<error><code>7</code><message>disk full</message></error>");

    ErrorRecord special("a<b", "%s", "x & \"y\" > z");
    EXPECT_EQ(special.toXML(),
              "<error><code>a&lt;b</code><message>x &amp; &quot;y&quot; &gt; z</message></error>");
}

TEST(ErrorXml, AppendsEscapedCode) {
    std::string xml = "<r>";
    errorXml(xml, "E&<1>");
    EXPECT_EQ(xml, "<r><error><code>E&amp;&lt;1&gt;</code></error>");
}

TEST(ErrorXml, WithMessageReplacesTextAndEscapesBoth) {
    std::string xml = "old content";
    errorXmlWithMessage(xml, "E&1", "n=%d %s", 3, "<ok>");
    EXPECT_EQ(xml, "<error><code>E&amp;1</code><msg>n=3 &lt;ok&gt;</msg></error>");
}

}  // namespace
