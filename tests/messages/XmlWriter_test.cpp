#include "messages/XmlWriter.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/XmlDocument.h"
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
         "<s><![CDATA[a]]>&#13;<![CDATA[\nb]]></s>"},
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

namespace {

// Text of every kind that once made the loaders refuse what the writer had
// written, past every markup limit: HTML pages with their document type
// declarations (one commented out), "]]>", more than 4,096 distinct
// name-like words (addresses in angle brackets, tags, unquoted attribute
// values), more than 256 "xmlns=" texts (inline SVG), a tag-like text with
// more than 256 attributes, processing-instruction-like text.
std::string hostileText(int items) {
    std::string out = "<p" + [] {
        std::string attributes;
        for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return attributes;
    }() + ">";
    out += "<!DOCTYPE html><html><head><!-- <!DOCTYPE x [<!ENTITY e \"x\">]> --></head><body>";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        out += "<li id=x" + n + " class=c" + n + ">&lt;user" + n + "@vendor" + n + ".example&gt; <address" + n +
               "@vendor.example> <svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:v" + n + "=\"urn:v" + n +
               "\"><v" + n + ":path/></svg> ]]> <?pi" + n + " x?> &e" + n + "; </li>\n";
    }
    return out + "<pre>]]]]>>]]></pre></body></html></p>";
}

}  // namespace

// What the writer writes reads back through every loader of the document
// wrapper, whatever its texts hold and however long: the limits hold for
// markup only, and the writer writes no markup from a text.
TEST(XmlWriter, WhatItWritesReadsBackWhateverItsTextsHold) {
    const std::string text = hostileText(5000);
    ASSERT_GT(text.size(), 1000000u);
    const struct {
        const char* name;
        std::string written;
        bool attribute;  // the text is the root's attribute "v", else the text of its element "f"
    } rows[] = {
        {"in a CDATA section", XmlWriter().open("r").cdata("f", text).close().str(), false},
        {"as escaped text", XmlWriter().open("r").text("f", text).close().str(), false},
        {"as needed", XmlWriter().open("r").cdataIfNeeded("f", text).close().str(), false},
        {"in an attribute value", XmlWriter().open("r", {{"v", text}}).close().str(), true},
    };
    using Loader = void (xml::XmlDocument::*)(const char*, int);
    for (const auto& row : rows) {
        for (Loader load : {&xml::XmlDocument::ReadMemory, &xml::XmlDocument::ParseMemory}) {
            SCOPED_TRACE(std::string(row.name) + (load == &xml::XmlDocument::ReadMemory ? ", ReadMemory" : ", ParseMemory"));
            LibxmlErrorCapture capture;
            xml::XmlDocument doc;
            ASSERT_NO_THROW((doc.*load)(row.written.data(), static_cast<int>(row.written.size())))
                << capture.messages.substr(0, 500);
            EXPECT_EQ(capture.messages, "");
            xml::XmlNode root = doc.GetRoot();
            const std::string read = row.attribute ? root.GetAttribute("v") : root.FindChild("f").GetText();
            EXPECT_TRUE(read == text) << read.size() << " bytes read of " << text.size();
        }
    }
}
