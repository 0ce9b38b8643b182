// Text functions: formatting, UTF-8/UTF-16 conversion, case mapping and
// comparison, splitting and trimming, escapes, number texts, hexadecimal and
// Base64 renderings, random identifiers, time texts and the environment.
#include "common/TextUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/VellAprUtils.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"


namespace {

using Units = std::vector<unsigned>;

Units unitsOf(const std::wstring& wide)
{
    return Units(wide.begin(), wide.end());
}

std::wstring wideOf(const Units& units)
{
    return std::wstring(units.begin(), units.end());
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// ---- AppendFormat ------------------------------------------------------------

TEST(AppendFormat, KeepsTheOldTextInFront)
{
    std::string out = "old:";
    AppendFormat(out, "%s=%d;%04x", "x", -7, 255u);
    EXPECT_EQ("old:x=-7;00ff", out);
}

TEST(AppendFormat, StopsAtAnEmbeddedNul)
{
    std::string out = "a";
    AppendFormat(out, "b%cc", 0);
    EXPECT_EQ("ab", out);
}

TEST(AppendFormat, ProducesLongTextsWhole)
{
    const std::string piece(5000, 'q');
    std::string out = "<";
    AppendFormat(out, "%s|%s>", piece.c_str(), piece.c_str());
    EXPECT_EQ("<" + piece + "|" + piece + ">", out);
}

// ---- Utf8ToUtf16 ---------------------------------------------------------------

struct Utf8Case {
    const char* name;
    const char* input;
    bool ok;
    Units units;  // what out holds afterwards
};

TEST(Utf8ToUtf16, ConvertsOrStopsAtTheFirstMalformedSequence)
{
    const Utf8Case cases[] = {
        {"empty", "", true, {}},
        {"ascii", "Az/", true, {'A', 'z', '/'}},
        {"two to four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true, {0xE4, 0x20AC, 0xD83D, 0xDE00}},
        {"boundaries", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", true, {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, {0xD7FF, 0xE000}},
        {"highest code point", "\xF4\x8F\xBF\xBF", true, {0xDBFF, 0xDFFF}},
        {"encoded surrogate", "\xED\xA0\x80", false, {}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, {}},
        {"overlong NUL", "\xC0\x80", false, {}},
        {"overlong slash after text", "a\xC0\xAF", false, {'a'}},
        {"overlong three bytes", "\xE0\x80\xAF", false, {}},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false, {}},
        {"stray continuation byte", "ab\x80z", false, {'a', 'b'}},
        {"bad continuation byte", "x\xC2\x41", false, {'x'}},
        {"sequence cut by the end", "x\xE2\x82", false, {'x'}},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false, {}},
        {"lead 0xFF", "\xFF", false, {}},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring out = L"stale";
        EXPECT_EQ(c.ok, Utf8ToUtf16(c.input, out));
        EXPECT_EQ(c.units, unitsOf(out));
    }
}

// ---- Utf16ToUtf8 ---------------------------------------------------------------

struct Utf16Case {
    const char* name;
    Units input;
    bool ok;
    std::string bytes;
};

TEST(Utf16ToUtf8, ConvertsOrStopsAtAnUnpairedSurrogate)
{
    const Utf16Case cases[] = {
        {"empty", {}, true, ""},
        {"boundaries", {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, true, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"pair of U+1F600", {0xD83D, 0xDE00}, true, "\xF0\x9F\x98\x80"},
        {"highest pair", {0xDBFF, 0xDFFF}, true, "\xF4\x8F\xBF\xBF"},
        {"lone low surrogate", {0xDC00}, false, ""},
        {"high surrogate then text", {'a', 0xD800, 'b'}, false, "a"},
        {"high surrogate at the end", {'a', 'b', 0xDBFF}, false, "ab"},
        {"two high surrogates", {0xD800, 0xD800, 0xDC00}, false, ""},
        {"no UTF-16 unit", {'a', 0x10000}, false, "a"},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring input = wideOf(c.input);
        std::string out = "stale";
        EXPECT_EQ(c.ok, Utf16ToUtf8(input.c_str(), out));
        EXPECT_EQ(c.bytes, out);
    }
}

TEST(Utf16ToUtf8, RoundTripsEveryPlaneBoundary)
{
    const char* texts[] = {"plain", "\xC3\xBC\xC3\x9F", "\xE4\xB8\xAD\xE6\x96\x87",
                           "\xF0\x90\x80\x80\xF3\xA0\x80\x81", "mixed \xE2\x82\xAC \xF0\x9F\x98\x80."};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::wstring wide;
        ASSERT_TRUE(Utf8ToUtf16(text, wide));
        std::string back;
        ASSERT_TRUE(Utf16ToUtf8(wide.c_str(), back));
        EXPECT_EQ(text, back);
    }
}

// ---- Case functions ------------------------------------------------------------

struct CaseMapping {
    const char* name;
    std::string input;
    std::string upper;
    std::string lower;
};

TEST(CaseFunctions, MapLettersAndKeepEverythingFromAMalformedByteOn)
{
    const CaseMapping cases[] = {
        {"ascii", "Licensing 1.2-x", "LICENSING 1.2-X", "licensing 1.2-x"},
        {"umlauts", "\xC3\xA4\xC3\xB6\xC3\xBC \xC3\x84", "\xC3\x84\xC3\x96\xC3\x9C \xC3\x84",
         "\xC3\xA4\xC3\xB6\xC3\xBC \xC3\xA4"},
        {"greek and cyrillic", "\xCF\x83\xD0\xB6\xCE\xA3", "\xCE\xA3\xD0\x96\xCE\xA3", "\xCF\x83\xD0\xB6\xCF\x83"},
        {"outside the BMP stays", "a\xF0\x9F\x98\x80", "A\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
        {"bad byte keeps the tail", "ab\xFF" "cd", "AB\xFF" "cd", "ab\xFF" "cd"},
        {"overlong keeps the tail", "Xy\xC0\x80yZ", "XY\xC0\x80yZ", "xy\xC0\x80yZ"},
        {"cut sequence at the end", "\xC3\xA4q\xE2\x82", "\xC3\x84Q\xE2\x82", "\xC3\xA4q\xE2\x82"},
        {"embedded NUL keeps the tail", std::string("ab\0cd", 5), std::string("AB\0cd", 5),
         std::string("ab\0cd", 5)},
        {"empty", "", "", ""},
    };
    for (const CaseMapping& c : cases) {
        SCOPED_TRACE(c.name);
        std::string upper = c.input;
        ToUpperInPlace(upper);
        EXPECT_EQ(c.upper, upper);
        std::string lower = c.input;
        toLowerUtf8(lower);
        EXPECT_EQ(c.lower, lower);
    }
}

TEST(CaseFunctions, SingleCharactersFollowTheRuntime)
{
    EXPECT_EQ('A', ToUpperChar('a'));
    EXPECT_EQ('Z', ToUpperChar('Z'));
    EXPECT_EQ('7', ToUpperChar('7'));
    EXPECT_EQ('q', ToLowerChar('Q'));
    EXPECT_EQ('-', ToLowerChar('-'));
}

// ---- CompareNoCase -------------------------------------------------------------

struct Comparison {
    const char* a;
    const char* b;
    int sign;
};

TEST(CompareNoCase, IgnoresLetterCaseIncludingNonAscii)
{
    const Comparison cases[] = {
        {"licensing", "LICENSING", 0},
        {"True", "true", 0},
        {"\xC3\xA4rger", "\xC3\x84RGER", 0},
        {"\xCF\x83", "\xCE\xA3", 0},
        {"", "", 0},
        {"a", "B", -1},
        {"B", "a", 1},
        {"", "a", -1},
        {"abc", "ABCD", -1},
        {"abcd", "ABC", 1},
    };
    for (const Comparison& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(c.sign, sign(CompareNoCase(c.a, c.b)));
        EXPECT_EQ(c.sign, sign(CompareNoCase(std::string(c.a), std::string(c.b))));
    }
}

// ---- Tokenize and SplitByString -------------------------------------------------

struct SplitCase {
    std::string text;
    const char* delimiter;
    std::vector<std::string> pieces;
};

TEST(Tokenize, SplitsAtRunsOfDelimitersWithoutEmptyPieces)
{
    const SplitCase cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {"a b", "", {"a b"}},
        {";;;", ";", {}},
        {"http://p1:80; p2:81\r\n\tp3", "; \t\r\n", {"http://p1:80", "p2:81", "p3"}},
        {"single", ",", {"single"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE("[" + c.text + "] at [" + c.delimiter + "]");
        std::vector<std::string> out = {"stale"};
        Tokenize(c.text, c.delimiter, out);
        EXPECT_EQ(c.pieces, out);
    }
}

TEST(SplitByString, SplitsAtTheWholeSeparatorDroppingEmptyPieces)
{
    const SplitCase cases[] = {
        {"a--b----c", "--", {"a", "b", "c"}},
        {"--a--", "--", {"a"}},
        {"", "--", {}},
        {"----", "--", {}},
        {"a-b", "--", {"a-b"}},
        {"a---b", "--", {"a", "-b"}},
        {"abc", "", {"abc"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE("[" + c.text + "] at [" + c.delimiter + "]");
        std::vector<std::string> out = {"stale"};
        SplitByString(c.text, c.delimiter, out);
        EXPECT_EQ(c.pieces, out);
    }
}

TEST(Join, PutsTheSeparatorOnlyBetweenParts)
{
    EXPECT_EQ("", Join(", ", {}));
    EXPECT_EQ("a", Join(", ", {"a"}));
    EXPECT_EQ("a, , b", Join(", ", {"a", "", "b"}));
}

TEST(FindOccurrences, FindsEveryOccurrenceOverlappingOnesToo)
{
    const struct {
        const char* text;
        const char* pattern;
        std::vector<size_t> at;
    } cases[] = {
        {"a\nb and a\nb", "a\nb", {0, 8}},
        {"aaaa", "aa", {0, 1, 2}},
        {"aabaaabaaa", "aabaaa", {0, 4}},
        {"aaab", "aab", {1}},
        {"abcabd", "abd", {3}},
        {"ab", "abc", {}},
        {"abc", "", {}},
        {"", "a", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.pattern + "] in [" + c.text + "]");
        EXPECT_EQ(c.at, FindOccurrences(c.text, c.pattern));
    }
}

// ---- Trimming and cutting -----------------------------------------------------

TEST(Trimming, RemovesExactlyTabLfCrAndBlank)
{
    struct Row {
        std::string input, left, right, all;
    };
    const Row rows[] = {
        {" \t\r\na b\n \v", "a b\n \v", " \t\r\na b\n \v", "ab\v"},
        {"\r\n", "", "", ""},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
        {"\t x y \r", "x y \r", "\t x y", "xy"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Escape(r.input));
        std::string left = r.input, right = r.input, all = r.input;
        TrimLeft(left);
        TrimRight(right);
        RemoveWhitespace(all);
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.right, right);
        EXPECT_EQ(r.all, all);
    }
    std::string text = "a\r\nb\rc\n";
    RemoveCR(text);
    EXPECT_EQ("a\nbc\n", text);
}

TEST(TruncateAtLineBreak, CutsAtTheEarliestRawOrEncodedBreak)
{
    const std::pair<std::string, std::string> cases[] = {
        {"abc%0Adef", "abc"},       {"x\r\ny", "x"},       {"a%0bc", "a%0bc"},
        {"a%0db%0Ac", "a"},         {"ab\nc%0d", "ab"},    {"%0D%0a", ""},
        {"a%0Ab\rc", "a"},          {"no break", "no break"}, {"a%0", "a%0"},
        {"a%0A", "a"},              {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escape(c.first));
        std::string text = c.first;
        TruncateAtLineBreak(text);
        EXPECT_EQ(c.second, text);
    }
}

TEST(CompareTail, ComparesTheEndByteWise)
{
    const struct {
        const char* text;
        const char* suffix;
        int result;
    } cases[] = {
        {"abc", "bc", 0}, {"c", "bc", -1}, {"abd", "bc", 1}, {"abb", "bc", -1},
        {"abc", "", 0},   {"", "", 0},      {"x\xFF", "\x01", 1}, {"bc", "bc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.suffix);
        EXPECT_EQ(c.result, CompareTail(c.text, c.suffix));
    }
}

// ---- Escapes -------------------------------------------------------------------

TEST(Escape, EscapesBackslashAndControlCharacters)
{
    EXPECT_EQ("a\\\\b\\r\\n\\tc\"", Escape("a\\b\r\n\tc\""));
    EXPECT_EQ("", Escape(""));
}

TEST(Unescape, UndoesEscapes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\\qb", "aqb"},     {"ab\\", "ab\\"},   {"\\\\", "\\"},
        {"\\n\\r\\t", "\n\r\t"}, {"\\\\n", "\\n"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string out = "stale";
        Unescape(c.first, out);
        EXPECT_EQ(c.second, out);
    }
}

TEST(Unescape, RoundTripsEveryShortTextOfTheTrickyCharacters)
{
    const std::string alphabet = std::string("\\nrt\r\n\tx") + '\0';
    std::vector<std::string> texts = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& t : texts)
            if (static_cast<int>(t.size()) == length - 1)
                for (const char c : alphabet)
                    longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    texts.push_back(all);
    for (const std::string& text : texts) {
        std::string back;
        Unescape(Escape(text), back);
        ASSERT_EQ(text, back) << "escaped: " << Escape(text);
    }
}

TEST(FindUnescaped, SkipsEscapedCharacters)
{
    const struct {
        const char* text;
        char wanted;
        int index;
    } cases[] = {
        {"a,b", ',', 1}, {"a\\,b,c", ',', 4}, {"\\\\,", ',', 2}, {"abc\\", 'x', -1},
        {"abc", 'x', -1}, {"a\\", '\\', -1}, {"", ',', -1},      {",", ',', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.index, FindUnescaped(c.text, c.wanted));
    }
}

// ---- Number texts --------------------------------------------------------------

TEST(NumberTexts, IsUInt32AcceptsCanonicalValuesInRange)
{
    const std::pair<std::string, bool> cases[] = {
        {"0", true},           {"00", false},         {"4294967295", true}, {"4294967296", false},
        {"12a", false},        {"", false},           {"1", true},          {"0123", false},
        {"999999999", true},   {"10000000000", false}, {"-1", false},       {" 1", false},
        {"3999999999", true},  {"5000000000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, IsUInt32(c.first));
    }
}

TEST(NumberTexts, IsAllZerosNeedsAtLeastOneZeroAndNothingElse)
{
    EXPECT_TRUE(IsAllZeros("0"));
    EXPECT_TRUE(IsAllZeros("0000"));
    EXPECT_FALSE(IsAllZeros(""));
    EXPECT_FALSE(IsAllZeros("0010"));
    EXPECT_FALSE(IsAllZeros("0 "));
}

// ---- Hexadecimal renderings ------------------------------------------------------

TEST(HexRenderings, EncodeAndDump)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x1F, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                   0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xFF, 0x10};
    EXPECT_EQ("00AB1F", HexEncode(bytes, 3));
    EXPECT_EQ("", HexEncode(bytes, 0));

    EXPECT_EQ("[0x0000] ", HexDump(bytes, 0));
    EXPECT_EQ("[0x0000] 00 AB 1F 03  04", HexDump(bytes, 5));
    EXPECT_EQ("[0x0000] 00 AB 1F 03  04 05 06 07  08 09 0A 0B  0C 0D 0E FF\n[0x0010] 10",
              HexDump(bytes, 17));
}

TEST(HexRenderings, LowerAndWideDumpsBreakEveryTenValues)
{
    EXPECT_EQ("", HexDumpLower(""));
    EXPECT_EQ("41 ff", HexDumpLower("A\xFF"));
    EXPECT_EQ("61 62 63 64 65 66 67 68 69 6a\n6b", HexDumpLower("abcdefghijk"));
    const std::wstring wide = wideOf({'A', 0x20AC, 0xD83D, 0xDE00});
    EXPECT_EQ("0041 20ac d83d de00", HexDumpWide(wide.c_str()));
    const std::wstring eleven(11, L'z');
    EXPECT_EQ("007a 007a 007a 007a 007a 007a 007a 007a 007a 007a\n007a", HexDumpWide(eleven.c_str()));
}

// ---- Base64 ----------------------------------------------------------------------

TEST(Base64, EncodesWithFill)
{
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"\xFF\xFE\xFD", "//79"},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, Base64Encode(c.first.data(), c.first.size()));
    }
}

TEST(Base64, DecodedLengthCountsTheFill)
{
    EXPECT_EQ(3, Base64DecodedLength("YWJj"));
    EXPECT_EQ(2, Base64DecodedLength("YWI="));
    EXPECT_EQ(1, Base64DecodedLength("YQ=="));
    EXPECT_EQ(0, Base64DecodedLength(""));
    EXPECT_EQ(6, Base64DecodedLength("Zm9vYmFy"));
}

struct DecodeCase {
    const char* name;
    const char* text;
    size_t capacity;
    int result;
    std::string bytes;
};

TEST(Base64, DecodeReportsBadTextAndShortBuffers)
{
    const DecodeCase cases[] = {
        {"one byte", "YQ==", 10, 0, "a"},
        {"two bytes", "YWI=", 10, 0, "ab"},
        {"two groups", "Zm9vYmFy", 10, 0, "foobar"},
        {"fill bits of one byte", "YR==", 10, -1, "a"},
        {"fill bits of two bytes", "YWJ=", 10, -1, "ab"},
        {"full group, small buffer", "YWJj", 2, -2, ""},
        {"second group, small buffer", "YWJjYQ==", 3, -2, "abc"},
        {"one byte, no room", "YQ==", 0, -2, ""},
        {"two bytes, room for one", "YWI=", 1, -2, ""},
        {"stops at a blank", "YWJj YQ==", 10, 0, "abc"},
        {"stops at CR LF", "YWJj\r\n", 10, 0, "abc"},
        {"empty", "", 10, 0, ""},
        {"leading line feed", "\nYWJj", 10, 0, ""},
        {"white space inside a group", "YW\nJj", 10, -1, ""},
        {"fill first", "=YWJ", 10, -1, ""},
        {"one character", "Y", 10, -1, ""},
        {"two characters", "YQ", 10, -1, ""},
        {"single fill", "YQ=x", 10, -1, ""},
        {"bad character", "Y!Jj", 10, -1, ""},
        {"after a good group", "YWJjY!==", 10, -1, "abc"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char buffer[16] = {};
        size_t written = 99;
        EXPECT_EQ(c.result, Base64Decode(c.text, buffer, c.capacity, written));
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(buffer), written));
    }
}

TEST(Base64, RoundTripsEveryByteValue)
{
    for (size_t length : {0u, 1u, 2u, 3u, 255u, 256u}) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(255 - i);
        const std::string text = Base64Encode(bytes.data(), bytes.size());
        ASSERT_EQ(static_cast<int>(length), Base64DecodedLength(text.c_str()));
        std::vector<unsigned char> back(length + 1);
        size_t written = 0;
        ASSERT_EQ(0, Base64Decode(text.c_str(), back.data(), back.size(), written));
        back.resize(written);
        EXPECT_EQ(bytes, back);
    }
}

// ---- Random values ---------------------------------------------------------------

TEST(Random, IdsHaveTwentyCharactersOfTheAlphabet)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = RandomId();
        ASSERT_EQ(20u, id.size());
        ASSERT_EQ(std::string::npos, id.find_first_not_of(alphabet)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(200u, seen.size());
}

TEST(Random, RangeStaysWithinItsBounds)
{
    const std::pair<int, int> ranges[] = {{5, 7}, {-3, -3}, {-10, 10}, {INT_MIN, INT_MIN + 1}, {INT_MAX - 2, INT_MAX}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.second));
        for (int i = 0; i < 200; ++i) {
            const int value = RandomInRange(r.first, r.second);
            ASSERT_GE(value, r.first);
            ASSERT_LE(value, r.second);
        }
    }
    // The whole 32-bit range is accepted too.
    RandomInRange(INT_MIN, INT_MAX);
}

class AssertionsThrow : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = assertionsThrow;
        assertionsThrow = true;
    }
    void TearDown() override { assertionsThrow = saved; }
    bool saved = false;
};

TEST_F(AssertionsThrow, RangeWithHighBelowLowFailsTheAssertion)
{
    EXPECT_THROW(RandomInRange(2, 1), ExceptionVellAssert);
}

// ---- Time texts (the tests run with TZ=UTC) --------------------------------------

TEST(TimeTexts, FormatTheFields)
{
    std::string text = "at ";
    EXPECT_TRUE(Time64ToText(text, 0));
    EXPECT_EQ("at 01/01/1970 00:00:00", text);

    std::string iso;
    EXPECT_TRUE(Time64ToIsoUtc(iso, 1234567890));
    EXPECT_EQ("2009-02-13T23:31:30Z", iso);
    iso += "|";
    EXPECT_TRUE(Time64ToIsoLocal(iso, 951782400));
    EXPECT_EQ("2009-02-13T23:31:30Z|2000-02-29T00:00:00", iso);

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    EXPECT_TRUE(Time64ToPartsUtc(1234567890, year, month, day, hour, minute, second));
    EXPECT_EQ((std::vector<int>{2009, 2, 13, 23, 31, 30}),
              (std::vector<int>{year, month, day, hour, minute, second}));
    EXPECT_TRUE(Time64ToPartsLocal(0, year, month, day, hour, minute, second));
    EXPECT_EQ((std::vector<int>{1970, 1, 1, 0, 0, 0}),
              (std::vector<int>{year, month, day, hour, minute, second}));
}

TEST(TimeTexts, FailWithoutTouchingTheOutputsOutsideTheRuntimesRange)
{
    int year = 7, month = 7, day = 7, hour = 7, minute = 7, second = 7;
    EXPECT_FALSE(Time64ToPartsUtc(-1, year, month, day, hour, minute, second));
    EXPECT_FALSE(Time64ToPartsLocal(-1, year, month, day, hour, minute, second));
    EXPECT_EQ((std::vector<int>{7, 7, 7, 7, 7, 7}),
              (std::vector<int>{year, month, day, hour, minute, second}));

    std::string text = "keep";
    EXPECT_FALSE(Time64ToIsoUtc(text, -1));
    EXPECT_FALSE(Time64ToIsoLocal(text, -1));
    EXPECT_FALSE(Time64ToText(text, -1));
    EXPECT_EQ("keep", text);
}

// ---- Environment and output ------------------------------------------------------

// A test variable, absent until a test sets it, and put back afterwards.
class Environment : public ::testing::Test {
protected:
    static constexpr const char* kName = "RAVLIN_TEXT_TEST_VARIABLE";
    void set(const std::string& value) { ASSERT_TRUE(variable.set(value)); }

    ravlin_test::ScopedEnv variable{kName, nullptr};
};

TEST_F(Environment, ReadsAValueAsUtf8)
{
    set("v\xC3\xA4rde \xF0\x9F\x98\x80");
    std::string value = "stale";
    EXPECT_TRUE(GetEnv(kName, value));
    EXPECT_EQ("v\xC3\xA4rde \xF0\x9F\x98\x80", value);
}

TEST_F(Environment, MissingEmptyOrTooLongLeavesTheValue)
{
    std::string value = "before";
    EXPECT_FALSE(GetEnv(kName, value));
    EXPECT_EQ("before", value);

    set("");
    EXPECT_FALSE(GetEnv(kName, value));
    EXPECT_EQ("before", value);

    set(std::string(32768, 'x'));
    EXPECT_FALSE(GetEnv(kName, value));
    EXPECT_EQ("before", value);

    set(std::string(32767, 'x'));
    EXPECT_TRUE(GetEnv(kName, value));
    EXPECT_EQ(std::string(32767, 'x'), value);
}

TEST(FilePrintf, WritesTheSourcePlaceThenTheMessage)
{
    FILE* stream = std::tmpfile();
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(11, FilePrintf(stream, "Store.cpp", 42, "value %d.", 1234));
    std::rewind(stream);
    char line[64] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof(line), stream));
    std::fclose(stream);
    EXPECT_STREQ("Store.cpp(42): value 1234.", line);
}

TEST(DebugPrintf, SendsTheTextWithoutALineEnd)
{
    ravlin_test::TempDir directory;
    const std::string log = directory.path("debug.log");
    {
        ravlin_test::ScopedEnv target("RAVLIN_DEBUG_LOG", nullptr);
        ASSERT_TRUE(target.set(log));
        DebugPrintf("CLUSTER: %s %d", "name", 7);
        DebugPrintf("|");
    }

    FILE* stream = std::fopen(log.c_str(), "rb");
    ASSERT_NE(nullptr, stream);
    char text[64] = {};
    const size_t length = std::fread(text, 1, sizeof(text) - 1, stream);
    std::fclose(stream);
    EXPECT_EQ("CLUSTER: name 7|", std::string(text, length));
}

}  // namespace
