#include "common/XmlMarkupLimits.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <unordered_set>

#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace {

using Byte = unsigned char;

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

// "xmlns" or "xmlns:" followed by anything.
bool isNamespaceDeclaration(std::string_view name) {
    return name.compare(0, 5, "xmlns") == 0 && (name.size() == 5 || name[5] == ':');
}

// Hashes a name as a polynomial over a prime field at a point drawn once per
// process: a document cannot be built to make its names collide.
struct NameHash {
    size_t operator()(std::string_view name) const {
        static const uint64_t point = [] {
            std::random_device random;
            return ((static_cast<uint64_t>(random()) << 32) ^ random()) % (kPrime - 2) + 2;
        }();
        uint64_t hash = name.size();
        for (Byte c : name) {
            const unsigned __int128 product = static_cast<unsigned __int128>(hash) * point + c + 1;
            hash = static_cast<uint64_t>(product % kPrime);
        }
        return static_cast<size_t>(hash);
    }
    static constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
};

// One pass over a text as libxml2 may read it (UTF-8 or ASCII-compatible
// bytes). Every count is taken without regard to comments, CDATA sections,
// processing instructions or errors.
class MarkupScan {
public:
    MarkupScan(const Byte* p, size_t n) : p(p), n(n) {}

    // The reason, and in line the line of the name it gives.
    std::string refusal(int* lineOut) {
        countEntityReferenceNames();
        size_t at = 0;
        while (reason.empty()) {
            const Byte* lt = static_cast<const Byte*>(std::memchr(p + at, '<', n - at));
            if (lt == nullptr) break;
            at = segment(static_cast<size_t>(lt - p));
        }
        if (lineOut != nullptr) *lineOut = line;
        return reason;
    }

private:
    size_t nameEnd(size_t at) const {
        while (at < n && isNameByte(p[at])) ++at;
        return at;
    }

    void refuse(const char* text, std::string_view name) {
        if (!reason.empty()) return;
        reason = text;
        reason.append(name.data(), name.size());
        line = 1;
        const Byte* at = reinterpret_cast<const Byte*>(name.data());
        for (const Byte* c = p; c < at; ++c) {
            if (*c == '\n' || (*c == '\r' && (c + 1 >= p + n || c[1] != '\n'))) ++line;
        }
    }

    std::string_view view(size_t from, size_t to) const {
        return std::string_view(reinterpret_cast<const char*>(p + from), to - from);
    }

    // Counts a name-like token, with the parts before and after each ':' (a
    // prefix and a local name to libxml2).
    void countName(std::string_view name) {
        if (name.empty()) return;
        addName(name);
        for (size_t colon = name.find(':'); colon != std::string_view::npos; colon = name.find(':', colon + 1)) {
            addName(name.substr(0, colon));
            addName(name.substr(colon + 1));
        }
    }

    void addName(std::string_view name) {
        if (name.empty() || !reason.empty()) return;
        names.insert(name);
        if (names.size() > static_cast<size_t>(xml::kMaxDistinctNames)) {
            refuse("Too many distinct names in document: ", name);
        }
    }

    // libxml2 reads an entity reference's name in content and in attribute
    // values alike.
    void countEntityReferenceNames() {
        for (size_t at = 0; reason.empty();) {
            const Byte* amp = static_cast<const Byte*>(std::memchr(p + at, '&', n - at));
            if (amp == nullptr) return;
            at = static_cast<size_t>(amp - p) + 1;
            const size_t end = nameEnd(at);
            countName(view(at, end));
            at = end;
        }
    }

    // The text from the '<' at p[at] to the next '<'; returns where that is.
    size_t segment(size_t at) {
        const Byte* next = static_cast<const Byte*>(std::memchr(p + at + 1, '<', n - at - 1));
        const size_t end = next != nullptr ? static_cast<size_t>(next - p) : n;
        if (startsWith(p, at, end, "<!DOCTYPE")) {
            size_t name = at + 9;
            while (name < end && isBlank(p[name])) ++name;
            refuse("DOCTYPE not accepted: ", view(name, nameEnd(name)));
            return end;
        }
        size_t name = at + 1;
        if (name < end && (p[name] == '/' || p[name] == '?')) ++name;
        if (name >= end || !isNameByte(p[name])) return end;
        const size_t nameStop = nameEnd(name);
        countName(view(name, nameStop));
        if (p[at + 1] != '/' && p[at + 1] != '?') startTag(view(name, nameStop), nameStop, end);
        return end;
    }

    // The stretch of a start tag from just after its name: libxml2 ends the
    // tag at its first '>' outside quotes, or earlier at an error, and at the
    // next '<' at the latest (end).
    void startTag(std::string_view element, size_t at, size_t end) {
        int attributes = 0;
        while (at < end && reason.empty()) {
            const Byte c = p[at];
            if (c == '>') return;
            if (c == '"' || c == '\'') {
                const Byte* close = static_cast<const Byte*>(std::memchr(p + at + 1, c, end - at - 1));
                at = close != nullptr ? static_cast<size_t>(close - p) + 1 : end;
                continue;
            }
            if (!isNameByte(c)) {
                ++at;
                continue;
            }
            const size_t nameStop = nameEnd(at);
            const std::string_view name = view(at, nameStop);
            countName(name);
            at = nameStop;
            size_t value = nameStop;
            while (value < end && isBlank(p[value])) ++value;
            if (value >= end || p[value] != '=') continue;
            ++value;
            while (value < end && isBlank(p[value])) ++value;
            if (value >= end || (p[value] != '"' && p[value] != '\'')) continue;
            if (++attributes > xml::kMaxAttributesPerElement) {
                refuse("Too many attributes in element: ", element);
            } else if (isNamespaceDeclaration(name) && ++namespaces > xml::kMaxNamespaceDeclarations) {
                refuse("Too many namespace declarations at element: ", element);
            }
            at = value;
        }
    }

    const Byte* p;
    size_t n;
    int namespaces = 0;
    std::unordered_set<std::string_view, NameHash> names;
    std::string reason;
    int line = 0;
};

std::string scanRefusal(const char* text, size_t size, int* line) {
    return MarkupScan(reinterpret_cast<const Byte*>(text), size).refusal(line);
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

// True when the declared decoder, started anywhere in the document, reads
// what the detected one reads: wherever libxml2 changes decoders, the text is
// then what the declared one makes of the whole document, which declaredText
// receives (the detected one stops at the first byte it cannot decode;
// libxml2 stops reading there too). A decoder that would take a reversed
// byte order mark in the document for a mark is not alike.
bool decodesAlike(const Decoder& declared, xmlCharEncoding encoding, const char* bytes, size_t size,
                  const std::string& detectedText, std::string& declaredText) {
    declaredText = withoutByteOrderMark(declared.decoded(bytes, size));
    const std::string common = withoutByteOrderMark(detectedText);
    if (declaredText.compare(0, common.size(), common) != 0) return false;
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

bool samePrefix(const xmlChar* a, const xmlChar* b) {
    return a == b || (a != nullptr && b != nullptr && xmlStrEqual(a, b));
}

bool isXmlPrefix(const xmlChar* prefix) {
    return prefix != nullptr && xmlStrEqual(prefix, reinterpret_cast<const xmlChar*>("xml"));
}

bool declaresIn(const xmlNs* list, const xmlChar* prefix) {
    for (const xmlNs* ns = list; ns != nullptr; ns = ns->next) {
        if (ns->href != nullptr && samePrefix(ns->prefix, prefix)) return true;
    }
    return false;
}

// True when libxml2's search for the prefix's namespace, which goes from an
// element up through its ancestors, ends at the parent: the parent declares
// it or is named in it (xmlSearchNs).
bool foundAtParent(const xmlNode* parent, const xmlChar* prefix) {
    return parent != nullptr && parent->type == XML_ELEMENT_NODE &&
           (declaresIn(parent->nsDef, prefix) ||
            (parent->ns != nullptr && parent->ns->href != nullptr && samePrefix(parent->ns->prefix, prefix)));
}

bool declaresAmong(int count, const xmlChar** namespaces, const xmlChar* prefix) {
    for (int i = 0; i < count; ++i) {
        if (samePrefix(namespaces[2 * i], prefix)) return true;
    }
    return false;
}

}  // namespace

std::string namespaceSearchRefusal(xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix,
                                   const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                                   int attributeCount, const xmlChar** attributes) {
    const int depth = ctxt->nodeNr + 1;
    if (depth <= xml::kMaxPrefixedNameDepth) return std::string();
    const xmlNode* parent = ctxt->node;
    // xmlSearchNs looks at the declarations of the node it starts from, then
    // at the declarations and the namespace of each ancestor in turn. The
    // element's own namespace is searched from its parent on, an
    // attribute's from the element.
    const bool elementSearchesFar = uri != nullptr && !isXmlPrefix(prefix) &&
                                    !declaresAmong(namespaceCount, namespaces, prefix) &&
                                    !(parent != nullptr && declaresIn(parent->nsDef, prefix)) &&
                                    !foundAtParent(parent != nullptr ? parent->parent : nullptr, prefix);
    bool far = elementSearchesFar;
    for (int i = 0; i < attributeCount && !far; ++i) {
        const xmlChar* attributePrefix = attributes[5 * i + 1];
        far = attributePrefix != nullptr && !isXmlPrefix(attributePrefix) &&
              !declaresAmong(namespaceCount, namespaces, attributePrefix) && !foundAtParent(parent, attributePrefix);
    }
    if (!far) return std::string();
    std::string name = prefix != nullptr ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : std::string();
    return "Prefixed name nested too deeply at element: " + name + reinterpret_cast<const char*>(localname);
}
