// Text as messages quote it: cut to a bound, never inside a character.
#include "platform/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuotedPrefix, IsCutBeforeTheCharacterAtTheBound) {
    struct Case {
        const char* what;
        std::string text;
        std::string quoted;
    };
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
        EXPECT_EQ(QuotedPrefix(c.text, 6), c.quoted);
    }
}

}  // namespace
