#include "common/DateTime.h"

#include "common/TextUtils.h"
#include "platform/DateFormat.h"

#include <ctime>

namespace {

// Daylight flag of the current local time; 0 when it cannot be read.
int currentDaylightFlag()
{
    __time64_t now = _time64(nullptr);
    struct tm parts{};
    if (_localtime64_s(&parts, &now) != 0)
        return 0;
    return parts.tm_isdst;
}

bool endsInZulu(const std::string& text)
{
    return !text.empty() && (text.back() == 'Z' || text.back() == 'z');
}

struct tm toTm(const DateTime& value, int isdst)
{
    struct tm parts{};
    parts.tm_year = value.year - 1900;
    parts.tm_mon = value.month - 1;
    parts.tm_mday = value.day;
    parts.tm_hour = value.hour;
    parts.tm_min = value.minute;
    parts.tm_sec = value.second;
    parts.tm_isdst = isdst;
    return parts;
}

// Reads the ISO patterns into value's fields; fields that a partial first
// reading filled stay filled. False when neither pattern reads.
bool readIsoFields(const std::string& text, DateTime& value)
{
    const int fields = sscanf_s(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &value.year, &value.month,
                                &value.day, &value.hour, &value.minute, &value.second);
    if (fields == 6)
        return true;
    return sscanf_s(text.c_str(), "%4d-%2d-%2d", &value.year, &value.month, &value.day) == 3;
}

// The fixed text of the first failing range check, or null.
const char* validationFailure(const DateTime& value)
{
    struct tm parts = toTm(value, value.isdst);
    if (_mktime64(&parts) < 0)
        return "Out-of-Range";
    if (value.month < 1 || value.month > 12)
        return "Invalid Month";
    if (value.hour < 0 || value.hour > 24)
        return "Hour out of range";
    if (value.minute < 0 || value.minute > 59)
        return "Minutes out of range";
    if (value.second < 0 || value.second > 59)
        return "Seconds out of range";
    return nullptr;
}

void setZone(const std::string& text, DateTime& value)
{
    if (endsInZulu(text)) {
        value.isLocal = false;
        value.isdst = 0;
    } else {
        value.isLocal = true;
        value.isdst = currentDaylightFlag();
    }
}

// Reads one number with "%d" from a piece of the text.
bool readNumber(const std::string& piece, std::int32_t& out)
{
    return sscanf_s(piece.c_str(), "%d", &out) == 1;
}

} // namespace

DateTime DateTime::FromFields(int year, int month, int day, int hour, int minute, int second)
{
    DateTime value;
    value.year = year;
    value.month = month;
    value.day = day;
    value.hour = hour;
    value.minute = minute;
    value.second = second;
    value.isdst = currentDaylightFlag();
    return value;
}

DateTime DateTime::FromDate(int year, int month, int day)
{
    return FromFields(year, month, day, 0, 0, 0);
}

DateTime DateTime::ParseIso(const std::string& text)
{
    DateTime value;
    if (!readIsoFields(text, value))
        throw "Invalid date string";
    if (const char* failure = validationFailure(value))
        throw failure;
    setZone(text, value);
    return value;
}

DateTime DateTime::ParseWithFormat(const std::string& text, const std::string& format)
{
    DateTime value;
    std::string trimmed = format;
    Trim(trimmed);

    if (trimmed == "MM/dd/yyyy" || trimmed == "M/d/yyyy" || trimmed == "MM/d/yyyy" ||
        trimmed == "M/dd/yyyy") {
        const char* in = text.c_str();
        if (sscanf_s(in, "%2d/%2d/%4d", &value.month, &value.day, &value.year) == 3 ||
            sscanf_s(in, "%d/%2d/%4d", &value.month, &value.day, &value.year) == 3 ||
            sscanf_s(in, "%2d/%d/%4d", &value.month, &value.day, &value.year) == 3 ||
            sscanf_s(in, "%d/%d/%4d", &value.month, &value.day, &value.year) == 3)
            return value;
        throw "Invalid date time string";
    }

    if (trimmed == "yyyy.MMdd") {
        if (text.size() != 9 || text[4] != '.' || !readNumber(text.substr(0, 4), value.year) ||
            !readNumber(text.substr(5, 2), value.month) || !readNumber(text.substr(7, 2), value.day))
            throw "Invalid date time string";
        return value;
    }

    throw "Unsuported date time format";
}

DateTime DateTime::FromTime64(__time64_t seconds, int localFlag)
{
    DateTime value;
    bool converted;
    if (localFlag == 1) {
        converted = Time64ToPartsLocal(seconds, value.year, value.month, value.day, value.hour,
                                       value.minute, value.second);
        value.isLocal = true;
    } else {
        converted = Time64ToPartsUtc(seconds, value.year, value.month, value.day, value.hour,
                                     value.minute, value.second);
        value.isLocal = false;
    }
    if (!converted)
        throw "Invalid __time64_t format";
    return value;
}

DateTime DateTime::NowLocal() { return FromTime64(_time64(nullptr), 1); }

DateTime DateTime::NowUtc() { return FromTime64(_time64(nullptr), 0); }

bool DateTime::TryParseIso(const std::string& text)
{
    if (!readIsoFields(text, *this))
        return false;
    if (validationFailure(*this) != nullptr) {
        Clear();
        return false;
    }
    setZone(text, *this);
    return true;
}

bool DateTime::TryParseWithFormat(const std::string& text, const std::string& format)
{
    try {
        *this = ParseWithFormat(text, format);
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

bool DateTime::Validate(std::string& text) const
{
    const char* failure = validationFailure(*this);
    if (failure == nullptr)
        return true;
    text = failure;
    return false;
}

__time64_t DateTime::ToTime64() const
{
    struct tm parts = toTm(*this, 0);
    const __time64_t seconds = _mkgmtime64(&parts);
    return seconds < 0 ? 0 : seconds;
}

void DateTime::ToUtc()
{
    if (!isLocal)
        return;
    struct tm parts = toTm(*this, isdst);
    const __time64_t seconds = _mktime64(&parts);
    if (seconds <= 0)
        return;
    if (!Time64ToPartsUtc(seconds, year, month, day, hour, minute, second))
        throw "Invalid __time64_t format";
    isLocal = false;
}

int DateTime::Compare(const DateTime& other) const
{
    const __time64_t mine = ToTime64();
    const __time64_t theirs = other.ToTime64();
    if (mine < theirs)
        return -1;
    return mine > theirs ? 1 : 0;
}

bool DateTime::Equals(const DateTime& other) const { return ToTime64() == other.ToTime64(); }

void DateTime::Clear()
{
    year = 0;
    month = 0;
    day = 0;
    hour = 0;
    minute = 0;
    second = 0;
    isdst = 0;
}

void DateTime::AddDays(int days)
{
    // In 64 bits: any whole number of days, not only those whose seconds fit
    // in 32 bits. A result the runtime cannot split leaves the value as it was.
    const __time64_t seconds = ToTime64() + static_cast<__time64_t>(days) * 86400;
    Time64ToPartsUtc(seconds, year, month, day, hour, minute, second);
}

SYSTEMTIME DateTime::ToSystemTime() const
{
    SYSTEMTIME st{};   // day of week and milliseconds stay 0
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

std::string DateTime::ToIsoString() const
{
    std::string text;
    AppendFormat(text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    if (!isLocal)
        text += 'Z';
    return text;
}

std::string DateTime::ToIsoDateString() const
{
    std::string text;
    AppendFormat(text, "%04d-%02d-%02d", year, month, day);
    if (!isLocal)
        text += 'Z';
    return text;
}

std::string DateTime::FormatLocalized(const std::string& localeName, DWORD flags) const
{
    const std::string locale = localeName.size() >= 2 ? localeName.substr(0, 2) : std::string("en-US");
    std::wstring wideLocale;
    Utf8ToUtf16(locale.c_str(), wideLocale);

    const SYSTEMTIME date = ToSystemTime();
    WCHAR buffer[200] = {};
    if (GetDateFormatEx(wideLocale.c_str(), flags, &date, nullptr, buffer, 200, nullptr) == 0)
        return std::string();

    std::string text;
    Utf16ToUtf8(buffer, text);
    return text;
}

std::string DateTime::FormatLocalizedZ(const std::string& localeName, DWORD flags) const
{
    std::string text = FormatLocalized(localeName, flags);
    if (!isLocal)
        text += 'Z';
    return text;
}
