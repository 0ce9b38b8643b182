// The platform layer's own conversion between UTF-8 and the UTF-16 units of
// its wide calls (one unit per wchar_t).
//
// Unlike the system's strict converters, these never fail: a malformed UTF-8
// sequence, an overlong form or an unpaired surrogate becomes U+FFFD. They
// serve the stand-ins, whose Windows counterparts take any text.
#ifndef RAVLIN_PLATFORM_WIDETEXT_H
#define RAVLIN_PLATFORM_WIDETEXT_H

#include <string>

// The UTF-8 text of the units up to the first NUL; "" for null.
std::string WideToUtf8(const wchar_t* units);

// The UTF-8 text of exactly count units (NULs included).
std::string WideToUtf8(const wchar_t* units, size_t count);

// The UTF-16 units of a UTF-8 text.
std::wstring Utf8ToWide(const std::string& text);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
// text[at], its code point stored in codePoint; 0, codePoint untouched, when
// the bytes there start none: a continuation byte, a byte that never leads
// (C0, C1, F5-FF), a sequence cut short by the text's end or by a byte that
// is no continuation, an overlong form, an encoded surrogate, or a code point
// above U+10FFFF. A reader that goes on byte by byte after a 0 finds every
// well-formed sequence that follows. at must be below text.size().
size_t Utf8SequenceAt(const std::string& text, size_t at, char32_t& codePoint);
// The same for the size bytes at text.
size_t Utf8SequenceAt(const char* text, size_t size, size_t at, char32_t& codePoint);

// The unit in one letter case, for the layer's case-insensitive matching
// (registry names, wildcards): ASCII and the simple one-to-one Unicode case
// pairs fold to upper case; surrogates and everything else stay as they are.
// Independent of the process locale.
wchar_t FoldCaseUnit(wchar_t unit);

// The units of text, each folded with FoldCaseUnit.
std::wstring FoldCase(const std::wstring& text);

#endif  // RAVLIN_PLATFORM_WIDETEXT_H
