/*
 * Implements the shared checks that the fuzz targets call: failure reporting that prints an
 * excerpt and aborts, silencing libxml2, parsing through readXmlMemory, well-formedness checks,
 * tree searches for CDATA cases, and UTF-8 validation. Every Parsed built from bytes passes
 * through requireWithinMarkupLimits, so any tree a reader sees has already been held to the markup
 * limits. isWellFormed and requireWellFormed build on Parsed. The tree checks share the iterative
 * walk in anyNode, and the two UTF-8 checks share decodeUtf8 with different visitors.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include <libxml/dict.h>
#include <libxml/xmlerror.h>

#include "common/XmlDocument.h"
#include "common/XmlMarkupLimits.h"
#include "support/WalkedNamespaceSearch.h"

namespace fuzz {
namespace {

// Handlers that drop every message; quietLibxml installs them with a null context so libxml2
// reports nothing.
void silentGeneric(void*, const char*, ...) {}
void silentStructured(void*, xmlErrorPtr) {}

}  // namespace

// The detail is cut to 2000 bytes by excerpt, and stderr is flushed before abort so the report is
// out before the process dies.
void failure(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "\n==== fuzz check failed: %s\n%s\n====\n", what.c_str(), excerpt(detail).c_str());
    std::fflush(stderr);
    std::abort();
}

void quietLibxml() {
    xmlSetGenericErrorFunc(nullptr, silentGeneric);
    xmlSetStructuredErrorFunc(nullptr, silentStructured);
}

// The limit check runs only on a parsed document, with the input's byte count as the basis of the
// namespace search budget.
Parsed::Parsed(const char* bytes, size_t size, int options) : doc(readXmlMemory(bytes, size, options)) {
    if (doc != nullptr) requireWithinMarkupLimits(doc, size);
}

// Copies are deleted, so the document is freed exactly once, by its one owner.
Parsed::~Parsed() {
    if (doc != nullptr) xmlFreeDoc(doc);
}

bool isWellFormed(const std::string& text) {
    quietLibxml();
    // Read as ReadMemory reads: depth is no matter of form, and libxml2 ends
    // a document deeper than 256 elements unless told otherwise.
    Parsed parsed(text.data(), text.size(), XML_PARSE_HUGE);
    // A failed parse leaves doc null and so root() null, which makes the text count as not
    // well-formed.
    return parsed.root() != nullptr;
}

void requireWellFormed(const char* label, const std::string& text) {
    // The markup check runs first so that a refusal is reported with its reason rather than as
    // mere malformation; an empty refusal means the text passed.
    const std::string refusal = markupLimitRefusal(text.data(), text.size());
    require(refusal.empty(), std::string(label) + " wrote text that the markup check refuses: " + refusal, text);
    require(isWellFormed(text), std::string(label) + " wrote text that is no well-formed XML document", text);
}

namespace {

// True when some node of the subtree below top (top included) satisfies test.
// Iterative: fuzzed documents nest deeper than a recursion should go.
template <typename Test>
bool anyNode(xmlNodePtr top, Test test) {
    xmlNodePtr node = top;
    while (node != nullptr) {
        if (test(node)) return true;
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != top && node->next == nullptr) node = node->parent;
        if (node == top) break;
        node = node->next;
    }
    return false;
}

bool isWhiteSpace(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The namespace declarations of node and its ancestors.
int namespacesInScope(const xmlNode* node) {
    int count = 0;
    // Stops at the first ancestor that is not an element (the document node); a prefix declared
    // again on a deeper element is counted again.
    for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
        for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) ++count;
    }
    return count;
}

void requireWithinMarkupLimits(xmlDocPtr doc, size_t size) {
    size_t searches = 0;
    // The test always returns false, so the whole tree is visited; searches is checked against the
    // budget only after the walk.
    anyNode(xmlDocGetRootElement(doc), [&](xmlNodePtr node) {
        if (node->type != XML_ELEMENT_NODE) return false;
        int attributes = 0;
        // Namespace declarations are attributes in the markup, so they count toward the attribute
        // limit along with the ordinary attributes.
        for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) ++attributes;
        for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) ++attributes;
        searches += ravlin_test::walkedElementSearchCost(node);
        const std::string name = reinterpret_cast<const char*>(node->name);
        require(attributes <= xml::kMaxAttributesPerElement, "an element past the attribute limit was built", name);
        require(namespacesInScope(node) <= xml::kMaxNamespacesInScope,
                "an element with namespace declarations in scope past the limit was built", name);
        return false;
    });
    require(searches <= namespaceSearchBudget(size), "a tree whose namespace searches cost past the budget was built",
            std::to_string(searches) + " for " + std::to_string(size) + " bytes");
    if (doc->dict != nullptr) {
        const int entries = xmlDictSize(doc->dict);
        // The dictionary may hold 16 entries beyond the allowed distinct names, for names libxml2
        // adds itself.
        require(entries <= xml::kMaxDistinctNames + 16, "the name dictionary holds " + std::to_string(entries) + " entries");
    }
}

bool holdsEmptyCdataElement(xmlNodePtr top) {
    return anyNode(top, [](xmlNodePtr node) {
        // An element with no children at all does not count; it needs at least one child, and all
        // its children must be CDATA sections that are empty.
        if (node->type != XML_ELEMENT_NODE || node->children == nullptr) return false;
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            if (child->type != XML_CDATA_SECTION_NODE || (child->content != nullptr && child->content[0] != 0))
                return false;
        }
        return true;
    });
}

bool holdsCdataWithOuterWhiteSpace(xmlNodePtr top) {
    return anyNode(top, [](xmlNodePtr node) {
        // Empty sections are skipped here, so length is at least 1 and length - 1 cannot wrap.
        if (node->type != XML_CDATA_SECTION_NODE || node->content == nullptr || node->content[0] == 0) return false;
        const size_t length = xmlStrlen(node->content);
        return isWhiteSpace(node->content[0]) || isWhiteSpace(node->content[length - 1]);
    });
}

namespace {

// Decodes the code points of text in shortest form; false at anything else.
template <typename Visit>
bool decodeUtf8(const std::string& text, Visit visit) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t point = 0;
        size_t length = 0;
        if (lead < 0x80) {
            point = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            point = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            point = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            point = lead & 0x07u;
            length = 4;
        } else {
            // The leads C0 and C1 (always overlong) and F5 to FF (past U+10FFFF) are refused here.
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            point = (point << 6) | (next & 0x3Fu);
        }
        // Indexed by sequence length. E.g. E0 80 80 decodes to 0, below 0x800, so it is refused as
        // overlong.
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        if (!visit(point)) return false;
        i += length;
    }
    return true;
}

}  // namespace

bool isValidUtf8(const std::string& text) {
    return decodeUtf8(text, [](uint32_t) { return true; });
}

bool isXmlText(const std::string& text) {
    return decodeUtf8(text, [](uint32_t point) {
        // Leaves out the other control characters and U+FFFE and U+FFFF.
        return point == 0x9 || point == 0xA || point == 0xD || (point >= 0x20 && point <= 0xD7FF) ||
               (point >= 0xE000 && point <= 0xFFFD) || point >= 0x10000;
    });
}

std::string excerpt(const std::string& bytes) {
    std::string out;
    const size_t shown = bytes.size() < 2000 ? bytes.size() : 2000;
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Bytes from 0x80 up are kept raw, so UTF-8 text prints as is; control bytes and DEL
        // become "\xNN", e.g. byte 0x01 becomes "\x01".
        if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f)) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (shown < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

}  // namespace fuzz
