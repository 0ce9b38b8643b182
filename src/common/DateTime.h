// A broken-down date and time: parsed from ISO 8601 text or a few
// month/day/year patterns, taken from the clock or from seconds since 1970,
// converted back to seconds, compared and printed.
//
// Failures are thrown as fixed message texts (const char*): "Invalid date
// string", "Unsuported date time format", "Invalid date time string",
// "Invalid __time64_t format" and the validation texts "Out-of-Range",
// "Invalid Month", "Hour out of range", "Minutes out of range",
// "Seconds out of range".
#pragma once

#include "platform/CRuntime.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

class DateTime {
public:
    std::int32_t year = 1970;    // full year
    std::int32_t month = 1;      // 1 to 12
    std::int32_t day = 1;        // day of the month
    std::int32_t hour = 0;       // 0 to 24 (24 passes validation)
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t isdst = 0;      // daylight flag handed to the local-time conversions
    bool isLocal = false;        // true: the fields are local time; false: UTC

    // 1970-01-01 00:00:00 UTC, isdst 0.
    DateTime() = default;

    // The six fields exactly as given (no check, no normalisation); isdst is
    // the daylight flag of the current local time (0 when it cannot be read).
    static DateTime FromFields(int year, int month, int day, int hour, int minute, int second);
    static DateTime FromDate(int year, int month, int day);

    // "%4d-%2d-%2dT%2d:%2d:%2d" or "%4d-%2d-%2d"; a trailing Z or z means
    // UTC, otherwise local time. Throws a fixed text on failure.
    static DateTime ParseIso(const std::string& text);

    // Formats "MM/dd/yyyy", "M/d/yyyy", "MM/d/yyyy", "M/dd/yyyy" and
    // "yyyy.MMdd" (blanks around the format are ignored). No validation.
    // Throws a fixed text on failure.
    static DateTime ParseWithFormat(const std::string& text, const std::string& format);

    // localFlag 1: local fields, isLocal true; anything else: UTC fields.
    // Throws "Invalid __time64_t format" when the time cannot be split.
    static DateTime FromTime64(__time64_t seconds, int localFlag);
    static DateTime NowLocal();
    static DateTime NowUtc();

    // ParseIso on this value without resetting it first and without throwing.
    bool TryParseIso(const std::string& text);
    // ParseWithFormat into this value; on failure Clear() and false.
    bool TryParseWithFormat(const std::string& text, const std::string& format);

    // Range check; on failure writes the fixed failure text into text.
    bool Validate(std::string& text) const;

    // The six fields read as UTC whatever isLocal says; 0 for any time
    // before 1970 or that cannot be converted.
    __time64_t ToTime64() const;
    // A local value becomes UTC (a value the local conversion cannot place
    // after 1970 stays as it is).
    void ToUtc();

    int Compare(const DateTime& other) const;   // -1, 0 or 1 by ToTime64
    bool Equals(const DateTime& other) const;   // equal ToTime64 values

    // year to isdst become 0; isLocal is kept.
    void Clear();
    // Adds whole days (negative to go back), keeping isLocal.
    void AddDays(int days);

    SYSTEMTIME ToSystemTime() const;
    std::string ToIsoString() const;       // "%04d-%02d-%02dT%02d:%02d:%02d" [+ "Z"]
    std::string ToIsoDateString() const;   // "%04d-%02d-%02d" [+ "Z"]

    // The date in the form of a Windows locale: the first two characters of
    // localeName (a neutral language) or "en-US" for a shorter name.
    // Empty when the locale has no date form here.
    std::string FormatLocalized(const std::string& localeName, DWORD flags) const;
    std::string FormatLocalizedZ(const std::string& localeName, DWORD flags) const;
};
