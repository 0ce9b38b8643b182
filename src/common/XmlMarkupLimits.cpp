#include "common/XmlMarkupLimits.h"

#include <cstring>

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include "platform/WideText.h"

namespace {

using Byte = unsigned char;

bool isBlank(Byte c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Ends a name in a start tag, for libxml2 as for this check.
bool endsName(Byte c) {
    return isBlank(c) || c == '>' || c == '/' || c == '<' || c == '=' || c == '"' || c == '\'' || c < 0x20;
}

bool startsWith(const Byte* p, size_t at, size_t n, const char* literal) {
    const size_t length = std::strlen(literal);
    return n - at >= length && std::memcmp(p + at, literal, length) == 0;
}

// The length of the UTF-8 character at p[at], or 0 when the bytes there are
// no character that XML allows. libxml2 ends a comment, CDATA section,
// processing instruction or attribute value at such a character and reads on
// as content, so the check stops passing over text there too.
size_t characterLength(const Byte* p, size_t at, size_t n) {
    char32_t code = 0;
    const size_t length = Utf8SequenceAt(reinterpret_cast<const char*>(p), n, at, code);
    if (length == 0 || code == 0xFFFE || code == 0xFFFF) return 0;
    return code >= 0x20 || code == '\t' || code == '\n' || code == '\r' ? length : 0;
}

// Passes over text from p[at] to just after the first terminator; stops at
// a character XML does not allow (see characterLength).
size_t passOver(const Byte* p, size_t at, size_t n, const char* terminator) {
    while (at < n) {
        if (p[at] == static_cast<Byte>(terminator[0]) && startsWith(p, at, n, terminator)) {
            return at + std::strlen(terminator);
        }
        const size_t length = characterLength(p, at, n);
        if (length == 0) return at;
        at += length;
    }
    return n;
}

// The text of a name up to its first ':', or the whole name without one.
bool prefixIs(const Byte* name, size_t length, const char* prefix) {
    const size_t prefixLength = std::strlen(prefix);
    return length >= prefixLength && std::memcmp(name, prefix, prefixLength) == 0 &&
           (length == prefixLength || name[prefixLength] == ':');
}

bool isNamespaceDeclaration(const Byte* name, size_t length) {
    return prefixIs(name, length, "xmlns");
}

// A name whose namespace libxml2 searches for through the ancestors: one
// with a prefix other than "xml" (bound to its namespace everywhere).
bool hasSearchedPrefix(const Byte* name, size_t length) {
    return std::memchr(name, ':', length) != nullptr && !prefixIs(name, length, "xml") &&
           !prefixIs(name, length, "xmlns");
}

// One pass over a document in UTF-8. Only '<' matters in content; every
// start tag libxml2 could read begins at one that the pass reaches.
class MarkupScan {
public:
    MarkupScan(const Byte* p, size_t n) : p(p), n(n) {}

    std::string refusal() {
        size_t at = 0;
        if (startsWith(p, 0, n, "\xEF\xBB\xBF")) at = 3;
        // The XML declaration: where libxml2 finds it malformed, it reads on
        // after the next '>', which a well-formed one ends with too.
        if (startsWith(p, at, n, "<?xml") && n - at > 5 && isBlank(p[at + 5])) at = passOver(p, at, n, ">");
        while (at < n && reason.empty()) {
            if (p[at] != '<') {
                ++at;
            } else if (startsWith(p, at, n, "<!--")) {
                at = passOver(p, at + 4, n, "-->");
            } else if (startsWith(p, at, n, "<![CDATA[")) {
                at = passOver(p, at + 9, n, "]]>");
            } else if (startsWith(p, at, n, "<?") && n - at > 2 && startsAsciiName(p[at + 2])) {
                at = passOver(p, at + 2, n, "?>");
            } else if (startsWith(p, at, n, "</")) {
                if (depth > 0) --depth;
                at += 2;
            } else if (n - at > 1 && !endsName(p[at + 1]) && p[at + 1] != '!' && p[at + 1] != '?') {
                at = startTag(at + 1);
            } else {
                ++at;
            }
        }
        return reason;
    }

private:
    static bool startsAsciiName(Byte c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    size_t nameEnd(size_t at) const {
        while (at < n && !endsName(p[at])) ++at;
        return at;
    }

    void refuse(const char* text, size_t nameAt, size_t nameLength) {
        reason = text;
        reason.append(reinterpret_cast<const char*>(p + nameAt), nameLength);
    }

    // Counts the attributes of the start tag whose name begins at p[at];
    // returns where the pass goes on. A tag that libxml2 would end early
    // (a '<' or a disallowed character, even inside a value) ends there.
    size_t startTag(size_t at) {
        const size_t element = at;
        at = nameEnd(at);
        const size_t elementLength = at - element;
        const int elementDepth = depth + 1;
        if (hasSearchedPrefix(p + element, elementLength) && elementDepth > xml::kMaxPrefixedNameDepth) {
            refuse("Prefixed name nested too deeply at element: ", element, elementLength);
            return at;
        }
        int attributes = 0;
        for (;;) {
            while (at < n && isBlank(p[at])) ++at;
            if (at >= n) return at;
            if (p[at] == '>') {
                ++depth;
                return at + 1;
            }
            if (endsName(p[at])) return startsWith(p, at, n, "/>") ? at + 2 : at;
            const size_t name = at;
            at = nameEnd(at);
            if (++attributes > xml::kMaxAttributesPerElement) {
                refuse("Too many attributes in element: ", element, elementLength);
                return at;
            }
            if (isNamespaceDeclaration(p + name, at - name)) {
                if (++namespaces > xml::kMaxNamespaceDeclarations) {
                    refuse("Too many namespace declarations at element: ", element, elementLength);
                    return at;
                }
            } else if (hasSearchedPrefix(p + name, at - name) && elementDepth > xml::kMaxPrefixedNameDepth) {
                refuse("Prefixed name nested too deeply at element: ", element, elementLength);
                return at;
            }
            while (at < n && isBlank(p[at])) ++at;
            if (at >= n || p[at] != '=') continue;
            ++at;
            while (at < n && isBlank(p[at])) ++at;
            if (at >= n || (p[at] != '"' && p[at] != '\'')) continue;
            const Byte quote = p[at++];
            while (at < n && p[at] != quote) {
                const size_t length = p[at] == '<' ? 0 : characterLength(p, at, n);
                if (length == 0) return at;
                at += length;
            }
            if (at < n) ++at;
        }
    }

    const Byte* p;
    size_t n;
    int depth = 0;
    int namespaces = 0;
    std::string reason;
};

std::string scanRefusal(const std::string& text) {
    return MarkupScan(reinterpret_cast<const Byte*>(text.data()), text.size()).refusal();
}

// Closes a handler from libxml2's encoding registry when done.
class Decoder {
public:
    explicit Decoder(xmlCharEncodingHandlerPtr handler) : handler(handler) {}
    ~Decoder() {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Appends the bytes decoded to UTF-8, as far as they decode.
    void decodeInto(std::string& out, const char* bytes, size_t size) const {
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
    const auto isNameByte = [](Byte c, bool first) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        return !first && ((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-');
    };
    while (at < size && isNameByte(p[at], at == name)) ++at;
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

// True when libxml2 changes from decoder to the one the declaration names.
// It keeps its decoder for UTF-16 (chosen already) and UTF-8 (native), and
// for a name it has no decoder for.
bool switchesDecoder(const DeclaredEncoding& declared, xmlCharEncodingHandlerPtr decoder) {
    if (declared.name.empty() || namesEither(declared.name, "UTF-16", "UTF16") ||
        namesEither(declared.name, "UTF-8", "UTF8")) {
        return false;
    }
    const Decoder named(xmlFindCharEncodingHandler(declared.name.c_str()));
    return named.handler != nullptr && named.handler != decoder;
}

}  // namespace

std::string markupLimitRefusal(const char* bytes, size_t size) {
    const xmlCharEncoding detected =
        size >= 4 ? xmlDetectCharEncoding(reinterpret_cast<const xmlChar*>(bytes), 4) : XML_CHAR_ENCODING_NONE;
    if (detected != XML_CHAR_ENCODING_NONE && detected != XML_CHAR_ENCODING_UTF8) {
        // The first bytes choose the decoder (UTF-16, UCS-4, EBCDIC); without
        // one, libxml2 reads the bytes as they are.
        const Decoder decoder(xmlGetCharEncodingHandler(detected));
        if (decoder.handler == nullptr) return scanRefusal(std::string(bytes, size));
        std::string text;
        decoder.decodeInto(text, bytes, size);
        const DeclaredEncoding declared = declaredEncoding(text.data(), text.size());
        if (switchesDecoder(declared, decoder.handler)) {
            return "Encoding declaration contradicts the document: " + declared.name;
        }
        return scanRefusal(text);
    }
    // A declared encoding applies from the end of its name on. The bytes are
    // read undecoded as well: libxml2 may find the declaration malformed
    // elsewhere and keep them so.
    const DeclaredEncoding declared = declaredEncoding(bytes, size);
    if (switchesDecoder(declared, nullptr)) {
        const Decoder decoder(xmlFindCharEncodingHandler(declared.name.c_str()));
        std::string text(bytes, declared.end);
        decoder.decodeInto(text, bytes + declared.end, size - declared.end);
        std::string refusal = scanRefusal(text);
        if (!refusal.empty()) return refusal;
    }
    return MarkupScan(reinterpret_cast<const Byte*>(bytes), size).refusal();
}
