/*
 * Table-driven tests for the text-to-value parsers and the date formatters that pair with them.
 * Each numeric or boolean case feeds one text to a parser that returns a value and sets an error
 * flag. Each date case checks one direction: ISO text to seconds since the epoch, seconds back to
 * text, or a round trip through both. The last tests cover the dotted date reader and the
 * first-value lookup in a parameter map.
 */
#include "messages/ValueParsers.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One case for expectNumbers: the input text, the value the parser must return, and whether the
// error flag must end up set.
template <typename Value>
struct NumberRow {
    const char* text;
    // On a failing row this is 0, the value each numeric parser here returns when it rejects the
    // text.
    Value value;
    bool error;
};

// Every row through parser: its value, and the flag set in both directions.
template <typename Value>
void expectNumbers(Value (*parser)(const std::string&, bool&), const std::vector<NumberRow<Value>>& rows) {
    for (const NumberRow<Value>& row : rows) {
        // The quotes make blank and padded inputs such as "   " or "3 " visible in a failure
        // message.
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        // The flag starts as the opposite of the expected outcome, so a parser that left it
        // untouched fails the next check whether the row succeeds or fails.
        bool error = !row.error;
        EXPECT_EQ(parser(row.text, error), row.value);
        EXPECT_EQ(error, row.error);
    }
}

// Only the exact lowercase words pass. Case variants, a leading blank, a digit and the empty
// string all fail with the value false.
TEST(ParseBool, OnlyTheExactWords) {
    struct Row {
        const char* text;
        bool value;
        bool error;
    } rows[] = {
        {"true", true, false}, {"false", false, false}, {"True", false, true},
        {"TRUE", false, true}, {" true", false, true},  {"1", false, true},
        {"", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        bool error = !row.error;  // the flag is set in both directions
        EXPECT_EQ(parseBool(row.text, error), row.value);
        EXPECT_EQ(error, row.error);
    }
}

// Leading white space and one sign are allowed, but nothing may follow the digits. Leading zeros
// are fine, while a hex prefix or a decimal point fails. Values one past either end of the 32-bit
// range fail with 0, as do texts long enough to overflow 64 bits.
TEST(ParseInt, WholeTextMustBeANumberInRange) {
    expectNumbers<int32_t>(parseInt, {
        {"0", 0, false},
        {" -7", -7, false},
        {"\t\n+5", 5, false},
        {"2147483647", 2147483647, false},
        {"-2147483648", INT32_MIN, false},
        {"007", 7, false},
        {"", 0, true},
        {"   ", 0, true},
        {"-", 0, true},
        {"- 3", 0, true},
        {"12ab", 0, true},
        {"3 ", 0, true},
        {"0x10", 0, true},
        {"1.5", 0, true},
        {"2147483648", 0, true},
        {"-2147483649", 0, true},
        {"99999999999", 0, true},
        {"99999999999999999999999", 0, true},
    });
}

// For the fields written unsigned: a negative number would not read back.
TEST(ParseNonNegativeInt, WholeTextMustBeANumberFromZeroToTheLargestInt) {
    // The same whole-text rules as parseInt, but any negative value fails. "-0" passes because it
    // equals zero, and "4294967291" shows that a number fitting an unsigned 32-bit field is still
    // refused.
    expectNumbers<int32_t>(parseNonNegativeInt, {
        {"0", 0, false},
        {"-0", 0, false},
        {" +27000", 27000, false},
        {"2147483647", 2147483647, false},
        {"-1", 0, true},
        {"-5", 0, true},
        {"-2147483648", 0, true},
        {"2147483648", 0, true},
        {"4294967291", 0, true},
        {"5x", 0, true},
    });
}

// Unlike the whole-text parsers, text after the digits is ignored, so "12ab" gives 12. A number
// past the 32-bit range is refused with 0 rather than wrapped.
TEST(ParseLeadingInt, ReadsAsPercentDWithoutWrapping) {
    struct Row {
        const char* text;
        bool ok;
        int32_t value;
    } rows[] = {
        {"12", true, 12},
        {" \t-7", true, -7},
        {"+3", true, 3},
        {"12ab", true, 12},
        {"", false, 0},
        {"ab", false, 0},
        {"- 1", false, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Presetting the flag to row.ok means it starts as "error" on rows expected to succeed, so
        // the parser must clear it.
        bool error = row.ok;  // the flag is set in both directions
        EXPECT_EQ(row.value, parseLeadingInt(row.text, error));
        EXPECT_EQ(row.ok, !error);
    }
}

// The 64-bit parser follows parseInt's whole-text rules over the int64 range, failing one past
// either end.
TEST(ParseInt64, WholeTextMustBeANumberInRange) {
    expectNumbers<int64_t>(parseInt64, {
        {"99999999999", 99999999999LL, false},
        {" -42", -42, false},
        {"9223372036854775807", INT64_MAX, false},
        {"-9223372036854775808", INT64_MIN, false},
        {"9223372036854775808", 0, true},
        {"-9223372036854775809", 0, true},
        {"12ab", 0, true},
        {"", 0, true},
    });
}

// The time is read as UTC when no zone is given, and fractional seconds and text after the seconds
// are ignored. An offset needs two-digit hours below 24, optionally followed by two-digit minutes
// below 60. For example, "-05:30" adds 5*3600 + 30*60 = 19800 seconds to reach UTC. Results before
// the epoch fail with 0: "1970-01-01T00:30:00+01:00" is 1800 seconds before it. So does any result
// from year 3001 on.
TEST(ParseIsoDateTime, FieldsZonesAndRange) {
    const int64_t jan2 = 1577934245;  // 2020-01-02T03:04:05Z
    struct Row {
        const char* text;
        int64_t seconds;
        bool error;
    } rows[] = {
        {"2020-01-02T03:04:05Z", jan2, false},
        {"2020-01-02T03:04:05z", jan2, false},
        {"2020-01-02T03:04:05", jan2, false},
        {"2020-01-02T03:04:05.123Z", jan2, false},
        {"2020-01-02T03:04:05 and more", jan2, false},
        // A numeric offset is the local time's distance from UTC.
        {"2020-01-02T03:04:05+02:00", jan2 - 7200, false},
        {"2020-01-02T03:04:05+0200", jan2 - 7200, false},
        {"2020-01-02T03:04:05+02", jan2 - 7200, false},
        {"2020-01-02T03:04:05-05:30", jan2 + 19800, false},
        {"2020-01-02T03:04:05-0530", jan2 + 19800, false},
        {"2020-01-02T03:04:05.5+01:00", jan2 - 3600, false},
        {"2020-01-02T03:04:05+00:00", jan2, false},
        {"2020-01-02T03:04:05+2", 0, true},
        {"2020-01-02T03:04:05+02:0", 0, true},
        {"2020-01-02T03:04:05+24:00", 0, true},
        {"2020-01-02T03:04:05+02:60", 0, true},
        {"2020-01-02T03:04:05+", 0, true},
        // Out-of-range fields are normalised.
        {"2020-02-30T00:00:00Z", 1583020800, false},   // 2020-03-01
        {"2020-13-01T00:00:00Z", 1609459200, false},   // 2021-01-01
        {"2020-01-01T00:90:00Z", 1577842200, false},   // 01:30
        {"1970-01-01T00:00:00", 0, false},
        {"1970-01-01T01:00:00+01:00", 0, false},
        {"1969-12-31T23:59:59", 0, true},
        {"1970-01-01T00:30:00+01:00", 0, true},
        {"3000-12-31T23:59:59Z", 32535215999LL, false},
        {"3001-01-01T00:00:00Z", 0, true},
        {"2020-01-01", 0, true},
        {"2020-01-01T10:11", 0, true},
        {"2020-01-01 10:11:12", 0, true},
        {"2020-01-01T00:00:99999999999999999999Z", 0, true},
        {"", 0, true},
        {"hello", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The flag starts as the opposite of the expected outcome, as in expectNumbers.
        bool error = !row.error;
        EXPECT_EQ(parseIsoDateTime(row.text, error), row.seconds);
        EXPECT_EQ(error, row.error);
    }
}

// Both forms print UTC with a trailing Z; the file name form uses '_' where the ISO form has '-'
// and ':'. A negative count, or one from year 3001 on, gives an empty string in both forms.
TEST(FormatDateTime, IsoAndFileNameForms) {
    struct Row {
        int64_t seconds;
        const char* iso;
        const char* fileName;
    } rows[] = {
        {0, "1970-01-01T00:00:00Z", "1970_01_01T00_00_00Z"},
        {1577934245, "2020-01-02T03:04:05Z", "2020_01_02T03_04_05Z"},
        {32535215999LL, "3000-12-31T23:59:59Z", "3000_12_31T23_59_59Z"},
        {32535216000LL, "", ""},
        {-1, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(formatIsoDateTime(row.seconds), row.iso);
        EXPECT_EQ(formatFileNameDateTime(row.seconds), row.fileName);
    }
}

TEST(FormatDateTime, ReadsBackThroughTheParser) {
    for (int64_t seconds : {int64_t{0}, int64_t{951782400}, int64_t{1583020800}, int64_t{4102444799}}) {
        SCOPED_TRACE(seconds);
        // Starting at true means a successful parse of the formatted text must clear the flag.
        bool error = true;
        EXPECT_EQ(parseIsoDateTime(formatIsoDateTime(seconds), error), seconds);
        EXPECT_FALSE(error);
    }
}

// The text must be "year.MMDD"; month and day are taken as written, so 13 and 99 are accepted. On
// failure the function returns false, yet fields read before the failure stay set. For example,
// "2020.12" leaves year 2020, month 12 and day 0.
TEST(ParseDottedDate, ReadsYearMonthDayWithoutRangeCheck) {
    struct Row {
        const char* text;
        bool read;
        int year, month, day;
    } rows[] = {
        {"2020.1231", true, 2020, 12, 31},
        {"2020.1399", true, 2020, 13, 99},
        {"2020.12", false, 2020, 12, 0},
        {"2020-1231", false, 2020, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CalendarDate date;
        EXPECT_EQ(parseDottedDate(row.text, date), row.read);
        EXPECT_EQ(date.year, row.year);
        EXPECT_EQ(date.month, row.month);
        EXPECT_EQ(date.day, row.day);
    }
}

// A key with an empty value list and a key that is absent both give an empty string; otherwise the
// first listed value is returned.
TEST(FirstParameterValue, FirstValueOrEmpty) {
    const ParameterMap parameters = {{"a", {"1", "2"}}, {"empty", {}}};
    EXPECT_EQ(firstParameterValue(parameters, "a"), "1");
    EXPECT_EQ(firstParameterValue(parameters, "empty"), "");
    EXPECT_EQ(firstParameterValue(parameters, "missing"), "");
}

}  // namespace
