// Localised dates and the system's default locale.
//
// Differences from Windows: there is no national-language database. Dates are
// formatted from a small built-in table of the interface languages: English
// (en, en-US), German (de, de-DE), Spanish (es, es-ES), French (fr, fr-FR),
// Japanese (ja, ja-JP), Chinese (zh, zh-CN) and the invariant locale (""),
// each with its Windows default short and long date; any other locale fails.
// Only the Gregorian calendar; user overrides do not exist.
#ifndef RAVLIN_PLATFORM_DATEFORMAT_H
#define RAVLIN_PLATFORM_DATEFORMAT_H

#include "platform/WinTypes.h"

// Formats the date of *lpDate (null: today in local time; the day of the week
// is computed, wDayOfWeek not read) for the locale (null: the system default,
// en-US) with the picture lpFormat, or when that is null with the locale's
// short (DATE_SHORTDATE or no date flag) or long (DATE_LONGDATE) form.
// Pictures know d, dd, ddd, dddd, M, MM, MMM, MMMM, y, yy, yyy, yyyy, yyyyy,
// g/gg (era, "A.D." or the locale's) and 'quoted text' ('' is a quote).
// Writes the text and its NUL to lpDateStr and returns the units written
// with the NUL; with cchDate 0 returns the units needed with the NUL.
// Returns 0 and sets the last error when:
//   the locale is not in the table, the date is invalid, or
//   lpCalendar is not null .......................... ERROR_INVALID_PARAMETER
//   flags other than DATE_SHORTDATE/DATE_LONGDATE,
//   LOCALE_NOUSEROVERRIDE, DATE_LTRREADING, or a
//   flag together with lpFormat ..................... ERROR_INVALID_FLAGS (1004)
//   cchDate is too small ............................ ERROR_INSUFFICIENT_BUFFER
int GetDateFormatEx(LPCWSTR lpLocaleName, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                    LPWSTR lpDateStr, int cchDate, LPCWSTR lpCalendar);

// The system's default locale: 0x0409 (en-US) unless a test set another one.
LCID GetSystemDefaultLCID();

// Test hook (no Windows counterpart): makes GetSystemDefaultLCID return lcid
// for the rest of the process, or until the next call.
void SetSystemDefaultLCIDForTesting(LCID lcid);

#endif  // RAVLIN_PLATFORM_DATEFORMAT_H
