/*
 * Exercises the libxml2 wrapper XmlDocument and XmlNode, together with the free rendering helpers
 * it exposes. Each test loads a document through one of the four loaders: ParseFile, LoadFile,
 * ReadMemory or ParseMemory. It then checks navigation through XmlNode handles, text and attribute
 * reads, the error codes carried by XmlException, and the markup written by nodeToString and its
 * plain variants. Failures are observed through thrownCode, which turns a thrown XmlException into
 * its code, and through LibxmlErrorCapture, which gathers libxml2's messages while it lives.
 * Several tests feed the written markup back through ReadMemory to show it parses to the same
 * tree, and the hostile-input tests require that each loader refuses a document type declaration
 * before any entity or external file is read.
 */
#include "common/XmlDocument.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/HostileXml.h"
#include "support/LibxmlAllocations.h"
#include "support/TempDir.h"

namespace {

using xml::XmlDocument;
using xml::XmlException;
using xml::XmlNode;
using ravlin_test::TempDir;

// Shared document with two elements named a: one is a direct child of cfg and one is nested in b,
// so direct-child and descendant searches give different answers. greet mixes a numeric character
// reference with &amp; to check that text is decoded, and c is empty.
const char kConfig[] =
    "<?xml version=\"1.0\"?>\n"
    "<cfg version=\"2\">\n"
    "  <a id=\"1\"><name>first</name></a>\n"
    "  <b><a id=\"2\"/></b>\n"
    "  <greet>hello &#119;orld &amp; more</greet>\n"
    "  <c/>\n"
    "</cfg>\n";

// Runs the call and returns the code of the XmlException it throws, or -1.
template <typename F>
int thrownCode(F call) {
    // Only XmlException is caught, so any other exception escapes and fails the test; -1 means the
    // call returned without throwing.
    try {
        call();
    } catch (const XmlException& e) {
        return e.code;
    }
    return -1;
}

// Loaded from a file.
class ConfigDocument : public ::testing::Test {
protected:
    // Writes kConfig to a fresh temporary directory and parses it through a Windows-form path, so
    // every ConfigDocument test also depends on ParseFile accepting that form; a parse failure
    // throws out of SetUp and fails the test.
    void SetUp() override {
        dir.writeFile("cfg.xml", kConfig);
        doc.ParseFile(WindowsPath(dir.path("cfg.xml")));
    }
    // Members are destroyed in reverse order, so doc goes before dir removes the file it was
    // parsed from.
    TempDir dir;
    XmlDocument doc;
};

// Pins the message for each code from 1000 to 1019; 1017 shares the undefined-error text with
// values outside that range, as the rows for 999, 1020, 2000 and -1 show.
TEST(XmlException, TextsOfAllCodes) {
    struct Row {
        int code;
        const char* text;
    };
    const Row rows[] = {
        {1000, "Error parsing xml"},
        {1001, "Document pointer is NULL"},
        {1002, "Error reading root element"},
        {1003, "Invalid node pointer"},
        {1004, "Node not found"},
        {1005, "Attribute not found"},
        {1006, "Node Index out of bound"},
        {1007, "Unable to register XPath NameSpace"},
        {1008, "Unable to create XPath Context"},
        {1009, "Unable to evaluate XPath expression"},
        {1010, "Invalid writer"},
        {1011, "Error while setting indent"},
        {1012, "Error while creating writer"},
        {1013, "Error at start document"},
        {1014, "Error at end document"},
        {1015, "Error at start element"},
        {1016, "Error at end element"},
        {1017, "XML undefined error"},
        {1018, "Error writing comment"},
        {1019, "Error writing string"},
        {999, "XML undefined error"},
        {1020, "XML undefined error"},
        {2000, "XML undefined error"},
        {-1, "XML undefined error"},
    };
    for (const Row& row : rows) {
        // Tags any failure with the code of the failing row, since a failure inside the loop
        // otherwise names only the loop line.
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(XmlException(row.code).GetText(), row.text);
    }
}

// TryGetAttribute returns the code instead of throwing, while GetAttribute throws the same 1005
// for a missing name.
TEST_F(ConfigDocument, RootNameAndAttributes) {
    XmlNode root = doc.GetRoot();
    EXPECT_EQ(root.GetName(), "cfg");
    EXPECT_EQ(root.GetType(), XML_ELEMENT_NODE);
    EXPECT_EQ(root.GetAttribute("version"), "2");

    // Seeded with a sentinel so the test can see that a failed lookup does not write to it.
    std::string value = "untouched";
    EXPECT_EQ(root.TryGetAttribute("missing", value), 1005);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(root.TryGetAttribute("version", value), 0);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(thrownCode([&] { root.GetAttribute("missing"); }), 1005);
}

// FindChild looks one level down only: name sits under a, and the root is not its own child, so
// both give empty handles rather than throwing.
TEST_F(ConfigDocument, FindChildOnlyLooksAtDirectChildren) {
    XmlNode root = doc.GetRoot();
    EXPECT_EQ(root.FindChild("a").GetAttribute("id"), "1");
    EXPECT_EQ(root.FindChild("c").GetName(), "c");
    EXPECT_TRUE(root.FindChild("name").IsEmpty());
    EXPECT_TRUE(root.FindChild("cfg").IsEmpty());
}

// FindNode searches from the document root and throws 1004 when nothing matches, unlike the
// node-level searches, which return an empty handle.
TEST_F(ConfigDocument, FindNodeGivesFirstInDocumentOrder) {
    EXPECT_EQ(doc.FindNode("a").GetAttribute("id"), "1");
    EXPECT_EQ(doc.FindNode("name").GetText(), "first");
    EXPECT_EQ(thrownCode([&] { doc.FindNode("nowhere"); }), 1004);
}

TEST_F(ConfigDocument, FindDescendantSearchesChildrenBeforeFollowingSiblings) {
    XmlNode firstA = doc.GetRoot().FindChild("a");
    // The a inside b comes after firstA's own subtree but is reached through
    // its following sibling b.
    EXPECT_EQ(firstA.FindDescendant("name").GetText(), "first");
    XmlNode b = doc.GetRoot().FindChild("b");
    EXPECT_EQ(b.FindDescendant("a").GetAttribute("id"), "2");
    // c lies outside b's subtree and is found only by moving on to b's following sibling.
    EXPECT_EQ(b.FindDescendant("c").GetName(), "c");
    // name lies under the earlier a, before b, so a search starting at b never reaches it.
    EXPECT_TRUE(b.FindDescendant("name").IsEmpty());
}

TEST_F(ConfigDocument, GetTextExpandsEntitiesAndKeepsBlanks) {
    EXPECT_EQ(doc.FindNode("greet").GetText(), "hello world & more");
    EXPECT_EQ(doc.FindNode("c").GetText(), "");
    // The root's own text is its children's text nodes, untrimmed.
    EXPECT_EQ(doc.GetRoot().GetFirstChild().GetText(), "");
    // The type check shows that the empty string came from a real text node, not from an empty
    // handle, whose type is 0.
    EXPECT_EQ(doc.GetRoot().GetFirstChild().GetType(), XML_TEXT_NODE);
}

// Steps through the root's children with GetNext until an empty handle, skipping the whitespace
// text nodes between elements, so only the four element names are collected, in document order.
TEST_F(ConfigDocument, NavigationWalksSiblings) {
    XmlNode node = doc.GetRoot().GetFirstChild();
    std::string names;
    for (; !node.IsEmpty(); node = node.GetNext()) {
        if (node.GetType() == XML_ELEMENT_NODE) names += node.GetName() + ",";
    }
    EXPECT_EQ(names, "a,b,greet,c,");
}

// A default XmlNode holds no node: navigation and searches give further empty handles and its text
// is empty. Name reads throw 1003 and attribute reads 1005, NewProperty throws 1017, and AddChild
// returns an empty handle instead of throwing.
TEST(XmlNode, EmptyHandleIsHarmless) {
    XmlNode empty;
    EXPECT_TRUE(empty.GetNext().IsEmpty());
    EXPECT_TRUE(empty.GetFirstChild().IsEmpty());
    EXPECT_TRUE(empty.FindChild("a").IsEmpty());
    EXPECT_TRUE(empty.FindDescendant("a").IsEmpty());
    EXPECT_EQ(empty.GetText(), "");
    EXPECT_EQ(empty.GetType(), 0);
    EXPECT_EQ(thrownCode([&] { empty.GetName(); }), 1003);
    std::string name = "kept";
    EXPECT_EQ(empty.TryGetName(name), 1003);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(thrownCode([&] { empty.GetAttribute("a"); }), 1005);
    EXPECT_EQ(thrownCode([&] { empty.NewProperty("a", "b"); }), 1017);
    EXPECT_TRUE(empty.AddChild("x").IsEmpty());
}

// The text of an element and of an attribute, as libxml2 gives it, gathered
// in one pass: libxml2 copied all the text before each node again.
TEST(XmlNode, TextOfManyNodesIsGatheredInOnePass) {
    // Each of the 10000 repetitions holds an entity, a comment and a CDATA section. The expected
    // text keeps the decoded entity and the CDATA content but drops the comment, so it is 6 bytes
    // a round, 60000 in all.
    std::string document = "<a v=\"x&amp;y\">";
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        document += "aa&amp;<!--c--><![CDATA[<b>]]>";
        expected += "aa&<b>";
    }
    document += "</a>";
    XmlDocument doc;
    doc.ReadMemory(document.c_str(), static_cast<int>(document.size()));
    XmlNode root = doc.GetRoot();
    ravlin_test::LibxmlAllocations allocations;
    EXPECT_EQ(root.GetText(), expected);
    // The free helper nodeListText, given the document and the first child, must agree with
    // GetText.
    EXPECT_EQ(nodeListText(doc.doc, root.node->children), expected);
    std::string attributes;
    attributesToString(attributes, root.node->properties);
    // attributesToString appends each attribute after a leading space and escapes the value again,
    // so the decoded x&y is written back as x&amp;y.
    EXPECT_EQ(attributes, " v=\"x&amp;y\"");
    // Four times the 60000-byte result leaves room for a few copies of it, but not for copying the
    // text gathered so far before each node, which grows with the square of the node count.
    EXPECT_LT(allocations.bytes(), 4 * expected.size());
}

// A document that was never loaded throws 1001 on root access, and one with a document but no root
// element throws 1002; FindNode reports the same codes as GetRoot.
TEST(XmlDocument, RootErrors) {
    XmlDocument nothing;
    EXPECT_EQ(thrownCode([&] { nothing.GetRoot(); }), 1001);
    EXPECT_EQ(thrownCode([&] { nothing.FindNode("a"); }), 1001);

    XmlDocument rootless;
    // Builds an empty libxml2 document directly through the public doc pointer, so the wrapper
    // sees a document with no root element.
    rootless.doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    EXPECT_EQ(thrownCode([&] { rootless.GetRoot(); }), 1002);
    EXPECT_EQ(thrownCode([&] { rootless.FindNode("a"); }), 1002);
}

TEST(XmlDocument, MalformedOrMissingInputThrowsParseErrorAndReportsToCapture) {
    TempDir dir;
    dir.writeFile("bad.xml", "<a><b></a>");
    const std::string bad = "<a><b></a>";

    struct Row {
        const char* name;
        // Captureless lambdas convert to this plain function pointer, so one table holds every
        // loader under a single signature.
        void (*load)(XmlDocument&, const TempDir&, const std::string&);
    };
    const Row rows[] = {
        {"ParseFile missing", [](XmlDocument& d, const TempDir& t, const std::string&) { d.ParseFile(WindowsPath(t.path("none.xml"))); }},
        {"LoadFile missing", [](XmlDocument& d, const TempDir& t, const std::string&) { d.LoadFile(WindowsPath(t.path("none.xml"))); }},
        {"ParseFile malformed", [](XmlDocument& d, const TempDir& t, const std::string&) { d.ParseFile(WindowsPath(t.path("bad.xml"))); }},
        {"LoadFile malformed", [](XmlDocument& d, const TempDir& t, const std::string&) { d.LoadFile(WindowsPath(t.path("bad.xml"))); }},
        {"ReadMemory malformed", [](XmlDocument& d, const TempDir&, const std::string& s) { d.ReadMemory(s.data(), static_cast<int>(s.size())); }},
        {"ParseMemory malformed", [](XmlDocument& d, const TempDir&, const std::string& s) { d.ParseMemory(s.data(), static_cast<int>(s.size())); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh capture for each row, so messages left by one loader cannot satisfy the next
        // row's check.
        LibxmlErrorCapture capture;
        XmlDocument doc;
        int code = thrownCode([&] { row.load(doc, dir, bad); });
        EXPECT_EQ(code, 1000);
        EXPECT_STREQ(XmlException(code).GetText(), "Error parsing xml");
        // A failed load must leave doc null rather than a partial tree.
        EXPECT_EQ(doc.doc, nullptr);
        EXPECT_FALSE(capture.messages.empty());
    }
}

// Both file loaders read the same file, and each is checked through a different part of the tree.
TEST(XmlDocument, LoadsFilesGivenInWindowsForm) {
    TempDir dir;
    dir.writeFile("cfg.xml", kConfig);
    XmlDocument parsed;
    parsed.ParseFile(WindowsPath(dir.path("cfg.xml")));
    EXPECT_EQ(parsed.FindNode("greet").GetText(), "hello world & more");
    XmlDocument read;
    read.LoadFile(WindowsPath(dir.path("cfg.xml")));
    EXPECT_EQ(read.GetRoot().GetAttribute("version"), "2");
}

TEST(XmlDocument, ReadMemoryLoadsOnlyTheGivenSize) {
    const char text[] = "<r>x</r>trailing garbage";
    XmlDocument doc;
    // Only the first 8 bytes, exactly <r>x</r>, are passed, so the trailing text is never parsed
    // and causes no error.
    doc.ReadMemory(text, 8);
    EXPECT_EQ(doc.GetRoot().GetText(), "x");
}

// Loading into a used XmlDocument replaces its tree rather than adding to it.
TEST(XmlDocument, SecondLoadReplacesFirstDocument) {
    XmlDocument doc;
    doc.ParseMemory("<first/>", 8);
    EXPECT_EQ(doc.GetRoot().GetName(), "first");
    doc.ReadMemory("<second><x/></second>", 21);
    EXPECT_EQ(doc.FindNode("x").GetName(), "x");
    // The public root member names the second document's root, not the first.
    EXPECT_EQ(doc.root.GetName(), "second");
}

TEST(XmlDocument, BuildSaveAndReload) {
    TempDir dir;
    {
        XmlDocument doc;
        doc.ParseMemory("<Configurations/>", 17);
        XmlNode root = doc.GetRoot();
        XmlNode options = root.AddChild("QoRenewalConfigOptions");
        ASSERT_FALSE(options.IsEmpty());
        // AddChild appends an element and returns a handle to it; FindChild from the root must
        // reach the same libxml2 node, which has no children yet.
        EXPECT_EQ(root.FindChild("QoRenewalConfigOptions").node, options.node);
        EXPECT_EQ(options.GetFirstChild().node, nullptr);

        // The two-argument AddChild gives the new element text content, read back as en after the
        // reload.
        XmlNode setting = root.AddChild("Locale", "en");
        setting.NewProperty("kind", "a&b\"c");
        // SetProperty replaces the value NewProperty set and returns the attribute pointer; for
        // other, which did not exist, it creates the attribute. After the reload kind reads x<y.
        EXPECT_NE(setting.SetProperty("kind", "x<y"), nullptr);
        setting.SetProperty("other", "1");

        XmlNode text = root.AddChild("Text");
        // SetText stores the string as literal text: markup characters and an already escaped
        // &amp; read back unchanged. A second SetText replaces the text rather than appending to
        // it, as the reload shows.
        text.SetText("1 < 2 & \"q\" &amp;");
        EXPECT_EQ(text.GetText(), "1 < 2 & \"q\" &amp;");
        text.SetText("replaced");

        xmlNodePtr loose = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("Added"));
        // AddNode adopts an existing detached node and returns a handle to it; given null it
        // returns the parent's own handle.
        XmlNode added = root.AddNode(loose);
        EXPECT_EQ(added.node, loose);
        EXPECT_EQ(root.AddNode(nullptr).node, root.node);

        // SaveFile gives a positive result on success and -1 on failure, as the next test shows.
        EXPECT_GT(doc.SaveFile(WindowsPath(dir.path("out.xml"))), 0);
    }
    XmlDocument reloaded;
    reloaded.LoadFile(WindowsPath(dir.path("out.xml")));
    XmlNode root = reloaded.GetRoot();
    EXPECT_FALSE(root.FindChild("QoRenewalConfigOptions").IsEmpty());
    XmlNode locale = root.FindChild("Locale");
    EXPECT_EQ(locale.GetText(), "en");
    EXPECT_EQ(locale.GetAttribute("kind"), "x<y");
    EXPECT_EQ(locale.GetAttribute("other"), "1");
    EXPECT_EQ(root.FindChild("Text").GetText(), "replaced");
    EXPECT_FALSE(root.FindChild("Added").IsEmpty());
}

TEST(XmlDocument, SaveWithoutDocumentOrToMissingDirectoryFails) {
    TempDir dir;
    XmlDocument empty;
    // A never-loaded document gives -1 with no document to write.
    EXPECT_EQ(empty.SaveFile(WindowsPath(dir.path("x.xml"))), -1);
    XmlDocument doc;
    doc.ParseMemory("<r/>", 4);
    LibxmlErrorCapture quiet;
    // A path into directories that do not exist fails inside libxml2, whose message goes to the
    // capture.
    EXPECT_EQ(doc.SaveFile(WindowsPath(dir.path("no\\such\\dir.xml"))), -1);
}

// encodeSpecialChars escapes <, >, & and double quotes and writes carriage return as a character
// reference. It leaves apostrophes, newlines and bytes above 0x7F as they are, and an existing
// &amp; is escaped again, not recognised.
TEST(EncodeSpecialChars, EscapesMarkupQuotesAndCarriageReturn) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a<b>c", "a&lt;b&gt;c"},
        {"x & y", "x &amp; y"},
        {"&amp;", "&amp;amp;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's"},
        {"line\r\nnext", "line&#13;\nnext"},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(encodeSpecialChars(row.in), row.out);
    }
}

class Fragment : public ::testing::Test {
protected:
    // Returns the raw libxml2 root so the free helpers can be driven directly; the tree belongs to
    // doc, so the pointer is valid only for the current test.
    xmlNodePtr parse(const char* text) {
        doc.ReadMemory(text, static_cast<int>(std::strlen(text)));
        return doc.GetRoot().node;
    }
    // libxml2's own parse with the options of ReadMemory, for a text that
    // declares entities (which every loader refuses): the renderers take any
    // tree.
    xmlNodePtr parseWithEntities(XmlDocument& into, const char* text) {
        // Without XML_PARSE_NOENT the &who; reference stays a reference node: nodeToString writes
        // it back as the reference, while nodeToStringPlain writes its value.
        into.doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), nullptr, nullptr, XML_PARSE_HUGE);
        return into.GetRoot().node;
    }
    XmlDocument doc;
};

// firstElementChild skips text and comment nodes and returns null for null or for an element with
// no children. findSiblingElement checks the start node itself and then moves forward only, so
// from s it finds the later q, not the first one.
TEST_F(Fragment, FirstElementChildAndSiblingSearch) {
    xmlNodePtr root = parse("<r>text<!--c--><q/><s/><q id=\"2\"/></r>");
    xmlNodePtr q = firstElementChild(root);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(q->name), "q");
    EXPECT_EQ(firstElementChild(nullptr), nullptr);
    EXPECT_EQ(firstElementChild(q), nullptr);

    EXPECT_EQ(findSiblingElement(q, "q"), q);
    xmlNodePtr s = findSiblingElement(root->children, "s");
    ASSERT_NE(s, nullptr);
    xmlNodePtr secondQ = findSiblingElement(s, "q");
    ASSERT_NE(secondQ, nullptr);
    EXPECT_EQ(XmlNode(secondQ).GetAttribute("id"), "2");
    EXPECT_EQ(findSiblingElement(s, "c"), nullptr);
    EXPECT_EQ(findSiblingElement(nullptr, "q"), nullptr);
}

TEST_F(Fragment, AttributesAreWrittenEscaped) {
    // Values are written from the decoded attribute text: &, < and double quotes are escaped again
    // and newline and tab become character references, so the output matches the input.
    xmlNodePtr root = parse("<e a=\"1\" b=\"x&amp;y&lt;&quot;\" c=\"\" d=\"1&#10;2&#9;3\"/>");
    std::string out = "<e";
    attributesToString(out, root->properties);
    EXPECT_EQ(out, "<e a=\"1\" b=\"x&amp;y&lt;&quot;\" c=\"\" d=\"1&#10;2&#9;3\"");
}

TEST_F(Fragment, NodeToStringWithoutNamespaces) {
    xmlNodePtr root = parseWithEntities(doc,
        "<!DOCTYPE a [ <!ENTITY who \"world\"> ]>"
        "<a k=\"v\"><b/>t &amp; &who;<c>1 &lt; 2</c></a>");
    std::string out;
    nodeToString(out, doc.doc, root);
    EXPECT_EQ(out, "<a k=\"v\"><b/>t &amp; &who;<c>1 &lt; 2</c></a>");
    // nodeToString appends to out and writes nothing for a null node, so the second call leaves
    // the string unchanged.
    nodeToString(out, doc.doc, nullptr);
    EXPECT_EQ(out, "<a k=\"v\"><b/>t &amp; &who;<c>1 &lt; 2</c></a>");
}

// Namespace declarations are written after the attributes, and only the first one on an element:
// in the third row xmlns:q is dropped even though q:c uses it, and ReadMemory still loads the
// result.
TEST_F(Fragment, NodeToStringWritesFirstNamespaceDefinition) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"<r xmlns=\"urn:x\" k=\"v\"><c/></r>", "<r k=\"v\" xmlns=\"urn:x\"><c/></r>"},
        {"<p:r xmlns:p=\"urn:p\"><p:c>t</p:c></p:r>", "<p:r xmlns:p=\"urn:p\"><p:c>t</p:c></p:r>"},
        {"<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><q:c/></r>", "<r xmlns:p=\"urn:p\"><q:c/></r>"},
        // A URI with markup characters is written escaped, so the markup parses again.
        {"<r xmlns:a=\"x&quot;y&lt;z\"><a:c/></r>", "<r xmlns:a=\"x&quot;y&lt;z\"><a:c/></r>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        XmlDocument local;
        local.ReadMemory(row.in, static_cast<int>(std::strlen(row.in)));
        std::string out;
        nodeToString(out, local.doc, local.GetRoot().node);
        EXPECT_EQ(out, row.out);
        XmlDocument again;
        // Reparsing shows that the written markup is well formed, including the escaped URI.
        EXPECT_NO_THROW(again.ReadMemory(out.c_str(), static_cast<int>(out.size())));
    }
}

TEST_F(Fragment, NodeToStringPlainWritesEachTextOnceUnescaped) {
    xmlNodePtr root = parse("<a>x<b/>y</a>");
    std::string out;
    nodeToStringPlain(out, doc.doc, root);
    EXPECT_EQ(out, "<a>x<b/>y</a>");

    XmlDocument other;
    const char text[] =
        "<!DOCTYPE a [ <!ENTITY who \"world\"> ]>"
        "<a k=\"v\" xmlns=\"urn:x\">1 &lt; 2 &amp; &who;<c><![CDATA[<raw>]]></c></a>";
    parseWithEntities(other, text);
    out.clear();
    nodeToStringPlain(out, other.doc, other.GetRoot().node);
    EXPECT_EQ(out, "<a>1 < 2 & world<c><raw></c></a>");

    out.clear();
    nodeToStringPlainEscaped(out, other.doc, other.GetRoot().node);
    EXPECT_EQ(out, "<a>1 &lt; 2 &amp; world<c>&lt;raw&gt;</c></a>");
}

// libxml2 keeps a namespace URI in its attribute-value form ("&amp;" stored
// as "&#38;"): the markup carries that form, not an escaped copy of it.
TEST_F(Fragment, NamespaceUriReadsBackAsTheSameUri) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"<r xmlns='urn:a&amp;b'><c/></r>", "<r xmlns=\"urn:a&#38;b\"><c/></r>"},
        {"<p:r xmlns:p='urn:a&amp;b'><p:c/></p:r>", "<p:r xmlns:p=\"urn:a&#38;b\"><p:c/></p:r>"},
        {"<r xmlns='urn:a&#38;b&#x26;c'/>", "<r xmlns=\"urn:a&#38;b&#38;c\"/>"},
        // Stored as characters: written as references, or they would read
        // back as markup or as blanks.
        {"<r xmlns:q='u&quot;&lt;&gt;&#10;&#9;&#13;v'/>", "<r xmlns:q=\"u&quot;&lt;&gt;&#10;&#9;&#13;v\"/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        LibxmlErrorCapture quiet;  // libxml2 warns about URIs that are no URIs
        XmlDocument original;
        original.ReadMemory(row.in, static_cast<int>(std::strlen(row.in)));
        std::string out;
        nodeToString(out, original.doc, original.GetRoot().node);
        EXPECT_EQ(out, row.out);

        XmlDocument again;
        again.ReadMemory(out.c_str(), static_cast<int>(out.size()));
        // The href that libxml2 stores for the reparsed declaration must equal the original's, and
        // rendering it again must give the same markup, so a second round trip changes nothing.
        xmlNsPtr before = original.GetRoot().node->nsDef;
        xmlNsPtr after = again.GetRoot().node->nsDef;
        ASSERT_NE(after, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(after->href), reinterpret_cast<const char*>(before->href));
        std::string rendered;
        nodeToString(rendered, again.doc, again.GetRoot().node);
        EXPECT_EQ(rendered, out);
    }
}

TEST_F(Fragment, NamespaceUriSetThroughTheTreeIsWrittenEscaped) {
    // A URI set through xmlNewNs is raw text, not the stored attribute form, so & and < are
    // escaped; once reparsed, libxml2 keeps the & in its reference form.
    xmlNodePtr root = parse("<r/>");
    xmlNewNs(root, reinterpret_cast<const xmlChar*>("a&b<c"), reinterpret_cast<const xmlChar*>("p"));
    std::string out;
    nodeToString(out, doc.doc, root);
    EXPECT_EQ(out, "<r xmlns:p=\"a&amp;b&lt;c\"/>");
    LibxmlErrorCapture quiet;
    XmlDocument again;
    again.ReadMemory(out.c_str(), static_cast<int>(out.size()));
    EXPECT_STREQ(reinterpret_cast<const char*>(again.GetRoot().node->nsDef->href), "a&#38;b<c");
}

// The memory loaders read answers from the network. A document type
// declaration is refused where it starts, so even the hostile ones cost
// nothing.
TEST(XmlDocument, MemoryLoadersRefuseADocumentTypeDeclaration) {
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"internal subset", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"},
        {"external subset only", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>"},
        {"public identifier", "<!DOCTYPE r PUBLIC \"-//X//DTD R//EN\" \"r.dtd\"><r/>"},
        {"external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/hostname\">]><r>&e;</r>"},
        {"64 KiB entity referenced 8,000 times", ravlin_test::wideEntityDocument("r", "f")},
        {"nested entities", ravlin_test::nestedEntityDocument("r", "f")},
    };
    using Loader = void (XmlDocument::*)(const char*, int);
    // Both memory loaders are called through member-function pointers, so each row runs against
    // each loader.
    const Loader loaders[] = {&XmlDocument::ReadMemory, &XmlDocument::ParseMemory};
    for (const Row& row : rows) {
        for (Loader load : loaders) {
            SCOPED_TRACE(std::string(row.name) + (load == &XmlDocument::ReadMemory ? ", ReadMemory" : ", ParseMemory"));
            LibxmlErrorCapture capture;
            XmlDocument doc;
            // Whatever the declaration holds, each load must fail with the parse code, leave no
            // document, and log a refusal that names the root r.
            EXPECT_EQ(thrownCode([&] { (doc.*load)(row.text.data(), static_cast<int>(row.text.size())); }), 1000);
            EXPECT_EQ(doc.doc, nullptr);
            EXPECT_NE(capture.messages.find("DOCTYPE not accepted: r"), std::string::npos) << capture.messages;
        }
    }
}

TEST(XmlDocument, DocumentTypeRefusalNamesTheDeclaration) {
    const char text[] = "<!DOCTYPE cfg [<!ENTITY e \"x\">]><cfg/>";
    XmlDocument declared;
    // The declared document is built by libxml2 directly, since the wrapper's loaders refuse it.
    declared.doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), nullptr, nullptr, 0);
    // documentTypeRefusal names the declared root, and gives an empty string for a document
    // without a declaration or for null.
    EXPECT_EQ(documentTypeRefusal(declared.doc), "DOCTYPE not accepted: cfg");

    XmlDocument plain;
    plain.ReadMemory("<cfg/>", 6);
    EXPECT_EQ(documentTypeRefusal(plain.doc), "");
    EXPECT_EQ(documentTypeRefusal(nullptr), "");
}

// The file loaders refuse a document type declaration as the memory loaders
// do (they took one, and with it the attribute defaults and entities it
// declares), and so load neither an external DTD nor an external entity. A
// declaration after an error is never read: the parse ends at the error.
TEST(XmlDocument, FileLoadersRefuseADocumentTypeDeclaration) {
    TempDir dir;
    // secret.txt and outside.dtd hold text that would appear only if the external entity or the
    // external subset were loaded.
    dir.writeFile("secret.txt", "SECRET");
    dir.writeFile("outside.dtd", "<!ENTITY fromDtd \"DTD-TEXT\">");
    dir.writeFile("doc.xml",
                  "<!DOCTYPE r SYSTEM \"outside.dtd\" [<!ENTITY secret SYSTEM \"secret.txt\">]>"
                  "<r>[&secret;][&fromDtd;]</r>");
    // late.xml has a comment error before its declaration, so the expected reason is the comment
    // error, not the refusal.
    dir.writeFile("late.xml", "<!-- a -- b --><!DOCTYPE r [<!ENTITY e \"<!--\">]><r/>");
    const struct {
        const char* file;
        const char* reason;
    } rows[] = {{"doc.xml", "DOCTYPE not accepted: r\n"}, {"late.xml", "Double hyphen within comment"}};
    using Loader = void (XmlDocument::*)(const std::string&);
    for (const auto& row : rows) {
        for (Loader load : {&XmlDocument::ParseFile, &XmlDocument::LoadFile}) {
            SCOPED_TRACE(std::string(row.file) + (load == &XmlDocument::ParseFile ? ", ParseFile" : ", LoadFile"));
            LibxmlErrorCapture capture;
            XmlDocument doc;
            EXPECT_EQ(thrownCode([&] { (doc.*load)(WindowsPath(dir.path(row.file))); }), 1000);
            EXPECT_EQ(doc.doc, nullptr);
            EXPECT_NE(capture.messages.find(row.reason), std::string::npos) << capture.messages;
            // The secret text must not appear in any libxml2 message, which shows the external
            // entity was never read.
            EXPECT_EQ(capture.messages.find("SECRET"), std::string::npos) << capture.messages;
        }
    }
}

// ReadMemory and LoadFile take any depth (XML_PARSE_HUGE); the renderers and
// the search walk it without recursion.
TEST(XmlDocument, DeepNestingIsSearchedAndRenderedWhole) {
    const int depth = ravlin_test::kHostileDepth;
    // The text nests the leaf inside kHostileDepth levels of a.
    const std::string text = ravlin_test::nestedElements(depth, "a", "<leaf>x &amp; y</leaf>");
    XmlDocument doc;
    doc.ReadMemory(text.data(), static_cast<int>(text.size()));

    EXPECT_EQ(doc.FindNode("leaf").GetText(), "x & y");
    EXPECT_TRUE(doc.GetRoot().FindDescendant("missing").IsEmpty());

    std::string markup;
    nodeToString(markup, doc.doc, doc.GetRoot().node);
    // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps a mismatch from printing both
    // very long strings.
    EXPECT_TRUE(markup == text) << "nodeToString differs";
    markup.clear();
    nodeToStringPlainEscaped(markup, doc.doc, doc.GetRoot().node);
    EXPECT_TRUE(markup == text) << "nodeToStringPlainEscaped differs";
    markup.clear();
    nodeToStringPlain(markup, doc.doc, doc.GetRoot().node);
    // nodeToStringPlain writes text unescaped, so its expected output is built with a literal &.
    EXPECT_TRUE(markup == ravlin_test::nestedElements(depth, "a", "<leaf>x & y</leaf>")) << "nodeToStringPlain differs";

    // The loaders without XML_PARSE_HUGE keep libxml2's own depth limit.
    LibxmlErrorCapture quiet;
    XmlDocument limited;
    // The same text that ReadMemory took must fail ParseMemory with the parse code; the message
    // goes to the capture.
    EXPECT_EQ(thrownCode([&] { limited.ParseMemory(text.data(), static_cast<int>(text.size())); }), 1000);
}

// Rendering stops at the given node: its following siblings are not written.
TEST_F(Fragment, RenderersWriteOnlyTheGivenSubtree) {
    xmlNodePtr root = parse("<r><a><b/>t</a><c/>tail</r>");
    xmlNodePtr a = firstElementChild(root);
    std::string out;
    nodeToString(out, doc.doc, a);
    EXPECT_EQ(out, "<a><b/>t</a>");
    out.clear();
    nodeToStringPlain(out, doc.doc, a);
    EXPECT_EQ(out, "<a><b/>t</a>");
    out.clear();
    // a's children are b and the text t, so a->children->next is that text node, written alone as
    // its text.
    nodeToString(out, doc.doc, a->children->next);
    EXPECT_EQ(out, "t");
}

// Messages are gathered only while a capture exists.
TEST(LibxmlErrorCapture, CollectsOnlyWhileAlive) {
    {
        LibxmlErrorCapture capture;
        XmlDocument doc;
        EXPECT_EQ(thrownCode([&] { doc.ParseMemory("<a>", 3); }), 1000);
        EXPECT_NE(capture.messages.find("error"), std::string::npos) << capture.messages;
    }
    LibxmlErrorCapture fresh;
    // The first capture is gone, so its parse error does not carry over, and a clean parse adds
    // nothing.
    EXPECT_TRUE(fresh.messages.empty());
    XmlDocument ok;
    ok.ParseMemory("<a/>", 4);
    EXPECT_TRUE(fresh.messages.empty());
}

}  // namespace
