/*
 * Tests the libxml2 helpers that message readers and writers share. elementText gathers an
 * element's direct text and CDATA into a string, and checkElementNode and expectRoot validate a
 * node before any reading, refusing any document that has a document type declaration. The
 * escaping functions and XmlWriter produce text, CDATA and attributes that must read back byte for
 * byte, with carriage returns and "]]>" handled by splitting CDATA sections. SampleRecord and
 * SampleList show how a fromXML reader chains expectRoot, childFields and XmlField parsing. The
 * last tests cover prefixed errors, lenient reads, attributes and the OwnedXmlChar wrapper.
 */
#include "messages/XmlFields.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TextUtils.h"
#include "messages/ParsedXml.h"
#include "messages/ValueParsers.h"
#include "messages/XmlWriter.h"
#include "messages/YelEnums.h"
#include "support/LibxmlAllocations.h"

namespace {

// When the content is only CDATA sections, perhaps with CR references between them, it is kept
// untrimmed. Any other text, including a CR reference at either end or a raw line end read as LF,
// makes the whole content trimmed text. Child elements and comments add nothing, and entities are
// expanded.
TEST(ElementText, HowReadersSeeAnElementsText) {
    struct Row {
        const char* label;
        const char* xml;
        const char* text;
    } rows[] = {
        {"CDATA alone, untrimmed", "<a><![CDATA[ x]]></a>", " x"},
        {"CDATA alone, markup kept", "<a><![CDATA[<b>&amp;</b>]]></a>", "<b>&amp;</b>"},
        {"split CDATA reads whole", "<a><![CDATA[ a]]]]><![CDATA[>b ]]></a>", " a]]>b "},
        {"blank, CDATA, blank", "<a> <![CDATA[x ]]> </a>", "x"},
        {"nested element contributes nothing", "<a> t1 <b>inner</b> t2 </a>", "t1  t2"},
        {"empty element", "<a/>", ""},
        {"start and end tag only", "<a></a>", ""},
        {"white space only", "<a> \t\n </a>", ""},
        {"white space trimmed both ends", "<a>\t\n x y \r\n</a>", "x y"},
        {"predefined entities", "<a>&lt;x&gt; &amp; &quot;&apos;</a>", "<x> & \"'"},
        {"character reference inside", "<a>a&#13;b</a>", "a\rb"},
        {"declared entity expanded", "<!DOCTYPE a [<!ENTITY e \"ex\">]><a>[&e;]</a>", "[ex]"},
        {"comment skipped", "<a>x<!--c-->y</a>", "xy"},
        {"CRs between CDATA sections kept", "<a><![CDATA[ a]]>&#13;&#13;<![CDATA[b ]]></a>", " a\r\rb "},
        {"CR before the first CDATA section: text", "<a>&#13;<![CDATA[ x]]></a>", "x"},
        {"CR after the last CDATA section: text", "<a><![CDATA[x ]]>&#13;</a>", "x"},
        {"line end written between CDATA sections: text", "<a><![CDATA[x]]>\r<![CDATA[y]]></a>", "x\ny"},
        {"blank between CDATA sections: text", "<a><![CDATA[x]]> <![CDATA[y]]></a>", "x y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ParsedXml xml(row.xml);
        ASSERT_NE(xml.root(), nullptr);
        // Starting from "stale" proves elementText replaces the output rather than appending to
        // it.
        std::string text = "stale";
        elementText(text, xml.doc, xml.root());
        EXPECT_EQ(text, row.text);
    }
}

// Given a non-element node, gathering starts at that node and runs through its later siblings,
// skipping element b. The two inner blanks survive because only the ends are trimmed.
TEST(ElementText, NonElementNodeReadsItselfAndItsFollowingSiblings) {
    ParsedXml xml("<a> x <b>skipped</b> y </a>");
    std::string text;
    elementText(text, xml.doc, xml.root()->children);
    EXPECT_EQ(text, "x  y");
}

// Text split into many nodes (by comments, processing instructions or CDATA
// sections among the text) is gathered once: libxml2's own gathering copied
// all the text before each node again, 200 MB of copies for these 60 KB,
// and minutes for a document of a few megabytes.
TEST(ElementText, ManyTextNodesAreGatheredInOnePass) {
    // Each piece is repeated 10,000 times, which splits the root's content into about 20,000
    // nodes.
    const struct {
        const char* name;
        const char* piece;
        std::string text;
    } rows[] = {
        {"text between comments", "aaaa<!---->", "aaaa"},
        {"text between processing instructions", "aaaa<?p?>", "aaaa"},
        {"text between CDATA sections", "a<![CDATA[bbb]]>", "abbb"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string document = "<a>";
        std::string expected;
        for (int i = 0; i < 10000; ++i) {
            document += row.piece;
            expected += row.text;
        }
        ParsedXml xml(document + "</a>");
        ASSERT_NE(xml.doc, nullptr);
        std::string text;
        ravlin_test::LibxmlAllocations allocations;
        elementText(text, xml.doc, xml.root());
        EXPECT_EQ(text, expected);
        // The bound of twice the expected size leaves room for about one copy of the gathered
        // text, so copying the earlier text once per node would exceed it many times over.
        EXPECT_LT(allocations.bytes(), 2 * expected.size());
    }
}

// Either null argument gives an empty string, which still overwrites what the caller passed in.
TEST(ElementText, NullDocumentOrNodeGivesEmptyText) {
    ParsedXml xml("<a>x</a>");
    std::string text = "stale";
    elementText(text, nullptr, xml.root());
    EXPECT_EQ(text, "");
    text = "stale";
    elementText(text, xml.doc, nullptr);
    EXPECT_EQ(text, "");
}

// Checks run in a fixed order: null document, then the declaration, then null node, then node
// type. A text node's error adds its content in braces; other non-elements give only the type
// name. Success returns 0 and sets the error to "".
TEST(CheckElementNode, ReportsWhatIsWrongInOrder) {
    ParsedXml xml("<a>text<!--note--></a>");
    ParsedXml declared("<!DOCTYPE a [<!ENTITY e \"text\">]><a>&e;<!--note--></a>");
    ParsedXml external("<!DOCTYPE a SYSTEM \"a.dtd\"><a/>");
    struct Row {
        const char* label;
        xmlDocPtr doc;
        xmlNodePtr node;
        int result;
        const char* error;
    } rows[] = {
        {"null doc and node", nullptr, nullptr, 1, "NULL xmlDoc"},
        {"null doc", nullptr, xml.root(), 1, "NULL xmlDoc"},
        {"null node", xml.doc, nullptr, 1, "NULL xmlNode"},
        {"text node", xml.doc, xml.root()->children, 1, "xmlNode not an ELEMENT: XML_TEXT_NODE{text}"},
        {"comment", xml.doc, xml.root()->last, 1, "xmlNode not an ELEMENT: XML_COMMENT_NODE"},
        {"document", xml.doc, reinterpret_cast<xmlNodePtr>(xml.doc), 1,
         "xmlNode not an ELEMENT: XML_DOCUMENT_NODE"},
        {"element", xml.doc, xml.root(), 0, ""},
        // A document type declaration is refused before any node is looked
        // at: naming the entity reference would expand it.
        {"declared, null doc", nullptr, declared.root(), 1, "NULL xmlDoc"},
        {"declared, element", declared.doc, declared.root(), 1, "DOCTYPE not accepted: a"},
        {"declared, null node", declared.doc, nullptr, 1, "DOCTYPE not accepted: a"},
        {"declared, entity reference", declared.doc, declared.root()->children, 1, "DOCTYPE not accepted: a"},
        {"external subset only", external.doc, external.root(), 1, "DOCTYPE not accepted: a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string error = "stale";
        EXPECT_EQ(checkElementNode(row.doc, row.node, error), row.result);
        EXPECT_EQ(error, row.error);
    }
}

// Type values are mapped to libxml2's enum names. Value 21 still has a name, while 22 and 0 give
// "!UNKNOWN!".
TEST(NodeTypeName, NamesAndUnknownTypes) {
    ParsedXml xml("<a><![CDATA[c]]><?pi x?></a>");
    EXPECT_EQ(nodeTypeName(xml.doc, xml.root()), "XML_ELEMENT_NODE");
    EXPECT_EQ(nodeTypeName(xml.doc, xml.root()->children), "XML_CDATA_SECTION_NODE");
    EXPECT_EQ(nodeTypeName(xml.doc, xml.root()->last), "XML_PI_NODE");
    // A zero-initialised node on the stack lets the test set type values that no parse would
    // produce.
    xmlNode odd = {};
    odd.type = static_cast<xmlElementType>(21);
    EXPECT_EQ(nodeTypeName(xml.doc, &odd), "XML_DOCB_DOCUMENT_NODE");
    odd.type = static_cast<xmlElementType>(22);
    EXPECT_EQ(nodeTypeName(xml.doc, &odd), "!UNKNOWN!");
    odd.type = static_cast<xmlElementType>(0);
    EXPECT_EQ(nodeTypeName(xml.doc, &odd), "!UNKNOWN!");
}

// Matching is case-sensitive and counts only element nodes, so the text "code", the comment and
// <Code/> are passed over. findChildElement returns the first match, whose text is "1", and null
// for a null parent or when nothing matches.
TEST(ElementSearch, NamesMatchExactlyAndOnlyElements) {
    ParsedXml xml("<a>code<!--code--><Code/><code>1</code><code>2</code></a>");
    EXPECT_TRUE(isElementNamed(xml.root(), "a"));
    EXPECT_FALSE(isElementNamed(xml.root(), "A"));
    EXPECT_FALSE(isElementNamed(nullptr, "a"));
    EXPECT_FALSE(isElementNamed(xml.root()->children, "text"));
    xmlNodePtr found = findChildElement(xml.root(), "code");
    ASSERT_NE(found, nullptr);
    std::string text;
    elementText(text, xml.doc, found);
    EXPECT_EQ(text, "1");
    EXPECT_EQ(findChildElement(xml.root(), "missing"), nullptr);
    EXPECT_EQ(findChildElement(nullptr, "code"), nullptr);
}

// escapeXmlText escapes <, >, & and the double quote, leaves the apostrophe, and writes CR as
// "&#13;". cdataSection always wraps the value, ending a section after "]]" so that "]]>" cannot
// close it early, and puts each CR outside as a reference. cdataIfNeeded returns the value
// unchanged unless it holds <, >, &, a CR or "]]>". In that case it gives the cdataSection form. A
// quote or a trailing "]]" alone does not trigger it.
TEST(Escaping, EscapeCdataAndCdataIfNeeded) {
    struct Row {
        const char* value;
        const char* escaped;
        const char* cdata;
        const char* cdataIfNeeded;
    } rows[] = {
        {"plain", "plain", "<![CDATA[plain]]>", "plain"},
        {"", "", "<![CDATA[]]>", ""},
        {"a<b", "a&lt;b", "<![CDATA[a<b]]>", "<![CDATA[a<b]]>"},
        {"a>b", "a&gt;b", "<![CDATA[a>b]]>", "<![CDATA[a>b]]>"},
        {"R&D", "R&amp;D", "<![CDATA[R&D]]>", "<![CDATA[R&D]]>"},
        {"say \"hi\"", "say &quot;hi&quot;", "<![CDATA[say \"hi\"]]>", "say \"hi\""},
        {"it's", "it's", "<![CDATA[it's]]>", "it's"},
        {"a\rb", "a&#13;b", "<![CDATA[a]]>&#13;<![CDATA[b]]>", "<![CDATA[a]]>&#13;<![CDATA[b]]>"},
        {"a]]>b", "a]]&gt;b", "<![CDATA[a]]]]><![CDATA[>b]]>", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]>]]>", "]]&gt;]]&gt;", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>",
         "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"x]]", "x]]", "<![CDATA[x]]]]>", "x]]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(escapeXmlText(row.value), row.escaped);
        EXPECT_EQ(cdataSection(row.value), row.cdata);
        EXPECT_EQ(cdataIfNeeded(row.value), row.cdataIfNeeded);
    }
}

// Whatever a value holds, the element a writer makes of it is well-formed and
// reads back as the same value.
TEST(Escaping, HostileValuesReadBackWhole) {
    // The values try to break out of the element: section terminators, tags, a closing tag
    // followed by a new element, a nested CDATA opener, a CR and multi-byte UTF-8.
    const std::vector<std::string> values = {
        "a]]>b", "]]>", "]]]]>", "x]]", "<tag attr=\"v\">&amp;</tag>", "</v><injected>",
        "<![CDATA[x]]>", "a\rb", "caf\xC3\xA9 & cr\xC3\xA8me",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        XmlWriter writer;
        writer.open("m").text("t", value).cdataIfNeeded("n", value).cdata("c", value).close();
        ParsedXml xml(writer.str());
        ASSERT_NE(xml.root(), nullptr) << writer.str();
        for (const char* name : {"t", "n", "c"}) {
            xmlNodePtr child = findChildElement(xml.root(), name);
            if (child == nullptr) {
                continue;
            }
            SCOPED_TRACE(name);
            std::string text;
            elementText(text, xml.doc, child);
            EXPECT_EQ(text, value);
        }
        // No "injected" element may appear, so the "</v><injected>" value stayed text in all three
        // forms.
        EXPECT_EQ(findChildElement(xml.root(), "injected"), nullptr);
    }
}

// A CR inside a CDATA section would read back as LF, so the writer puts each
// run of them between two sections, wherever it stands: every value reads
// back as written in a CDATA field, in any XML reader's text of the element
// as through elementText. In a text field or an attribute a CR is "&#13;",
// read back as before (a text field trimmed at its ends).
TEST(Escaping, CarriageReturnsReadBackFromEveryField) {
    const struct {
        const char* value;
        const char* cdata;
    } rows[] = {
        {"ann\rsmith", "<![CDATA[ann]]>&#13;<![CDATA[smith]]>"},
        {"a\r\nb", "<![CDATA[a]]>&#13;<![CDATA[\nb]]>"},
        {"\r", "<![CDATA[]]>&#13;<![CDATA[]]>"},
        {"\rfirst", "<![CDATA[]]>&#13;<![CDATA[first]]>"},
        {"last\r", "<![CDATA[last]]>&#13;<![CDATA[]]>"},
        {"\r\n", "<![CDATA[]]>&#13;<![CDATA[\n]]>"},
        {"\n\r", "<![CDATA[\n]]>&#13;<![CDATA[]]>"},
        {"a\r\r\rb\rc", "<![CDATA[a]]>&#13;&#13;&#13;<![CDATA[b]]>&#13;<![CDATA[c]]>"},
        {"\r]]>", "<![CDATA[]]>&#13;<![CDATA[]]]]><![CDATA[>]]>"},
        {"]]>\r", "<![CDATA[]]]]><![CDATA[>]]>&#13;<![CDATA[]]>"},
        {"]]\r>", "<![CDATA[]]]]>&#13;<![CDATA[>]]>"},
        {"]\r]>", "<![CDATA[]]]>&#13;<![CDATA[]>]]>"},
        {" <a&b>\r ", "<![CDATA[ <a&b>]]>&#13;<![CDATA[ ]]>"},
    };
    for (const auto& row : rows) {
        const std::string value = row.value;
        SCOPED_TRACE(value);
        // Each CR run is placed between a closing and an opening section even at the ends, which
        // gives empty sections such as "<![CDATA[]]>". The "]]>" split and the CR split combine;
        // in "]]\r>" the CR alone already separates "]]" from ">".
        EXPECT_EQ(cdataSection(value), row.cdata);
        XmlWriter writer;
        writer.open("m", {{"a", value}}).text("t", value).cdata("c", value).cdataIfNeeded("n", value).close();
        ParsedXml xml(writer.str());
        ASSERT_NE(xml.root(), nullptr) << writer.str();
        for (const char* name : {"c", "n"}) {
            SCOPED_TRACE(name);
            xmlNodePtr field = findChildElement(xml.root(), name);
            std::string text;
            elementText(text, xml.doc, field);
            EXPECT_EQ(text, value);
            // OwnedXmlChar holds the string that xmlNodeGetContent allocates, so libxml2's own
            // text reading is checked next to elementText.
            OwnedXmlChar content(xmlNodeGetContent(field));
            EXPECT_EQ(content.str(), value);
        }
        std::string text;
        elementText(text, xml.doc, findChildElement(xml.root(), "t"));
        // The text field reads back trimmed at its ends, so " <a&b>\r " comes back as "<a&b>\r".
        std::string trimmed = value;
        Trim(trimmed);
        EXPECT_EQ(text, trimmed);
        // The attribute keeps blanks and the CR whole, because the writer stores the CR as a
        // reference.
        OwnedXmlChar attribute(xmlGetProp(xml.root(), BAD_CAST "a"));
        EXPECT_EQ(attribute.str(), value);
    }
}

// Splitting at "]]>" yields two adjacent sections with no text between them, so elementText treats
// the content as CDATA only and keeps the blanks at both ends.
TEST(Escaping, CdataKeepsBlanksAroundASplitValue) {
    XmlWriter writer;
    writer.cdata("c", "  a]]>b  ");
    ParsedXml xml(writer.str());
    std::string text;
    elementText(text, xml.doc, xml.root());
    EXPECT_EQ(text, "  a]]>b  ");
}

// expectRoot runs the node checks first and passes their errors through unchanged, then compares
// the name. On success it sets the error to "".
TEST(ExpectRoot, ChecksNodeThenName) {
    ParsedXml xml("<YelThing>x</YelThing>");
    std::string error = "stale";
    EXPECT_TRUE(expectRoot(xml.doc, xml.root(), "YelThing", error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(expectRoot(xml.doc, xml.root(), "YelOther", error));
    EXPECT_EQ(error, "Unexpected top node: YelThing");
    EXPECT_FALSE(expectRoot(xml.doc, xml.root()->children, "YelThing", error));
    EXPECT_EQ(error, "xmlNode not an ELEMENT: XML_TEXT_NODE{x}");
    EXPECT_FALSE(expectRoot(nullptr, xml.root(), "YelThing", error));
    EXPECT_EQ(error, "NULL xmlDoc");
    ParsedXml declared("<!DOCTYPE YelThing [<!ENTITY e \"x\">]><YelThing>&e;</YelThing>");
    EXPECT_FALSE(expectRoot(declared.doc, declared.root(), "YelThing", error));
    EXPECT_EQ(error, "DOCTYPE not accepted: YelThing");

    // An element without a name (only built by hand) is named "!NULL!".
    xmlNodePtr nameless = xmlNewDocNode(xml.doc, nullptr, BAD_CAST "x", nullptr);
    const xmlChar* name = nameless->name;
    nameless->name = nullptr;
    EXPECT_FALSE(expectRoot(xml.doc, nameless, "YelThing", error));
    EXPECT_EQ(error, "Unexpected top node: !NULL!");
    nameless->name = name;
    xmlFreeNode(nameless);
}

// A small record read the way every message reads itself, to show the
// conventions the field helpers carry.
struct SampleRecord {
    std::string name;
    int32_t count = 0;
    bool flag = false;
    YEL_ROLE role = YEL_ROLE_NONE;

    // Returns 0 on success, or 1 with error set. A failed root check returns before the reset,
    // leaving the record as it was, while a failure during the walk keeps fields read before it.
    // Children are taken in document order: unknown names are ignored and a later duplicate
    // overwrites an earlier one.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
        if (!expectRoot(doc, node, "Sample", error)) return 1;
        *this = SampleRecord();
        for (const XmlField& field : childFields(doc, node)) {
            if (field.is("name")) {
                name = field.text;
            } else if (field.is("count")) {
                // The kind string goes into the message, as in "unrecognized int <count>: 12ab".
                if (!field.parse(parseInt, count, error, "int")) return 1;
            } else if (field.is("flag")) {
                if (!field.parse(parseBool, flag, error, "bool")) return 1;
            } else if (field.is("role")) {
                // With no kind string the message reads "unrecognized <role>: admin".
                if (!field.parse(roleFromName, role, error)) return 1;
            }
        }
        return 0;
    }
};

struct SampleList {
    std::vector<SampleRecord> samples;

    // Clearing first keeps a reused list from holding earlier entries. A sample is pushed only
    // after it reads fully, so a failure returns with the samples read before it still in the
    // list.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
        if (!expectRoot(doc, node, "Samples", error)) return 1;
        samples.clear();
        for (const XmlField& field : childFields(doc, node)) {
            if (field.is("Sample")) {
                SampleRecord sample;
                // On failure, the record's own message comes back prefixed with "unrecognized
                // <Sample>: ".
                if (!field.readRecord(sample, error)) return 1;
                samples.push_back(sample);
            }
        }
        return 0;
    }
};

// Text and comment children never reach the loop. A failing field ends the walk, so in "failure
// stops the walk" the later count of 5 is never read.
TEST(FieldReading, ConventionsOfEveryReader) {
    struct Row {
        const char* label;
        const char* xml;
        int result;
        const char* error;
        const char* name;
        int32_t count;
        bool flag;
        YEL_ROLE role;
    } rows[] = {
        {"all fields", "<Sample><name> n </name><count>3</count><flag>true</flag>"
                       "<role>YEL_ROLE_ADMIN</role></Sample>",
         0, "", "n", 3, true, YEL_ROLE_ADMIN},
        {"order free, unknown and non-element children skipped",
         "<Sample>text<!--c--><other>x</other><count>4</count><name>n</name></Sample>", 0, "", "n",
         4, false, YEL_ROLE_NONE},
        {"last occurrence wins", "<Sample><count>1</count><count>2</count></Sample>", 0, "", "", 2,
         false, YEL_ROLE_NONE},
        {"failure with kind", "<Sample><name>n</name><count>12ab</count><flag>true</flag></Sample>", 1,
         "unrecognized int <count>: 12ab", "n", 0, false, YEL_ROLE_NONE},
        {"failure stops the walk", "<Sample><flag>TRUE</flag><count>5</count></Sample>", 1,
         "unrecognized bool <flag>: TRUE", "", 0, false, YEL_ROLE_NONE},
        {"failure without kind", "<Sample><role>admin</role></Sample>", 1,
         "unrecognized <role>: admin", "", 0, false, YEL_ROLE_NONE},
        {"wrong root", "<Other/>", 1, "Unexpected top node: Other", "", 0, false, YEL_ROLE_NONE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ParsedXml xml(row.xml);
        SampleRecord record;
        std::string error = "stale";
        // Starting the error at "stale" shows that success sets it to "" and failure replaces it.
        EXPECT_EQ(record.fromXML(xml.doc, xml.root(), error), row.result);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(record.name, row.name);
        EXPECT_EQ(record.count, row.count);
        EXPECT_EQ(record.flag, row.flag);
        EXPECT_EQ(record.role, row.role);
    }
}

// The second Sample fails on an unknown role, so fromXML returns 1 after the first sample was
// already kept.
TEST(FieldReading, NestedRecordFailureIsPrefixedAndKeepsEarlierRecords) {
    ParsedXml xml(
        "<Samples><Sample><name>a</name></Sample>\n"
        "<Sample><name>b</name><role>YEL_ROLE_BOSS</role></Sample></Samples>");
    SampleList list;
    std::string error;
    EXPECT_EQ(list.fromXML(xml.doc, xml.root(), error), 1);
    EXPECT_EQ(error, "unrecognized <Sample>: unrecognized <role>: YEL_ROLE_BOSS");
    ASSERT_EQ(list.samples.size(), 1u);
    EXPECT_EQ(list.samples[0].name, "a");
}

TEST(FieldReading, ReadersThatSayTheirOwnTexts) {
    ParsedXml xml("<Own><count>12ab</count><flag>yes</flag><count>7</count></Own>");
    std::string error = "stale";
    // This overload writes the given prefix followed by the element's name in place of the
    // standard message.
    EXPECT_FALSE(expectRoot(xml.doc, xml.root(), "Other", "Unexpected node: ", error));
    EXPECT_EQ(error, "Unexpected node: Own");
    EXPECT_TRUE(expectRoot(xml.doc, xml.root(), "Own", "Unexpected node: ", error));
    EXPECT_EQ(error, "");

    XmlField badCount(xml.doc, xml.root()->children);
    int32_t count = 5;
    // parseOrFail writes the prefix followed by the field's text, and stores the parser's result
    // in the target even when it fails.
    EXPECT_FALSE(badCount.parseOrFail(parseInt, count, error, "Bad <count> "));
    EXPECT_EQ(error, "Bad <count> 12ab");
    EXPECT_EQ(count, 0);  // the parser's failure value, as parse leaves it

    XmlField goodCount(xml.doc, xml.root()->last);
    error = "stale";
    EXPECT_TRUE(goodCount.parseOrFail(parseInt, count, error, "never used "));
    EXPECT_EQ(count, 7);

    // A lenient read gives the failure value and leaves error alone.
    XmlField flag(xml.doc, xml.root()->children->next);
    // leniently returns the parser's result, false for "yes", and reports nothing.
    EXPECT_FALSE(flag.leniently(parseBool));
    EXPECT_EQ(error, "stale");
    EXPECT_EQ(goodCount.leniently(parseInt), 7);
}

// attribute returns the unescaped value, "u&1" here, and returns true even for an empty attribute.
// For a missing one it returns false and leaves the output alone.
TEST(FieldReading, AttributesOfAField) {
    ParsedXml xml("<capability uri=\"u&amp;1\" name=\"\"/>");
    XmlField field(xml.doc, xml.root());
    std::string value = "untouched";
    EXPECT_TRUE(field.attribute("uri", value));
    EXPECT_EQ(value, "u&1");
    EXPECT_TRUE(field.attribute("name", value));
    EXPECT_EQ(value, "");
    value = "untouched";
    EXPECT_FALSE(field.attribute("missing", value));
    EXPECT_EQ(value, "untouched");
}

// A text-only element and a null parent both give an empty range, since only element children are
// yielded.
TEST(FieldReading, ChildFieldsOfNullParentOrLeafAreEmpty) {
    ParsedXml xml("<a>text only</a>");
    int count = 0;
    for (const XmlField& field : childFields(xml.doc, xml.root())) {
        (void)field;
        ++count;
    }
    for (const XmlField& field : childFields(xml.doc, nullptr)) {
        (void)field;
        ++count;
    }
    EXPECT_EQ(count, 0);
}

// reset frees the string and clears both value and owns. release only clears owns, so the
// wrapper's destructor at the block's end leaves the string alive for the caller to free with
// xmlFree.
TEST(OwnedXmlChar, ResetFreesReleaseDoesNot) {
    OwnedXmlChar owned(xmlCharStrdup("x"));
    EXPECT_EQ(owned.str(), "x");
    owned.reset();
    EXPECT_EQ(owned.value, nullptr);
    EXPECT_FALSE(owned.owns);

    xmlChar* kept = xmlCharStrdup("y");
    {
        OwnedXmlChar released(kept);
        released.release();
        EXPECT_FALSE(released.owns);
        EXPECT_EQ(released.str(), "y");
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(kept), "y");  // still alive: freed only here
    xmlFree(kept);
}

}  // namespace
