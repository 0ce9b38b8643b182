// A small object layer over libxml2: XmlDocument owns a parsed tree, XmlNode
// is a non-owning handle to one node of it, XmlException carries a numbered
// failure with a fixed text. Beside it stand free functions over plain
// libxml2 nodes (element searches, XML escaping, serialising a subtree) and
// LibxmlErrorCapture, which collects libxml2's own error messages.
//
// Names and values are NUL-terminated UTF-8 texts. Paths are in the system's
// Windows form; they are mapped to the file system's form before libxml2 sees
// them.
#pragma once

#include <string>

#include <libxml/tree.h>

namespace xml {

// The wrapper's only failure. Thrown and caught by value.
class XmlException {
public:
    explicit XmlException(int code) : code(code) {}

    // The fixed text of this exception's code.
    const char* GetText() const { return TextOf(code); }

    // 1000 "Error parsing xml" ... 1019 "Error writing string"; 1017 and every
    // code outside 1000..1019 give "XML undefined error".
    static const char* TextOf(int code);

    int code;
};

// Codes thrown by the wrapper itself.
enum : int {
    ErrParse = 1000,
    ErrNoDocument = 1001,
    ErrNoRoot = 1002,
    ErrInvalidNode = 1003,
    ErrNodeNotFound = 1004,
    ErrAttributeNotFound = 1005,
    ErrUndefined = 1017,
};

// Handle to one node; never owns it. An empty handle (null node) stands for
// "not found": navigation on it gives empty handles and GetText an empty text.
class XmlNode {
public:
    XmlNode(xmlNodePtr node = nullptr) : node(node) {}
    XmlNode(const XmlNode& other) = default;
    XmlNode& operator=(const XmlNode& other) = default;
    virtual ~XmlNode() = default;

    bool IsEmpty() const { return node == nullptr; }

    // The node's name; a null node or a node without a name throws 1003.
    std::string GetName() const;
    // The name into out and 0, or 1003 (out untouched).
    int TryGetName(std::string& out) const;

    XmlNode GetNext() const;
    XmlNode GetFirstChild() const;

    // The attribute's value; a missing attribute throws 1005.
    std::string GetAttribute(const char* name) const;
    // The value into out and 0, or 1005 (out untouched).
    int TryGetAttribute(const char* name, std::string& out) const;

    // The entity-expanded text of the node's children, untrimmed.
    std::string GetText() const;

    // Depth-first, children before the next sibling, over this node, its
    // descendants, its following siblings and theirs: the first element named
    // exactly name, or an empty handle.
    XmlNode FindDescendant(const char* name) const;
    // The first direct child element named exactly name, or an empty handle.
    // A child element without a name throws 1003.
    XmlNode FindChild(const char* name) const;

    // New child element with optional content (null: an empty element). The
    // content is read as libxml2 reads element content in the tree API:
    // entity references in it are resolved, so pass literal text through
    // SetText instead. Returns an empty handle when libxml2 fails.
    XmlNode AddChild(const char* name, const char* content = nullptr);
    // Adds an existing node as the last child. libxml2 may merge a text node
    // into its neighbour and free it: use the returned handle, not the
    // argument, afterwards. A null node returns this handle.
    XmlNode AddNode(xmlNodePtr child);

    // Adds a new attribute; failure throws 1017.
    void NewProperty(const char* name, const char* value);
    // Sets or replaces an attribute; libxml2's result (null on failure).
    xmlAttrPtr SetProperty(const char* name, const char* value);
    // Replaces the node's content with the text, taken literally.
    void SetText(const char* text);

    // The libxml2 node type (xmlElementType); 0 for an empty handle.
    int GetType() const;

    xmlNodePtr node;
};

// Owns one parsed document; frees it when destroyed.
class XmlDocument {
public:
    XmlDocument() : doc(nullptr) {}
    virtual ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The loaders throw 1000 when libxml2 gives no document (missing file,
    // malformed input); libxml2 reports the reason to its error handler.
    // A successful load replaces any document loaded before.
    // The file loaders read as readXmlFile reads.
    void ParseFile(const std::string& path);  // as xmlParseFile
    void LoadFile(const std::string& path);   // as xmlReadFile, XML_PARSE_HUGE
    // The memory loaders read answers from the network, which never carry a
    // document type declaration. Every loader refuses (1000, with the reason
    // to libxml2's error handler) a document past the markup limits of
    // XmlMarkupLimits.h: a start tag with too many attributes before libxml2
    // reads it (markupLimitRefusal), the rest as libxml2 reads it, the parse
    // ending there: a document type declaration where libxml2 announces it,
    // before any declaration in it takes effect ("DOCTYPE not accepted:
    // <root>"), so that no entity is ever declared or expanded; too many
    // namespace declarations in scope, namespace searches that together cost
    // more than the document's budget, too many distinct names. A parse also
    // ends at its first error that makes the document not well-formed
    // (libxml2 would read on without calling the tree builder, or anything
    // that holds it to the limits), after xml::kMaxMessages messages and once
    // its messages cost more than the document (xml::kMessageCost); the
    // first xml::kMaxReportedMessages messages reach the handlers as libxml2
    // gives them, their control characters made visible (XmlParseGuard.h).
    // External entities and DTDs are never loaded by any loader.
    void ReadMemory(const char* buffer, int size);   // as xmlReadMemory, XML_PARSE_HUGE
    void ParseMemory(const char* buffer, int size);  // as xmlParseMemory

    // The root element. No document throws 1001, no root element 1002.
    XmlNode GetRoot();
    // The first element named name in document order; 1001/1002 from
    // GetRoot, 1004 when there is none.
    XmlNode FindNode(const char* name);

    // Bytes written, or -1.
    int SaveFile(const std::string& path);

    xmlDocPtr doc;
    XmlNode root;

private:
    void adopt(xmlDocPtr parsed);
};

}  // namespace xml

// The installation's own XML files are read through this: what xmlReadFile
// (xmlParseFile: options 0) gives for the file at path (Windows form), with
// the native path in libxml2's messages and as the document's URL, except
// that
//   - only a regular file is read, and nothing else at the name is waited
//     for (ReadRegularFile): a FIFO, a directory, a device, like a file that
//     cannot be opened or read, is reported to libxml2's error handler as
//     libxml2 reports a file it cannot open ("I/O warning : failed to load
//     external entity "<native path>"") and gives null;
//   - a document type declaration is refused, and so is a document past
//     the markup limits, as by the memory loaders: an installation's file
//     has no use for one, and its entities could expand a small file into
//     gigabytes;
//   - a compressed file is not decompressed (libxml2 would inflate gzip and
//     xz files).
// Errors raised here reach the thread's structured error handler, when one
// is set, as libxml2's own do.
xmlDocPtr readXmlFile(const std::string& path, int options);

// The same parse for the bytes already read from the file with the native
// name nativeName (which stands in the messages and becomes the URL).
xmlDocPtr parseXmlFileBytes(const std::string& bytes, const std::string& nativeName, int options);

// What xmlReadMemory(bytes, size, NULL, NULL, options) gives, with the
// refusals of the memory loaders (ReadMemory is this with XML_PARSE_HUGE);
// null for more than INT_MAX bytes.
xmlDocPtr readXmlMemory(const char* bytes, size_t size, int options);

// Messages never carry a document type declaration, and one in a received
// document serves only to declare entities that expand a few kilobytes into
// gigabytes. The reason to refuse doc, "DOCTYPE not accepted: " + the declared
// root name, when it has an internal or external subset; an empty text when
// it has neither (or is null).
std::string documentTypeRefusal(xmlDocPtr doc);

// The text of the nodes of list and their following siblings, as
// xmlNodeListGetString(doc, list, 1) gives it (text and CDATA content, entity
// references expanded, other nodes contributing nothing), in time linear in
// its length: libxml2 2.9 appends each node's text to all before it, which
// for an element of many text nodes (text split by comments or CDATA
// sections) grows with the square of their number.
std::string nodeListText(xmlDocPtr doc, xmlNodePtr list);

// The first child of node that is an element, or null (also for a null node).
xmlNodePtr firstElementChild(xmlNodePtr node);

// node itself or the first of its following siblings that is an element named
// name, or null.
xmlNodePtr findSiblingElement(xmlNodePtr node, const char* name);

// The text escaped for XML element content and attribute values: "&lt;",
// "&gt;", "&amp;", "&quot;" and "&#13;" for CR (libxml2's
// xmlEncodeSpecialChars without a document). An empty text when libxml2 fails.
std::string encodeSpecialChars(const std::string& text);

// The text escaped for an attribute value: encodeSpecialChars, and TAB and LF
// as "&#9;" and "&#10;", which a reader would otherwise turn into blanks.
std::string encodeAttributeValue(const std::string& text);

// For each attribute of the list: ' name="value"', the value escaped
// (encodeAttributeValue), so that the markup reads back as the same values.
void attributesToString(std::string& out, xmlAttrPtr first);

// Appends the markup of the subtree with attributes and the first namespace
// declared on each element; text is escaped, entity references stay
// references. Both tags of an element carry its own namespace prefix. The
// namespace URI is written in the form libxml2's parser stored it, so that
// the markup reads back as the same URI.
//
// The renderers walk the tree without recursion: any depth of nesting that
// libxml2 accepts renders.
void nodeToString(std::string& out, xmlDocPtr doc, xmlNodePtr node);

// Appends the markup of the subtree with element names and text only; text is
// written with entities expanded and NOT escaped.
void nodeToStringPlain(std::string& out, xmlDocPtr doc, xmlNodePtr node);

// The same markup with the text escaped (encodeSpecialChars), for markup that
// is inserted into another document and must stay well-formed there.
void nodeToStringPlainEscaped(std::string& out, xmlDocPtr doc, xmlNodePtr node);

// Collects libxml2's generic error messages while it lives. Only one may live
// at a time, on the thread that parses: the handler is process-wide.
class LibxmlErrorCapture {
public:
    LibxmlErrorCapture();
    ~LibxmlErrorCapture();
    LibxmlErrorCapture(const LibxmlErrorCapture&) = delete;
    LibxmlErrorCapture& operator=(const LibxmlErrorCapture&) = delete;

    std::string messages;
    // Messages the loaders left out past the first xml::kMaxReportedMessages
    // of a parse.
    long unreported = 0;
};
