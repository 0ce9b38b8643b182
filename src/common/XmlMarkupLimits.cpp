#include "common/XmlMarkupLimits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <libxml/dict.h>
#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "platform/VisibleText.h"

std::string xml::quotedName(std::string_view name) {
    return QuotedPrefix(name, static_cast<size_t>(kQuotedNameBytes));
}

namespace {

using Byte = unsigned char;
using xml::quotedName;

bool isBlank(Byte c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A character that may belong to a name for libxml2, in any of the ways it
// reads bytes (UTF-8, or Latin-1 after an encoding error): every byte beyond
// ASCII counts.
bool isNameByte(Byte c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':' || c >= 0x80;
}

bool startsWith(const Byte* p, size_t at, size_t n, const char* literal) {
    const size_t length = std::strlen(literal);
    return n - at >= length && std::memcmp(p + at, literal, length) == 0;
}

// One pass over a text as libxml2 reads it (UTF-8 or ASCII-compatible
// bytes), counting the attributes of each start tag. It follows libxml2
// through comments, CDATA sections and processing instructions, which end
// at their first "-->", "]]>" and "?>" in a document that libxml2 reads on
// through them (anything else is an error, and the parse ends at the first
// one), and it stops at a document type declaration, where the parse ends
// too. Everything else is taken for a start tag where it could be one.
class StartTagScan {
public:
    StartTagScan(const Byte* p, size_t n) : p(p), n(n) {}

    // The reason, and in line the line of the name it gives.
    std::string refusal(int* lineOut) {
        size_t at = 0;
        while (at < n && reason.empty()) {
            const Byte* lt = static_cast<const Byte*>(std::memchr(p + at, '<', n - at));
            if (lt == nullptr) break;
            const size_t start = static_cast<size_t>(lt - p);
            if (startsWith(p, start, n, "<!--")) {
                at = past(start + 4, "-->");
            } else if (startsWith(p, start, n, "<![CDATA[")) {
                at = past(start + 9, "]]>");
            } else if (startsWith(p, start, n, "<?")) {
                at = past(start + 2, "?>");
            } else if (startsWith(p, start, n, "<!DOCTYPE")) {
                break;
            } else if (start + 1 < n && isNameByte(p[start + 1])) {
                at = startTag(start + 1);
            } else {
                at = start + 1;
            }
        }
        if (lineOut != nullptr) *lineOut = line;
        return reason;
    }

private:
    // Just past the first end after from, or the end of the text.
    size_t past(size_t from, std::string_view end) const {
        if (from >= n) return n;
        const size_t found = std::string_view(reinterpret_cast<const char*>(p + from), n - from).find(end);
        return found == std::string_view::npos ? n : from + found + end.size();
    }

    size_t nameEnd(size_t at) const {
        while (at < n && isNameByte(p[at])) ++at;
        return at;
    }

    void refuse(const char* text, size_t name, size_t nameStop) {
        reason = text + quotedName(std::string_view(reinterpret_cast<const char*>(p + name), nameStop - name));
        line = 1;
        for (size_t c = 0; c < name; ++c) {
            if (p[c] == '\n' || (p[c] == '\r' && (c + 1 >= n || p[c + 1] != '\n'))) ++line;
        }
    }

    // The start tag whose name begins at p[name]; returns where the text
    // after it begins. libxml2 ends the tag at its first '>' outside quotes,
    // or earlier at an error, and at the next '<' at the latest (in a quoted
    // value too, where it is an error). Every name followed by '=' and a
    // quote counts as an attribute.
    size_t startTag(size_t name) {
        const size_t nameStop = nameEnd(name);
        int attributes = 0;
        size_t at = nameStop;
        while (at < n) {
            const Byte c = p[at];
            if (c == '>') return at + 1;
            if (c == '<') return at;
            if (c == '"' || c == '\'') {
                const Byte* close = static_cast<const Byte*>(std::memchr(p + at + 1, c, n - at - 1));
                const size_t valueEnd = close != nullptr ? static_cast<size_t>(close - p) : n;
                const Byte* lt = static_cast<const Byte*>(std::memchr(p + at + 1, '<', valueEnd - at - 1));
                if (lt != nullptr) return static_cast<size_t>(lt - p);
                at = valueEnd + 1;
                continue;
            }
            if (!isNameByte(c)) {
                ++at;
                continue;
            }
            at = nameEnd(at);
            size_t value = at;
            while (value < n && isBlank(p[value])) ++value;
            if (value >= n || p[value] != '=') continue;
            ++value;
            while (value < n && isBlank(p[value])) ++value;
            if (value >= n || (p[value] != '"' && p[value] != '\'')) continue;
            if (++attributes > xml::kMaxAttributesPerElement) {
                refuse("Too many attributes in element: ", name, nameStop);
                return n;
            }
            at = value;
        }
        return n;
    }

    const Byte* p;
    size_t n;
    std::string reason;
    int line = 0;
};

std::string scanRefusal(const char* text, size_t size, int* line) {
    return StartTagScan(reinterpret_cast<const Byte*>(text), size).refusal(line);
}

std::string scanRefusal(const std::string& text, int* line) {
    return scanRefusal(text.data(), text.size(), line);
}

// Keeps libxml2's errors from the thread's error handlers while it lives.
class QuietErrors {
public:
    QuietErrors() : handler(xmlStructuredError), context(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(nullptr, ignore);
    }
    ~QuietErrors() { xmlSetStructuredErrorFunc(context, handler); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    static void ignore(void*, xmlErrorPtr) {}

    xmlStructuredErrorFunc handler;
    void* context;
};

// Closes a handler from libxml2's encoding registry when done.
class Decoder {
public:
    explicit Decoder(xmlCharEncodingHandlerPtr handler) : handler(handler) {}
    ~Decoder() {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Appends the bytes decoded to UTF-8, as far as they decode. A decoding
    // error is no error of the check's: libxml2 reports its own when it
    // parses.
    void decodeInto(std::string& out, const char* bytes, size_t size) const {
        const QuietErrors quiet;
        const size_t piece = 1 << 20;
        xmlBufferPtr in = xmlBufferCreate();
        xmlBufferPtr decoded = xmlBufferCreate();
        size_t at = 0;
        for (;;) {
            if (at < size && static_cast<size_t>(xmlBufferLength(in)) < piece) {
                const size_t add = size - at < piece ? size - at : piece;
                xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(bytes + at), static_cast<int>(add));
                at += add;
            }
            const int before = xmlBufferLength(in);
            if (before == 0) break;
            const int result = xmlCharEncInFunc(handler, decoded, in);
            out.append(reinterpret_cast<const char*>(xmlBufferContent(decoded)), xmlBufferLength(decoded));
            xmlBufferEmpty(decoded);
            // A sequence cut at the end of a piece waits for the next one.
            if (result < 0 || (xmlBufferLength(in) == before && at >= size)) break;
        }
        xmlBufferFree(in);
        xmlBufferFree(decoded);
    }

    std::string decoded(const char* bytes, size_t size) const {
        std::string out;
        decodeInto(out, bytes, size);
        return out;
    }

    xmlCharEncodingHandlerPtr handler;
};

// The encoding named in the XML declaration at the start of a text, as
// libxml2 reads it: "encoding", '=', a quoted name of ASCII letters, digits,
// '.', '_' and '-', found only before the declaration's first '>'
// (libxml2 looks for it after the version, whose value holds digits and
// dots only). end is the offset just after the closing quote, where libxml2
// changes decoders.
struct DeclaredEncoding {
    std::string name;
    size_t end = 0;
};

DeclaredEncoding declaredEncoding(const char* text, size_t size) {
    const auto* p = reinterpret_cast<const Byte*>(text);
    size_t at = startsWith(p, 0, size, "\xEF\xBB\xBF") ? 3 : 0;
    if (!startsWith(p, at, size, "<?xml") || size - at <= 5 || !isBlank(p[at + 5])) return {};
    const Byte* close = static_cast<const Byte*>(std::memchr(p + at, '>', size - at));
    const size_t limit = close != nullptr ? static_cast<size_t>(close - p) : size;
    for (at += 5; at < limit && !startsWith(p, at, limit, "encoding"); ++at) {
    }
    if (at >= limit) return {};
    at += 8;
    while (at < size && isBlank(p[at])) ++at;
    if (at >= size || p[at] != '=') return {};
    ++at;
    while (at < size && isBlank(p[at])) ++at;
    if (at >= size || (p[at] != '"' && p[at] != '\'')) return {};
    const Byte quote = p[at++];
    const size_t name = at;
    const auto isEncodingNameByte = [](Byte c, bool first) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        return !first && ((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-');
    };
    while (at < size && isEncodingNameByte(p[at], at == name)) ++at;
    if (at == name || at >= size || p[at] != quote) return {};
    DeclaredEncoding declared;
    declared.name.assign(text + name, at - name);
    declared.end = at + 1;
    return declared;
}

bool namesEither(const std::string& name, const char* a, const char* b) {
    const auto* n = reinterpret_cast<const xmlChar*>(name.c_str());
    return xmlStrcasecmp(n, reinterpret_cast<const xmlChar*>(a)) == 0 ||
           xmlStrcasecmp(n, reinterpret_cast<const xmlChar*>(b)) == 0;
}

// The decoder libxml2 changes to at the declaration, or null: it keeps its
// decoder for UTF-16 (chosen already) and UTF-8 (native), and for a name it
// has no decoder for.
xmlCharEncodingHandlerPtr switchedDecoder(const DeclaredEncoding& declared) {
    if (declared.name.empty() || namesEither(declared.name, "UTF-16", "UTF16") ||
        namesEither(declared.name, "UTF-8", "UTF8")) {
        return nullptr;
    }
    return xmlFindCharEncodingHandler(declared.name.c_str());
}

std::string withoutByteOrderMark(const std::string& text) {
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

// A byte order mark opposite to the document's, in the units of a detected
// encoding, and '<' in that other byte order: a decoder that takes the mark
// for one at its start reads on in the other order. Empty for the
// single-byte encodings.
struct ReversedOrder {
    std::string mark;
    std::string lessThan;
};

ReversedOrder reversedOrder(xmlCharEncoding detected) {
    switch (detected) {
        case XML_CHAR_ENCODING_UTF16LE: return {std::string("\xFE\xFF", 2), std::string("\0<", 2)};
        case XML_CHAR_ENCODING_UTF16BE: return {std::string("\xFF\xFE", 2), std::string("<\0", 2)};
        case XML_CHAR_ENCODING_UCS4BE: return {std::string("\xFF\xFE\0\0", 4), std::string("<\0\0\0", 4)};
        case XML_CHAR_ENCODING_UCS4LE: return {std::string("\0\0\xFE\xFF", 4), std::string("\0\0\0<", 4)};
        default: return {};
    }
}

// True when the bytes hold the unit at a unit boundary.
bool holdsUnit(const char* bytes, size_t size, const std::string& unit) {
    for (size_t at = 0; at + unit.size() <= size; at += unit.size()) {
        if (std::memcmp(bytes + at, unit.data(), unit.size()) == 0) return true;
    }
    return false;
}

// True when a fresh decoder of the declared encoding reads the '<' after the
// reversed mark.
bool followsReversedMark(const Decoder& declared, const ReversedOrder& reversed) {
    const std::string probe = reversed.mark + reversed.lessThan;
    const Decoder fresh(xmlFindCharEncodingHandler(declared.handler->name));
    return fresh.handler != nullptr && fresh.decoded(probe.data(), probe.size()).find('<') != std::string::npos;
}

// The code points of UTF-8 text (the decoders' output).
std::u32string codePoints(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Byte lead = static_cast<Byte>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length && at + k < text.size(); ++k) {
            point = (point << 6) | (static_cast<Byte>(text[at + k]) & 0x3Fu);
        }
        out += point;
        at += length;
    }
    return out;
}

// Where the detected decoder (a) and the declared one (b, whose reading the
// scan takes) read different characters, the scan never passes over what
// libxml2 reads as markup, whichever of them libxml2 uses at that point (it
// changes decoders somewhere after the declaration): neither character is
// one the scan looks at ('<', '>', '?', '/', '=', a quote, '&', '-', a
// blank), both or neither can belong to a name, and a has no ']' that b
// lacks (libxml2 could end a CDATA section before the scan does; where b
// ends one that a does not, the scan reads on as markup what libxml2 may
// skip). Where one reading opens a comment or a CDATA section ('!', '[')
// and the other does not, libxml2 reads it as the scan does or fails there.
// EBCDIC code pages differ in just such characters ('!', '[', ']', '^', '|').
bool readsTheSame(char32_t a, char32_t b) {
    const auto isPlain = [](char32_t c) {
        return c != '<' && c != '>' && c != '?' && c != '/' && c != '=' && c != '"' && c != '\'' && c != '&' &&
               c != '-' && !(c < 0x80 && isBlank(static_cast<Byte>(c)));
    };
    // Beyond ASCII, what libxml2 takes into a name from Latin-1 on.
    const auto isName = [](char32_t c) {
        return c < 0x80 ? isNameByte(static_cast<Byte>(c)) : c == 0xB7 || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    };
    return isPlain(a) && isPlain(b) && isName(a) == isName(b) && a != ']';
}

// True when the declared decoder, started anywhere in the document, makes
// the scan read what the detected one does: wherever libxml2 changes
// decoders, the scan of what the declared one makes of the whole document,
// which declaredText receives, then holds for what libxml2 reads (the
// detected one stops at the first byte it cannot decode; libxml2 stops
// reading there too). A decoder that would take a reversed byte order mark in
// the document for a mark is not alike.
bool decodesAlike(const Decoder& declared, xmlCharEncoding encoding, const char* bytes, size_t size,
                  const std::string& detectedText, std::string& declaredText) {
    declaredText = withoutByteOrderMark(declared.decoded(bytes, size));
    const std::u32string detectedPoints = codePoints(withoutByteOrderMark(detectedText));
    const std::u32string declaredPoints = codePoints(declaredText);
    if (declaredPoints.size() < detectedPoints.size()) return false;
    for (size_t at = 0; at < detectedPoints.size(); ++at) {
        if (detectedPoints[at] != declaredPoints[at] && !readsTheSame(detectedPoints[at], declaredPoints[at])) {
            return false;
        }
    }
    const ReversedOrder reversed = reversedOrder(encoding);
    return reversed.mark.empty() || !holdsUnit(bytes, size, reversed.mark) || !followsReversedMark(declared, reversed);
}

}  // namespace

std::string markupLimitRefusal(const char* bytes, size_t size, int* line) {
    const xmlCharEncoding detected =
        size >= 4 ? xmlDetectCharEncoding(reinterpret_cast<const xmlChar*>(bytes), 4) : XML_CHAR_ENCODING_NONE;
    if (detected != XML_CHAR_ENCODING_NONE && detected != XML_CHAR_ENCODING_UTF8) {
        // The first bytes choose the decoder (UTF-16, UCS-4, EBCDIC); without
        // one, libxml2 reads the bytes as they are.
        const Decoder decoder(xmlGetCharEncodingHandler(detected));
        if (decoder.handler == nullptr) return scanRefusal(bytes, size, line);
        const std::string text = decoder.decoded(bytes, size);
        const DeclaredEncoding declared = declaredEncoding(text.data(), text.size());
        const Decoder named(switchedDecoder(declared));
        if (named.handler == nullptr) return scanRefusal(text, line);
        std::string declaredText;
        if (!decodesAlike(named, detected, bytes, size, text, declaredText)) {
            return "Encoding declaration contradicts the document: " + declared.name;
        }
        return scanRefusal(declaredText, line);
    }
    // A declared encoding applies from the end of its name on. The bytes are
    // read as they stand as well: libxml2 may find the declaration malformed
    // elsewhere and keep them so.
    const DeclaredEncoding declared = declaredEncoding(bytes, size);
    const Decoder named(switchedDecoder(declared));
    if (named.handler != nullptr) {
        std::string text(bytes, declared.end);
        named.decodeInto(text, bytes + declared.end, size - declared.end);
        std::string refusal = scanRefusal(text, line);
        if (!refusal.empty()) return refusal;
    }
    return scanRefusal(bytes, size, line);
}

namespace {

bool isXmlPrefix(const xmlChar* prefix) {
    return prefix != nullptr && xmlStrEqual(prefix, reinterpret_cast<const xmlChar*>("xml"));
}

// prefix:localname as a refusal quotes it.
std::string qualifiedName(const xmlChar* prefix, const xmlChar* localname) {
    std::string name = prefix != nullptr ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : std::string();
    if (localname != nullptr) name += reinterpret_cast<const char*>(localname);
    return xml::quotedName(name);
}

}  // namespace

size_t xml::namespaceSearchCost(size_t elements, size_t declarations, const xmlChar* prefix) {
    const size_t near = std::min(elements, kNearAncestors);
    const size_t length = prefix != nullptr ? static_cast<size_t>(xmlStrlen(prefix)) : 0;
    return (kNearAncestorCost * near + kFarAncestorCost * (elements - near) + declarations) *
           (kNamespaceSearchStep + length);
}

size_t namespaceSearchBudget(size_t documentSize) {
    return xml::kNamespaceSearchFloor + xml::kNamespaceSearchPerByte * documentSize;
}

void NamespaceSearchCount::open(int depth, int namespaceCount) {
    const auto at = static_cast<size_t>(depth);
    if (serials_.size() <= at) {
        serials_.resize(at + 1);
        declarationsThrough_.resize(at + 1);
    }
    serials_[at] = ++elements_;
    declarationsThrough_[at] = declarationsThrough_[at - 1] + static_cast<size_t>(namespaceCount);
}

const NamespaceSearchCount::Scope* NamespaceSearchCount::innermost(std::vector<Scope>& scopes, int depth) {
    // What an element leaves is pushed after what its ancestors left, and
    // dropped once found closed before anything else is pushed: the open
    // ones stay in order at the bottom.
    while (!scopes.empty() && (scopes.back().depth > depth ||
                               serials_[static_cast<size_t>(scopes.back().depth)] != scopes.back().serial)) {
        scopes.pop_back();
    }
    return scopes.empty() ? nullptr : &scopes.back();
}

void NamespaceSearchCount::declare(const xmlChar* prefix, int depth, int position) {
    std::vector<Scope>& declaring = prefixes_[prefix].declaring;
    const Scope* inner = innermost(declaring, depth);
    // libxml2 finds the first of an element's declarations of a prefix.
    if (inner != nullptr && inner->depth == depth) return;
    declaring.push_back({depth, serials_[static_cast<size_t>(depth)], position});
}

void NamespaceSearchCount::name(const xmlChar* prefix, int depth) {
    std::vector<Scope>& named = prefixes_[prefix].named;
    const Scope* inner = innermost(named, depth - 1);
    named.push_back({depth, serials_[static_cast<size_t>(depth)], inner != nullptr ? inner->depth : 0});
}

size_t NamespaceSearchCount::searchCost(const xmlChar* prefix, int from, int depth) {
    PrefixScopes& scopes = prefixes_[prefix];
    // The search reads the declarations of every element from the one it
    // starts at up to the one it ends at, and the namespace of each but the
    // first: it ends at the innermost element declaring the prefix, at the
    // position of its declaration, or at the innermost one above the first
    // that is named in it, whichever comes first; past the root, nowhere.
    const Scope* declaring = innermost(scopes.declaring, depth);
    const int declared = declaring != nullptr && declaring->depth <= from ? declaring->depth : 0;
    const Scope* named = innermost(scopes.named, depth - 1);
    const int namedAbove = named == nullptr ? 0 : named->depth < from ? named->depth : named->detail;
    const size_t through = declarationsThrough_[static_cast<size_t>(from)];
    size_t elements = static_cast<size_t>(from);
    size_t declarations = through;
    if (declared > 0 && declared >= namedAbove) {
        elements = static_cast<size_t>(from - declared + 1);
        declarations = through - declarationsThrough_[static_cast<size_t>(declared)] +
                       static_cast<size_t>(declaring->detail) + 1;
    } else if (namedAbove > 0) {
        elements = static_cast<size_t>(from - namedAbove + 1);
        declarations = through - declarationsThrough_[static_cast<size_t>(namedAbove - 1)];
    }
    return xml::namespaceSearchCost(elements, declarations, prefix);
}

std::string NamespaceSearchCount::refusal(xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix,
                                          const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                                          int attributeCount, const xmlChar** attributes) {
    const int depth = ctxt->nodeNr + 1;
    open(depth, namespaceCount);
    for (int i = 0; i < namespaceCount; ++i) declare(namespaces[2 * i], depth, i);
    // The element's namespace is searched from its parent on, unless the
    // element declares it; an attribute's from the element. libxml2 finds
    // the "xml" namespace on the document, and searches no undeclared
    // prefix.
    const bool namedIn = uri != nullptr && !isXmlPrefix(prefix);
    if (namedIn) {
        const Scope* declaring = innermost(prefixes_[prefix].declaring, depth);
        if (declaring == nullptr || declaring->depth != depth) spent_ += searchCost(prefix, depth - 1, depth);
    }
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* attributePrefix = attributes[5 * i + 1];
        if (attributePrefix != nullptr && attributes[5 * i + 2] != nullptr && !isXmlPrefix(attributePrefix)) {
            spent_ += searchCost(attributePrefix, depth, depth);
        }
    }
    if (namedIn) name(prefix, depth);
    if (spent_ <= budget_) return std::string();
    return "Namespace search too costly at element: " + qualifiedName(prefix, localname);
}

std::string namespaceScopeRefusal(xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix) {
    if (ctxt->nsNr / 2 <= xml::kMaxNamespacesInScope) return std::string();
    return "Too many namespace declarations at element: " + qualifiedName(prefix, localname);
}

std::string distinctNameRefusal(xmlParserCtxtPtr ctxt, int baseline, const xmlChar* prefix, const xmlChar* name) {
    if (ctxt->dict == nullptr || static_cast<int>(xmlDictSize(ctxt->dict)) - baseline <= xml::kMaxDistinctNames) {
        return std::string();
    }
    return "Too many distinct names in document: " + qualifiedName(prefix, name);
}
