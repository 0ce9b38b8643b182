// Run with TZ=UTC (the test programs' main sets it): local time and UTC are
// then the same.
#include "common/DateTime.h"

#include "platform/DateFormat.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"

namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

void expectFields(const DateTime& value, const Fields& f)
{
    EXPECT_EQ(value.year, f.year);
    EXPECT_EQ(value.month, f.month);
    EXPECT_EQ(value.day, f.day);
    EXPECT_EQ(value.hour, f.hour);
    EXPECT_EQ(value.minute, f.minute);
    EXPECT_EQ(value.second, f.second);
}

// The fixed text a call throws, or null when it does not throw.
template <typename F>
const char* thrownText(F call)
{
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return nullptr;
}

struct IsoRow {
    const char* text;
    const char* failure;   // null: parses
    Fields fields;
    bool isLocal;
};

const IsoRow kIsoRows[] = {
    {"2020-01-02T03:04:05Z", nullptr, {2020, 1, 2, 3, 4, 5}, false},
    {"2020-01-02T03:04:05z", nullptr, {2020, 1, 2, 3, 4, 5}, false},
    {"2020-01-02T03:04:05", nullptr, {2020, 1, 2, 3, 4, 5}, true},
    {"2020-01-02", nullptr, {2020, 1, 2, 0, 0, 0}, true},
    {"2020-01-02Z", nullptr, {2020, 1, 2, 0, 0, 0}, false},
    // A partial first reading keeps what it read.
    {"2020-01-02T10:11", nullptr, {2020, 1, 2, 10, 11, 0}, true},
    {"2020-01-01T24:00:00Z", nullptr, {2020, 1, 1, 24, 0, 0}, false},
    // The day is not checked on its own and never normalised.
    {"2020-02-30", nullptr, {2020, 2, 30, 0, 0, 0}, true},
    {"1970-01-01T00:00:00Z", nullptr, {1970, 1, 1, 0, 0, 0}, false},
    {"3000-12-31T23:59:59Z", nullptr, {3000, 12, 31, 23, 59, 59}, false},
    {"2020-13-01", "Invalid Month", {}, false},
    {"2020-00-10", "Invalid Month", {}, false},
    {"2020-01-01T25:00:00Z", "Hour out of range", {}, false},
    {"2020-01-01T23:60:00Z", "Minutes out of range", {}, false},
    {"2020-01-01T23:59:60Z", "Seconds out of range", {}, false},
    {"1969-12-31T23:59:59Z", "Out-of-Range", {}, false},
    {"3001-01-01", "Out-of-Range", {}, false},
    {"hello", "Invalid date string", {}, false},
    {"", "Invalid date string", {}, false},
    {"2020-01", "Invalid date string", {}, false},
};

TEST(DateTimeParseIso, TableOfTextsAndThrownTexts)
{
    for (const IsoRow& row : kIsoRows) {
        SCOPED_TRACE(row.text);
        DateTime value;
        const char* failure = thrownText([&] { value = DateTime::ParseIso(row.text); });
        if (row.failure != nullptr) {
            ASSERT_NE(failure, nullptr);
            EXPECT_STREQ(failure, row.failure);
            continue;
        }
        ASSERT_EQ(failure, nullptr) << failure;
        expectFields(value, row.fields);
        EXPECT_EQ(value.isLocal, row.isLocal);
        EXPECT_EQ(value.isdst, 0);   // UTC, and no daylight saving under TZ=UTC
    }
}

TEST(DateTimeParseIso, OverflowingDayConvertsToTheFollowingMonth)
{
    EXPECT_EQ(DateTime::ParseIso("2020-02-30").ToTime64(), DateTime::ParseIso("2020-03-01Z").ToTime64());
    EXPECT_EQ(DateTime::ParseIso("2020-03-01Z").ToTime64(), 1583020800);
}

TEST(DateTimeTryParseIso, WorksOnTheExistingValue)
{
    DateTime value = DateTime::FromFields(1999, 5, 6, 7, 8, 9);
    ASSERT_TRUE(value.TryParseIso("2020-01-02"));
    expectFields(value, {2020, 1, 2, 7, 8, 9});   // the time is kept from before
    EXPECT_TRUE(value.isLocal);

    ASSERT_TRUE(value.TryParseIso("2021-03-04T05:06:07Z"));
    expectFields(value, {2021, 3, 4, 5, 6, 7});
    EXPECT_FALSE(value.isLocal);
}

TEST(DateTimeTryParseIso, UnreadableTextReturnsFalseAndKeepsTheValue)
{
    DateTime value = DateTime::FromFields(1999, 5, 6, 7, 8, 9);
    EXPECT_FALSE(value.TryParseIso("hello"));
    expectFields(value, {1999, 5, 6, 7, 8, 9});
}

TEST(DateTimeTryParseIso, FailedValidationClearsTheFields)
{
    DateTime value = DateTime::FromTime64(0, 1);
    value.isdst = 1;
    EXPECT_FALSE(value.TryParseIso("2020-13-01T00:00:00Z"));
    expectFields(value, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(value.isdst, 0);
    EXPECT_TRUE(value.isLocal);   // left as it was
}

TEST(DateTimeValidate, WritesTheFailureText)
{
    std::string text = "previous";
    DateTime good = DateTime::FromDate(2020, 6, 15);
    EXPECT_TRUE(good.Validate(text));
    EXPECT_EQ(text, "previous");

    DateTime bad = DateTime::FromFields(2020, 6, 15, 12, 0, -1);
    EXPECT_FALSE(bad.Validate(text));
    EXPECT_EQ(text, "Seconds out of range");
    expectFields(bad, {2020, 6, 15, 12, 0, -1});   // never normalised
}

struct FormatRow {
    const char* text;
    const char* format;
    const char* failure;   // null: parses
    Fields fields;
};

const FormatRow kFormatRows[] = {
    {"12/31/2020", "MM/dd/yyyy", nullptr, {2020, 12, 31, 0, 0, 0}},
    {"1/5/2021", "M/d/yyyy", nullptr, {2021, 1, 5, 0, 0, 0}},
    {"03/7/2021", "MM/d/yyyy", nullptr, {2021, 3, 7, 0, 0, 0}},
    {"3/07/2021", "M/dd/yyyy", nullptr, {2021, 3, 7, 0, 0, 0}},
    // Any of the four formats accepts any of the four forms.
    {"12/31/2020", "M/d/yyyy", nullptr, {2020, 12, 31, 0, 0, 0}},
    {"2020.1231", "yyyy.MMdd", nullptr, {2020, 12, 31, 0, 0, 0}},
    {"2020.1231", " \t yyyy.MMdd\r\n ", nullptr, {2020, 12, 31, 0, 0, 0}},
    {"  12/31/2020", "\tMM/dd/yyyy ", nullptr, {2020, 12, 31, 0, 0, 0}},
    // No validation follows.
    {"13/45/2020", "MM/dd/yyyy", nullptr, {2020, 13, 45, 0, 0, 0}},
    {"2020-1231", "yyyy.MMdd", "Invalid date time string", {}},
    {"2020.12310", "yyyy.MMdd", "Invalid date time string", {}},
    {"2020.12", "yyyy.MMdd", "Invalid date time string", {}},
    {"2020.ab31", "yyyy.MMdd", "Invalid date time string", {}},
    {"abcd.1231", "yyyy.MMdd", "Invalid date time string", {}},
    {"12-31-2020", "MM/dd/yyyy", "Invalid date time string", {}},
    {"", "MM/dd/yyyy", "Invalid date time string", {}},
    {"31.12.2020", "dd.MM.yyyy", "Unsuported date time format", {}},
    {"12/31/2020", "mm/dd/yyyy", "Unsuported date time format", {}},
    {"12/31/2020", "", "Unsuported date time format", {}},
};

TEST(DateTimeParseWithFormat, TableOfTextsFormatsAndThrownTexts)
{
    for (const FormatRow& row : kFormatRows) {
        SCOPED_TRACE(std::string(row.text) + " with [" + row.format + "]");
        DateTime value;
        const char* failure = thrownText([&] { value = DateTime::ParseWithFormat(row.text, row.format); });
        if (row.failure != nullptr) {
            ASSERT_NE(failure, nullptr);
            EXPECT_STREQ(failure, row.failure);
            continue;
        }
        ASSERT_EQ(failure, nullptr) << failure;
        expectFields(value, row.fields);
        EXPECT_EQ(value.isdst, 0);
    }
}

TEST(DateTimeTryParseWithFormat, FailureClearsTheValue)
{
    DateTime value = DateTime::FromTime64(86400, 1);
    value.isdst = 1;
    EXPECT_FALSE(value.TryParseWithFormat("2020-1231", "yyyy.MMdd"));
    expectFields(value, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(value.isdst, 0);

    EXPECT_TRUE(value.TryParseWithFormat("2021.0307", "yyyy.MMdd"));
    expectFields(value, {2021, 3, 7, 0, 0, 0});
}

TEST(DateTimeToTime64, ReadsTheFieldsAsUtcAndGivesZeroOutsideTheRange)
{
    struct Row {
        Fields fields;
        bool isLocal;
        __time64_t seconds;
    } rows[] = {
        {{1969, 12, 31, 23, 59, 59}, false, 0},
        {{1970, 1, 1, 0, 0, 0}, false, 0},
        {{1970, 1, 1, 0, 0, 1}, false, 1},
        {{1970, 1, 1, 0, 0, 1}, true, 1},
        {{2020, 3, 1, 12, 34, 56}, false, 1583066096},
        {{2020, 1, 1, 24, 0, 0}, false, 1577923200},   // hour 24 is the next midnight
        {{3000, 12, 31, 23, 59, 59}, false, 32535215999},
        {{3001, 1, 1, 0, 0, 0}, false, 0},
    };
    for (const Row& row : rows) {
        const Fields& f = row.fields;
        SCOPED_TRACE(::testing::Message() << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':'
                                          << f.minute << ':' << f.second << (row.isLocal ? " local" : " UTC"));
        DateTime value = DateTime::FromFields(f.year, f.month, f.day, f.hour, f.minute, f.second);
        value.isLocal = row.isLocal;
        EXPECT_EQ(value.ToTime64(), row.seconds);
    }
}

TEST(DateTimeFromTime64, SplitsIntoLocalOrUtcFields)
{
    DateTime utc = DateTime::FromTime64(1583066096, 0);
    expectFields(utc, {2020, 3, 1, 12, 34, 56});
    EXPECT_FALSE(utc.isLocal);
    EXPECT_EQ(utc.ToTime64(), 1583066096);

    DateTime local = DateTime::FromTime64(1583066096, 1);
    expectFields(local, {2020, 3, 1, 12, 34, 56});
    EXPECT_TRUE(local.isLocal);

    // Only the flag 1 means local.
    EXPECT_FALSE(DateTime::FromTime64(0, 2).isLocal);
    expectFields(DateTime::FromTime64(0, 2), {1970, 1, 1, 0, 0, 0});
}

TEST(DateTimeFromTime64, TimesTheRuntimeCannotSplitThrow)
{
    EXPECT_STREQ(thrownText([] { DateTime::FromTime64(-1, 0); }), "Invalid __time64_t format");
    EXPECT_STREQ(thrownText([] { DateTime::FromTime64(-1, 1); }), "Invalid __time64_t format");
    EXPECT_STREQ(thrownText([] { DateTime::FromTime64(32535215999 + 1, 0); }), "Invalid __time64_t format");
}

TEST(DateTimeNow, MatchesTheClock)
{
    const __time64_t before = _time64(nullptr);
    const DateTime utc = DateTime::NowUtc();
    const DateTime local = DateTime::NowLocal();
    const __time64_t after = _time64(nullptr);

    EXPECT_FALSE(utc.isLocal);
    EXPECT_TRUE(local.isLocal);
    EXPECT_EQ(local.isdst, 0);
    EXPECT_GE(utc.ToTime64(), before);
    EXPECT_LE(utc.ToTime64(), after);
    EXPECT_GE(local.ToTime64(), before);   // TZ=UTC
    EXPECT_LE(local.ToTime64(), after);
}

TEST(DateTimeCompare, ByTheSecondsOfTheFields)
{
    const DateTime early = DateTime::FromFields(2020, 1, 1, 0, 0, 0);
    const DateTime late = DateTime::FromFields(2020, 1, 1, 0, 0, 1);
    DateTime sameAsLateButLocal = late;
    sameAsLateButLocal.isLocal = !late.isLocal;
    // 2020-01-32 is 2020-02-01 in seconds.
    const DateTime overflowing = DateTime::FromFields(2020, 1, 32, 0, 0, 0);

    EXPECT_EQ(early.Compare(late), -1);
    EXPECT_EQ(late.Compare(early), 1);
    EXPECT_EQ(late.Compare(sameAsLateButLocal), 0);
    EXPECT_TRUE(late.Equals(sameAsLateButLocal));
    EXPECT_FALSE(early.Equals(late));
    EXPECT_TRUE(overflowing.Equals(DateTime::FromDate(2020, 2, 1)));
    // Every time before 1970 converts to 0, so such times compare equal.
    EXPECT_TRUE(DateTime::FromDate(1960, 1, 1).Equals(DateTime::FromDate(1969, 6, 1)));
}

TEST(DateTimeClear, ZeroesAllButTheLocalFlag)
{
    DateTime value = DateTime::ParseIso("2020-01-02T03:04:05");
    value.isdst = 1;
    value.Clear();
    expectFields(value, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(value.isdst, 0);
    EXPECT_TRUE(value.isLocal);
}

TEST(DateTimeAddDays, MovesTheFieldsByWholeDays)
{
    struct Row {
        Fields from;
        int days;
        Fields to;
    } rows[] = {
        {{2020, 2, 28, 0, 0, 0}, 1, {2020, 2, 29, 0, 0, 0}},
        {{2020, 2, 28, 13, 14, 15}, 2, {2020, 3, 1, 13, 14, 15}},
        {{2021, 1, 1, 0, 0, 0}, -1, {2020, 12, 31, 0, 0, 0}},
        {{2020, 1, 1, 0, 0, 0}, 0, {2020, 1, 1, 0, 0, 0}},
        // Beyond the days whose seconds fit in 32 bits.
        {{2020, 1, 1, 0, 0, 0}, 24856, {2088, 1, 20, 0, 0, 0}},
        {{1970, 1, 1, 0, 0, 0}, 100000, {2243, 10, 17, 0, 0, 0}},
        {{2243, 10, 17, 0, 0, 0}, -100000, {1970, 1, 1, 0, 0, 0}},
        {{2020, 1, 1, 0, 0, 0}, -18262, {1970, 1, 1, 0, 0, 0}},
        // Results the runtime cannot split leave the value as it was.
        {{2020, 1, 1, 0, 0, 0}, -18263, {2020, 1, 1, 0, 0, 0}},
        {{2020, 1, 1, 0, 0, 0}, 400000, {2020, 1, 1, 0, 0, 0}},
    };
    for (bool isLocal : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.from.year << '-' << row.from.month << '-' << row.from.day
                                              << " + " << row.days << (isLocal ? " local" : " UTC"));
            DateTime value = DateTime::FromFields(row.from.year, row.from.month, row.from.day, row.from.hour,
                                                  row.from.minute, row.from.second);
            value.isLocal = isLocal;
            value.AddDays(row.days);
            expectFields(value, row.to);
            EXPECT_EQ(value.isLocal, isLocal);
        }
    }
}

TEST(DateTimeToSystemTime, CopiesTheSixFieldsAndZeroesTheRest)
{
    const SYSTEMTIME st = DateTime::FromFields(2020, 12, 31, 23, 58, 57).ToSystemTime();
    EXPECT_EQ(st.wYear, 2020);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 31);
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wMinute, 58);
    EXPECT_EQ(st.wSecond, 57);
    EXPECT_EQ(st.wDayOfWeek, 0);
    EXPECT_EQ(st.wMilliseconds, 0);
}

TEST(DateTimeIsoText, ZOnlyForUtcValues)
{
    DateTime value = DateTime::FromFields(2020, 1, 2, 3, 4, 5);
    value.isLocal = false;
    EXPECT_EQ(value.ToIsoString(), "2020-01-02T03:04:05Z");
    EXPECT_EQ(value.ToIsoDateString(), "2020-01-02Z");
    value.isLocal = true;
    EXPECT_EQ(value.ToIsoString(), "2020-01-02T03:04:05");
    EXPECT_EQ(value.ToIsoDateString(), "2020-01-02");
    EXPECT_EQ(DateTime::FromFields(99, 1, 2, 3, 4, 5).ToIsoDateString(), "0099-01-02Z");
}

TEST(DateTimeToUtc, LocalFieldsBecomeUtc)
{
    // A zone without daylight saving, five hours behind UTC.
    std::optional<ravlin_test::ScopedEnv> zone;
    zone.emplace("TZ", "EST5");
    tzset();

    DateTime local = DateTime::FromFields(2020, 1, 2, 3, 4, 5);
    local.isLocal = true;
    local.isdst = 0;
    local.ToUtc();
    DateTime utc = DateTime::FromFields(2020, 1, 2, 3, 4, 5);
    utc.isLocal = false;
    utc.ToUtc();   // nothing to do for a UTC value
    DateTime beforeEpoch = DateTime::FromFields(1970, 1, 1, 0, 0, 0);
    beforeEpoch.isLocal = true;
    beforeEpoch.ToUtc();   // 1970-01-01 05:00 UTC: positive, converted
    DateTime epochLocalMinus = DateTime::FromFields(1969, 12, 31, 19, 0, 0);
    epochLocalMinus.isLocal = true;
    epochLocalMinus.ToUtc();   // exactly 0 seconds: left unchanged

    zone.reset();
    tzset();

    expectFields(local, {2020, 1, 2, 8, 4, 5});
    EXPECT_FALSE(local.isLocal);
    expectFields(utc, {2020, 1, 2, 3, 4, 5});
    EXPECT_FALSE(utc.isLocal);
    expectFields(beforeEpoch, {1970, 1, 1, 5, 0, 0});
    EXPECT_FALSE(beforeEpoch.isLocal);
    expectFields(epochLocalMinus, {1969, 12, 31, 19, 0, 0});
    EXPECT_TRUE(epochLocalMinus.isLocal);
}

TEST(DateTimeFormatLocalized, UsesTheNeutralLanguageOfTheLocaleName)
{
    const DateTime value = DateTime::FromFields(2020, 12, 31, 0, 0, 0);
    const struct {
        const char* locale;
        const char* shortDate;
    } cases[] = {
        {"de-DE", "31.12.2020"},
        {"de", "31.12.2020"},
        {"de-AT", "31.12.2020"},  // the language decides, not the region
        {"en-US", "12/31/2020"},
        {"fr-CA", "31/12/2020"},
        {"ja-JP", "2020/12/31"},
        // Names shorter than two characters fall back to en-US.
        {"", "12/31/2020"},
        {"d", "12/31/2020"},
        // A locale without a date form gives the empty text.
        {"xx-YY", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(value.FormatLocalized(c.locale, DATE_SHORTDATE), c.shortDate);
    }
}

TEST(DateTimeFormatLocalized, ZVariantMarksUtcValues)
{
    DateTime value = DateTime::FromFields(2020, 12, 31, 0, 0, 0);
    value.isLocal = false;
    EXPECT_EQ(value.FormatLocalizedZ("en-US", DATE_SHORTDATE), "12/31/2020Z");
    EXPECT_EQ(value.FormatLocalizedZ("de-DE", DATE_SHORTDATE), "31.12.2020Z");
    value.isLocal = true;
    EXPECT_EQ(value.FormatLocalizedZ("en-US", DATE_SHORTDATE), "12/31/2020");
}

} // namespace
