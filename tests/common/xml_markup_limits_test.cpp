#include "common/XmlMarkupLimits.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/XmlDocument.h"
#include "support/HostileXml.h"
#include "support/LoadedXml.h"

namespace {

using xml::XmlDocument;
using ravlin_test::attributeList;
using ravlin_test::deepPrefixedNames;
using ravlin_test::LoadedXml;
using ravlin_test::manyAttributes;
using ravlin_test::manyNamespaces;
using ravlin_test::nestedElements;

// count copies of text.
std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// count elements named name, nested, each declaring the namespace prefix p.
std::string nestedDeclarations(const std::string& name, int count) {
    return repeated("<" + name + " xmlns:p=\"urn:p\">", count) + repeated("</" + name + ">", count);
}

// ASCII text as UTF-16LE, after a byte order mark.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Shape {
    const char* name;
    std::string text;
    std::string refusal;  // empty: the document reads
    bool deep;            // deeper than libxml2 goes without XML_PARSE_HUGE: ReadMemory only
};

std::vector<Shape> shapes() {
    const std::string attributes = attributeList(50000);
    const std::string pseudoElement = manyAttributes("e", 50000);
    return {
        {"50,000 attributes on one element", manyAttributes("r", 50000), "Too many attributes in element: r", false},
        {"100,000 namespace declarations, each with an attribute", manyNamespaces("r", 100000),
         "Too many attributes in element: r", false},
        {"257 attributes", manyAttributes("r", 257), "Too many attributes in element: r", false},
        {"256 attributes, the most an element may carry", manyAttributes("r", 256), "", false},
        {"257 attributes on an inner element", "<r><x/><q:e xmlns:q=\"urn:q\"" + attributeList(256) + "/></r>",
         "Too many attributes in element: q:e", false},
        {"200 elements with 256 attributes each", "<r>" + repeated(manyAttributes("e", 256), 200) + "</r>", "",
         false},
        {"128 namespace declarations with an attribute each", manyNamespaces("r", 128), "", false},
        {"257 namespace declarations on nested elements", nestedDeclarations("x", 257),
         "Too many namespace declarations at element: x", true},
        {"257 namespace declarations on sibling elements", "<r>" + repeated("<x xmlns=\"urn:x\"/>", 257) + "</r>",
         "Too many namespace declarations at element: x", false},
        {"256 namespace declarations on sibling elements", "<r>" + repeated("<x xmlns=\"urn:x\"/>", 256) + "</r>",
         "", false},
        {"20,000 prefixed names 20,000 deep", deepPrefixedNames(20000, 20000),
         "Prefixed name nested too deeply at element: p:b", true},
        {"a prefixed attribute 257 deep",
         "<r xmlns:p=\"urn:p\">" + nestedElements(255, "x", "<b p:c=\"\"/>") + "</r>",
         "Prefixed name nested too deeply at element: b", true},
        {"a prefixed attribute 256 deep", "<r xmlns:p=\"urn:p\">" + nestedElements(254, "x", "<b p:c=\"\"/>") + "</r>",
         "", false},
        {"xml: attributes and unprefixed names in a default namespace 20,000 deep",
         "<r xmlns=\"urn:r\">" + nestedElements(20000, "x", "<b xml:lang=\"en\"/>") + "</r>", "", true},
        {"attributes in a comment", "<r><!--" + pseudoElement + attributes + "--></r>", "", false},
        {"attributes in a CDATA section", "<r><![CDATA[" + pseudoElement + "]]></r>", "", false},
        {"attributes in an attribute value", "<r v='" + attributes + "'/>", "", false},
        {"attributes in a processing instruction", "<r><?pi " + pseudoElement + "?></r>", "", false},
        {"attributes in text", "<r>" + attributes + "</r>", "", false},
        {"50,000 attributes in UTF-16", utf16le(manyAttributes("r", 50000)), "Too many attributes in element: r",
         false},
        {"50,000 attributes in UTF-7, where '<' is \"+ADw-\"",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-r" + attributes + "/+AD4-",
         "Too many attributes in element: r", false},
        {"a UTF-16 document declaring ISO-8859-1",
         utf16le("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + manyAttributes("r", 3)),
         "Encoding declaration contradicts the document: ISO-8859-1", false},
        {"a UTF-16 document declaring UTF-16", utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"1\"/>"), "",
         false},
        {"256 attributes in ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + manyAttributes("r\xE9", 256),
         "", false},
        {"257 attributes in ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + manyAttributes("r\xE9", 257),
         "Too many attributes in element: r\xC3\xA9", false},
    };
}

// The memory loaders read answers from the network: each worst shape is
// refused with its reason before libxml2 reads it (the old loaders read each
// for seconds, and accepted most), and every legitimate one still reads.
TEST(MarkupLimits, MemoryLoadersRefuseEveryWorstShapeAndReadTheRest) {
    const struct {
        const char* name;
        LoadedXml::Loader load;
    } loaders[] = {{"ReadMemory", &XmlDocument::ReadMemory}, {"ParseMemory", &XmlDocument::ParseMemory}};
    for (const Shape& shape : shapes()) {
        for (const auto& loader : loaders) {
            if (shape.deep && loader.load == &XmlDocument::ParseMemory) continue;
            SCOPED_TRACE(std::string(shape.name) + ", " + loader.name);
            ASSERT_LT(shape.text.size(), 4u << 20);
            const LoadedXml loaded(shape.text, loader.load);
            if (loaded.expectLoadedUnlessRefused(shape.refusal)) {
                EXPECT_NE(loaded.document.doc, nullptr);
            }
        }
    }
}

// Without XML_PARSE_HUGE libxml2 ends a document nested deeper than 256
// levels itself; the limit on prefixed names refuses it first, with its own
// reason.
TEST(MarkupLimits, ParseMemoryRefusesDeepPrefixedNamesWithTheLimitsReason) {
    const LoadedXml loaded(deepPrefixedNames(300, 1), &XmlDocument::ParseMemory);
    EXPECT_TRUE(loaded.refusedWith("Prefixed name nested too deeply at element: p:b")) << loaded.messages;
}

// A malformed document that libxml2 would read on from a point the check
// passes over: the check counts whatever could be markup, so its attributes
// count (libxml2 refuses these documents anyway).
TEST(MarkupLimits, MalformedTextThatLibxmlReadsOnFromCounts) {
    const std::string attributes = attributeList(300);
    const struct {
        const char* name;
        std::string text;
        std::string refusal;
    } rows[] = {
        {"a tag after a '<' in an attribute value", "<r v=\"<e" + attributes + "/>\"/>",
         "Too many attributes in element: e"},
        {"a tag after a control character in a comment", "<r><!-- \x01<e" + attributes + "/> --></r>",
         "Too many attributes in element: e"},
        {"a tag after a malformed XML declaration's first '>'",
         "<?xml version=\"1.0\" x><e" + attributes + "/> ?>", "Too many attributes in element: e"},
        {"a tag after '<?' with no target", "<r><? <e" + attributes + "/> ?></r>", "Too many attributes in element: e"},
        {"a tag after a surrogate in a CDATA section", "<r><![CDATA[\xED\xA0\x80<e" + attributes + "/>]]></r>",
         "Too many attributes in element: e"},
        {"an encoding declared inside the version", "<?xml version=\"encoding='UTF-7'\"?>+ADw-e" + attributes + "/+AD4-",
         "Too many attributes in element: e"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(markupLimitRefusal(row.text.data(), row.text.size()), row.refusal);
    }
}

TEST(MarkupLimits, EmptyAndShortInputsPass) {
    EXPECT_EQ(markupLimitRefusal("", 0), "");
    EXPECT_EQ(markupLimitRefusal("<", 1), "");
    EXPECT_EQ(markupLimitRefusal("<a", 2), "");
    EXPECT_EQ(markupLimitRefusal("<?xml ", 6), "");
    EXPECT_EQ(markupLimitRefusal("<?xml encoding=\"", 16), "");
}

}  // namespace
