#include "common/XmlMarkupLimits.h"

#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>
#include <libxml/dict.h>
#include <libxml/encoding.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <gtest/gtest.h>

#include "common/XmlDocument.h"
#include "support/HostileXml.h"
#include "support/LibxmlAllocations.h"
#include "support/LoadedXml.h"
#include "support/WalkedNamespaceSearch.h"

namespace {

using xml::XmlDocument;
using ravlin_test::attributeList;
using ravlin_test::deepPrefixedNames;
using ravlin_test::LibxmlAllocations;
using ravlin_test::LoadedXml;
using ravlin_test::manyAttributes;
using ravlin_test::manyNamespaces;
using ravlin_test::nestedElements;
using ravlin_test::repeated;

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

// before + n + after for each n below count.
std::string numbered(const std::string& before, int count, const std::string& after) {
    std::string out;
    for (int n = 0; n < count; ++n) out += before + std::to_string(n) + after;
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
        {"257 namespace declarations in scope on nested elements", nestedDeclarations("x", 257),
         "Too many namespace declarations at element: x", true},
        {"256 namespace declarations in scope on nested elements", nestedDeclarations("x", 256), "", true},
        {"255 declarations in scope and two more on one element",
         "<r>" + repeated("<x xmlns:p=\"urn:p\">", 255) + "<x xmlns:q=\"urn:q\" xmlns:s=\"urn:s\"/>" +
             repeated("</x>", 255) + "</r>",
         "Too many namespace declarations at element: x", false},
        {"20,000 prefixed names 20,000 deep", deepPrefixedNames(20000, 20000),
         "Namespace search too costly at element: p:b", true},
        {"a prefixed attribute 250 elements below its declaration",
         "<r xmlns:p=\"urn:p\">" + nestedElements(249, "x", "<b p:c=\"\"/>") + "</r>", "", false},
        {"2,000 prefixed names 250 elements below their declaration", deepPrefixedNames(249, 2000),
         "Namespace search too costly at element: p:b", false},
        // Each search visits 20,000 ancestors, all but the first 4096 out of
        // the processor's cache.
        {"5 prefixed names 20,000 deep", deepPrefixedNames(20000, 5), "Namespace search too costly at element: p:b",
         true},
        {"xml: attributes and unprefixed names in a default namespace 20,000 deep",
         "<r xmlns=\"urn:r\">" + nestedElements(20000, "x", "<b xml:lang=\"en\"/>") + "</r>", "", true},
        // A limit holds for markup that libxml2 parses as markup only.
        {"attributes in a comment", "<r><!--" + pseudoElement + attributes + "--></r>", "", false},
        {"attributes in a CDATA section", "<r><![CDATA[" + pseudoElement + "]]></r>", "", false},
        {"attributes in an attribute value", "<r v='" + attributes + "'/>", "", false},
        {"attributes in a processing instruction", "<r><?pi " + pseudoElement + "?></r>", "", false},
        {"attributes in text", "<r>" + attributes + "</r>", "", false},
        {"257 attributes after a comment, a CDATA section and a processing instruction",
         "<r><!-- <x --><![CDATA[ <x ]]><?pi <x ?>" + manyAttributes("e", 257) + "</r>",
         "Too many attributes in element: e", false},
        {"257 attributes after a comment that ends at its first \"-->\"",
         "<r><!-- <x a=\"-->" + manyAttributes("e", 257) + "\" --></r>", "Too many attributes in element: e", false},
        {"257 single-quoted attributes", "<r" + numbered(" a", 257, "=''") + "/>",
         "Too many attributes in element: r", false},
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

// A malformed document is refused, and its parse ends at libxml2's first
// error: libxml2 would read on with the tree builder's callbacks off, and
// with them every guard that works through them. What it read up to there
// is within the limits; what comes after costs nothing.
TEST(MarkupLimits, AMalformedDocumentEndsAtItsFirstError) {
    const std::string attributes = attributeList(300);
    const struct {
        const char* name;
        std::string text;
        std::string reason;  // the one message
    } rows[] = {
        {"a tag after a '<' in an attribute value", "<r v=\"<e" + attributes + "/>\"/>",
         "Too many attributes in element: e"},
        {"an encoding declared inside the version", "<?xml version=\"encoding='UTF-7'\"?>+ADw-e" + attributes + "/+AD4-",
         "Too many attributes in element: e"},
        {"a tag after a control character in a comment", "<r><!-- \x01<e" + attributes + "/> --></r>",
         "xmlParseComment: invalid xmlChar value 1"},
        {"a tag after a malformed XML declaration's first '>'", "<?xml version=\"1.0\" x><e" + attributes + "/> ?>",
         "parsing XML declaration: '?>' expected"},
        {"a tag after '<?' with no target", "<r><? <e" + attributes + "/> ?></r>", "xmlParsePI : no target name"},
        {"a tag after a surrogate in a CDATA section", "<r><![CDATA[\xED\xA0\x80<e" + attributes + "/>]]></r>",
         "Char 0xD800 out of allowed range"},
        {"namespace declarations nested 20,000 deep after an error",
         "<r><!-- a -- b -->" + nestedDeclarations("x", 20000) + "</r>", "Double hyphen within comment"},
        {"20,000 errors after the first", "<r>" + repeated("&e;", 20000) + "</r>", "Entity 'e' not defined"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LibxmlErrorCapture capture;
        size_t allocated = 0;
        {
            const LibxmlAllocations counting;
            XmlDocument doc;
            EXPECT_THROW(doc.ReadMemory(row.text.data(), static_cast<int>(row.text.size())), xml::XmlException);
            allocated = LibxmlAllocations::bytes();
        }
        EXPECT_NE(capture.messages.find(row.reason), std::string::npos) << capture.messages.substr(0, 500);
        EXPECT_EQ(capture.messages.find(" error", capture.messages.find(" error") + 1), std::string::npos)
            << capture.messages.substr(0, 1000);
        EXPECT_LT(allocated, 4 * row.text.size() + 64 * 1024);
    }
}

TEST(MarkupLimits, EmptyAndShortInputsPass) {
    EXPECT_EQ(markupLimitRefusal("", 0), "");
    EXPECT_EQ(markupLimitRefusal("<", 1), "");
    EXPECT_EQ(markupLimitRefusal("<a", 2), "");
    EXPECT_EQ(markupLimitRefusal("<?xml ", 6), "");
    EXPECT_EQ(markupLimitRefusal("<?xml encoding=\"", 16), "");
}

// The shapes that got past the check: it followed libxml2 through comments,
// CDATA sections and processing instructions and did not agree with it. Each
// is refused now, before libxml2 reads a byte, with the reason of its limit.
TEST(MarkupLimits, ShapesThatGotPastTheCheckAreRefused) {
    const std::string attributes = attributeList(300);
    const std::string endTags = repeated("</x>", 300);
    const struct {
        const char* name;
        std::string text;
        std::string refusal;
    } rows[] = {
        {"a CDATA opening in a processing instruction with a non-ASCII target",
         "<?\xC3\xA9 <![CDATA[ ?><e" + attributes + " z=\"]]>\"/>", "Too many attributes in element: e"},
        {"a comment opening in a processing instruction with a non-ASCII target",
         "<?\xC3\xA9 <!-- ?><e" + attributes + " z=\"-->\"/>", "Too many attributes in element: e"},
        {"a byte that is no UTF-8 in an attribute value", "<e v=\"\xFF\"" + attributes + "/>",
         "Too many attributes in element: e"},
        {"a control character in the XML declaration",
         "<?xml version=\"1.0\" \x01 <![CDATA[ ?><e" + attributes + "/>", "Too many attributes in element: e"},
        {"end tags in a processing instruction before deep prefixed names",
         "<p:r xmlns:p=\"urn:p\">" + nestedElements(300, "x", "<?\xC3\xA9 " + endTags + "?>" + repeated("<p:b/>", 1000)) +
             "</p:r>",
         "Namespace search too costly at element: p:b"},
        {"names in a default namespace below elements of another one",
         "<r xmlns=\"urn:r\" xmlns:q=\"urn:q\">" + nestedElements(300, "q:x", repeated("<b/>", 1000)) + "</r>",
         "Namespace search too costly at element: b"},
        // The parse ends at the comment's error, before the declaration.
        {"a document type declaration after an error",
         "<!-- a -- b --><!DOCTYPE r [<!ATTLIST e a CDATA \"x\">]><r/>", "Double hyphen within comment: <!-- a "},
        {"a document type declaration after a namespace error",
         "<?p:i?><!DOCTYPE r [<!ATTLIST e a CDATA \"x\">]><r/>", "DOCTYPE not accepted: r"},
        {"4,097 distinct element names",
         [] {
             std::string out = "<r>";
             for (int i = 0; i < 4096; ++i) out += "<e" + std::to_string(i) + "/>";
             return out + "</r>";
         }(),
         "Too many distinct names in document: e4095"},
        {"4,097 distinct attribute names",
         [] {
             std::string out = "<r>";
             for (int i = 0; i < 4096; ++i) out += "<e a" + std::to_string(i) + "=\"\"/>";
             return out + "</r>";
         }(),
         "Too many distinct names in document: a4094"},
        {"4,097 distinct processing instruction targets",
         [] {
             std::string out = "<r>";
             for (int i = 0; i < 4096; ++i) out += "<?p" + std::to_string(i) + "?>";
             return out + "</r>";
         }(),
         "Too many distinct names in document: p4095"},
        // An undeclared entity is an error: the parse ends at the first.
        {"4,097 distinct entity reference names", "<r>" + numbered("&e", 4097, ";") + "</r>",
         "Entity 'e0' not defined"},
        {"2,048 distinct prefixes of one local name", "<r>" + numbered("<p", 2048, ":x/>") + "</r>",
         "Too much error text in document"},
        {"4,094 distinct prefixes of one local name, each declared on its element",
         "<r>" + [] {
             std::string out;
             for (int i = 0; i < 4096; ++i) {
                 const std::string prefix = "p" + std::to_string(i);
                 out += "<" + prefix + ":x xmlns:" + prefix + "=\"urn:p\"/>";
             }
             return out;
         }() + "</r>",
         "Too many distinct names in document: p4093:x"},
        {"2,048 distinct local names of an undeclared prefix", "<r>" + numbered("<q:l", 2048, "/>") + "</r>",
         "Too much error text in document"},
        {"4,096 distinct local names of a declared prefix",
         "<r xmlns:q=\"urn:q\">" + numbered("<q:l", 4096, "/>") + "</r>", "Too many distinct names in document: q:l4093"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LoadedXml loaded(row.text);
        EXPECT_TRUE(loaded.refusedWith(row.refusal)) << loaded.messages.substr(0, 500);
    }
}

// libxml2 applied the attribute defaults of a document type declaration
// that came after an error, element by element, before the document was
// refused: the parse now ends at the error, before libxml2 reads the
// declaration.
TEST(MarkupLimits, ALateDocumentTypeDeclarationCostsLibxmlNothing) {
    std::string defaults;
    for (int i = 0; i < 200; ++i) defaults += " d" + std::to_string(i) + " CDATA \"v\"";
    const std::string text = "<!-- a -- b --><!DOCTYPE r [<!ATTLIST e" + defaults + ">]><r>" +
                             repeated("<e/>", 1000) + "</r>";
    LibxmlErrorCapture capture;
    size_t allocated = 0;
    {
        const LibxmlAllocations counting;
        XmlDocument doc;
        EXPECT_THROW(doc.ReadMemory(text.data(), static_cast<int>(text.size())), xml::XmlException);
        allocated = LibxmlAllocations::bytes();
    }
    EXPECT_LT(allocated, 64u * 1024) << capture.messages.substr(0, 300);
    EXPECT_NE(capture.messages.find("Double hyphen within comment"), std::string::npos) << capture.messages;
    EXPECT_EQ(capture.messages.find("DOCTYPE not accepted"), std::string::npos) << capture.messages;
}

// libxml2 keeps text of up to 3 bytes, and blank text of up to 59, in the
// name dictionary, which slows down with every distinct entry as it does
// with names: the loaders read such text without it, so the dictionary holds
// the document's names only.
TEST(MarkupLimits, ShortTextStaysOutOfTheNameDictionary) {
    const auto shortValue = [](int i) {
        return std::string{static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26),
                           static_cast<char>('A' + i / 676 % 26)};
    };
    const auto blanks = [](int i) {
        std::string out;
        for (int k = 0; k < 12; ++k, i /= 3) out += " \t\n"[i % 3];
        return out;
    };
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"distinct 3-byte attribute values",
         [&] {
             std::string out = "<r>";
             for (int i = 0; i < 10000; ++i) out += "<e a=\"" + shortValue(i) + "\"/>";
             return out + "</r>";
         }()},
        {"distinct 3-byte texts",
         [&] {
             std::string out = "<r>";
             for (int i = 0; i < 10000; ++i) out += "<e>" + shortValue(i) + "</e>";
             return out + "</r>";
         }()},
        {"distinct blank texts",
         [&] {
             std::string out = "<r>";
             for (int i = 0; i < 10000; ++i) out += "<e/>" + blanks(i);
             return out + "</r>";
         }()},
        // One byte below the length that is copied and the length itself:
        // the copy's end stays inside its buffer (the sanitizer build sees it).
        {"texts and values of 59 and 60 bytes",
         [&] {
             std::string out = "<r>";
             for (int i = 0; i < 100; ++i)
                 for (size_t length : {59u, 60u}) {
                     const std::string text = shortValue(i) + std::string(length - 3, 'x');
                     out += "<e a=\"" + text + "\">" + text + "</e>";
                 }
             return out + "</r>";
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LoadedXml loaded(row.text);
        ASSERT_EQ(loaded.code, 0) << loaded.messages.substr(0, 300);
        ASSERT_NE(loaded.document.doc->dict, nullptr);
        EXPECT_LT(xmlDictSize(loaded.document.doc->dict), 32) << "entries in the name dictionary";
    }
}

// A document as UCS-4, big-endian.
std::string ucs4(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string(3, '\0') + c;
    return out;
}

// ASCII text in EBCDIC (code page 037, whose letters, digits and markup
// characters code pages 500 and 273 share).
std::string ebcdic(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        static const char* const from = " <>?!\"=./-:_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        static const unsigned char to[] = {
            0x40, 0x4C, 0x6E, 0x6F, 0x5A, 0x7F, 0x7E, 0x4B, 0x61, 0x60, 0x7A, 0x6D,
            0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94,
            0x95, 0x96, 0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
            0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4,
            0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
            0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9};
        out += static_cast<char>(to[std::string(from).find(c)]);
    }
    return out;
}

// What the check refused that libxml2 reads within every limit: each reads.
TEST(MarkupLimits, DocumentsWithinTheLimitsRead) {
    const std::string deepInComment = repeated("<x>", 300);
    const std::string prefixedAfter = "<r xmlns:p=\"urn:p\"><!-- ";
    const auto declared = [](const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + name + "\"?><r a=\"1\">x</r>";
    };
    std::vector<std::pair<std::string, std::string>> rows = {
        {"start tags in a processing instruction with a non-ASCII target before a prefixed name",
         "<r xmlns:p=\"urn:p\"><?\xC3\xA9 " + deepInComment + "?><p:b/></r>"},
        {"ISO-8859-1, non-ASCII text in a comment before markup",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + prefixedAfter + "\xE9 " + deepInComment +
             " --><p:b/></r>"},
        {"windows-1252, non-ASCII text in a CDATA section before markup",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r xmlns:p=\"urn:p\"><![CDATA[\x80 " + deepInComment +
             "]]><p:b/></r>"},
        {"Shift_JIS, non-ASCII text in a processing instruction before markup",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r xmlns:p=\"urn:p\"><?pi \x83\x41 " + deepInComment +
             "?><p:b/></r>"},
        {"a UTF-16 document declaring UCS-2", utf16le(declared("UCS-2"))},
    };
    for (const char* name : {"UCS-4", "ISO-10646-UCS-4", "UCS4", "UCS-4BE", "UTF-32BE"}) {
        rows.push_back({std::string("a UCS-4 document declaring ") + name, ucs4(declared(name))});
    }
    for (const char* name : {"IBM037", "CP037", "IBM500", "IBM273"}) {
        rows.push_back({std::string("an EBCDIC document declaring ") + name, ebcdic(declared(name))});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        const LoadedXml loaded(row.second);
        EXPECT_EQ(loaded.code, 0) << loaded.messages.substr(0, 500);
        EXPECT_EQ(markupLimitRefusal(row.second.data(), row.second.size()), "");
    }
}

// The check still refuses an encoding that would change how libxml2 reads
// the rest of a document.
TEST(MarkupLimits, AnEncodingThatReadsTheDocumentOtherwiseIsRefused) {
    const std::string text = ucs4("<?xml version=\"1.0\" encoding=\"UCS-4LE\"?><r/>");
    EXPECT_EQ(markupLimitRefusal(text.data(), text.size()), "Encoding declaration contradicts the document: UCS-4LE");
}

}  // namespace

namespace {

// utf8 as libxml2's encoder for the named encoding writes it.
std::string encodedAs(const char* encoding, const std::string& utf8) {
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding);
    xmlBufferPtr in = xmlBufferCreate();
    xmlBufferPtr out = xmlBufferCreate();
    xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(utf8.data()), static_cast<int>(utf8.size()));
    xmlCharEncOutFunc(handler, out, in);
    std::string bytes(reinterpret_cast<const char*>(xmlBufferContent(out)), xmlBufferLength(out));
    xmlBufferFree(in);
    xmlBufferFree(out);
    xmlCharEncCloseFunc(handler);
    return bytes;
}

struct Row {
    const char* name;
    std::string text;
    std::string refusal;  // empty: the document reads
};

void expectEachRow(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LoadedXml loaded(row.text);
        if (loaded.expectLoadedUnlessRefused(row.refusal)) {
            EXPECT_NE(loaded.document.doc, nullptr);
        }
    }
}

}  // namespace

// EBCDIC code pages differ in '!', '[', ']', '^' and '|'; libxml2 reads a
// document's start with the code page it detects and changes to the declared
// one somewhere after the declaration. A document whose markup reads alike
// in both reads; one whose markup could read otherwise stays refused.
TEST(MarkupLimits, EbcdicCodePagesReadAlikeWhereTheMarkupIs) {
    const auto declared = [](const char* encoding, const std::string& rest) {
        return encodedAs(encoding, std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>" + rest);
    };
    expectEachRow({
        {"IBM500, '!' in text", declared("IBM500", "<r>hi!</r>"), ""},
        {"IBM500, '[', ']', '^' and '!' in text and a value", declared("IBM500", "<r a=\"[1]^\">x [2] ^ y! ]</r>"), ""},
        {"IBM273, '!' and '[' in text", declared("IBM273", "<r>hi! [x]</r>"), ""},
        {"IBM500, 5,000 bytes before '!'", declared("IBM500", "<r>" + std::string(5000, 'x') + "hi!</r>"), ""},
        {"IBM500, a comment and a CDATA section past 5,000 bytes",
         declared("IBM500", "<r>" + std::string(5000, 'x') + "<!-- c --><![CDATA[<c>]]></r>"), ""},
        {"IBM500, \"]]>\" in text", declared("IBM500", "<r>a]]></r>"), ""},
        {"IBM273, a letter in a name where the detected code page has none",
         declared("IBM273", "<r a\xC3\x84=\"1\"/>"), "Encoding declaration contradicts the document: IBM273"},
    });
}

// Namespace declarations count where libxml2 searches them: those in scope
// at an element. A document's total is no limit.
TEST(MarkupLimits, NamespaceDeclarationsCountInScope) {
    std::string soap = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><list>";
    for (int i = 0; i < 300; ++i) soap += "<item xmlns=\"urn:vendor:item\"><n>" + std::to_string(i) + "</n></item>";
    soap += "</list></s:Body></s:Envelope>";
    std::string rpc = "<r>";
    for (int i = 0; i < 100; ++i) {
        rpc += "<m:call xmlns:m=\"urn:m\" xmlns:xsi=\"urn:xsi\" xmlns:xsd=\"urn:xsd\"><v xsi:type=\"xsd:int\">" +
               std::to_string(i) + "</v></m:call>";
    }
    rpc += "</r>";
    std::string icons;
    for (int i = 0; i < 300; ++i) icons += "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0\"/></svg>";
    expectEachRow({
        {"300 items declaring a default namespace each", soap, ""},
        {"100 items declaring three prefixes each", rpc, ""},
        {"300 inline SVG icons in a CDATA section", "<r><![CDATA[<html>" + icons + "</html>]]></r>", ""},
        {"257 sibling elements declaring a prefix each", "<r>" + repeated("<x xmlns:p=\"urn:p\"/>", 257) + "</r>", ""},
    });
}

namespace {

const std::string kSchemaInstance = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// A default-namespace document declaring xsi on its root, holding inner
// depth elements below the root.
std::string schemaInstanceDocument(int depth, const std::string& inner) {
    return "<r xmlns=\"urn:r\" " + kSchemaInstance + ">" + nestedElements(depth - 1, "x", inner) + "</r>";
}

// count records depth elements below the root, in the shape of an answer:
// an id, a name and two fields nil.
std::string nilRecords(int depth, int count) {
    std::string records;
    for (int i = 0; i < count; ++i) {
        records += "<record><id>" + std::to_string(i) + "</id><name>entry " + std::to_string(i) +
                   "</name><note xsi:nil=\"true\"/><amount xsi:nil=\"true\"/></record>";
    }
    return schemaInstanceDocument(depth - 1, records);
}

// A root declaring count prefixes p0, p1, ... around inner.
std::string declaringRoot(int count, const std::string& inner) {
    return "<r" + numbered(" xmlns:p", count, "=\"urn:p\"") + ">" + inner + "</r>";
}

// An element with count attributes named in the prefix.
std::string prefixedAttributes(const std::string& prefix, int count) {
    return "<e" + numbered(" " + prefix + ":a", count, "=\"\"") + "/>";
}

}  // namespace

// libxml2 searches a name's namespace up through the ancestors and each one's
// declarations: what the searches of a document cost is bounded, not how far
// a prefix is declared. Ordinary documents read wherever they declare their
// prefixes, the costly shapes are refused, through either loader.
TEST(MarkupLimits, NamespaceSearchesAreBoundedByWhatTheyCost) {
    const auto fourDeclarations = [](const std::string& prefix) {
        return "<r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:c=\"urn:c\" xmlns:d=\"urn:d\"><" + prefix + ":list>" +
               repeated("<" + prefix + ":item " + prefix + ":k=\"1\">v</" + prefix + ":item>", 5000) + "</" + prefix +
               ":list></r>";
    };
    const Row rows[] = {
        {"xsi:nil 17 elements below the root", schemaInstanceDocument(17, "<v xsi:nil=\"true\"/>"), ""},
        {"xsi:nil 100 elements below the root", schemaInstanceDocument(100, "<v xsi:nil=\"true\"/>"), ""},
        {"xsi:nil 250 elements below the root", schemaInstanceDocument(250, "<v xsi:nil=\"true\"/>"), ""},
        {"xsi:nil 250 elements below the root, 50 times", schemaInstanceDocument(250, repeated("<v xsi:nil=\"true\"/>", 50)),
         ""},
        {"2,000 records 20 elements below the root, two fields nil each", nilRecords(20, 2000), ""},
        {"2,000 records 50 elements below the root, two fields nil each", nilRecords(50, 2000), ""},
        {"5,000 names in the first of four namespaces", fourDeclarations("a"), ""},
        {"5,000 names in the last of four namespaces", fourDeclarations("d"), ""},
        {"a default namespace 250 deep", "<r xmlns=\"urn:r\">" + nestedElements(250, "x", "<v>t</v>") + "</r>", ""},
        {"100 names in the last of 255 namespaces", declaringRoot(255, repeated("<p254:e/>", 100)), ""},
        {"20,000 names in the last of 255 namespaces", declaringRoot(255, repeated("<p254:e/>", 20000)),
         "Namespace search too costly at element: p254:e"},
        {"30 elements with 255 attributes in the last of 255 namespaces",
         declaringRoot(255, repeated(prefixedAttributes("p254", 255), 30)), "Namespace search too costly at element: e"},
        {"2,000 prefixed names 250 deep", deepPrefixedNames(249, 2000), "Namespace search too costly at element: p:b"},
        // The search goes to the root past where a closed element declared p.
        {"2,000 prefixed names 200 deep after a closed element as deep declaring their prefix",
         "<r xmlns:p=\"urn:p\">" + nestedElements(198, "x", "<x xmlns:p=\"urn:q\"/>") +
             nestedElements(199, "x", repeated("<p:b/>", 2000)) + "</r>",
         "Namespace search too costly at element: p:b"},
        // What libxml2 alone reads in 3.6 times its ordinary parse.
        {"xsi:nil 250 elements below the root, 5,000 times",
         schemaInstanceDocument(250, repeated("<v xsi:nil=\"true\"/>", 5000)), "Namespace search too costly at element: v"},
    };
    for (const Row& row : rows) {
        for (const LoadedXml::Loader load : {&XmlDocument::ReadMemory, &XmlDocument::ParseMemory}) {
            SCOPED_TRACE(std::string(row.name) + (load == &XmlDocument::ReadMemory ? ", ReadMemory" : ", ParseMemory"));
            const LoadedXml loaded(row.text, load);
            if (loaded.expectLoadedUnlessRefused(row.refusal)) {
                EXPECT_NE(loaded.document.doc, nullptr);
            }
        }
    }
}

// A document whose searches cost exactly its budget reads; one unit more is
// refused. Names at the bottom of elements nested under a root that declares
// pp and then ppp, each with an attribute in pp; then one more attribute, in
// ppp, or in pp further down, which costs one unit more. An attribute's
// search visits its element and each ancestor and reads the root's
// declarations up to the prefix's (a unit each for a step and a byte of the
// prefix's).
TEST(MarkupLimits, NamespaceSearchBudgetBoundary) {
    const int depth = 87;   // of the names' parent
    const int deeper = 14;  // further elements around the costlier pp:a
    const auto cost = [](int elements, int declarations, size_t prefixLength) {
        return (xml::kNearAncestorCost * static_cast<size_t>(elements) + static_cast<size_t>(declarations)) *
               (xml::kNamespaceSearchStep + prefixLength);
    };
    const std::string name = "<e pp:a=\"\"/>";
    const std::string within = "<e ppp:a=\"\"/>";
    const std::string over = nestedElements(deeper, "x", name);
    const size_t nameCost = cost(depth + 1, 1, 2);
    const size_t withinCost = cost(depth + 1, 2, 3);
    ASSERT_EQ(cost(depth + 1 + deeper, 1, 2), withinCost + 1);
    const std::string head = "<r xmlns:pp=\"urn:pp\" xmlns:ppp=\"urn:ppp\">" + repeated("<x>", depth - 1);
    const std::string tail = repeated("</x>", depth - 1) + "</r>";
    // count names and padding blanks such that the budget is the cost.
    int count = -1;
    size_t padding = 0;
    for (; padding < 100000 && count < 0; ++padding) {
        const size_t fixed = head.size() + over.size() + padding + tail.size();
        const size_t budget = namespaceSearchBudget(fixed);
        const size_t perName = nameCost - xml::kNamespaceSearchPerByte * name.size();
        if (budget > withinCost && (budget - withinCost) % perName == 0) {
            count = static_cast<int>((budget - withinCost) / perName);
        }
    }
    ASSERT_GT(count, 0);
    --padding;
    const std::string names = head + repeated(name, static_cast<size_t>(count));
    const std::string blanks(padding, ' ');
    const std::string justWithin = names + within + std::string(over.size() - within.size(), ' ') + blanks + tail;
    const std::string oneOver = names + over + blanks + tail;
    ASSERT_EQ(justWithin.size(), oneOver.size());
    ASSERT_EQ(namespaceSearchBudget(justWithin.size()), static_cast<size_t>(count) * nameCost + withinCost);
    EXPECT_EQ(LoadedXml(justWithin).code, 0) << LoadedXml(justWithin).messages.substr(0, 300);
    EXPECT_TRUE(LoadedXml(oneOver).refusedWith("Namespace search too costly at element: e"));
}

namespace {

// What the tree builder's searches for the names of the subtrees from node
// on cost, walked.
size_t walkedSearchCosts(const xmlNode* node) {
    size_t cost = 0;
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        cost += ravlin_test::walkedElementSearchCost(node) + walkedSearchCosts(node->children);
    }
    return cost;
}

NamespaceSearchCount* counting = nullptr;

void countingStartElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                          int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                          const xmlChar** attributes) {
    counting->refusal(static_cast<xmlParserCtxtPtr>(context), localname, prefix, uri, namespaceCount, namespaces,
                      attributeCount, attributes);
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                          attributes);
}

struct SearchCosts {
    bool built = false;
    size_t counted = 0;  // by NamespaceSearchCount as the parse goes
    size_t walked = 0;   // on the built tree
};

SearchCosts searchCostsOf(const std::string& text) {
    SearchCosts costs;
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (ctxt == nullptr) return costs;
    NamespaceSearchCount count(text.size());
    counting = &count;
    ctxt->sax->startElementNs = countingStartElement;
    LibxmlErrorCapture capture;
    xmlParseDocument(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    xmlFreeParserCtxt(ctxt);
    counting = nullptr;
    if (doc == nullptr) return costs;
    costs.built = true;
    costs.counted = count.spent();
    costs.walked = walkedSearchCosts(doc->children);
    xmlFreeDoc(doc);
    return costs;
}

}  // namespace

// The count follows libxml2's searches without walking the ancestors: for
// each document, what it counts is what walking the built tree as libxml2
// walks it costs.
TEST(MarkupLimits, NamespaceSearchCountIsWhatTheSearchesWalk) {
    const std::string documents[] = {
        schemaInstanceDocument(30, "<v xsi:nil=\"true\"/><w xml:lang=\"en\" xsi:type=\"t\"/>"),
        nilRecords(6, 3),
        "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><a:x><b:y><a:z a:k=\"1\" b:k=\"2\"><b:w/></a:z></b:y></a:x></a:r>",
        // Elements declaring the prefix they are named in, or another one,
        // or redeclaring it; a default namespace undeclared again.
        "<r xmlns:p=\"urn:p\"><p:x xmlns:p=\"urn:p2\"><p:y/><x xmlns:q=\"urn:q\" p:a=\"\"><q:y p:b=\"\"/></x></p:x>"
        "<x xmlns=\"urn:d\"><y><z xmlns=\"\"><w/></z><p:w/></y></x></r>",
        // Closed elements that declared a prefix or were named in it, as
        // deep as the open ones or deeper.
        "<r xmlns:p=\"urn:p\">" + nestedElements(5, "x", "<x xmlns:p=\"urn:q\"><p:c/></x>") +
            nestedElements(6, "x", "<p:b/><p:b p:a=\"\"/>") + nestedElements(3, "p:x", "<x><p:b/></x>") +
            nestedElements(4, "x", "<p:b/>") + "</r>",
        declaringRoot(20, "<x><p19:e p0:a=\"\" p19:a=\"\"/><p3:e><p3:f/></p3:e></x>"),
        // Undeclared prefixes, searched for by no one.
        "<r><p:x q:a=\"\"><y/></p:x></r>",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text.substr(0, 200));
        const SearchCosts costs = searchCostsOf(text);
        ASSERT_TRUE(costs.built);
        EXPECT_EQ(costs.counted, costs.walked);
    }
}

// A search that stops at an ancestor named in the prefix has read that
// ancestor's declarations first (libxml2 reads an element's declarations
// before its namespace), and one that stops at a declaration has read those
// before it on its element, not those after. Each row gives its searches as
// (elements visited, declarations read, prefix), in document order.
TEST(MarkupLimits, ASearchReadsTheDeclarationsOfTheElementItStopsAt) {
    struct Search {
        size_t elements;
        size_t declarations;
        const char* prefix;
    };
    struct Row {
        const char* text;
        std::vector<Search> searches;
    };
    const Row rows[] = {
        {"<r xmlns:p=\"urn:p\"><p:x xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><y><p:z/></y></p:x></r>",
         {{1, 1, "p"}, {2, 2, "p"}}},
        // An attribute's search, which starts at its element, and an
        // element's, which starts at its parent: neither reads the namespace
        // of the element it starts at.
        {"<r xmlns:p=\"urn:p\"><p:x xmlns:a=\"urn:a\"><p:y xmlns:b=\"urn:b\" xmlns:c=\"urn:c\"><z p:k=\"\"/>"
         "</p:y></p:x></r>",
         {{1, 1, "p"}, {2, 2, "p"}, {2, 2, "p"}}},
        {"<r xmlns:a=\"urn:a\" xmlns:p=\"urn:p\" xmlns:b=\"urn:b\"><x xmlns:c=\"urn:c\"><p:y/></x></r>",
         {{2, 3, "p"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        size_t expected = 0;
        for (const Search& search : row.searches) {
            expected += xml::namespaceSearchCost(search.elements, search.declarations, BAD_CAST search.prefix);
        }
        const SearchCosts costs = searchCostsOf(row.text);
        ASSERT_TRUE(costs.built);
        EXPECT_EQ(costs.counted, expected);
        EXPECT_EQ(costs.walked, expected);
    }
}

// Shapes that cost libxml2 (or the check) far more than their size: each is
// read or refused at a cost that grows with its size only, and a refusal
// quotes a short prefix of a name.
TEST(MarkupLimits, ShapesThatCostedMoreThanTheirSize) {
    const std::string longName(100000, 'n');
    const std::string quoted = std::string(64, 'n') + "...";
    std::string colons = "a";
    for (int i = 0; i < 50000; ++i) colons += ":a";
    expectEachRow({
        {"a name of 50,000 colons", "<" + colons + "/>", ""},
        {"4,097 distinct xml:id values", "<r>" + numbered("<e xml:id=\"i", 4097, "\"/>") + "</r>",
         "Too many distinct names in document: xml:id"},
        {"4,000 distinct xml:id values", "<r>" + numbered("<e xml:id=\"i", 4000, "\"/>") + "</r>", ""},
        {"257 attributes on an element with a long name", manyAttributes(longName, 257),
         "Too many attributes in element: " + quoted},
        {"257 declarations in scope at an element with a long name",
         "<r>" + nestedDeclarations(longName, 257) + "</r>", "Too many namespace declarations at element: " + quoted},
        {"a long prefixed name whose attributes' searches pass the budget",
         "<r xmlns:p=\"urn:p\">" +
             nestedElements(248, "x", repeated("<p:" + longName.substr(0, 200) + numbered(" p:a", 255, "=\"\"") + "/>", 2)) +
             "</r>",
         "Namespace search too costly at element: p:" + std::string(62, 'n') + "..."},
        {"a long distinct name past the limit", "<r>" + numbered("<e", 4095, "/>") + "<" + longName + "/></r>",
         "Too many distinct names in document: " + quoted},
        {"a name cut before a multi-byte character",
         manyAttributes(std::string(63, 'n') + "\xC3\xA9" + longName, 257),
         "Too many attributes in element: " + std::string(63, 'n') + "..."},
    });
}

// Past the first messages of a parse, the rest are counted, neither
// reported nor kept; past a larger bound the parse ends. Each flood of
// messages reported every one (hundreds of megabytes of them), the document
// being read all the same.
TEST(MarkupLimits, MessagesPastTheFirstAreCountedAndAFloodEndsTheParse) {
    const struct {
        const char* name;
        std::string element;  // one message each
    } floods[] = {
        {"undefined element prefixes", "<p:e/>"},
        {"undefined attribute prefixes", "<e p:a=\"\"/>"},
        {"invalid xml:space values", "<e xml:space=\"x\"/>"},
        {"duplicate xml:id values", "<e xml:id=\"i\"/>"},
    };
    for (const auto& flood : floods) {
        for (int messages : {xml::kMaxReportedMessages + 50, xml::kMaxMessages - 1, xml::kMaxMessages}) {
            SCOPED_TRACE(std::string(flood.name) + ", " + std::to_string(messages));
            // A duplicate's first value is none.
            const int count = flood.element.find("xml:id") != std::string::npos ? messages + 1 : messages;
            // Blank text that costs the messages nothing to quote, so that
            // they cost less than the document (xml::kMessageCost).
            const std::string blanks(static_cast<size_t>(count) * 256, ' ');
            const LoadedXml loaded("<r>" + blanks + repeated(flood.element, count) + "</r>");
            int reported = 0;
            for (const char* level : {"error : ", "warning : "}) {
                for (size_t at = loaded.messages.find(level); at != std::string::npos;
                     at = loaded.messages.find(level, at + 1))
                    ++reported;
            }
            EXPECT_EQ(reported, xml::kMaxReportedMessages);
            if (messages < xml::kMaxMessages) {
                EXPECT_EQ(loaded.code, 0) << loaded.messages.substr(0, 300);
                EXPECT_EQ(loaded.unreported, messages - xml::kMaxReportedMessages);
            } else {
                EXPECT_TRUE(loaded.refusedWith("Too many errors in document")) << loaded.messages.substr(0, 300);
                EXPECT_EQ(loaded.unreported, messages - xml::kMaxReportedMessages);
            }
            EXPECT_LT(loaded.messages.size(), 300u * xml::kMaxReportedMessages);
        }
    }
}

namespace {

void collectError(void* context, xmlErrorPtr error) {
    *static_cast<std::string*>(context) += std::to_string(error->domain) + " " + std::to_string(error->code) + " " +
                                           std::to_string(error->level) + " " + std::to_string(error->line) + " " +
                                           std::to_string(error->int2) + " " +
                                           (error->message != nullptr ? error->message : "(none)") + "|";
}

// What the thread's handlers received while parse ran: the generic
// handler's text, or with a structured handler set, its errors.
template <typename Parse>
std::string received(bool structured, Parse parse) {
    std::string errors;
    LibxmlErrorCapture capture;
    if (structured) xmlSetStructuredErrorFunc(&errors, collectError);
    parse();
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return structured ? errors : capture.messages;
}

}  // namespace

// The first messages of a parse reach the thread's handler as libxml2 gives
// them, whichever it is: the generic handler's text (standard error, or
// LibxmlErrorCapture) or the structured handler's errors.
TEST(MarkupLimits, TheFirstMessagesReachTheirHandlerAsLibxmlGivesThem) {
    const std::string messages =
        "<r xml:space=\"x\">\n<p:x/>\n<e xml:id=\"a\"/><e xml:id=\"a\"/>\n<e q:a=\"\"/><e xml:id=\"1\"/>\n</r>";
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"a warning, namespace and validity errors", messages},
        {"the same, then an error", messages + "x"},
        {"an error in ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xE9\n<x a='1' a='2'/></r>"},
        {"an error in UTF-16", utf16le("<r>\n<x></y></r>")},
    };
    for (const auto& row : rows) {
        for (bool structured : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (structured ? ", structured" : ", generic"));
            const std::string byLibxml = received(structured, [&] {
                xmlFreeDoc(xmlReadMemory(row.text.data(), static_cast<int>(row.text.size()), nullptr, nullptr,
                                         XML_PARSE_HUGE));
            });
            const std::string byLoader = received(structured, [&] {
                XmlDocument doc;
                try {
                    doc.ReadMemory(row.text.data(), static_cast<int>(row.text.size()));
                } catch (const xml::XmlException&) {
                }
            });
            EXPECT_FALSE(byLibxml.empty());
            EXPECT_EQ(byLoader, byLibxml);
        }
    }
}

// A document type declaration is refused where libxml2 announces it, in
// whatever encoding the document comes, before a declaration in it takes
// effect; one that libxml2 does not read as markup is none.
TEST(MarkupLimits, ADocumentTypeDeclarationIsRefusedWhereLibxmlReadsOne) {
    const std::string declared = "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>";
    expectEachRow({
        {"UTF-8", declared, "DOCTYPE not accepted: r"},
        {"UTF-16", utf16le(declared), "DOCTYPE not accepted: r"},
        {"UCS-4", ucs4(declared), "DOCTYPE not accepted: r"},
        {"EBCDIC", encodedAs("IBM037", "<?xml version=\"1.0\" encoding=\"IBM037\"?><!DOCTYPE r><r/>"),
         "DOCTYPE not accepted: r"},
        {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-+ACE-DOCTYPE r+AD4-+ADw-r/+AD4-",
         "DOCTYPE not accepted: r"},
        {"after a namespace error", "<?p:i?>" + declared, "DOCTYPE not accepted: r"},
        {"in a processing instruction with a non-ASCII target", "<?\xC3\xA9 " + declared + " ?><r/>", ""},
        {"in a comment", "<!-- " + declared + " --><r/>", ""},
        {"in a CDATA section", "<r><![CDATA[" + declared + "]]></r>", ""},
    });
}

// A refusal quotes a name of xml::kQuotedNameBytes bytes whole and reads
// nothing past it; a longer one is cut there.
TEST(MarkupLimits, ANameOfTheQuotedLengthIsQuotedWhole) {
    const std::string name(xml::kQuotedNameBytes, 'n');
    const std::string buffer = name + "\x80 past the name";
    EXPECT_EQ(xml::quotedName(std::string_view(buffer.data(), name.size())), name);
    EXPECT_EQ(xml::quotedName(name + "n"), name + "...");
    const LoadedXml whole(manyAttributes(name, 257));
    EXPECT_TRUE(whole.refusedWith("Too many attributes in element: " + name)) << whole.messages.substr(0, 300);
}

// libxml2 reads the bytes as they stand, whatever encoding they declare,
// when it is told to ignore the declaration (XML_PARSE_IGNORE_ENC): the check
// reads them so too. Read as IBM037 these bytes hold no markup at all.
TEST(MarkupLimits, TheBytesAreReadAsTheyStandBesideADeclaredEncoding) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + manyAttributes("e", 257);
    EXPECT_EQ(markupLimitRefusal(text.data(), text.size()), "Too many attributes in element: e");
    LibxmlErrorCapture capture;
    xmlDocPtr doc = readXmlMemory(text.data(), text.size(), XML_PARSE_IGNORE_ENC);
    EXPECT_EQ(doc, nullptr);
    xmlFreeDoc(doc);
    EXPECT_NE(capture.messages.find("Too many attributes in element: e\n"), std::string::npos) << capture.messages;
}
