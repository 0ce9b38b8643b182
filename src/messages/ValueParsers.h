// Parsers of the values that message readers take from element texts, and
// the time formats that message writers use. A parser returns the value and
// reports failure through a separate flag instead of throwing; every parser
// here sets the flag on failure and clears it on success, and returns the
// value shown on failure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

// Exactly "true" or "false" (case-sensitive). Failure: false.
bool parseBool(const std::string& text, bool& error);

// A text that is wholly a decimal number within the type's range: leading
// white space (as scanf skips it), an optional sign, at least one digit and
// nothing after. "12ab", "1 2" and out-of-range numbers are failures rather
// than a truncated or wrapped value. Failure: 0.
int32_t parseInt(const std::string& text, bool& error);
int64_t parseInt64(const std::string& text, bool& error);

// As parseInt, for a field written as an unsigned decimal: a negative number
// is out of range too, since it would be written back as its 32-bit wrap
// ("-5" as "4294967291"), which no longer reads. Failure: 0.
int32_t parseNonNegativeInt(const std::string& text, bool& error);

// The number at the start of the text, as scanf's "%d" reads it: leading
// white space, an optional sign and digits; whatever follows the digits is
// ignored ("12ab" is 12). Unlike scanf, a number outside the 32-bit range is
// a failure rather than a wrapped value. Failure: 0.
int32_t parseLeadingInt(const std::string& text, bool& error);

// "YYYY-MM-DDThh:mm:ss" (the fields read as scanf's "%4d-%2d-%2dT%2d:%d:%d")
// with an optional fraction of a second, then the zone: nothing, "Z" or "z"
// mean UTC; "+hh:mm", "+hhmm" or "+hh" (or with "-") is the offset of the
// written local time from UTC and is taken off, so the result is always the
// UTC instant. A zone that starts with a sign but is not such an offset
// fails; any other trailing text is ignored. Out-of-range fields are
// normalised (February 30 is March 1). Failure, also for an instant before
// 1970 or after the year 3000: 0.
__time64_t parseIsoDateTime(const std::string& text, bool& error);

// "YYYY-MM-DDThh:mm:ssZ" of the UTC fields; empty when the time cannot be
// split (before 1970 or after the year 3000).
std::string formatIsoDateTime(__time64_t seconds);

// "YYYY_MM_DDThh_mm_ssZ", the same instant in a form usable in file names;
// empty when the time cannot be split.
std::string formatFileNameDateTime(__time64_t seconds);

// A calendar date as parseDottedDate reads it; not range-checked.
struct CalendarDate {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};

// "yyyy.MMdd" read as scanf's "%4d.%2d%2d": true when all three fields were
// read; the fields are not range-checked. Fields read before a failure stay
// in date.
bool parseDottedDate(const std::string& text, CalendarDate& date);

// Request parameters as a web front end hands them over: each name with the
// values it was given, in order.
using ParameterMap = std::map<std::string, std::vector<std::string>>;

// The first value given for key; empty when there is none.
std::string firstParameterValue(const ParameterMap& parameters, const std::string& key);
