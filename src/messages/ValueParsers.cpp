#include "messages/ValueParsers.h"

#include <ctime>
#include <limits>

#include "common/TextUtils.h"
#include "platform/CRuntime.h"

namespace {

// The white space that scanf's "%d" skips (the C locale's isspace).
bool isScanfSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One scanf "%d" conversion at p: white space skipped, then an optional sign
// and digits, at most width characters of them (0: no limit; as in scanf the
// sign counts toward the width). Unlike scanf, a number beyond 64 bits is a
// failure instead of undefined behaviour. On success p is moved past the
// number.
bool scanDecimal(const char*& p, int width, int64_t& value) {
    const char* s = p;
    while (isScanfSpace(*s)) {
        ++s;
    }
    int left = width > 0 ? width : std::numeric_limits<int>::max();
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
        --left;
    }
    // Accumulated as a negative number so that the smallest value fits.
    int64_t accumulated = 0;
    int digits = 0;
    for (; left > 0 && isDigit(*s); ++s, --left, ++digits) {
        const int digit = *s - '0';
        if (accumulated < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            return false;
        }
        accumulated = accumulated * 10 - digit;
    }
    if (digits == 0) {
        return false;
    }
    if (!negative) {
        if (accumulated == std::numeric_limits<int64_t>::min()) {
            return false;
        }
        accumulated = -accumulated;
    }
    value = accumulated;
    p = s;
    return true;
}

// An ordinary character of a scanf format: it must come next, exactly.
bool scanLiteral(const char*& p, char c) {
    if (*p != c) {
        return false;
    }
    ++p;
    return true;
}

bool scanInt(const char*& p, int width, int& value) {
    int64_t wide = 0;
    if (!scanDecimal(p, width, wide) || wide < std::numeric_limits<int>::min() ||
        wide > std::numeric_limits<int>::max()) {
        return false;
    }
    value = static_cast<int>(wide);
    return true;
}

// A whole text as one decimal number in [low, high].
bool parseWholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    const char* p = text.c_str();
    int64_t parsed = 0;
    if (!scanDecimal(p, 0, parsed) || *p != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// Exactly two digits.
bool scanTwoDigits(const char*& p, int& value) {
    if (!isDigit(p[0]) || !isDigit(p[1])) {
        return false;
    }
    value = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
    return true;
}

// The zone after the seconds, as minutes east of UTC. Nothing, "Z", "z" and
// any text that does not start with a sign count as UTC.
bool scanZoneOffset(const char*& p, int& minutesEast) {
    minutesEast = 0;
    if (*p != '+' && *p != '-') {
        return true;
    }
    const int sign = *p == '-' ? -1 : 1;
    ++p;
    int hours = 0;
    int minutes = 0;
    if (!scanTwoDigits(p, hours)) {
        return false;
    }
    if (*p == ':') {
        ++p;
        if (!scanTwoDigits(p, minutes)) {
            return false;
        }
    } else if (isDigit(*p) && !scanTwoDigits(p, minutes)) {
        return false;
    }
    if (hours > 23 || minutes > 59) {
        return false;
    }
    minutesEast = sign * (hours * 60 + minutes);
    return true;
}

std::string formatUtcFields(__time64_t seconds, bool forFileName) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string out;
    if (!Time64ToPartsUtc(seconds, year, month, day, hour, minute, second)) {
        return out;
    }
    if (forFileName) {
        AppendFormat(out, "%04d_%02d_%02dT%02d_%02d_%02dZ", year, month, day, hour, minute, second);
    } else {
        AppendFormat(out, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
    }
    return out;
}

}  // namespace

bool parseBool(const std::string& text, bool& error) {
    error = false;
    if (text == "true") return true;
    if (text == "false") return false;
    error = true;
    return false;
}

int32_t parseInt(const std::string& text, bool& error) {
    int64_t value = 0;
    error = !parseWholeNumber(text, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max(), value);
    return error ? 0 : static_cast<int32_t>(value);
}

int64_t parseInt64(const std::string& text, bool& error) {
    int64_t value = 0;
    error = !parseWholeNumber(text, std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max(), value);
    return error ? 0 : value;
}

int32_t parseNonNegativeInt(const std::string& text, bool& error) {
    int64_t value = 0;
    error = !parseWholeNumber(text, 0, std::numeric_limits<int32_t>::max(), value);
    return error ? 0 : static_cast<int32_t>(value);
}

int32_t parseLeadingInt(const std::string& text, bool& error) {
    const char* p = text.c_str();
    int value = 0;
    error = !scanInt(p, 0, value);
    return error ? 0 : value;
}

__time64_t parseIsoDateTime(const std::string& text, bool& error) {
    error = true;
    const char* p = text.c_str();
    int year = 0, month = 0, day = 0, hour = 0;
    int64_t minute = 0, second = 0;
    if (!scanInt(p, 4, year) || !scanLiteral(p, '-') || !scanInt(p, 2, month) ||
        !scanLiteral(p, '-') || !scanInt(p, 2, day) || !scanLiteral(p, 'T') ||
        !scanInt(p, 2, hour) || !scanLiteral(p, ':') || !scanDecimal(p, 0, minute) ||
        !scanLiteral(p, ':') || !scanDecimal(p, 0, second)) {
        return 0;
    }
    if ((*p == '.' || *p == ',') && isDigit(p[1])) {
        for (++p; isDigit(*p); ++p) {
        }
    }
    int minutesEast = 0;
    if (!scanZoneOffset(p, minutesEast)) {
        return 0;
    }
    // The offset goes into the minutes; the conversion normalises them.
    constexpr int64_t intMin = std::numeric_limits<int>::min();
    constexpr int64_t intMax = std::numeric_limits<int>::max();
    if (minute < intMin || minute > intMax || second < intMin || second > intMax) {
        return 0;
    }
    minute -= minutesEast;
    if (minute < intMin || minute > intMax) {
        return 0;
    }
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = static_cast<int>(minute);
    fields.tm_sec = static_cast<int>(second);
    const __time64_t seconds = _mkgmtime64(&fields);
    if (seconds < 0) {
        return 0;
    }
    error = false;
    return seconds;
}

std::string formatIsoDateTime(__time64_t seconds) { return formatUtcFields(seconds, false); }

std::string formatFileNameDateTime(__time64_t seconds) { return formatUtcFields(seconds, true); }

bool parseDottedDate(const std::string& text, CalendarDate& date) {
    const char* p = text.c_str();
    return scanInt(p, 4, date.year) && scanLiteral(p, '.') && scanInt(p, 2, date.month) &&
           scanInt(p, 2, date.day);
}

std::string firstParameterValue(const ParameterMap& parameters, const std::string& key) {
    auto found = parameters.find(key);
    if (found == parameters.end() || found->second.empty()) {
        return std::string();
    }
    return found->second.front();
}
