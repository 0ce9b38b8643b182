// Reading parsed XML the way every message reader and configuration reader
// reads it, and the escaping that every writer relies on. All functions
// take libxml2's own document and node pointers and never throw.
//
// A message reader is built from three steps:
//
//     if (!expectRoot(doc, node, "YelRemoveUserRequest", error)) return 1;
//     clear();
//     for (const XmlField& field : childFields(doc, node)) {
//         if (field.is("userName")) userName = field.text;
//         else if (field.is("workgroupUser")) {
//             if (!field.parse(parseBool, workgroupUser, error, "bool")) return 1;
//         }
//     }
//     return 0;
//
// Unknown children are ignored, a repeated child is read each time (the last
// one wins), and the first failing field stops the read with its value left
// at the parser's failure value and error = "unrecognized [kind ]<name>: "
// followed by the field's text.
//
// Readers whose established texts differ say so where they differ: a root
// text of their own (the five-argument expectRoot), a field's own failure
// text (parseOrFail), or a field taken leniently (leniently).
#pragma once

#include <string>

#include <libxml/tree.h>

// ---- libxml2 strings ---------------------------------------------------------

// Owns one string that libxml2 returned (xmlGetProp, xmlNodeListGetString,
// ...) and frees it with xmlFree.
class OwnedXmlChar {
public:
    explicit OwnedXmlChar(xmlChar* value = nullptr) : value(value), owns(true) {}
    ~OwnedXmlChar() { reset(); }
    OwnedXmlChar(const OwnedXmlChar&) = delete;
    OwnedXmlChar& operator=(const OwnedXmlChar&) = delete;

    // Frees the string when owned; afterwards value is null and nothing is
    // owned.
    void reset();
    // Gives up ownership without freeing; value stays readable.
    void release() { owns = false; }

    // The string as UTF-8 text; empty for null.
    std::string str() const;

    xmlChar* value;
    bool owns;
};

// ---- Field functions -------------------------------------------------------

// Empties error, then: 0 for an element; 1 with "NULL xmlDoc", the refusal of
// a document with a document type declaration ("DOCTYPE not accepted: " +
// the declared name, see documentTypeRefusal), "NULL xmlNode" or "xmlNode not
// an ELEMENT: " + nodeTypeName for anything else (tested in that order). As
// the first step of every message reader and of the request factory, it
// keeps declared entities from ever being expanded.
int checkElementNode(xmlDocPtr doc, xmlNodePtr node, std::string& error);

// libxml2's enumerator name of the node's type ("XML_ELEMENT_NODE", ...);
// a text node gives "XML_TEXT_NODE{" + elementText of the node + "}", an
// unknown type "!UNKNOWN!".
std::string nodeTypeName(xmlDocPtr doc, xmlNodePtr node);

// The text of a node as readers read it (out is emptied first; a null doc or
// node leaves it empty):
//  - an element holding a value as cdataSection writes it (CDATA sections,
//    first and last, with nothing between them but text of CRs alone) gives
//    the sections' content and those CRs exactly as stored, untrimmed (one
//    section, or a value that a writer split around "]]>" or a CR);
//  - otherwise the entity-expanded text of the element's children (of the
//    node and its following siblings for a non-element), nested elements
//    contributing nothing, with TAB, LF, CR and blank trimmed at both ends.
void elementText(std::string& out, xmlDocPtr doc, xmlNodePtr node);

// True for a non-null element node named exactly name.
bool isElementNamed(xmlNodePtr node, const std::string& name);

// The first child element of parent named exactly name; null when there is
// none or parent is null.
xmlNodePtr findChildElement(xmlNodePtr parent, const char* name);

// ---- Escaping ----------------------------------------------------------------

// The value escaped for element content or a double-quoted attribute value:
// "&lt;", "&gt;", "&amp;", "&quot;", and "&#13;" for CR so that it survives
// line-end normalisation. Empty when libxml2 fails.
std::string escapeXmlText(const std::string& value);

// "<![CDATA[" + value + "]]>", with every "]]>" inside the value split
// across two sections ("]]]]><![CDATA[>") so that it cannot end the section
// early, and every run of CRs written between two sections as "&#13;" each
// ("a\rb" gives "<![CDATA[a]]>&#13;<![CDATA[b]]>"), since an XML reader reads
// a CR inside a section as LF. The value reads back whole through elementText
// and as the element's text in any XML reader; a value without CR is
// written as one section split only around "]]>".
std::string cdataSection(const std::string& value);

// The value unchanged when it holds none of '<', '>', '&', CR; otherwise its
// cdataSection (a CR in plain text would read back as LF, and as "&#13;" it
// would be trimmed at either end of the element's text).
std::string cdataIfNeeded(const std::string& value);

// ---- Reader conventions ------------------------------------------------------

// checkElementNode, then the element's name must be root: otherwise error =
// "Unexpected top node: " + the element's name. True when both hold (error
// is then empty).
bool expectRoot(xmlDocPtr doc, xmlNodePtr node, const std::string& root, std::string& error);
// As above, with wrongRoot in place of "Unexpected top node: " before the
// element's name.
bool expectRoot(xmlDocPtr doc, xmlNodePtr node, const std::string& root, const char* wrongRoot,
                std::string& error);

// One element read as a field of a message: its node and its elementText.
// childFields yields one per element child; a message whose value is the
// text of its root element reads XmlField(doc, node) directly.
class XmlField {
public:
    XmlField(xmlDocPtr doc, xmlNodePtr node);

    const char* name() const { return reinterpret_cast<const char*>(node->name); }
    bool is(const char* elementName) const { return isElementNamed(node, elementName); }

    // Sets error to "unrecognized <name>: " + text, or with a kind
    // ("int", "bool", "YelLocale", ...) "unrecognized kind <name>: " + text.
    void fail(std::string& error, const char* kind = nullptr) const;

    // value = parser(text, flag), with the flag cleared before the call (so
    // parsers that only ever set it behave like the others). On failure the
    // parser's failure value stays in value, fail() sets error, and the
    // result is false.
    template <typename Parser, typename T>
    bool parse(Parser parser, T& value, std::string& error, const char* kind = nullptr) const {
        bool failed = false;
        value = parser(text, failed);
        if (failed) {
            fail(error, kind);
            return false;
        }
        return true;
    }

    // As parse, but a failure sets error = failure + text: for the fields
    // whose established failure texts do not follow fail()'s form.
    template <typename Parser, typename T>
    bool parseOrFail(Parser parser, T& value, std::string& error, const char* failure) const {
        if (parse(parser, value, error)) {
            return true;
        }
        error = failure + text;
        return false;
    }

    // parser(text) whatever the parser reports: for the fields that a reader
    // takes leniently, where a text that does not convert gives the parser's
    // failure value and the walk goes on without an error.
    template <typename Parser>
    auto leniently(Parser parser) const {
        bool ignored = false;
        return parser(text, ignored);
    }

    // A nested record read by its own fromXML(doc, node, error). On failure
    // error = "unrecognized <name>: " + the record's own error text and the
    // result is false; the record keeps what it read.
    template <typename Record>
    bool readRecord(Record& record, std::string& error) const {
        std::string recordError;
        if (record.fromXML(doc, node, recordError) == 0) {
            return true;
        }
        error = std::string("unrecognized <") + name() + ">: " + recordError;
        return false;
    }

    // The attribute's value; false (value untouched) when it is missing.
    bool attribute(const char* attributeName, std::string& value) const;

    xmlDocPtr doc;
    xmlNodePtr node;
    std::string text;
};

// The element children of parent in document order, each as an XmlField;
// other nodes (text, comments, ...) are skipped. A null parent has none.
class ChildFields {
public:
    class iterator {
    public:
        iterator(xmlDocPtr doc, xmlNodePtr node);
        XmlField operator*() const { return XmlField(doc_, node_); }
        iterator& operator++();
        bool operator==(const iterator& other) const { return node_ == other.node_; }
        bool operator!=(const iterator& other) const { return node_ != other.node_; }

    private:
        xmlDocPtr doc_;
        xmlNodePtr node_;
    };

    ChildFields(xmlDocPtr doc, xmlNodePtr parent) : doc_(doc), parent_(parent) {}
    iterator begin() const;
    iterator end() const { return iterator(doc_, nullptr); }

private:
    xmlDocPtr doc_;
    xmlNodePtr parent_;
};

inline ChildFields childFields(xmlDocPtr doc, xmlNodePtr parent) { return ChildFields(doc, parent); }
