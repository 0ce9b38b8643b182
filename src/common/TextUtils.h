// Text library of the whole system: printf-style formatting into strings,
// UTF-8 <-> UTF-16 conversion, case mapping and case-insensitive comparison,
// splitting, joining, finding occurrences, trimming, backslash escapes,
// hexadecimal and Base64 renderings, random identifiers, small time-to-text
// helpers and the environment lookup.
//
// Narrow text is std::string holding UTF-8 bytes; nothing here checks or
// repairs it unless it converts it. Wide text is std::wstring holding UTF-16
// code units (whatever the width of wchar_t, each element is one UTF-16 unit).
//
// The functions keep no state of their own. ToUpperInPlace and toLowerUtf8
// set the process-wide C locale to the user's default on every call, which
// affects every later locale-dependent runtime call of every thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CRuntime.h"

// RAVLIN_PRINTF_FORMAT (from the C-runtime header) lets the compiler check
// the arguments against the literal formats.
#ifndef RAVLIN_PRINTF_FORMAT
#define RAVLIN_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#endif

// ---- Formatting and output -------------------------------------------------

// Appends the printf-formatted text to out, up to the first NUL the
// formatting produced; what out held before is kept in front. Formats must be
// fixed literals: anything else goes in as a "%s" argument.
void AppendFormat(std::string& out, const char* format, ...) RAVLIN_PRINTF_FORMAT(2, 3);
void AppendFormatV(std::string& out, const char* format, va_list args) RAVLIN_PRINTF_FORMAT(2, 0);

// Formats and hands the text to the debugger output (OutputDebugStringA).
// No line end is added.
void DebugPrintf(const char* format, ...) RAVLIN_PRINTF_FORMAT(1, 2);

// Writes "<file>(<line>): " and then the formatted message to the stream.
// Returns the result of writing the message part.
int FilePrintf(FILE* stream, const char* sourceFile, int line, const char* format, ...)
    RAVLIN_PRINTF_FORMAT(4, 5);

// ---- Conversion, case and comparison ---------------------------------------

// Both empty out first. On a malformed sequence (UTF-8: bad lead or
// continuation byte, overlong form, encoded surrogate, code point above
// U+10FFFF; UTF-16: unpaired surrogate) they return false and out keeps what
// was converted before the fault.
bool Utf8ToUtf16(const char* text, std::wstring& out);
bool Utf16ToUtf8(const wchar_t* text, std::string& out);

// Upper-/lower-case a UTF-8 text in place, unit by unit through UTF-16, in the
// user's default locale (set process-wide on every call). From the first
// malformed sequence (or an embedded NUL) on, the text is left as it was.
void ToUpperInPlace(std::string& text);
void toLowerUtf8(std::string& text);

// The C runtime's toupper / tolower of one byte in the current locale.
int ToUpperChar(char c);
int ToLowerChar(char c);

// Case-insensitive comparison of two UTF-8 texts: below 0, 0 or above 0.
// Uses a locale object of its own, so it is safe from any thread and leaves
// the process locale alone. A malformed sequence ends that text for the
// comparison.
int CompareNoCase(const char* a, const char* b);
int CompareNoCase(const std::string& a, const std::string& b);

// ---- Splitting, joining, trimming and cutting -------------------------------

// Empties out, then appends the pieces separated by runs of any of the
// delimiter characters. Never appends an empty piece; an empty delimiter set
// keeps the whole text as one piece.
void Tokenize(const std::string& text, const char* delimiters, std::vector<std::string>& out);

// Empties out, then appends the pieces between occurrences of the whole
// separator; empty pieces are dropped. An empty separator yields the whole
// text as one piece (an empty text yields nothing).
void SplitByString(const std::string& text, const char* separator, std::vector<std::string>& out);

// The parts with the separator between each two.
std::string Join(const std::string& separator, const std::vector<std::string>& parts);

// The start of each occurrence of the whole pattern in text, overlapping ones
// too, in order; none for an empty pattern. In time linear in both lengths
// (Knuth, Morris and Pratt's search), where a search from every place that
// begins as the pattern does costs their product.
std::vector<size_t> FindOccurrences(std::string_view text, std::string_view pattern);

// The white-space set of these is exactly TAB, LF, CR and blank.
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
// TrimLeft and TrimRight.
void Trim(std::string& text);
void RemoveWhitespace(std::string& text);
void RemoveCR(std::string& text);

// Cuts the text before its first line break: CR, LF, or one of the exact
// percent-encoded forms "%0a", "%0d", "%0A", "%0D".
void TruncateAtLineBreak(std::string& text);

// -1 when text is shorter than suffix; otherwise the unsigned byte-wise
// comparison of the end of text with suffix: 0 equal, else -1 or 1.
int CompareTail(const char* text, const char* suffix);

// ---- Escapes and number texts -----------------------------------------------

// Backslash -> "\\", CR -> "\r", LF -> "\n", TAB -> "\t"; other bytes copied.
std::string Escape(const std::string& text);

// Empties out, then undoes Escape: a backslash and its following byte become
// LF/CR/TAB for n/r/t and that byte itself otherwise; a final lone backslash
// is kept.
void Unescape(const std::string& in, std::string& out);

// Index of the first occurrence of c that is not escaped by a backslash, or -1.
int FindUnescaped(const char* text, char c);

// 1 to 10 decimal digits, no leading zero (except "0" itself), not above
// 4294967295.
bool IsUInt32(const std::string& text);

// Non-empty and made of the digit 0 only.
bool IsAllZeros(const std::string& text);

// ---- Byte-to-text renderings --------------------------------------------------

// "%02X" per byte, no separators.
std::string HexEncode(const void* bytes, size_t length);

// Lines of 16 bytes, each starting with "[0x%04X] " and its offset (later
// lines preceded by "\n"); one blank between bytes, two blanks before bytes
// at offsets divisible by 4.
std::string HexDump(const void* bytes, int length);

// "%02x" per byte up to the NUL; a blank between two bytes, replaced by LF
// before every byte whose index is a non-zero multiple of 10.
std::string HexDumpLower(const char* text);

// "%04x" per UTF-16 unit up to the NUL unit, separated as HexDumpLower.
std::string HexDumpWide(const wchar_t* text);

// Standard Base64 (RFC 4648 alphabet, '=' fill), no line breaks.
std::string Base64Encode(const void* bytes, size_t length);

// (length / 4) * 3, minus one for each '=' among the last two characters.
int Base64DecodedLength(const char* text);

// Decodes into buffer (capacity bytes); written receives the number of bytes
// stored. Returns 0 on success (decoding also ends successfully at a NUL or
// white space where a group would begin), -1 for a bad text (bad character
// or non-zero fill bits), -2 when the buffer is too small; on -2 the bytes of
// earlier groups stay written and counted.
int Base64Decode(const char* text, unsigned char* buffer, size_t capacity, size_t& written);

// ---- Random values, time texts and environment -----------------------------

// 20 characters of "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890".
std::string RandomId();

// low + (random % (high - low + 1)), the span taken as unsigned 32-bit.
// Requires low <= high (framework assertion). Over the full 32-bit range
// (a span of 2^32) the random value itself is used.
int RandomInRange(int low, int high);

// Split a time into its UTC / local fields (month 1-12, full year). False when
// the runtime cannot convert the time; the outputs are then untouched.
bool Time64ToPartsUtc(__time64_t time, int& year, int& month, int& day, int& hour, int& minute,
                      int& second);
bool Time64ToPartsLocal(__time64_t time, int& year, int& month, int& day, int& hour, int& minute,
                        int& second);

// Append "YYYY-MM-DDThh:mm:ssZ" (UTC), "YYYY-MM-DDThh:mm:ss" (local) or
// "MM/DD/YYYY hh:mm:ss" (local). False, appending nothing, when the time
// cannot be converted.
bool Time64ToIsoUtc(std::string& out, __time64_t time);
bool Time64ToIsoLocal(std::string& out, __time64_t time);
bool Time64ToText(std::string& out, __time64_t time);

// Reads an environment variable. False, value untouched, when it is missing,
// empty or longer than 32767 UTF-16 units.
bool GetEnv(const std::string& name, std::string& value);
