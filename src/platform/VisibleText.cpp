#include "platform/VisibleText.h"

#include <cstring>

#include "platform/WideText.h"

namespace {

void appendHexEscape(std::string& out, unsigned char byte) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
}

// A bidirectional formatting character: the Arabic letter mark, the
// left-to-right and right-to-left marks, the embeddings, overrides and
// isolates and their terminators. A terminal that reorders text would show
// what follows one in another order than it has ("EN" + U+202E + "TOOR"
// shown as "ENROOT").
bool isBidiControl(char32_t codePoint) {
    return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// A code point that a terminal obeys, takes as a line end or reorders text
// by: the C0 controls but TAB, DEL, the C1 controls (a C1 CSI starts an
// escape sequence just as ESC [ does), the line and paragraph separators and
// the bidirectional formatting characters.
bool isControl(char32_t codePoint) {
    return (codePoint < 0x20 && codePoint != '\t') || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           codePoint == 0x2028 || codePoint == 0x2029 || isBidiControl(codePoint);
}

}  // namespace

std::string WithVisibleControls(const char* text, size_t size) {
    std::string visible;
    visible.reserve(size);
    for (size_t at = 0; at < size;) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        char32_t codePoint = 0;
        const size_t length = Utf8SequenceAt(text, size, at, codePoint);
        if (length == 0) {
            // A byte of no well-formed sequence; a terminal reading bytes
            // takes 0x80-0x9F as C1 controls.
            if (byte <= 0x9F) {
                appendHexEscape(visible, byte);
            } else {
                visible += text[at];
            }
            ++at;
        } else if (codePoint == '\r') {
            visible += "\\r";
            ++at;
        } else if (codePoint == '\n') {
            visible += "\\n";
            ++at;
        } else if (isControl(codePoint)) {
            for (const size_t stop = at + length; at < stop; ++at) {
                appendHexEscape(visible, static_cast<unsigned char>(text[at]));
            }
        } else {
            visible.append(text + at, length);
            at += length;
        }
    }
    return visible;
}

std::string WithVisibleControls(const std::string& text) {
    return WithVisibleControls(text.data(), text.size());
}

std::string WithVisibleControlsButLineEnds(const char* text, size_t size, bool keepCrLf) {
    std::string visible;
    for (size_t at = 0; at <= size;) {
        const void* found = std::memchr(text + at, '\n', size - at);
        const size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text) : size;
        const bool crlf = keepCrLf && end < size && end > at && text[end - 1] == '\r';
        visible += WithVisibleControls(text + at, end - at - (crlf ? 1 : 0));
        if (end < size) visible += crlf ? "\r\n" : "\n";
        at = end + 1;
    }
    return visible;
}

std::string QuotedPrefix(std::string_view text, size_t most) {
    if (text.size() <= most) return std::string(text);
    size_t cut = most;
    while (cut > 0 && most - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    std::string quoted(text.substr(0, cut));
    quoted += "...";
    return quoted;
}
