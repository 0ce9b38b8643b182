#include "common/XmlDocument.h"

#include <cstdarg>
#include <cstdio>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include "common/TextUtils.h"
#include "platform/FileSystem.h"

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
            return takeXmlString(xmlNodeListGetString(doc, entity->children, 1));
        }
        default:
            return std::string();
    }
}

xmlNodePtr findDescendantFrom(xmlNodePtr node, const char* name) {
    for (; node != nullptr; node = node->next) {
        if (isElementNamed(node, name)) return node;
        if (xmlNodePtr found = findDescendantFrom(node->children, name)) return found;
    }
    return nullptr;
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
    return takeXmlString(xmlNodeListGetString(node->doc, node->children, 1));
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
    adopt(xmlParseFile(NativePath(path).c_str()));
}

void XmlDocument::LoadFile(const std::string& path) {
    adopt(xmlReadFile(NativePath(path).c_str(), nullptr, XML_PARSE_HUGE));
}

void XmlDocument::ReadMemory(const char* buffer, int size) {
    adopt(xmlReadMemory(buffer, size, nullptr, nullptr, XML_PARSE_HUGE));
}

void XmlDocument::ParseMemory(const char* buffer, int size) {
    adopt(xmlParseMemory(buffer, size));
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
    return xmlSaveFile(NativePath(path).c_str(), doc);
}

}  // namespace xml

// ---- Free functions ------------------------------------------------------------------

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
        out += encodeAttributeValue(takeXmlString(xmlNodeListGetString(attr->doc, attr->children, 1)));
        out += '"';
    }
}

void nodeToString(std::string& out, xmlDocPtr doc, xmlNodePtr node) {
    if (node == nullptr) return;
    if (node->type != XML_ELEMENT_NODE) {
        out += ownText(doc, node, false);
        return;
    }
    const char* name = node->name ? C(node->name) : "";
    const char* ownPrefix = (node->ns && node->ns->prefix) ? C(node->ns->prefix) : nullptr;
    // The name carries the element's own prefix in both tags, so that they
    // match also when the first namespace declared here is not the element's.
    out += '<';
    if (ownPrefix) {
        out += ownPrefix;
        out += ':';
    }
    out += name;
    attributesToString(out, node->properties);
    if (xmlNsPtr def = node->nsDef) {
        out += " xmlns";
        if (def->prefix) {
            out += ':';
            out += C(def->prefix);
        }
        out += "=\"";
        if (def->href) out += encodeSpecialChars(C(def->href));
        out += '"';
    }
    if (node->children == nullptr) {
        out += "/>";
        return;
    }
    out += '>';
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        nodeToString(out, doc, child);
    }
    out += "</";
    if (ownPrefix) {
        out += ownPrefix;
        out += ':';
    }
    out += name;
    out += '>';
}

namespace {

void plainMarkup(std::string& out, xmlDocPtr doc, xmlNodePtr node, bool escapeText) {
    if (node == nullptr) return;
    if (node->type != XML_ELEMENT_NODE) {
        const std::string text = ownText(doc, node, true);
        out += escapeText ? encodeSpecialChars(text) : text;
        return;
    }
    const char* name = node->name ? C(node->name) : "";
    out += '<';
    out += name;
    if (node->children == nullptr) {
        out += "/>";
        return;
    }
    out += '>';
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        plainMarkup(out, doc, child, escapeText);
    }
    out += "</";
    out += name;
    out += '>';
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
