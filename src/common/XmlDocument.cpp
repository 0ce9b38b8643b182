#include "common/XmlDocument.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlversion.h>

#include "common/TextUtils.h"
#include "common/XmlParseGuard.h"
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

// What xmlReadMemory (with options) or xmlParseMemory (without) gives, except
// for the refusals of parseGuarded.
xmlDocPtr parseMemory(const char* buffer, size_t size, const int* options) {
    if (size > static_cast<size_t>(INT_MAX)) return nullptr;
    return parseGuarded(xmlCreateMemoryParserCtxt(buffer, static_cast<int>(size)), buffer, size, options);
}

// A context over the bytes of the file with the native name, as
// xmlCreateURLParserCtxt makes one for the file: the name, in libxml2's
// canonical form, stands in its messages and becomes the document's URL.
// Unlike xmlCreateMemoryParserCtxt it takes no bytes at all too, which the
// parse then reports as libxml2 reports an empty file.
xmlParserCtxtPtr fileBytesContext(const std::string& bytes, const std::string& name) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlParserInputPtr input = newMemoryInput(ctxt, bytes.data(), bytes.size());
    if (input == nullptr) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    input->filename = reinterpret_cast<char*>(xmlCanonicPath(X(name.c_str())));
    inputPush(ctxt, input);
    ctxt->directory = xmlParserGetDirectory(name.c_str());
    return ctxt;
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
    return parseGuarded(fileBytesContext(bytes, nativeName), bytes.data(), bytes.size(), &options);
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
    xmlSetGenericErrorFunc(this, captureLibxmlMessage);
}

LibxmlErrorCapture::~LibxmlErrorCapture() {
    // A null function restores libxml2's default handler, writing to the
    // given stream.
    xmlSetGenericErrorFunc(stderr, nullptr);
}
