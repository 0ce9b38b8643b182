#include "messages/XmlFields.h"

#include <iterator>

#include "common/TextUtils.h"
#include "common/XmlDocument.h"

namespace {

// libxml2's xmlElementType names by value (index 0 is unused). Kept as a
// table of its own: newer libxml2 versions no longer declare every
// enumerator.
const char* const kNodeTypeNames[] = {
    nullptr,
    "XML_ELEMENT_NODE",
    "XML_ATTRIBUTE_NODE",
    "XML_TEXT_NODE",
    "XML_CDATA_SECTION_NODE",
    "XML_ENTITY_REF_NODE",
    "XML_ENTITY_NODE",
    "XML_PI_NODE",
    "XML_COMMENT_NODE",
    "XML_DOCUMENT_NODE",
    "XML_DOCUMENT_TYPE_NODE",
    "XML_DOCUMENT_FRAG_NODE",
    "XML_NOTATION_NODE",
    "XML_HTML_DOCUMENT_NODE",
    "XML_DTD_NODE",
    "XML_ELEMENT_DECL",
    "XML_ATTRIBUTE_DECL",
    "XML_ENTITY_DECL",
    "XML_NAMESPACE_DECL",
    "XML_XINCLUDE_START",
    "XML_XINCLUDE_END",
    "XML_DOCB_DOCUMENT_NODE",
};

// True for a text node holding CR alone: what a character reference "&#13;"
// gives, as literal line ends in a document never read back as CR.
bool holdsOnlyCarriageReturns(xmlNodePtr node) {
    if (node->type != XML_TEXT_NODE || node->content == nullptr || node->content[0] == 0) {
        return false;
    }
    for (const xmlChar* at = node->content; *at != 0; ++at) {
        if (*at != '\r') {
            return false;
        }
    }
    return true;
}

// True when the element holds a value as cdataSection writes it: CDATA
// sections first and last, and between them only further sections and the
// CRs written outside them.
bool holdsCdataValue(xmlNodePtr element) {
    if (element->children == nullptr || element->children->type != XML_CDATA_SECTION_NODE ||
        element->last->type != XML_CDATA_SECTION_NODE) {
        return false;
    }
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (child->type != XML_CDATA_SECTION_NODE && !holdsOnlyCarriageReturns(child)) {
            return false;
        }
    }
    return true;
}

xmlNodePtr firstElementFrom(xmlNodePtr node) {
    while (node != nullptr && node->type != XML_ELEMENT_NODE) {
        node = node->next;
    }
    return node;
}

}  // namespace

// ---- OwnedXmlChar --------------------------------------------------------------

void OwnedXmlChar::reset() {
    if (owns && value != nullptr) {
        xmlFree(value);
    }
    value = nullptr;
    owns = false;
}

std::string OwnedXmlChar::str() const {
    return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

// ---- Field functions -------------------------------------------------------

int checkElementNode(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    error.clear();
    if (doc == nullptr) {
        error = "NULL xmlDoc";
        return 1;
    }
    // Before anything of the document is read: even the name of a text node
    // below would expand the entities that a document type declares.
    error = documentTypeRefusal(doc);
    if (!error.empty()) {
        return 1;
    }
    if (node == nullptr) {
        error = "NULL xmlNode";
        return 1;
    }
    if (node->type != XML_ELEMENT_NODE) {
        error = "xmlNode not an ELEMENT: " + nodeTypeName(doc, node);
        return 1;
    }
    return 0;
}

std::string nodeTypeName(xmlDocPtr doc, xmlNodePtr node) {
    if (node == nullptr) {
        return "!UNKNOWN!";
    }
    const int type = static_cast<int>(node->type);
    if (type == XML_TEXT_NODE) {
        std::string text;
        elementText(text, doc, node);
        return "XML_TEXT_NODE{" + text + "}";
    }
    if (type < 1 || type >= static_cast<int>(std::size(kNodeTypeNames))) {
        return "!UNKNOWN!";
    }
    return kNodeTypeNames[type];
}

void elementText(std::string& out, xmlDocPtr doc, xmlNodePtr node) {
    out.clear();
    if (doc == nullptr || node == nullptr) {
        return;
    }
    xmlNodePtr list = node;
    if (node->type == XML_ELEMENT_NODE) {
        if (node->children == nullptr) {
            return;
        }
        // CDATA content is taken literally: a writer put it there as it is,
        // with each CR between two sections so that it is not read as LF.
        if (holdsCdataValue(node)) {
            for (xmlNodePtr section = node->children; section != nullptr; section = section->next) {
                if (section->content != nullptr) {
                    out += reinterpret_cast<const char*>(section->content);
                }
            }
            return;
        }
        list = node->children;
    }
    out = nodeListText(doc, list);
    Trim(out);
}

bool isElementNamed(xmlNodePtr node, const std::string& name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name.c_str())) == 0;
}

xmlNodePtr findChildElement(xmlNodePtr parent, const char* name) {
    if (parent == nullptr) {
        return nullptr;
    }
    for (xmlNodePtr child = parent->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE &&
            xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
            return child;
        }
    }
    return nullptr;
}

// ---- Escaping ----------------------------------------------------------------

std::string escapeXmlText(const std::string& value) { return encodeSpecialChars(value); }

std::string cdataSection(const std::string& value) {
    static const char kEnd[] = "]]>";
    std::string out = "<![CDATA[";
    size_t from = 0;
    size_t at = 0;
    while (at < value.size()) {
        if (value[at] == '\r') {
            // A CR inside a section would read back as LF: each run of them
            // goes between two sections as character references.
            out.append(value, from, at - from);
            out += "]]>";
            for (; at < value.size() && value[at] == '\r'; ++at) {
                out += "&#13;";
            }
            out += "<![CDATA[";
            from = at;
        } else if (value.compare(at, 3, kEnd) == 0) {
            // "]]" stays in this section, ">" opens the next one.
            out.append(value, from, at + 2 - from);
            out += "]]><![CDATA[";
            from = at += 2;
        } else {
            ++at;
        }
    }
    out.append(value, from, std::string::npos);
    out += "]]>";
    return out;
}

std::string cdataIfNeeded(const std::string& value) {
    if (value.find_first_of("<>&\r") == std::string::npos) {
        return value;
    }
    return cdataSection(value);
}

// ---- Reader conventions ------------------------------------------------------

bool expectRoot(xmlDocPtr doc, xmlNodePtr node, const std::string& root, std::string& error) {
    return expectRoot(doc, node, root, "Unexpected top node: ", error);
}

bool expectRoot(xmlDocPtr doc, xmlNodePtr node, const std::string& root, const char* wrongRoot,
                std::string& error) {
    if (checkElementNode(doc, node, error) != 0) {
        return false;
    }
    if (!isElementNamed(node, root)) {
        error = wrongRoot + std::string(node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "!NULL!");
        return false;
    }
    return true;
}

XmlField::XmlField(xmlDocPtr doc, xmlNodePtr node) : doc(doc), node(node) {
    elementText(text, doc, node);
}

void XmlField::fail(std::string& error, const char* kind) const {
    error = "unrecognized ";
    if (kind != nullptr) {
        error += kind;
        error += ' ';
    }
    error += '<';
    error += name();
    error += ">: ";
    error += text;
}

bool XmlField::attribute(const char* attributeName, std::string& value) const {
    OwnedXmlChar found(xmlGetProp(node, reinterpret_cast<const xmlChar*>(attributeName)));
    if (found.value == nullptr) {
        return false;
    }
    value = found.str();
    return true;
}

ChildFields::iterator::iterator(xmlDocPtr doc, xmlNodePtr node) : doc_(doc), node_(node) {}

ChildFields::iterator& ChildFields::iterator::operator++() {
    node_ = firstElementFrom(node_->next);
    return *this;
}

ChildFields::iterator ChildFields::begin() const {
    return iterator(doc_, parent_ != nullptr ? firstElementFrom(parent_->children) : nullptr);
}
