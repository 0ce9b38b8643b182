// Text from outside that would steer a terminal or start a line of its own,
// and a check, independent of the code under test, that none of it reached
// standard error raw. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravlin_test {

// One hostile text: the bytes a value holds (UTF-8) and what standard error
// must show of them.
struct HostileText {
    const char* name;
    std::string bytes;
    std::string shown;
};

// The controls that a registry value, a path or a store can carry as UTF-8.
inline std::vector<HostileText> hostileTexts()
{
    return {
        {"ESC ] title BEL", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"ESC [ 2J", "\x1B[2J", "\\x1B[2J"},
        {"CR", "a\rb", "a\\rb"},
        {"LF", "a\nb", "a\\nb"},
        {"C1 CSI U+009B", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
        {"C1 NEL U+0085", "a\xC2\x85" "b", "a\\xC2\\x85b"},
        {"U+2028", "a\xE2\x80\xA8" "b", "a\\xE2\\x80\\xA8b"},
        {"U+202E RIGHT-TO-LEFT OVERRIDE", "EN\xE2\x80\xAE" "TOOR", "EN\\xE2\\x80\\xAETOOR"},
    };
}

// Bytes 0x80-0x9F of no UTF-8 sequence, which a terminal reading bytes takes
// as C1 controls: only a file name can carry them here.
inline std::vector<HostileText> rawC1Texts()
{
    return {
        {"raw 0x9B", "\x9B" "2J", "\\x9B2J"},
        {"raw 0x85", "a\x85" "b", "a\\x85b"},
        {"raw 0x80 0x9F", "\x80\x9F", "\\x80\\x9F"},
    };
}

// Both of the above.
inline std::vector<HostileText> everyHostileText()
{
    std::vector<HostileText> texts = hostileTexts();
    for (const HostileText& raw : rawC1Texts())
        texts.push_back(raw);
    return texts;
}

namespace terminal_text_detail {

// The code point of the well-formed UTF-8 sequence at text[at] and its
// length, or length 0.
inline size_t sequenceAt(const std::string& text, size_t at, uint32_t& codePoint)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                    : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace terminal_text_detail

// Where text has a byte that a terminal obeys, takes as a line end other
// than LF and CR LF, or reorders text by (a C0 control but TAB, DEL, a C1
// control as UTF-8 or as a raw byte 0x80-0x9F, U+2028, U+2029, or a
// bidirectional formatting character: U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069); npos when it has none.
inline size_t firstRawControl(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = terminal_text_detail::sequenceAt(text, at, codePoint);
        if (length == 0) {
            if (static_cast<unsigned char>(text[at]) <= 0x9F)
                return at;
            ++at;
            continue;
        }
        const bool lineEnd = codePoint == '\n' || (codePoint == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
        if ((codePoint < 0x20 && codePoint != '\t' && !lineEnd) || (codePoint >= 0x7F && codePoint <= 0x9F) ||
            codePoint == 0x2028 || codePoint == 0x2029 || codePoint == 0x061C || codePoint == 0x200E ||
            codePoint == 0x200F || (codePoint >= 0x202A && codePoint <= 0x202E) ||
            (codePoint >= 0x2066 && codePoint <= 0x2069))
            return at;
        at += length;
    }
    return std::string::npos;
}

// A REG_SZ value of a version 5 registry file written as hex(1): the UTF-16LE
// units of text (UTF-8, below U+10000) and the closing NUL unit. Carries the
// line ends that a quoted string cannot.
inline std::string registryHexString(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string list = "hex(1):";
    auto addByte = [&](unsigned value) {
        list += kDigits[(value >> 4) & 0xF];
        list += kDigits[value & 0xF];
        list += ',';
    };
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint = '?';
        const size_t length = terminal_text_detail::sequenceAt(text, at, codePoint);
        at += length == 0 ? 1 : length;
        addByte(codePoint & 0xFF);
        addByte((codePoint >> 8) & 0xFF);
    }
    list += "00,00";
    return list;
}

// A version 5 registry file whose install key (under WOW6432Node) names the
// licence server's and the web services' directories, given in Windows form,
// as hex(1) values.
inline std::string registryNamingInHex(const std::string& lsDir, const std::string& yelDir)
{
    return "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Orvane\\LicenseServer\\Install]\n"
           "\"ls_install_dir\"=" +
           registryHexString(lsDir) + "\n\"yel_install_dir\"=" + registryHexString(yelDir) + "\n";
}

}  // namespace ravlin_test
