/*
 * Writes message XML into one growing string, out_. Start tags come from startTag, close takes the
 * innermost name off the open_ stack, and every method that writes a value goes through element. A
 * value first passes through xmlCharacters, which replaces each byte XML 1.0 cannot carry with
 * U+FFFD; only then is it escaped or wrapped. Each call returns the writer so calls can chain, and
 * each open needs its close in reverse order, since only open_ records which end tag comes next.
 */
#include "messages/XmlWriter.h"

#include <cstdint>

#include "common/TextUtils.h"
#include "common/XmlDocument.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/YelEnums.h"

namespace {

// Length of the well-formed UTF-8 sequence of an XML character at text[at],
// or 0 when the bytes there are not one: malformed or overlong UTF-8, a
// surrogate, U+FFFE, U+FFFF, or a control character other than TAB, LF, CR.
size_t xmlCharLength(const std::string& text, size_t at) {
    // Bytes are read as unsigned so that lead bytes of 0x80 and above compare as the values the
    // masks below expect.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    size_t length;
    uint32_t code;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before any byte past the end is read.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest code point each length may encode, indexed by length: C0 80 decodes to 0, which
    // is below 0x80, so this overlong form gives 0.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF) return 0;
    if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

// The value with every byte sequence that XML 1.0 cannot carry replaced by
// U+FFFD, so that no value can make a message unreadable to its peer. Text
// that XML can carry (every ordinary value) comes back unchanged.
std::string xmlCharacters(const std::string& value) {
    std::string out;
    size_t copied = 0;
    for (size_t at = 0; at < value.size();) {
        const size_t length = xmlCharLength(value, at);
        if (length != 0) {
            at += length;
            continue;
        }
        out.append(value, copied, at - copied);
        out += "\xEF\xBF\xBD";
        // Only the one rejected byte is replaced, and the scan resumes at the next byte: "a\x01b"
        // gives "a", U+FFFD, "b", and each stray continuation byte gets its own U+FFFD.
        copied = ++at;
    }
    // copied stays 0 only when nothing was replaced, so in the usual case the value is returned
    // without building a copy.
    if (copied == 0) return value;
    out.append(value, copied, std::string::npos);
    return out;
}

}  // namespace

void XmlWriter::startTag(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
    out_ += '<';
    out_ += name;
    for (const XmlAttribute& attribute : attributes) {
        out_ += ' ';
        out_ += attribute.name;
        out_ += "=\"";
        // Attribute names are written as given; only the value is cleaned and escaped.
        out_ += encodeAttributeValue(xmlCharacters(attribute.value));
        out_ += '"';
    }
}

XmlWriter& XmlWriter::open(std::string_view name) { return open(name, {}); }

XmlWriter& XmlWriter::open(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
    startTag(name, attributes);
    out_ += '>';
    // close depends on this stack; empty pushes nothing because its tag closes itself.
    open_.emplace_back(name);
    return *this;
}

XmlWriter& XmlWriter::close() {
    if (!open_.empty()) {
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
        open_.pop_back();
    }
    return *this;
}

XmlWriter& XmlWriter::empty(std::string_view name) { return empty(name, {}); }

XmlWriter& XmlWriter::empty(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
    startTag(name, attributes);
    out_ += "/>";
    return *this;
}

// The content goes in unchanged; every caller here passes text that is already escaped, wrapped in
// CDATA or formatted as a number.
XmlWriter& XmlWriter::element(std::string_view name, const std::string& content) {
    out_ += '<';
    out_ += name;
    out_ += '>';
    out_ += content;
    out_ += "</";
    out_ += name;
    out_ += '>';
    return *this;
}

XmlWriter& XmlWriter::text(std::string_view name, const std::string& value) {
    return element(name, escapeXmlText(xmlCharacters(value)));
}

XmlWriter& XmlWriter::cdata(std::string_view name, const std::string& value) {
    return element(name, cdataSection(xmlCharacters(value)));
}

XmlWriter& XmlWriter::cdataIfNeeded(std::string_view name, const std::string& value) {
    // The leading :: calls the free cdataIfNeeded from XmlFields rather than this member itself.
    return element(name, ::cdataIfNeeded(xmlCharacters(value)));
}

XmlWriter& XmlWriter::number(std::string_view name, int32_t value) {
    std::string digits;
    AppendFormat(digits, "%d", value);
    return element(name, digits);
}

XmlWriter& XmlWriter::number(std::string_view name, uint16_t value) {
    std::string digits;
    AppendFormat(digits, "%hu", value);
    return element(name, digits);
}

XmlWriter& XmlWriter::unsigned64(std::string_view name, unsigned long long value) {
    std::string digits;
    AppendFormat(digits, "%llu", value);
    return element(name, digits);
}

XmlWriter& XmlWriter::boolean(std::string_view name, bool value) {
    return element(name, boolName(value));
}

// A time that cannot be split still writes the element, as "<name></name>".
XmlWriter& XmlWriter::time(std::string_view name, __time64_t seconds) {
    return element(name, formatIsoDateTime(seconds));
}

// Neither cleaned nor escaped, and open_ is left alone, so the inserted markup must close its own
// elements.
XmlWriter& XmlWriter::markup(const std::string& xml) {
    out_ += xml;
    return *this;
}
