// Text as messages quote it: cut to a bound, never inside a character.
#include "platform/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The bidirectional formatting characters show each byte of their UTF-8
// form as "\xHH", as the other controls do; their neighbours stay as they are.
TEST(WithVisibleControls, ShowsBidirectionalControlsByTheirBytes) {
    // Each row names a case, gives the input bytes and the exact text expected back; backslash
    // escapes in the expected string are literal characters, so each escaped byte becomes four
    // printable characters.
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"U+061C ARABIC LETTER MARK", "a\xD8\x9C" "b", "a\\xD8\\x9Cb"},
        {"U+200E LEFT-TO-RIGHT MARK", "a\xE2\x80\x8E" "b", "a\\xE2\\x80\\x8Eb"},
        {"U+200F RIGHT-TO-LEFT MARK", "a\xE2\x80\x8F" "b", "a\\xE2\\x80\\x8Fb"},
        {"U+202A LEFT-TO-RIGHT EMBEDDING", "\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
        {"U+202B RIGHT-TO-LEFT EMBEDDING", "\xE2\x80\xAB", "\\xE2\\x80\\xAB"},
        {"U+202C POP DIRECTIONAL FORMATTING", "\xE2\x80\xAC", "\\xE2\\x80\\xAC"},
        {"U+202D LEFT-TO-RIGHT OVERRIDE", "\xE2\x80\xAD", "\\xE2\\x80\\xAD"},
        {"U+202E RIGHT-TO-LEFT OVERRIDE", "EN\xE2\x80\xAETOOR", "EN\\xE2\\x80\\xAETOOR"},
        {"U+2066 LEFT-TO-RIGHT ISOLATE", "\xE2\x81\xA6", "\\xE2\\x81\\xA6"},
        {"U+2067 RIGHT-TO-LEFT ISOLATE", "\xE2\x81\xA7", "\\xE2\\x81\\xA7"},
        {"U+2068 FIRST STRONG ISOLATE", "\xE2\x81\xA8", "\\xE2\\x81\\xA8"},
        {"U+2069 POP DIRECTIONAL ISOLATE", "\xE2\x81\xA9", "\\xE2\\x81\\xA9"},
        {"several in a row", "\xE2\x81\xA7\xE2\x80\xAE" "x", "\\xE2\\x81\\xA7\\xE2\\x80\\xAEx"},
        {"U+061B ARABIC SEMICOLON stays", "\xD8\x9B", "\xD8\x9B"},
        {"U+200D ZERO WIDTH JOINER stays", "\xE2\x80\x8D", "\xE2\x80\x8D"},
        {"U+2010 HYPHEN stays", "\xE2\x80\x90", "\xE2\x80\x90"},
        {"U+2029 PARAGRAPH SEPARATOR, as before", "\xE2\x80\xA9", "\\xE2\\x80\\xA9"},
        {"U+202F NARROW NO-BREAK SPACE stays", "\xE2\x80\xAF", "\xE2\x80\xAF"},
        {"U+2065 stays", "\xE2\x81\xA5", "\xE2\x81\xA5"},
        {"U+206A stays", "\xE2\x81\xAA", "\xE2\x81\xAA"},
        {"cut before its last byte: no character, stays", "\xE2\x80", "\xE2\\x80"},
    };
    for (const auto& c : cases) {
        // Tags any failed expectation with the row's name, since every row reports from the same
        // two lines.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WithVisibleControls(c.text), c.shown);
        // The pointer-and-length form, with its flag set, must give the same result as the string
        // form for every row.
        EXPECT_EQ(WithVisibleControlsButLineEnds(c.text.data(), c.text.size(), true), c.shown);
    }
}

// With a bound of 6 bytes, a character is kept only if all its bytes fit. For example, the 7-byte
// "abcdefg" keeps "abcdef", and a two-byte character at offsets 5 and 6 is dropped whole.
TEST(QuotedPrefix, IsCutBeforeTheCharacterAtTheBound) {
    struct Case {
        const char* what;
        std::string text;
        std::string quoted;
    };
    // "..." follows any cut but is not counted against the bound: "abcdef..." is 9 bytes from a
    // bound of 6.
    const Case cases[] = {
        {"up to the bound, whole", "abcdef", "abcdef"},
        {"one byte past it, cut", "abcdefg", "abcdef..."},
        {"a two-byte character across the bound", "abcde\xC3\xA9", "abcde..."},
        {"a four-byte character across the bound", "abc\xF0\x9F\x98\x80", "abc..."},
        {"a character ending at the bound", "ab\xF0\x9F\x98\x80g", "ab\xF0\x9F\x98\x80..."},
        {"bytes that start no character: at most three given back", std::string(8, '\x80'),
         std::string(3, '\x80') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bound is passed here, so every expected string in the table assumes 6.
        EXPECT_EQ(QuotedPrefix(c.text, 6), c.quoted);
    }
}

}  // namespace
