#include "platform/DateFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Errors.h"
#include "platform/WideText.h"

namespace {

SYSTEMTIME date(WORD year, WORD month, WORD day) {
    SYSTEMTIME value = {};
    value.wYear = year;
    value.wMonth = month;
    value.wDay = day;
    value.wDayOfWeek = 3;  // wrong on purpose: it is not read
    return value;
}

std::string format(const wchar_t* locale, DWORD flags, const SYSTEMTIME& when, const wchar_t* picture = nullptr) {
    wchar_t buffer[200];
    const int written = GetDateFormatEx(locale, flags, &when, picture, buffer, 200, nullptr);
    return written == 0 ? "<failed>" : WideToUtf8(buffer);
}

TEST(DateFormat, ShortAndLongFormsOfTheInterfaceLanguages) {
    const SYSTEMTIME friday = date(2024, 1, 5);
    const struct {
        const wchar_t* locale;
        const char* shortDate;
        const char* longDate;
    } cases[] = {
        {L"en-US", "1/5/2024", "Friday, January 5, 2024"},
        {L"en", "1/5/2024", "Friday, January 5, 2024"},
        {L"de-DE", "05.01.2024", "Freitag, 5. Januar 2024"},
        {L"de", "05.01.2024", "Freitag, 5. Januar 2024"},
        {L"es", "05/01/2024", "viernes, 5 de enero de 2024"},
        {L"fr-fr", "05/01/2024", "vendredi 5 janvier 2024"},
        {L"ja", "2024/01/05", "2024\u5e741\u67085\u65e5"},
        {L"zh-CN", "2024/1/5", "2024\u5e741\u67085\u65e5"},
        {L"", "01/05/2024", "Friday, 05 January 2024"},
        {nullptr, "1/5/2024", "Friday, January 5, 2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale ? WideToUtf8(c.locale) : "null");
        EXPECT_EQ(c.shortDate, format(c.locale, DATE_SHORTDATE, friday));
        EXPECT_EQ(c.longDate, format(c.locale, DATE_LONGDATE, friday));
    }
    EXPECT_EQ("1/5/2024", format(L"en-US", 0, friday));
}

TEST(DateFormat, Pictures) {
    const SYSTEMTIME when = date(2009, 3, 7);
    EXPECT_EQ("Sat 07 Mar 09 9 'x' g=A.D.", format(L"en-US", 0, when, L"ddd dd MMM yy y '''x''' 'g='g"));
    EXPECT_EQ("Samstag, 7. M\xC3\xA4rz", format(L"de-DE", 0, when, L"dddd, d. MMMM"));
    EXPECT_EQ("7'3 o'clock", format(L"en-US", 0, when, L"d''M 'o''clock'"));
}

TEST(DateFormat, Failures) {
    const SYSTEMTIME good = date(2024, 2, 29);
    const SYSTEMTIME bad = date(2023, 2, 29);
    wchar_t buffer[200];
    const struct {
        const char* name;
        const wchar_t* locale;
        DWORD flags;
        const SYSTEMTIME* when;
        int size;
        DWORD error;
    } cases[] = {
        {"locale not in the table", L"pt-BR", DATE_SHORTDATE, &good, 200, ERROR_INVALID_PARAMETER},
        {"region not in the table", L"en-GB", DATE_SHORTDATE, &good, 200, ERROR_INVALID_PARAMETER},
        {"invalid date", L"en-US", DATE_SHORTDATE, &bad, 200, ERROR_INVALID_PARAMETER},
        {"both forms", L"en-US", DATE_SHORTDATE | DATE_LONGDATE, &good, 200, ERROR_INVALID_FLAGS},
        {"year-month form", L"en-US", DATE_YEARMONTH, &good, 200, ERROR_INVALID_FLAGS},
        {"buffer too small", L"en-US", DATE_SHORTDATE, &good, 9, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(0, GetDateFormatEx(c.locale, c.flags, c.when, nullptr, buffer, c.size, nullptr));
        EXPECT_EQ(c.error, GetLastError());
    }
    // The size query counts the NUL; that size is enough.
    EXPECT_EQ(10, GetDateFormatEx(L"en-US", DATE_SHORTDATE, &good, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(10, GetDateFormatEx(L"en-US", DATE_SHORTDATE, &good, nullptr, buffer, 10, nullptr));
}

TEST(DateFormat, SystemDefaultLocale) {
    EXPECT_EQ(0x0409u, GetSystemDefaultLCID());
    SetSystemDefaultLCIDForTesting(0x0407);
    EXPECT_EQ(0x0407u, GetSystemDefaultLCID());
    EXPECT_EQ("05.01.2024", format(nullptr, DATE_SHORTDATE, date(2024, 1, 5)));
    SetSystemDefaultLCIDForTesting(0x0409);
}

}  // namespace
