#include "messages/XmlWriter.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "messages/ParsedXml.h"
#include "messages/XmlFields.h"
#include "messages/YelEnums.h"

namespace {

// For ordinary values the writer gives the bytes of the printf template
// "<%s><userName><![CDATA[%s]]></userName><privileges>%s</privileges>
//  <firstName><![CDATA[%s]]></firstName><addedDate>%s</addedDate></%s>".
TEST(XmlWriter, OrdinaryValuesGiveTheTemplatesBytes) {
    XmlWriter xml;
    xml.open("YelUserInfo")
        .cdata("userName", "DOMAIN\\alice")
        .text("privileges", roleName(YEL_ROLE_ADMIN_RO))
        .cdata("firstName", "")
        .time("addedDate", 0)
        .close();
    EXPECT_EQ(xml.str(),
              "<YelUserInfo><userName><![CDATA[DOMAIN\\alice]]></userName>"
              "<privileges>YEL_ROLE_ADMIN_RO</privileges><firstName><![CDATA[]]></firstName>"
              "<addedDate>1970-01-01T00:00:00Z</addedDate></YelUserInfo>");
}

TEST(XmlWriter, ValueForms) {
    struct Row {
        const char* label;
        std::string written;
        const char* expected;
    } rows[] = {
        {"int32", XmlWriter().number("n", int32_t{-5}).str(), "<n>-5</n>"},
        {"int32 min", XmlWriter().number("n", INT32_MIN).str(), "<n>-2147483648</n>"},
        {"port", XmlWriter().number("port", uint16_t{65535}).str(), "<port>65535</port>"},
        {"uint64", XmlWriter().number("n", UINT64_MAX).str(), "<n>18446744073709551615</n>"},
        {"seconds", XmlWriter().number("t", __time64_t{1577934245}).str(), "<t>1577934245</t>"},
        {"true", XmlWriter().boolean("b", true).str(), "<b>true</b>"},
        {"false", XmlWriter().boolean("b", false).str(), "<b>false</b>"},
        {"time", XmlWriter().time("t", 1577934245).str(), "<t>2020-01-02T03:04:05Z</t>"},
        {"time it cannot write", XmlWriter().time("t", -1).str(), "<t></t>"},
        {"empty text", XmlWriter().text("s", "").str(), "<s></s>"},
        {"escaped text", XmlWriter().text("s", "a<b&c").str(), "<s>a&lt;b&amp;c</s>"},
        {"cdata if needed, plain", XmlWriter().cdataIfNeeded("s", "a b").str(), "<s>a b</s>"},
        {"cdata if needed, markup", XmlWriter().cdataIfNeeded("s", "a<b").str(),
         "<s><![CDATA[a<b]]></s>"},
        {"cdata if needed, carriage return", XmlWriter().cdataIfNeeded("s", "a\r\nb").str(),
         "<s>a&#13;\nb</s>"},
        {"empty element", XmlWriter().empty("YelGetUsersRequest").str(), "<YelGetUsersRequest/>"},
        {"markup unchanged", XmlWriter().open("list").markup("<a>1</a><a>2</a>").close().str(),
         "<list><a>1</a><a>2</a></list>"},
        {"close without open", XmlWriter().close().str(), ""},
        {"nested closes innermost first",
         XmlWriter().open("a").open("b").number("n", int32_t{1}).close().empty("c").close().str(),
         "<a><b><n>1</n></b><c/></a>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.written, row.expected);
    }
}

TEST(XmlWriter, AttributesAreEscapedAndReadBack) {
    XmlWriter xml;
    xml.open("capabilities")
        .empty("capability", {{"uri", "u1"}, {"name", "a"}})
        .empty("capability", {{"uri", "x\"y<z&"}, {"name", "b"}})
        .close()
        .open("Sample", {{"Timestamp", std::to_string(1577934245ULL)}})
        .close();
    EXPECT_EQ(xml.str(),
              "<capabilities><capability uri=\"u1\" name=\"a\"/>"
              "<capability uri=\"x&quot;y&lt;z&amp;\" name=\"b\"/></capabilities>"
              "<Sample Timestamp=\"1577934245\"></Sample>");

    ParsedXml parsed("<r>" + xml.str() + "</r>");
    ASSERT_NE(parsed.root(), nullptr);
    XmlField second(parsed.doc, findChildElement(parsed.root(), "capabilities")->last);
    std::string uri;
    ASSERT_TRUE(second.attribute("uri", uri));
    EXPECT_EQ(uri, "x\"y<z&");
}

// A reader turns a raw TAB, LF or CR in an attribute into a blank; written as
// references they come back as they were.
TEST(XmlWriter, AttributeWhiteSpaceReadsBack) {
    const std::string value = "line1\nline2\tend\r!";
    const std::string xml = XmlWriter().empty("e", {{"v", value}}).str();
    EXPECT_EQ(xml, "<e v=\"line1&#10;line2&#9;end&#13;!\"/>");
    ParsedXml parsed(xml);
    ASSERT_NE(parsed.root(), nullptr);
    std::string read;
    ASSERT_TRUE(XmlField(parsed.doc, parsed.root()).attribute("v", read));
    EXPECT_EQ(read, value);
}

// Bytes XML cannot carry (control characters, malformed UTF-8) become U+FFFD,
// in every form a value is written in, so the message always parses; valid
// UTF-8 of every length passes unchanged.
TEST(XmlWriter, CharactersXmlCannotCarryAreReplaced) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Row {
        const char* label;
        std::string value;
        std::string readBack;
    } rows[] = {
        {"valid UTF-8", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"control characters", "a\x01" "b\x0B\x1F", "a" + replacement + "b" + replacement + replacement},
        {"Latin-1 byte", "caf\xE9", "caf" + replacement},
        {"overlong slash", "\xC0\xAFx", replacement + replacement + "x"},
        {"encoded surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"U+FFFF", "\xEF\xBF\xBF", replacement + replacement + replacement},
        {"cut sequence at the end", "ab\xE6\x97", "ab" + replacement + replacement},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string xml = XmlWriter()
                                    .open("r", {{"a", row.value}})
                                    .text("t", row.value)
                                    .cdata("c", row.value)
                                    .cdataIfNeeded("n", row.value)
                                    .close()
                                    .str();
        ParsedXml parsed(xml);
        ASSERT_NE(parsed.root(), nullptr) << xml;
        std::string attribute;
        ASSERT_TRUE(XmlField(parsed.doc, parsed.root()).attribute("a", attribute));
        EXPECT_EQ(attribute, row.readBack);
        for (const char* name : {"t", "c", "n"}) {
            std::string text;
            elementText(text, parsed.doc, findChildElement(parsed.root(), name));
            EXPECT_EQ(text, row.readBack) << name;
        }
    }
}

}  // namespace
