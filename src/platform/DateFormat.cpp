#include "platform/DateFormat.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/Errors.h"
#include "platform/WideText.h"

namespace {

struct LocaleDates {
    const char* names[3];  // locale names that select this entry (compared ignoring case)
    LCID lcid;
    const char* shortDate;
    const char* longDate;
    const char* era;
    const char* months[12];
    const char* monthAbbreviations[12];
    const char* days[7];  // Sunday first
    const char* dayAbbreviations[7];
};

// The Windows default date pictures and names of the interface languages.
const LocaleDates kLocales[] = {
    {{"en-US", "en", nullptr},
     0x0409,
     "M/d/yyyy",
     "dddd, MMMM d, yyyy",
     "A.D.",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
      "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    {{"de-DE", "de", nullptr},
     0x0407,
     "dd.MM.yyyy",
     "dddd, d. MMMM yyyy",
     "n. Chr.",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
      "Dezember"},
     {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}},
    {{"es-ES", "es", nullptr},
     0x0C0A,
     "dd/MM/yyyy",
     "dddd, d' de 'MMMM' de 'yyyy",
     "d. C.",
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre",
      "noviembre", "diciembre"},
     {"ene.", "feb.", "mar.", "abr.", "may.", "jun.", "jul.", "ago.", "sept.", "oct.", "nov.", "dic."},
     {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
     {"do.", "lu.", "ma.", "mi.", "ju.", "vi.", "sá."}},
    {{"fr-FR", "fr", nullptr},
     0x040C,
     "dd/MM/yyyy",
     "dddd d MMMM yyyy",
     "ap. J.-C.",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre",
      "décembre"},
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
     {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."}},
    {{"ja-JP", "ja", nullptr},
     0x0411,
     "yyyy/MM/dd",
     "yyyy'年'M'月'd'日'",
     "西暦",
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"},
     {"日", "月", "火", "水", "木", "金", "土"}},
    {{"zh-CN", "zh", nullptr},
     0x0804,
     "yyyy/M/d",
     "yyyy'年'M'月'd'日'",
     "公元",
     {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
     {"周日", "周一", "周二", "周三", "周四", "周五", "周六"}},
    {{"", nullptr, nullptr},
     0x007F,
     "MM/dd/yyyy",
     "dddd, dd MMMM yyyy",
     "A.D.",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
      "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
};

std::atomic<LCID> g_systemDefaultLcid{0x0409};

bool equalsIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

const LocaleDates* localeByLcid(LCID lcid) {
    for (const LocaleDates& entry : kLocales) {
        if (entry.lcid == LANGIDFROMLCID(lcid)) {
            return &entry;
        }
    }
    return nullptr;
}

const LocaleDates* findLocale(LPCWSTR localeName) {
    if (localeName == nullptr || WideToUtf8(localeName) == "!x-sys-default-locale") {
        const LocaleDates* entry = localeByLcid(GetSystemDefaultLCID());
        return entry != nullptr ? entry : &kLocales[0];
    }
    const std::string name = WideToUtf8(localeName);
    for (const LocaleDates& entry : kLocales) {
        for (const char* candidate : entry.names) {
            if (candidate != nullptr && equalsIgnoringAsciiCase(name, candidate)) {
                return &entry;
            }
        }
    }
    return nullptr;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// 0 = Sunday, for the proleptic Gregorian calendar.
int dayOfWeek(int year, int month, int day) {
    static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        year -= 1;
    }
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

std::string number(int value, int minimumDigits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", minimumDigits, value);
    return text;
}

// Expands a date picture; a quoted text left open runs to the end.
void formatPicture(const std::wstring& picture, const LocaleDates& locale, int year, int month, int day,
                   std::string& out) {
    const int weekday = dayOfWeek(year, month, day);
    size_t i = 0;
    while (i < picture.size()) {
        const wchar_t c = picture[i];
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) {
            ++run;
        }
        if (c == L'\'' && run >= 2) {
            // Two quotes stand for one quote, inside quoted text or not.
            out += '\'';
            i += 2;
            continue;
        }
        if (c == L'\'') {
            size_t j = i + 1;
            std::wstring literal;
            while (j < picture.size()) {
                if (picture[j] == L'\'') {
                    if (j + 1 < picture.size() && picture[j + 1] == L'\'') {
                        literal += L'\'';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                literal += picture[j++];
            }
            out += WideToUtf8(literal.c_str(), literal.size());
            i = j;
            continue;
        }
        switch (c) {
            case L'd':
                if (run == 1) out += number(day, 1);
                else if (run == 2) out += number(day, 2);
                else if (run == 3) out += locale.dayAbbreviations[weekday];
                else out += locale.days[weekday];
                break;
            case L'M':
                if (run == 1) out += number(month, 1);
                else if (run == 2) out += number(month, 2);
                else if (run == 3) out += locale.monthAbbreviations[month - 1];
                else out += locale.months[month - 1];
                break;
            case L'y':
                if (run == 1) out += number(year % 10, 1);
                else if (run == 2) out += number(year % 100, 2);
                else out += number(year, 4);
                break;
            case L'g':
                out += locale.era;
                break;
            default:
                out += WideToUtf8(picture.c_str() + i, run);
                break;
        }
        i += run;
    }
}

int fail(DWORD code) {
    SetLastError(code);
    return 0;
}

}  // namespace

int GetDateFormatEx(LPCWSTR lpLocaleName, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                    LPWSTR lpDateStr, int cchDate, LPCWSTR lpCalendar) {
    if (lpCalendar != nullptr || cchDate < 0 || (lpDateStr == nullptr && cchDate != 0)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD known = DATE_SHORTDATE | DATE_LONGDATE | LOCALE_NOUSEROVERRIDE | DATE_LTRREADING;
    const DWORD forms = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE);
    if ((dwFlags & ~known) != 0 || forms == (DATE_SHORTDATE | DATE_LONGDATE) ||
        (lpFormat != nullptr && forms != 0)) {
        return fail(ERROR_INVALID_FLAGS);
    }
    const LocaleDates* locale = findLocale(lpLocaleName);
    if (locale == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    int year;
    int month;
    int day;
    if (lpDate != nullptr) {
        year = lpDate->wYear;
        month = lpDate->wMonth;
        day = lpDate->wDay;
        if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
            return fail(ERROR_INVALID_PARAMETER);
        }
    } else {
        const time_t now = ::time(nullptr);
        struct tm local;
        if (::localtime_r(&now, &local) == nullptr) {
            return fail(ERROR_INVALID_PARAMETER);
        }
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
    }
    const std::wstring picture =
        lpFormat != nullptr ? std::wstring(lpFormat)
                            : Utf8ToWide(forms == DATE_LONGDATE ? locale->longDate : locale->shortDate);
    std::string text;
    formatPicture(picture, *locale, year, month, day, text);
    const std::wstring wide = Utf8ToWide(text);
    const int needed = static_cast<int>(wide.size() + 1);
    if (cchDate == 0) {
        return needed;
    }
    if (needed > cchDate) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(wide.begin(), wide.end(), lpDateStr);
    lpDateStr[wide.size()] = L'\0';
    return needed;
}

LCID GetSystemDefaultLCID() { return g_systemDefaultLcid.load(); }

void SetSystemDefaultLCIDForTesting(LCID lcid) { g_systemDefaultLcid.store(lcid); }
