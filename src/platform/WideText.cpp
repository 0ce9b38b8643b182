/*
 * Converts between UTF-8 and UTF-16 units held one per wchar_t without ever failing, and folds
 * letter case for matching. Utf8SequenceAt is the single strict decoder: Utf8ToWide steps through
 * text with it and writes U+FFFD for each byte it refuses. WideToUtf8 goes the other way through
 * appendUtf8, pairing surrogates itself. FoldCaseUnit folds ASCII directly and other basic-plane
 * units through a private C.UTF-8 locale made on first use.
 */
#include "platform/WideText.h"

#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace {

// What every unit or byte that cannot be converted becomes.
const char32_t kReplacement = 0xFFFD;

// Encodes by range into one to four bytes, e.g. U+00E9 gives 0xC3 0xA9 (0xC0|0x03, 0x80|0x29); its
// callers pass only code points up to U+10FFFF and never a surrogate.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string WideToUtf8(const wchar_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Only the low 16 bits of each wchar_t count, so a 32-bit wchar_t is read as one UTF-16
        // unit.
        char32_t unit = static_cast<char32_t>(units[i]) & 0xFFFF;
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            char32_t low = static_cast<char32_t>(units[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit & 0x3FF) << 10) + (low & 0x3FF));
                ++i;
                continue;
            }
        }
        // A lone surrogate becomes U+FFFD; the unit after an unpaired high surrogate is then read
        // on its own.
        appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
    }
    return out;
}

std::string WideToUtf8(const wchar_t* units) {
    return units ? WideToUtf8(units, std::wcslen(units)) : std::string();
}

size_t Utf8SequenceAt(const std::string& text, size_t at, char32_t& codePoint) {
    return Utf8SequenceAt(text.data(), text.size(), at, codePoint);
}

size_t Utf8SequenceAt(const char* text, size_t size, size_t at, char32_t& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reading the lead byte needs at below size, which every caller shown keeps.
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        length = 1;
        cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Cannot wrap, since at is below size.
    if (length > size - at) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(at + k) & 0x3F);
    }
    // minimum refuses overlong forms (E0 80 80 decodes to 0, below 0x800); F4 90 80 80 goes above
    // U+10FFFF, and ED A0 80 decodes to the surrogate U+D800.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    codePoint = cp;
    return length;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const size_t length = Utf8SequenceAt(text, i, cp);
        // A cut sequence yields one U+FFFD per byte: E2 82 41 gives U+FFFD U+FFFD "A".
        if (length == 0) {
            // One replacement per bad lead byte; resynchronise on the next byte.
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving D800 + 0x3D = D83D
        // and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += length;
    }
    return out;
}

namespace {

// A C.UTF-8 locale object, made once on first use and never freed, so that
// folding neither reads nor changes the process locale.
locale_t utf8CaseLocale() {
    // A function-local static, made once even under concurrent first calls; should newlocale fail
    // it stays null and only ASCII is folded.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

wchar_t FoldCaseUnit(wchar_t unit) {
    // ASCII folds without the locale.
    if (unit < 0x80) {
        return (unit >= L'a' && unit <= L'z') ? static_cast<wchar_t>(unit - (L'a' - L'A')) : unit;
    }
    // Surrogates and units beyond 16 bits are left as they are.
    if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0xFFFF) {
        return unit;
    }
    locale_t locale = utf8CaseLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return unit;
    }
    wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
    // A mapping that would leave the basic plane is not a simple pair.
    return upper <= 0xFFFF ? static_cast<wchar_t>(upper) : unit;
}

std::wstring FoldCase(const std::wstring& text) {
    std::wstring folded(text);
    for (wchar_t& unit : folded) {
        unit = FoldCaseUnit(unit);
    }
    return folded;
}
