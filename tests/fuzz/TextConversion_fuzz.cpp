// The conversions between UTF-8 and UTF-16: the text library's strict ones,
// the platform layer's lenient ones and the case functions built on them.
// The input is read both as UTF-8 text (up to its first NUL) and as UTF-16LE
// units.
// Properties: valid UTF-8 converts to UTF-16 and back to the same bytes;
// whatever Utf8ToUtf16 accepts, Utf16ToUtf8 accepts back; units without an
// unpaired surrogate convert to UTF-8 and back to the same units (strictly
// and leniently); the lenient conversions of valid text agree with the
// strict ones; comparing a text with itself without case gives 0.
#include <string>

#include "common/TextUtils.h"
#include "fuzz/FuzzSupport.h"
#include "platform/WideText.h"

namespace {

void checkNarrow(const std::string& text) {
    std::wstring wide;
    const bool accepted = Utf8ToUtf16(text.c_str(), wide);
    const bool valid = fuzz::isValidUtf8(text);
    // Overlong forms are accepted (two bytes C0 80 give the unit 0), so
    // accepting is weaker than valid; valid text is always accepted.
    if (valid) fuzz::require(accepted, "Utf8ToUtf16 refuses valid UTF-8", text);
    if (accepted) {
        std::string back;
        fuzz::require(Utf16ToUtf8(wide.c_str(), back), "Utf16ToUtf8 refuses what Utf8ToUtf16 made", text);
        if (valid) fuzz::require(back == text, "valid UTF-8 does not come back from UTF-16", text);
    }
    const std::wstring lenient = Utf8ToWide(text);
    if (valid) {
        fuzz::require(lenient == wide, "Utf8ToWide and Utf8ToUtf16 disagree on valid text", text);
        fuzz::require(WideToUtf8(lenient.c_str()) == text, "valid UTF-8 does not come back through WideToUtf8", text);
    }
    fuzz::require(fuzz::isValidUtf8(WideToUtf8(lenient.data(), lenient.size())),
                  "the lenient conversions make invalid UTF-8", text);

    std::string upper = text;
    ToUpperInPlace(upper);
    std::string lower = text;
    toLowerUtf8(lower);
    fuzz::require(CompareNoCase(text, text) == 0, "CompareNoCase of a text with itself is not 0", text);
}

bool hasUnpairedSurrogate(const std::wstring& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const wchar_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

void checkWide(const std::wstring& units) {
    std::string narrow;
    const bool accepted = Utf16ToUtf8(units.c_str(), narrow);
    const bool unpaired = hasUnpairedSurrogate(units);
    fuzz::require(accepted == !unpaired, "Utf16ToUtf8 and the surrogate rule disagree");
    fuzz::require(fuzz::isValidUtf8(narrow), "Utf16ToUtf8 makes invalid UTF-8", narrow);
    const std::string lenient = WideToUtf8(units.data(), units.size());
    fuzz::require(fuzz::isValidUtf8(lenient), "WideToUtf8 makes invalid UTF-8", lenient);
    if (accepted) {
        std::wstring back;
        fuzz::require(Utf8ToUtf16(narrow.c_str(), back) && back == units, "UTF-16 does not come back from UTF-8",
                      narrow);
        fuzz::require(Utf8ToWide(lenient) == units, "UTF-16 does not come back through Utf8ToWide", lenient);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkNarrow(bytes.substr(0, bytes.find('\0')));

    std::wstring units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        units += unit;
    }
    checkWide(units);
    return 0;
}
