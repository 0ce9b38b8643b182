#include "common/TextUtils.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <memory>

#include "common/VellAprUtils.h"
#include "platform/CRuntime.h"
#include "platform/Debug.h"
#include "platform/Environment.h"
#include "platform/WinTypes.h"

namespace {

const char kWhitespace[] = "\t\n\r ";
const char kRandomIdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const size_t kEnvBufferUnits = 32768;

// Decodes UTF-8 up to the NUL into UTF-16 units appended to out. stop
// receives the byte offset where decoding ended: the NUL, or the start of the
// first malformed sequence. Returns false for a malformed sequence.
//
// Overlong forms are malformed: an overlong "/" or NUL would otherwise slip
// past byte-level checks and turn into a separator or a terminator.
bool decodeUtf8(const char* text, std::wstring& out, size_t& stop)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    for (;;) {
        stop = i;
        const unsigned char lead = p[i];
        if (lead == 0)
            return true;
        std::uint32_t cp;
        int more;
        std::uint32_t minimum;
        if (lead < 0x80) {
            cp = lead;
            more = 0;
            minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            more = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            more = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            more = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        size_t j = i + 1;
        for (int k = 0; k < more; ++k, ++j) {
            // The NUL terminator fails this test too, so nothing past it is read.
            if ((p[j] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (cp < minimum)
            return false;
        if (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFF)) {
            out.push_back(static_cast<wchar_t>(cp));
        } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
            const std::uint32_t v = cp - 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (v & 0x3FF)));
        } else {
            return false;
        }
        i = j;
    }
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Maps the convertible front of text unit by unit and leaves everything from
// the first malformed byte (or an embedded NUL) on as it was, so a bad byte
// never costs the rest of the text.
template <typename MapUnit>
void mapCaseInPlace(std::string& text, MapUnit mapUnit)
{
    win::setlocale(LC_ALL, "");
    std::wstring wide;
    size_t stop = 0;
    decodeUtf8(text.c_str(), wide, stop);
    for (wchar_t& unit : wide)
        unit = static_cast<wchar_t>(mapUnit(static_cast<wint_t>(unit)));
    std::string mapped;
    Utf16ToUtf8(wide.c_str(), mapped);
    mapped.append(text, stop, std::string::npos);
    text.swap(mapped);
}

bool isBase64Char(char c, unsigned& value)
{
    if (c == '\0')
        return false;
    const char* pos = std::strchr(kBase64Alphabet, c);
    if (pos == nullptr)
        return false;
    value = static_cast<unsigned>(pos - kBase64Alphabet);
    return true;
}

std::uint32_t randomValue()
{
    // The source's status is deliberately not examined: a failing source
    // leaves 0, which yields the first alphabet character or the low bound.
    unsigned int value = 0;
    rand_s(&value);
    return static_cast<std::uint32_t>(value);
}

// The calendar fields of a time, in UTC or local time; false when the
// runtime cannot split it.
struct TimeFields {
    unsigned year, month, day, hour, minute, second;
};

bool splitTime(bool local, __time64_t time, TimeFields& fields)
{
    struct tm parts {};
    const errno_t status = local ? _localtime64_s(&parts, &time) : _gmtime64_s(&parts, &time);
    if (status != 0)
        return false;
    fields = {static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_mon + 1),
              static_cast<unsigned>(parts.tm_mday),        static_cast<unsigned>(parts.tm_hour),
              static_cast<unsigned>(parts.tm_min),         static_cast<unsigned>(parts.tm_sec)};
    return true;
}

bool timeParts(bool local, __time64_t time, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    TimeFields f;
    if (!splitTime(local, time, f))
        return false;
    year = static_cast<int>(f.year);
    month = static_cast<int>(f.month);
    day = static_cast<int>(f.day);
    hour = static_cast<int>(f.hour);
    minute = static_cast<int>(f.minute);
    second = static_cast<int>(f.second);
    return true;
}

bool appendIsoTime(std::string& out, bool local, __time64_t time, const char* zone)
{
    TimeFields f;
    if (!splitTime(local, time, f))
        return false;
    AppendFormat(out, "%04u-%02u-%02uT%02u:%02u:%02u%s", f.year, f.month, f.day, f.hour, f.minute, f.second, zone);
    return true;
}

std::string hexDumpSeparated(const std::vector<unsigned>& values, const char* format)
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            out.push_back(i % 10 == 0 ? '\n' : ' ');
        AppendFormat(out, format, values[i]);
    }
    return out;
}

}  // namespace

// ---- Formatting and output -------------------------------------------------

void AppendFormatV(std::string& out, const char* format, va_list args)
{
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int length = _vscprintf(format, measureArgs);
    va_end(measureArgs);
    if (length < 0)
        return;  // a format the engine rejects appends nothing
    const size_t size = static_cast<size_t>(length) + 1;
    std::unique_ptr<char[]> buffer(new char[size]);
    buffer[0] = '\0';
    va_list writeArgs;
    va_copy(writeArgs, args);
    const int written = vsprintf_s(buffer.get(), size, format, writeArgs);
    va_end(writeArgs);
    if (written < 0)
        return;
    buffer[size - 1] = '\0';
    out.append(buffer.get());
}

void AppendFormat(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(out, format, args);
    va_end(args);
}

void DebugPrintf(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    AppendFormatV(text, format, args);
    va_end(args);
    OutputDebugStringA(text.c_str());
}

int FilePrintf(FILE* stream, const char* sourceFile, int line, const char* format, ...)
{
    std::fprintf(stream, "%s(%d): ", sourceFile, line);
    va_list args;
    va_start(args, format);
    const int result = std::vfprintf(stream, format, args);
    va_end(args);
    return result;
}

// ---- Conversion, case and comparison ---------------------------------------

bool Utf8ToUtf16(const char* text, std::wstring& out)
{
    out.clear();
    size_t stop = 0;
    return decodeUtf8(text, out, stop);
}

bool Utf16ToUtf8(const wchar_t* text, std::string& out)
{
    out.clear();
    for (size_t i = 0; text[i] != 0; ++i) {
        // wchar_t may be wider than 16 bits; a value that is no UTF-16 unit
        // counts as malformed.
        const std::uint32_t unit = static_cast<std::uint32_t>(text[i]);
        std::uint32_t cp;
        if (unit > 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return false;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            const std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            cp = 0x10000 + ((unit & 0x3FF) << 10) + (low & 0x3FF);
            ++i;
        } else {
            cp = unit;
        }
        appendUtf8(out, cp);
    }
    return true;
}

void ToUpperInPlace(std::string& text)
{
    mapCaseInPlace(text, [](wint_t c) { return std::towupper(c); });
}

void toLowerUtf8(std::string& text)
{
    mapCaseInPlace(text, [](wint_t c) { return std::towlower(c); });
}

int ToUpperChar(char c)
{
    return std::toupper(static_cast<unsigned char>(c));
}

int ToLowerChar(char c)
{
    return std::tolower(static_cast<unsigned char>(c));
}

int CompareNoCase(const char* a, const char* b)
{
    std::wstring wideA;
    std::wstring wideB;
    Utf8ToUtf16(a, wideA);
    Utf8ToUtf16(b, wideB);
    _locale_t locale = _create_locale(LC_ALL, "English");
    const int result = _wcsicmp_l(wideA.c_str(), wideB.c_str(), locale);
    if (locale != nullptr)
        _free_locale(locale);
    return result;
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    return CompareNoCase(a.c_str(), b.c_str());
}

// ---- Splitting, joining, trimming and cutting -------------------------------

void Tokenize(const std::string& text, const char* delimiters, std::vector<std::string>& out)
{
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(delimiters, pos);
        if (start == std::string::npos)
            break;
        const size_t end = text.find_first_of(delimiters, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end;
    }
}

void SplitByString(const std::string& text, const char* separator, std::vector<std::string>& out)
{
    out.clear();
    if (text.empty())
        return;
    const size_t sepLength = std::strlen(separator);
    if (sepLength == 0) {
        out.push_back(text);
        return;
    }
    size_t pos = 0;
    for (;;) {
        const size_t found = text.find(separator, pos, sepLength);
        if (found == std::string::npos) {
            if (pos < text.size())
                out.push_back(text.substr(pos));
            return;
        }
        if (found > pos)
            out.push_back(text.substr(pos, found - pos));
        pos = found + sepLength;
    }
}

std::string Join(const std::string& separator, const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<size_t> FindOccurrences(std::string_view text, std::string_view pattern)
{
    std::vector<size_t> found;
    if (pattern.empty() || pattern.size() > text.size())
        return found;
    // border[i]: the length of the longest proper prefix of pattern[0..i]
    // that also ends it.
    std::vector<size_t> border(pattern.size(), 0);
    for (size_t i = 1, length = 0; i < pattern.size(); ++i) {
        while (length > 0 && pattern[i] != pattern[length])
            length = border[length - 1];
        if (pattern[i] == pattern[length])
            ++length;
        border[i] = length;
    }
    for (size_t at = 0, matched = 0; at < text.size(); ++at) {
        while (matched > 0 && text[at] != pattern[matched])
            matched = border[matched - 1];
        if (text[at] == pattern[matched])
            ++matched;
        if (matched == pattern.size()) {
            found.push_back(at + 1 - matched);
            matched = border[matched - 1];
        }
    }
    return found;
}

void TrimLeft(std::string& text)
{
    const size_t first = text.find_first_not_of(kWhitespace);
    text.erase(0, first == std::string::npos ? text.size() : first);
}

void TrimRight(std::string& text)
{
    const size_t last = text.find_last_not_of(kWhitespace);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void Trim(std::string& text)
{
    TrimRight(text);
    TrimLeft(text);
}

void RemoveWhitespace(std::string& text)
{
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return std::strchr(kWhitespace, c) != nullptr && c != '\0'; }),
               text.end());
}

void RemoveCR(std::string& text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
}

void TruncateAtLineBreak(std::string& text)
{
    size_t cut = text.find_first_of("\r\n");
    for (const char* encoded : {"%0a", "%0d", "%0A", "%0D"})
        cut = std::min(cut, text.find(encoded));
    if (cut != std::string::npos)
        text.erase(cut);
}

int CompareTail(const char* text, const char* suffix)
{
    const size_t textLength = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    if (textLength < suffixLength)
        return -1;
    const int result = std::memcmp(text + (textLength - suffixLength), suffix, suffixLength);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// ---- Escapes and number texts -----------------------------------------------

std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

void Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '\\' || i + 1 == in.size()) {
            out.push_back(c);
            continue;
        }
        const char next = in[++i];
        switch (next) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: out.push_back(next); break;
        }
    }
}

int FindUnescaped(const char* text, char c)
{
    for (size_t i = 0; text[i] != '\0';) {
        if (text[i] == '\\') {
            if (text[i + 1] == '\0')
                return -1;
            i += 2;
            continue;
        }
        if (text[i] == c)
            return static_cast<int>(i);
        ++i;
    }
    return -1;
}

bool IsUInt32(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    if (text.size() > 1 && text[0] == '0')
        return false;
    return text.size() < 10 || text.compare("4294967295") <= 0;
}

bool IsAllZeros(const std::string& text)
{
    return !text.empty() && text.find_first_not_of('0') == std::string::npos;
}

// ---- Byte-to-text renderings --------------------------------------------------

std::string HexEncode(const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i)
        AppendFormat(out, "%02X", static_cast<unsigned>(p[i]));
    return out;
}

std::string HexDump(const void* bytes, int length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    AppendFormat(out, "[0x%04X] ", 0u);
    for (int i = 0; i < length; ++i) {
        if (i != 0) {
            if (i % 16 == 0)
                AppendFormat(out, "\n[0x%04X] ", static_cast<unsigned>(i));
            else
                out += (i % 4 == 0) ? "  " : " ";
        }
        AppendFormat(out, "%02X", static_cast<unsigned>(p[i]));
    }
    return out;
}

std::string HexDumpLower(const char* text)
{
    std::vector<unsigned> values;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        values.push_back(*p);
    return hexDumpSeparated(values, "%02x");
}

std::string HexDumpWide(const wchar_t* text)
{
    std::vector<unsigned> values;
    for (const wchar_t* p = text; *p != 0; ++p)
        values.push_back(static_cast<unsigned>(*p));
    return hexDumpSeparated(values, "%04x");
}

std::string Base64Encode(const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out.push_back(kBase64Alphabet[(v >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(v >> 12) & 0x3F]);
        out.push_back(kBase64Alphabet[(v >> 6) & 0x3F]);
        out.push_back(kBase64Alphabet[v & 0x3F]);
    }
    const size_t rest = length - i;
    if (rest == 1) {
        const std::uint32_t v = p[i] << 16;
        out.push_back(kBase64Alphabet[(v >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(v >> 12) & 0x3F]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out.push_back(kBase64Alphabet[(v >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(v >> 12) & 0x3F]);
        out.push_back(kBase64Alphabet[(v >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

int Base64DecodedLength(const char* text)
{
    const size_t length = std::strlen(text);
    int result = static_cast<int>(length / 4 * 3);
    if (length >= 1 && text[length - 1] == '=')
        --result;
    if (length >= 2 && text[length - 2] == '=')
        --result;
    return result;
}

int Base64Decode(const char* text, unsigned char* buffer, size_t capacity, size_t& written)
{
    written = 0;
    for (size_t i = 0;; i += 4) {
        const char c0 = text[i];
        if (c0 == '\0' || c0 == ' ' || c0 == '\t' || c0 == '\r' || c0 == '\n')
            return 0;
        unsigned v0 = 0, v1 = 0, v2 = 0, v3 = 0;
        if (!isBase64Char(c0, v0))
            return -1;
        if (!isBase64Char(text[i + 1], v1))
            return -1;
        if (!isBase64Char(text[i + 2], v2)) {
            if (text[i + 2] != '=' || text[i + 3] != '=')
                return -1;
            if (capacity - written < 1)
                return -2;
            buffer[written++] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
            return (v1 & 0x0F) != 0 ? -1 : 0;
        }
        if (!isBase64Char(text[i + 3], v3)) {
            if (text[i + 3] != '=')
                return -1;
            if (capacity - written < 2)
                return -2;
            buffer[written++] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
            buffer[written++] = static_cast<unsigned char>(((v1 & 0x0F) << 4) | (v2 >> 2));
            return (v2 & 0x03) != 0 ? -1 : 0;
        }
        if (capacity - written < 3)
            return -2;
        buffer[written++] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
        buffer[written++] = static_cast<unsigned char>(((v1 & 0x0F) << 4) | (v2 >> 2));
        buffer[written++] = static_cast<unsigned char>(((v2 & 0x03) << 6) | v3);
    }
}

// ---- Random values, time texts and environment -----------------------------

std::string RandomId()
{
    const size_t alphabetSize = sizeof(kRandomIdAlphabet) - 1;
    std::string id;
    id.reserve(20);
    for (int i = 0; i < 20; ++i)
        id.push_back(kRandomIdAlphabet[randomValue() % alphabetSize]);
    return id;
}

int RandomInRange(int low, int high)
{
    VELL_ASSERT(low <= high);
    const std::uint32_t span =
        static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low) + 1u;
    const std::uint32_t value = randomValue();
    // A span of 0 is the whole 32-bit range: every value is in it.
    const std::uint32_t offset = span == 0 ? value : value % span;
    return static_cast<int>(static_cast<std::uint32_t>(low) + offset);
}

bool Time64ToPartsUtc(__time64_t time, int& year, int& month, int& day, int& hour, int& minute,
                      int& second)
{
    return timeParts(false, time, year, month, day, hour, minute, second);
}

bool Time64ToPartsLocal(__time64_t time, int& year, int& month, int& day, int& hour, int& minute,
                        int& second)
{
    return timeParts(true, time, year, month, day, hour, minute, second);
}

bool Time64ToIsoUtc(std::string& out, __time64_t time) { return appendIsoTime(out, false, time, "Z"); }

bool Time64ToIsoLocal(std::string& out, __time64_t time) { return appendIsoTime(out, true, time, ""); }

bool Time64ToText(std::string& out, __time64_t time)
{
    TimeFields f;
    if (!splitTime(true, time, f))
        return false;
    AppendFormat(out, "%02u/%02u/%04u %02u:%02u:%02u", f.month, f.day, f.year, f.hour, f.minute, f.second);
    return true;
}

bool GetEnv(const std::string& name, std::string& value)
{
    std::wstring wideName;
    Utf8ToUtf16(name.c_str(), wideName);
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[kEnvBufferUnits]);
    buffer[0] = 0;
    const DWORD result =
        GetEnvironmentVariableW(wideName.c_str(), buffer.get(), static_cast<DWORD>(kEnvBufferUnits));
    if (result == 0 || result > kEnvBufferUnits)
        return false;
    Utf16ToUtf8(buffer.get(), value);
    return true;
}
