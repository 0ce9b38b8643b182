#include "common/XmlDocument.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include "common/TextUtils.h"
#include "common/XmlMarkupLimits.h"
#include "platform/FileContents.h"
#include "platform/FileSystem.h"
#include "platform/TrustedWalk.h"

namespace {

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

const char* C(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

// Takes over a string that libxml2 allocated and frees it with xmlFree.
std::string takeXmlString(xmlChar* value) {
    if (value == nullptr) return std::string();
    std::string result(C(value));
    xmlFree(value);
    return result;
}

bool isElementNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr && xmlStrcmp(node->name, X(name)) == 0;
}

// libxml2's string of ONE node (xmlNodeListGetString would also take the
// node's following siblings): text and CDATA as stored (inLine) or escaped,
// an entity reference expanded (inLine) or as "&name;". Other node kinds have
// no text of their own.
std::string ownText(xmlDocPtr doc, xmlNodePtr node, bool inLine) {
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (node->content == nullptr) return std::string();
            if (inLine) return C(node->content);
            return takeXmlString(xmlEncodeEntitiesReentrant(doc, node->content));
        case XML_ENTITY_REF_NODE: {
            if (!inLine) return std::string("&") + C(node->name) + ";";
            xmlEntityPtr entity = xmlGetDocEntity(doc, node->name);
            if (entity == nullptr) return node->content ? C(node->content) : std::string();
            return nodeListText(doc, entity->children);
        }
        default:
            return std::string();
    }
}

// Depth-first, children before the next sibling, from node over its
// descendants and its following siblings and theirs. Iterative: a received
// document may nest deeper than the call stack reaches.
xmlNodePtr findDescendantFrom(xmlNodePtr node, const char* name) {
    std::vector<xmlNodePtr> resumeAt;  // the next siblings of the nodes descended into
    while (node != nullptr) {
        if (isElementNamed(node, name)) return node;
        if (node->children != nullptr) {
            if (node->next != nullptr) resumeAt.push_back(node->next);
            node = node->children;
        } else if (node->next != nullptr) {
            node = node->next;
        } else if (!resumeAt.empty()) {
            node = resumeAt.back();
            resumeAt.pop_back();
        } else {
            node = nullptr;
        }
    }
    return nullptr;
}

// Visits the subtree of top in document order without recursion, so that no
// depth of nesting can exhaust the stack. enter(node) is called for every
// node and returns true when the walk is to descend into the node's children
// (it must have some); leave(node) is called for each such node after its
// last child. top's own siblings are not visited.
template <typename Enter, typename Leave>
void walkSubtree(xmlNodePtr top, Enter enter, Leave leave) {
    std::vector<xmlNodePtr> open;
    xmlNodePtr node = top;
    while (node != nullptr) {
        if (enter(node)) {
            open.push_back(node);
            node = node->children;
            continue;
        }
        for (;;) {
            if (open.empty()) return;
            if (node->next != nullptr) {
                node = node->next;
                break;
            }
            node = open.back();
            open.pop_back();
            leave(node);
        }
    }
}

// Length of the character or entity reference ("&#38;", "&#x26;", "&amp;",
// "&name;") that starts at text[at], or 0 when the '&' there starts none.
size_t referenceLength(const char* text, size_t at) {
    const auto isNameByte = [](unsigned char c, bool first) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) return true;
        return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
    };
    const auto isDigit = [](unsigned char c, bool hex) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    size_t end = at + 1;
    if (text[end] == '#') {
        const bool hex = text[end + 1] == 'x';
        end += hex ? 2 : 1;
        const size_t digits = end;
        while (isDigit(static_cast<unsigned char>(text[end]), hex)) ++end;
        if (end == digits) return 0;
    } else {
        const size_t name = end;
        while (isNameByte(static_cast<unsigned char>(text[end]), end == name)) ++end;
        if (end == name) return 0;
    }
    return text[end] == ';' ? end + 1 - at : 0;
}

// A namespace URI as libxml2's parser stores it, written for a double-quoted
// attribute value. Unless entities are substituted, the parser keeps the URI
// half-decoded: "&amp;" and "&#38;" stay as the reference "&#38;" (a general
// entity reference stays as itself), every other reference becomes its
// character. So a reference is written as stored and a character escaped; an
// '&' that starts no reference (a URI set through the tree API) is a
// character.
std::string namespaceUriValue(const char* href) {
    std::string out;
    std::string characters;
    for (size_t at = 0; href[at] != '\0';) {
        const size_t reference = href[at] == '&' ? referenceLength(href, at) : 0;
        if (reference == 0) {
            characters += href[at++];
            continue;
        }
        out += encodeAttributeValue(characters);
        characters.clear();
        out.append(href + at, reference);
        at += reference;
    }
    out += encodeAttributeValue(characters);
    return out;
}

std::string doctypeRefusal(const xmlChar* declaredName) {
    return std::string("DOCTYPE not accepted: ") + (declaredName != nullptr ? C(declaredName) : "");
}

// libxml2 hands its own errors to the calling thread's structured handler
// when one is set, and so do the errors raised here: a handler that keeps a
// file's contents out of its output (the service configuration's) sees them
// as it sees libxml2's. False when no handler is set.
bool toStructuredHandler(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char* file, int line,
                         const std::string& message, const char* subject) {
    if (xmlStructuredError == nullptr) return false;
    xmlError error;
    std::memset(&error, 0, sizeof error);
    error.domain = domain;
    error.code = code;
    error.level = level;
    error.message = const_cast<char*>(message.c_str());
    error.file = const_cast<char*>(file);
    error.line = line;
    error.str1 = const_cast<char*>(subject);
    error.ctxt = ctxt;
    xmlStructuredError(xmlStructuredErrorContext, &error);
    return true;
}

// Reports the refusal of ctxt's document (message, with its line end) at the
// line as libxml2 reports its own parse errors: to the structured handler
// when one is set, else to the context's error callback.
void reportRefusal(xmlParserCtxtPtr ctxt, const std::string& message, int line) {
    const xmlParserInputPtr input = ctxt->input;
    if (!toStructuredHandler(ctxt, XML_FROM_PARSER, XML_ERR_USER_STOP, XML_ERR_ERROR,
                             input != nullptr ? input->filename : nullptr, line, message, nullptr) &&
        ctxt->sax->error != nullptr) {
        ctxt->sax->error(ctxt, "%s", message.c_str());
    }
}

// Ends the parse of ctxt's document with the reason, at the line reached.
void stopWithRefusal(xmlParserCtxtPtr ctxt, const std::string& reason) {
    reportRefusal(ctxt, reason + "\n", ctxt->input != nullptr ? ctxt->input->line : 0);
    xmlStopParser(ctxt);
    ctxt->wellFormed = 0;  // stopping alone leaves the document standing
}

void libxmlErrorToCapture(void* context, const char* format, ...);

// What one parse keeps beside libxml2's context (its _private, which libxml2
// leaves to its user).
struct ParseGuard {
    const char* bytes = nullptr;  // the caller's, never written
    size_t size = 0;
    int dictionaryBaseline = 0;  // the entries of the name dictionary before the document's
    int messages = 0;
    bool ended = false;  // by the guard, from libxml2's error path
};

ParseGuard& guardOf(xmlParserCtxtPtr ctxt) {
    return *static_cast<ParseGuard*>(ctxt->_private);
}

// libxml2 announces "<!DOCTYPE" here, after the name and external identifier
// and before it reads a single declaration of the internal subset.
void refuseDocumentType(void* context, const xmlChar* name, const xmlChar*, const xmlChar*) {
    stopWithRefusal(static_cast<xmlParserCtxtPtr>(context), doctypeRefusal(name));
}

// Ends the parse from inside libxml2's error path, as libxml2 does itself
// when an allocation fails there (no further state, no further callbacks),
// and blanks what it has not read: its stages (document type, content,
// epilogue) each start afresh whatever the state, and a NUL ends the input
// for every one of them. The text is libxml2's own copy (the memory and file
// contexts copy the bytes, a decoder writes its own), freed with the
// context, so whatever it still points into stays valid; xmlStopParser would
// free it under a caller that reads on, and is safe only from a SAX callback.
// The caller's bytes themselves are never written.
void endFromErrorPath(xmlParserCtxtPtr ctxt) {
    ParseGuard& guard = guardOf(ctxt);
    guard.ended = true;
    ctxt->instate = XML_PARSER_EOF;
    ctxt->disableSAX = 1;
    ctxt->wellFormed = 0;
    const xmlParserInputPtr input = ctxt->input;
    const auto* text = reinterpret_cast<const char*>(input != nullptr ? input->base : nullptr);
    const bool callers = text != nullptr && text >= guard.bytes && text < guard.bytes + guard.size;
    if (input != nullptr && !callers && input->cur != nullptr && input->end > input->cur) {
        std::memset(const_cast<xmlChar*>(input->cur), 0, static_cast<size_t>(input->end - input->cur));
    }
}

const char* domainLabel(int domain) {
    switch (domain) {
        case XML_FROM_PARSER: return "parser ";
        case XML_FROM_NAMESPACE: return "namespace ";
        case XML_FROM_DTD:
        case XML_FROM_VALID: return "validity ";
        case XML_FROM_MEMORY: return "memory ";
        case XML_FROM_IO: return "I/O ";
        case XML_FROM_I18N: return "encoding ";
        default: return "";
    }
}

// A message of ctxt's parse as libxml2 reports one through the thread's
// generic handler when no structured handler is set: the place, the
// element, the domain and level, the message, the lines of the input around
// it.
void reportAsLibxml(xmlParserCtxtPtr ctxt, const xmlError* error) {
    const xmlGenericErrorFunc channel = xmlGenericError;
    void* const data = xmlGenericErrorContext;
    xmlParserInputPtr input = ctxt->input;
    xmlParserInputPtr entity = nullptr;
    if (input != nullptr && input->filename == nullptr && ctxt->inputNr > 1) {
        entity = input;
        input = ctxt->inputTab[ctxt->inputNr - 2];
    }
    const bool parserLine = error->line != 0 && error->domain == XML_FROM_PARSER;
    if (input != nullptr) {
        if (input->filename != nullptr)
            channel(data, "%s:%d: ", input->filename, input->line);
        else if (parserLine)
            channel(data, "Entity: line %d: ", input->line);
    }
    const auto* node = static_cast<const xmlNode*>(error->node);
    if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr) {
        channel(data, "element %s: ", C(node->name));
    }
    channel(data, "%s", domainLabel(error->domain));
    channel(data, "%s", error->level == XML_ERR_NONE ? ": " : error->level == XML_ERR_WARNING ? "warning : " : "error : ");
    const char* message = error->message;
    if (message == nullptr) {
        channel(data, "%s\n", "out of memory error");
    } else {
        const size_t length = std::strlen(message);
        channel(data, length > 0 && message[length - 1] != '\n' ? "%s\n" : "%s", message);
    }
    xmlParserPrintFileContext(input);
    if (entity != nullptr) {
        if (entity->filename != nullptr)
            channel(data, "%s:%d: \n", entity->filename, entity->line);
        else if (parserLine)
            channel(data, "Entity: line %d: \n", entity->line);
        xmlParserPrintFileContext(entity);
    }
}

// Every message of a parse comes here (the context's structured handler):
// the first ones go on where libxml2 would have sent them, the rest are
// counted. The first error that makes the document not well-formed ends the
// parse (libxml2 would read on with every callback off), and so do too many
// messages.
void guardMessage(void* context, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    ParseGuard& guard = guardOf(ctxt);
    if (!guard.ended && ++guard.messages <= xml::kMaxReportedMessages) {
        if (xmlStructuredError != nullptr)
            xmlStructuredError(xmlStructuredErrorContext, error);
        else
            reportAsLibxml(ctxt, error);
    } else if (xmlGenericError == libxmlErrorToCapture && xmlStructuredError == nullptr) {
        ++static_cast<LibxmlErrorCapture*>(xmlGenericErrorContext)->unreported;
    }
    if (guard.ended) return;
    if (error->level == XML_ERR_FATAL) {
        endFromErrorPath(ctxt);
    } else if (guard.messages >= xml::kMaxMessages) {
        reportRefusal(ctxt, "Too many errors in document\n", ctxt->input != nullptr ? ctxt->input->line : 0);
        endFromErrorPath(ctxt);
    }
}

// libxml2's tree builder keeps a text of up to 3 bytes, and blank text of up
// to 59, in the document's name dictionary when the byte after it in the
// input is '<' or a quote; distinct ones make the dictionary slow down as
// distinct names do. Handed a copy that ends in NUL, it keeps them as any
// other text.
constexpr int kDictionaryTextLength = 60;

void textWithoutDictionary(void* context, const xmlChar* text, int length) {
    if (length >= kDictionaryTextLength) {
        xmlSAX2Characters(context, text, length);
        return;
    }
    xmlChar copy[kDictionaryTextLength];
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    xmlSAX2Characters(context, copy, length);
}

// Ends the parse when the name dictionary holds too many of the document's
// names, the name just read given as the reason's.
bool refusedForDistinctNames(xmlParserCtxtPtr ctxt, const xmlChar* prefix, const xmlChar* name) {
    const std::string refusal = distinctNameRefusal(ctxt, guardOf(ctxt).dictionaryBaseline, prefix, name);
    if (refusal.empty()) return false;
    stopWithRefusal(ctxt, refusal);
    return true;
}

// The tree builder's start of an element, unless building it would search a
// namespace too far (namespaceSearchRefusal) or with too many declarations
// in scope (namespaceScopeRefusal); short attribute values go in as copies,
// for the reason above. The names it leaves in the dictionary (with the
// element's xml:id value) count once it is built, the tag's last name given
// as the reason's.
void guardedStartElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                         const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    std::string refusal =
        namespaceSearchRefusal(ctxt, localname, prefix, uri, namespaceCount, namespaces, attributeCount, attributes);
    if (refusal.empty()) refusal = namespaceScopeRefusal(ctxt, localname, prefix);
    if (!refusal.empty()) {
        stopWithRefusal(ctxt, refusal);
        return;
    }
    std::vector<const xmlChar*> fields(attributes, attributes + 5 * attributeCount);
    std::vector<std::basic_string<xmlChar>> values;
    values.reserve(static_cast<size_t>(attributeCount));
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* value = fields[5 * i + 3];
        const xmlChar* end = fields[5 * i + 4];
        if (value == nullptr || end - value >= kDictionaryTextLength) continue;
        values.emplace_back(value, end);
        fields[5 * i + 3] = values.back().c_str();
        fields[5 * i + 4] = values.back().c_str() + values.back().size();
    }
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                          fields.data());
    // The name libxml2 read last in the tag.
    if (attributeCount > 0)
        refusedForDistinctNames(ctxt, fields[5 * (attributeCount - 1) + 1], fields[5 * (attributeCount - 1)]);
    else
        refusedForDistinctNames(ctxt, prefix, localname);
}

void guardedProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    xmlSAX2ProcessingInstruction(context, target, data);
    refusedForDistinctNames(static_cast<xmlParserCtxtPtr>(context), nullptr, target);
}

// Puts the guards above into the context's own copy of the SAX handler,
// where it builds a tree with libxml2's own callbacks. Every name libxml2
// puts in its dictionary is followed by one of them (or by an error, where
// the parse ends): the dictionary needs no limit of its own.
void guardParse(xmlParserCtxtPtr ctxt, ParseGuard& guard) {
    ctxt->_private = &guard;
    if (ctxt->dict != nullptr) {
        // libxml2 puts these in as the parse starts: they are none of the
        // document's.
        for (const char* own : {"xml", "xmlns", reinterpret_cast<const char*>(XML_XML_NAMESPACE)}) {
            xmlDictLookup(ctxt->dict, X(own), -1);
        }
        guard.dictionaryBaseline = static_cast<int>(xmlDictSize(ctxt->dict));
    }
    xmlSAXHandlerPtr sax = ctxt->sax;
    sax->serror = guardMessage;
    sax->internalSubset = refuseDocumentType;
    if (sax->startElementNs == xmlSAX2StartElementNs) sax->startElementNs = guardedStartElement;
    if (sax->processingInstruction == xmlSAX2ProcessingInstruction) {
        sax->processingInstruction = guardedProcessingInstruction;
    }
    if (sax->characters == xmlSAX2Characters) sax->characters = textWithoutDictionary;
    if (sax->ignorableWhitespace == xmlSAX2Characters) sax->ignorableWhitespace = textWithoutDictionary;
}

// What the parse of ctxt's input, the size bytes at buffer, gives with the
// options (none: as xmlParseMemory, which sets none), except that a document
// past the markup limits (XmlMarkupLimits.h), a document type declaration
// included, gives null, and so does one whose parse the guard ended. Frees
// ctxt.
xmlDocPtr parseContext(xmlParserCtxtPtr ctxt, const char* buffer, size_t size, const int* options) {
    if (ctxt == nullptr) return nullptr;
    // Refused before libxml2 reads a byte: libxml2 parses a start tag whole,
    // in time growing with the square of its attributes, before it calls
    // back.
    int line = 0;
    const std::string refusal = markupLimitRefusal(buffer, size, &line);
    if (!refusal.empty()) {
        reportRefusal(ctxt, refusal + "\n", line);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (options != nullptr) xmlCtxtUseOptions(ctxt, *options);
    ParseGuard guard;
    guard.bytes = buffer;
    guard.size = size;
    guardParse(ctxt, guard);
    xmlParseDocument(ctxt);
    xmlDocPtr parsed = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    if ((!ctxt->wellFormed || guard.ended) && parsed != nullptr) {
        xmlFreeDoc(parsed);
        parsed = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return parsed;
}

// What xmlReadMemory (with options) or xmlParseMemory (without) gives, except
// for the refusals of parseContext.
xmlDocPtr parseMemory(const char* buffer, size_t size, const int* options) {
    if (size > static_cast<size_t>(INT_MAX)) return nullptr;
    return parseContext(xmlCreateMemoryParserCtxt(buffer, static_cast<int>(size)), buffer, size, options);
}

// A context over the bytes of the file with the native name, as
// xmlCreateURLParserCtxt makes one for the file: the name, in libxml2's
// canonical form, stands in its messages and becomes the document's URL.
// Unlike xmlCreateMemoryParserCtxt it takes no bytes at all too, which the
// parse then reports as libxml2 reports an empty file.
xmlParserCtxtPtr fileBytesContext(const std::string& bytes, const std::string& name) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
    xmlParserInputPtr input = buffer != nullptr ? xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE) : nullptr;
    if (input == nullptr) {
        if (buffer != nullptr) xmlFreeParserInputBuffer(buffer);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    input->filename = reinterpret_cast<char*>(xmlCanonicPath(X(name.c_str())));
    inputPush(ctxt, input);
    ctxt->directory = xmlParserGetDirectory(name.c_str());
    return ctxt;
}

// Reports the file with the native name as libxml2 reports a file that it
// cannot open.
void reportUnloadableFile(const std::string& name) {
    const std::string message = "failed to load external entity \"" + name + "\"\n";
    if (!toStructuredHandler(nullptr, XML_FROM_IO, XML_IO_LOAD_ERROR, XML_ERR_WARNING, nullptr, 0, message,
                             name.c_str())) {
        xmlGenericError(xmlGenericErrorContext, "I/O warning : %s", message.c_str());
    }
}

void libxmlErrorToCapture(void* context, const char* format, ...) {
    auto* capture = static_cast<LibxmlErrorCapture*>(context);
    va_list args;
    va_start(args, format);
    AppendFormatV(capture->messages, format, args);
    va_end(args);
}

}  // namespace

namespace xml {

const char* XmlException::TextOf(int code) {
    switch (code) {
        case 1000: return "Error parsing xml";
        case 1001: return "Document pointer is NULL";
        case 1002: return "Error reading root element";
        case 1003: return "Invalid node pointer";
        case 1004: return "Node not found";
        case 1005: return "Attribute not found";
        case 1006: return "Node Index out of bound";
        case 1007: return "Unable to register XPath NameSpace";
        case 1008: return "Unable to create XPath Context";
        case 1009: return "Unable to evaluate XPath expression";
        case 1010: return "Invalid writer";
        case 1011: return "Error while setting indent";
        case 1012: return "Error while creating writer";
        case 1013: return "Error at start document";
        case 1014: return "Error at end document";
        case 1015: return "Error at start element";
        case 1016: return "Error at end element";
        case 1018: return "Error writing comment";
        case 1019: return "Error writing string";
        default: return "XML undefined error";
    }
}

// ---- XmlNode -----------------------------------------------------------------

std::string XmlNode::GetName() const {
    if (node == nullptr || node->name == nullptr) throw XmlException(ErrInvalidNode);
    return C(node->name);
}

int XmlNode::TryGetName(std::string& out) const {
    if (node == nullptr || node->name == nullptr) return ErrInvalidNode;
    out = C(node->name);
    return 0;
}

XmlNode XmlNode::GetNext() const {
    return XmlNode(node ? node->next : nullptr);
}

XmlNode XmlNode::GetFirstChild() const {
    return XmlNode(node ? node->children : nullptr);
}

std::string XmlNode::GetAttribute(const char* name) const {
    std::string value;
    int rc = TryGetAttribute(name, value);
    if (rc != 0) throw XmlException(rc);
    return value;
}

int XmlNode::TryGetAttribute(const char* name, std::string& out) const {
    if (node == nullptr) return ErrAttributeNotFound;
    xmlChar* value = xmlGetProp(node, X(name));
    if (value == nullptr) return ErrAttributeNotFound;
    out = takeXmlString(value);
    return 0;
}

std::string XmlNode::GetText() const {
    if (node == nullptr) return std::string();
    return nodeListText(node->doc, node->children);
}

XmlNode XmlNode::FindDescendant(const char* name) const {
    return XmlNode(findDescendantFrom(node, name));
}

XmlNode XmlNode::FindChild(const char* name) const {
    if (node == nullptr) return XmlNode();
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (child->name == nullptr) throw XmlException(ErrInvalidNode);
        if (xmlStrcmp(child->name, X(name)) == 0) return XmlNode(child);
    }
    return XmlNode();
}

XmlNode XmlNode::AddChild(const char* name, const char* content) {
    if (node == nullptr) return XmlNode();
    return XmlNode(xmlNewChild(node, nullptr, X(name), content ? X(content) : nullptr));
}

XmlNode XmlNode::AddNode(xmlNodePtr child) {
    if (child == nullptr) return *this;
    return XmlNode(xmlAddChild(node, child));
}

void XmlNode::NewProperty(const char* name, const char* value) {
    // Without a node libxml2 would hand back a free-standing attribute that
    // nothing owns.
    if (node == nullptr || xmlNewProp(node, X(name), X(value)) == nullptr) throw XmlException(ErrUndefined);
}

xmlAttrPtr XmlNode::SetProperty(const char* name, const char* value) {
    if (node == nullptr) return nullptr;
    return xmlSetProp(node, X(name), X(value));
}

void XmlNode::SetText(const char* text) {
    if (node == nullptr) return;
    // xmlNodeSetContent reads entity references in its argument: escaping
    // first stores the text literally.
    xmlChar* escaped = xmlEncodeSpecialChars(node->doc, X(text));
    xmlNodeSetContent(node, escaped);
    xmlFree(escaped);
}

int XmlNode::GetType() const {
    return node ? static_cast<int>(node->type) : 0;
}

// ---- XmlDocument ---------------------------------------------------------------

XmlDocument::~XmlDocument() {
    if (doc != nullptr) xmlFreeDoc(doc);
}

void XmlDocument::adopt(xmlDocPtr parsed) {
    if (parsed == nullptr) throw XmlException(ErrParse);
    if (doc != nullptr) xmlFreeDoc(doc);
    doc = parsed;
    root = XmlNode();
}

void XmlDocument::ParseFile(const std::string& path) {
    adopt(readXmlFile(path, 0));
}

void XmlDocument::LoadFile(const std::string& path) {
    adopt(readXmlFile(path, XML_PARSE_HUGE));
}

void XmlDocument::ReadMemory(const char* buffer, int size) {
    const int options = XML_PARSE_HUGE;
    adopt(parseMemory(buffer, static_cast<size_t>(size), &options));
}

void XmlDocument::ParseMemory(const char* buffer, int size) {
    adopt(parseMemory(buffer, static_cast<size_t>(size), nullptr));
}

XmlNode XmlDocument::GetRoot() {
    if (doc == nullptr) throw XmlException(ErrNoDocument);
    root = XmlNode(xmlDocGetRootElement(doc));
    if (root.IsEmpty()) throw XmlException(ErrNoRoot);
    return root;
}

XmlNode XmlDocument::FindNode(const char* name) {
    if (root.IsEmpty()) GetRoot();
    XmlNode found = root.FindDescendant(name);
    if (found.IsEmpty()) throw XmlException(ErrNodeNotFound);
    return found;
}

int XmlDocument::SaveFile(const std::string& path) {
    if (doc == nullptr) return -1;
    // The bytes xmlSaveFile writes (the document's own encoding, unformatted),
    // written through the trusted walk instead of by path.
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &bytes, &size);
    if (bytes == nullptr) return -1;
    const int error = WriteWholeFile(path, reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    xmlFree(bytes);
    return error == 0 ? size : -1;
}

}  // namespace xml

// ---- Free functions ------------------------------------------------------------------

xmlDocPtr parseXmlFileBytes(const std::string& bytes, const std::string& nativeName, int options) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    return parseContext(fileBytesContext(bytes, nativeName), bytes.data(), bytes.size(), &options);
}

xmlDocPtr readXmlMemory(const char* bytes, size_t size, int options) {
    return parseMemory(bytes, size, &options);
}

// ReadRegularFile reads no more than kLargestFileRead bytes.
xmlDocPtr readXmlFile(const std::string& path, int options) {
    const std::string name = NativePath(path);
    std::string bytes;
    if (ReadRegularFile(path, bytes) != 0) {
        reportUnloadableFile(name);
        return nullptr;
    }
    return parseXmlFileBytes(bytes, name, options);
}

std::string documentTypeRefusal(xmlDocPtr doc) {
    if (doc == nullptr) return std::string();
    xmlDtdPtr declared = doc->intSubset != nullptr ? doc->intSubset : doc->extSubset;
    return declared != nullptr ? doctypeRefusal(declared->name) : std::string();
}

std::string nodeListText(xmlDocPtr doc, xmlNodePtr list) {
    std::string out;
    for (xmlNodePtr node = list; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
            node->type == XML_ENTITY_REF_NODE) {
            out += ownText(doc, node, true);
        }
    }
    return out;
}

xmlNodePtr firstElementChild(xmlNodePtr node) {
    if (node == nullptr) return nullptr;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) return child;
    }
    return nullptr;
}

xmlNodePtr findSiblingElement(xmlNodePtr node, const char* name) {
    for (; node != nullptr; node = node->next) {
        if (isElementNamed(node, name)) return node;
    }
    return nullptr;
}

std::string encodeSpecialChars(const std::string& text) {
    return takeXmlString(xmlEncodeSpecialChars(nullptr, X(text.c_str())));
}

std::string encodeAttributeValue(const std::string& text) {
    std::string out;
    for (char c : encodeSpecialChars(text)) {
        if (c == '\n')
            out += "&#10;";
        else if (c == '\t')
            out += "&#9;";
        else
            out += c;
    }
    return out;
}

void attributesToString(std::string& out, xmlAttrPtr first) {
    for (xmlAttrPtr attr = first; attr != nullptr; attr = attr->next) {
        out += ' ';
        if (attr->name) out += C(attr->name);
        out += "=\"";
        out += encodeAttributeValue(nodeListText(attr->doc, attr->children));
        out += '"';
    }
}

void nodeToString(std::string& out, xmlDocPtr doc, xmlNodePtr node) {
    // The name carries the element's own prefix in both tags, so that they
    // match also when the first namespace declared here is not the element's.
    const auto appendQualifiedName = [&out](xmlNodePtr element) {
        if (element->ns != nullptr && element->ns->prefix != nullptr) {
            out += C(element->ns->prefix);
            out += ':';
        }
        if (element->name != nullptr) out += C(element->name);
    };
    const auto enter = [&](xmlNodePtr current) {
        if (current->type != XML_ELEMENT_NODE) {
            out += ownText(doc, current, false);
            return false;
        }
        out += '<';
        appendQualifiedName(current);
        attributesToString(out, current->properties);
        if (xmlNsPtr def = current->nsDef) {
            out += " xmlns";
            if (def->prefix) {
                out += ':';
                out += C(def->prefix);
            }
            out += "=\"";
            if (def->href) out += namespaceUriValue(C(def->href));
            out += '"';
        }
        if (current->children == nullptr) {
            out += "/>";
            return false;
        }
        out += '>';
        return true;
    };
    const auto leave = [&](xmlNodePtr element) {
        out += "</";
        appendQualifiedName(element);
        out += '>';
    };
    walkSubtree(node, enter, leave);
}

namespace {

void plainMarkup(std::string& out, xmlDocPtr doc, xmlNodePtr node, bool escapeText) {
    const auto enter = [&](xmlNodePtr current) {
        if (current->type != XML_ELEMENT_NODE) {
            const std::string text = ownText(doc, current, true);
            out += escapeText ? encodeSpecialChars(text) : text;
            return false;
        }
        out += '<';
        if (current->name != nullptr) out += C(current->name);
        if (current->children == nullptr) {
            out += "/>";
            return false;
        }
        out += '>';
        return true;
    };
    const auto leave = [&out](xmlNodePtr element) {
        out += "</";
        if (element->name != nullptr) out += C(element->name);
        out += '>';
    };
    walkSubtree(node, enter, leave);
}

}  // namespace

void nodeToStringPlain(std::string& out, xmlDocPtr doc, xmlNodePtr node) { plainMarkup(out, doc, node, false); }

void nodeToStringPlainEscaped(std::string& out, xmlDocPtr doc, xmlNodePtr node) {
    plainMarkup(out, doc, node, true);
}

// ---- LibxmlErrorCapture ------------------------------------------------------------

LibxmlErrorCapture::LibxmlErrorCapture() {
    messages.clear();
    xmlCheckVersion(20907);
    xmlSetGenericErrorFunc(this, libxmlErrorToCapture);
}

LibxmlErrorCapture::~LibxmlErrorCapture() {
    // A null function restores libxml2's default handler, writing to the
    // given stream.
    xmlSetGenericErrorFunc(stderr, nullptr);
}
