#include "platform/CRuntime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwctype>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

TEST(Formatting, MeasureThenFormat) {
    char buffer[8];
    EXPECT_EQ(7, sprintf_s(buffer, sizeof buffer, "%s-%d", "abc", 123));
    EXPECT_STREQ("abc-123", buffer);
    EXPECT_EQ(7, sprintf_s(buffer, "%s-%d", "abc", 123));

    errno = 0;
    EXPECT_EQ(-1, sprintf_s(buffer, sizeof buffer, "%s", "too long!"));
    EXPECT_EQ(ERANGE, errno);
    EXPECT_STREQ("", buffer);
}

int measure(const char* format, ...) RAVLIN_PRINTF_FORMAT(1, 2);
int measure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = _vscprintf(format, args);
    va_end(args);
    return length;
}

TEST(Formatting, VscprintfCountsWithoutTheNul) {
    EXPECT_EQ(0, measure("%s", ""));
    EXPECT_EQ(11, measure("%05d/%s", 42, "hello"));
}

TEST(Scanning, NumericConversions) {
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(3, sscanf_s("2024-01-05", "%4d-%2d-%2d", &a, &b, &c));
    EXPECT_EQ(2024, a);
    EXPECT_EQ(5, c);
    long long big = 0;
    EXPECT_EQ(1, sscanf_s(" -9000000000x", "%lld", &big));
    EXPECT_EQ(-9000000000LL, big);
    unsigned short port = 0;
    EXPECT_EQ(1, sscanf_s("8443", "%hu", &port));
    EXPECT_EQ(8443, port);
    EXPECT_EQ(0, sscanf_s("abc", "%d", &a));
    EXPECT_EQ(EOF, sscanf_s("", "%d", &a));
}

TEST(Scanning, RefusesConversionsThatNeedASize) {
    char text[8];
    errno = 0;
    EXPECT_EQ(EOF, sscanf_s("abc", "%s", text));
    EXPECT_EQ(EINVAL, errno);
}

struct TimeCase {
    const char* name;
    int year, month, day, hour, minute, second;
    __time64_t expected;  // -1: outside the range
};

TEST(Time, MkgmtimeRange) {
    const TimeCase cases[] = {
        {"epoch", 1970, 1, 1, 0, 0, 0, 0},
        {"before the epoch", 1969, 12, 31, 23, 59, 59, -1},
        {"last second", 3000, 12, 31, 23, 59, 59, _MAX__TIME64_T},
        {"past the last second", 3001, 1, 1, 0, 0, 0, -1},
        {"month 13 is next January", 2023, 13, 1, 0, 0, 0, 1704067200},
        {"day 0 is the last of the month before", 2024, 3, 0, 12, 0, 0, 1709208000},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        struct tm fields = {};
        fields.tm_year = c.year - 1900;
        fields.tm_mon = c.month - 1;
        fields.tm_mday = c.day;
        fields.tm_hour = c.hour;
        fields.tm_min = c.minute;
        fields.tm_sec = c.second;
        const struct tm before = fields;
        EXPECT_EQ(c.expected, _mkgmtime64(&fields));
        if (c.expected == -1) {
            EXPECT_EQ(before.tm_year, fields.tm_year);
            EXPECT_EQ(before.tm_mon, fields.tm_mon);
        }
    }
    struct tm normalised = {};
    normalised.tm_year = 2023 - 1900;
    normalised.tm_mon = 12;
    normalised.tm_mday = 1;
    _mkgmtime64(&normalised);
    EXPECT_EQ(2024 - 1900, normalised.tm_year);
    EXPECT_EQ(0, normalised.tm_mon);
}

TEST(Time, MktimeUsesTheSameRange) {
    // Tests run with TZ=UTC.
    struct tm fields = {};
    fields.tm_year = 2024 - 1900;
    fields.tm_mday = 1;
    fields.tm_isdst = -1;
    EXPECT_EQ(1704067200, _mktime64(&fields));
    fields = {};
    fields.tm_year = 3001 - 1900;
    fields.tm_mday = 1;
    EXPECT_EQ(-1, _mktime64(&fields));
}

TEST(Time, GmtimeRange) {
    const struct {
        __time64_t value;
        errno_t result;
        int year;
    } cases[] = {{0, 0, 70}, {_MAX__TIME64_T, 0, 1100}, {-1, EINVAL, -1}, {_MAX__TIME64_T + 1, EINVAL, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        struct tm fields;
        EXPECT_EQ(c.result, _gmtime64_s(&fields, &c.value));
        EXPECT_EQ(c.year, fields.tm_year);
        EXPECT_EQ(c.result, _localtime64_s(&fields, &c.value));
        EXPECT_EQ(c.year, fields.tm_year);
    }
    struct tm fields;
    const __time64_t value = 1704067199;  // 2023-12-31 23:59:59
    ASSERT_EQ(0, _gmtime64_s(&fields, &value));
    EXPECT_EQ(11, fields.tm_mon);
    EXPECT_EQ(59, fields.tm_sec);
}

TEST(Time, FtimeAgreesWithTime64) {
    struct __timeb64 now;
    ASSERT_EQ(0, _ftime64_s(&now));
    const __time64_t seconds = _time64(nullptr);
    EXPECT_LE(now.time, seconds);
    EXPECT_LT(now.millitm, 1000);
    EXPECT_EQ(0, now.timezone);  // TZ=UTC
    EXPECT_EQ(EINVAL, _ftime64_s(nullptr));
}

TEST(Random, RandSGivesValues) {
    unsigned int first = 0;
    ASSERT_EQ(0, rand_s(&first));
    bool differs = false;
    for (int i = 0; i < 8; ++i) {
        unsigned int next = 0;
        ASSERT_EQ(0, rand_s(&next));
        differs = differs || next != first;
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(EINVAL, rand_s(nullptr));
}

// Values are read from the kernel in batches: a forked child must not hand
// out the values its parent's batch still holds.
TEST(Random, ForkedChildDoesNotRepeatParentValues) {
    unsigned int before = 0;
    ASSERT_EQ(0, rand_s(&before));  // the parent now holds a batch
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        unsigned int values[4] = {};
        for (unsigned int& value : values) {
            rand_s(&value);
        }
        const bool written = write(fds[1], values, sizeof values) == static_cast<ssize_t>(sizeof values);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    unsigned int childValues[4] = {};
    const bool readWhole = read(fds[0], childValues, sizeof childValues) == static_cast<ssize_t>(sizeof childValues);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(readWhole);
    unsigned int parentValues[4] = {};
    for (unsigned int& value : parentValues) {
        ASSERT_EQ(0, rand_s(&value));
    }
    EXPECT_NE(0, std::memcmp(childValues, parentValues, sizeof childValues));
}

class CrtFiles : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return dir_.windows(name); }
    TempDir dir_;
};

TEST_F(CrtFiles, RenameNeverReplacesTheTarget) {
    dir_.writeFile("ravlin.log", "live");
    dir_.writeFile("ravlin1.log", "older");
    errno = 0;
    EXPECT_EQ(-1, win::rename(at("ravlin.log").c_str(), at("ravlin1.log").c_str()));
    EXPECT_EQ(EACCES, errno);
    EXPECT_EQ("older", dir_.readFile("ravlin1.log"));
    EXPECT_EQ("live", dir_.readFile("ravlin.log"));

    EXPECT_EQ(0, win::rename(at("ravlin.log").c_str(), at("ravlin2.log").c_str()));
    EXPECT_EQ("live", dir_.readFile("ravlin2.log"));
    EXPECT_EQ(-1, win::rename(at("ravlin.log").c_str(), at("ravlin3.log").c_str()));
    EXPECT_EQ(ENOENT, errno);
}

TEST_F(CrtFiles, RemoveDeletesFilesOnly) {
    dir_.writeFile("f", "");
    ASSERT_EQ(0, _mkdir(at("d").c_str()));
    EXPECT_EQ(-1, win::remove(at("d").c_str()));
    EXPECT_EQ(EACCES, errno);
    EXPECT_EQ(0, win::remove(at("f").c_str()));
    EXPECT_EQ(-1, win::remove(at("f").c_str()));
    EXPECT_EQ(ENOENT, errno);
}

TEST_F(CrtFiles, MkdirAndStat) {
    EXPECT_EQ(0, _mkdir(at("logs").c_str()));
    EXPECT_EQ(-1, _mkdir(at("logs").c_str()));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(-1, _mkdir(at("absent\\logs").c_str()));
    EXPECT_EQ(ENOENT, errno);

    dir_.writeFile("logs/a.log", "12345");
    struct _stat info;
    ASSERT_EQ(0, _stat(at("logs").c_str(), &info));
    EXPECT_EQ(_S_IFDIR, info.st_mode & _S_IFMT);
    ASSERT_EQ(0, _stat(at("logs\\a.log").c_str(), &info));
    EXPECT_EQ(_S_IFREG, info.st_mode & _S_IFMT);
    EXPECT_EQ(5, info.st_size);
    EXPECT_GT(info.st_mtime, 0);
    EXPECT_EQ(-1, _stat(at("absent").c_str(), &info));
    EXPECT_EQ(ENOENT, errno);
}

TEST(Locale, EnglishCaseInsensitiveCompare) {
    _locale_t english = _create_locale(LC_ALL, "English");
    ASSERT_NE(nullptr, english);
    EXPECT_EQ(0, _wcsicmp_l(L"Admin", L"aDMIN", english));
    EXPECT_EQ(0, _wcsicmp_l(L"\u00C4rger", L"\u00E4RGER", english));  // Ä / ä
    EXPECT_LT(_wcsicmp_l(L"abc", L"ABD", english), 0);
    EXPECT_GT(_wcsicmp_l(L"b", L"A", english), 0);
    EXPECT_LT(_wcsicmp_l(L"ab", L"ABC", english), 0);
    // Lower-casing first puts '_' (0x5F) before the letters, as documented.
    EXPECT_LT(_wcsicmp_l(L"_", L"A", english), 0);
    EXPECT_EQ(_NLSCMPERROR, _wcsicmp_l(nullptr, L"a", english));
    _free_locale(english);
}

// Each created locale is an object of its own: freeing one leaves the others
// and the default rules working, however many are made and freed.
TEST(Locale, EveryCreatedLocaleIsFreedOnItsOwn) {
    _locale_t first = _create_locale(LC_ALL, "English");
    _locale_t second = _create_locale(LC_ALL, "English_United States.1252");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    _free_locale(first);
    EXPECT_EQ(0, _wcsicmp_l(L"\u00C4rger", L"\u00E4RGER", second));
    _free_locale(second);
    for (int i = 0; i < 1000; ++i) _free_locale(_create_locale(LC_ALL, "English"));
    EXPECT_EQ(0, _wcsicmp_l(L"\u00C4rger", L"\u00E4RGER", nullptr));
    _locale_t third = _create_locale(LC_ALL, "English");
    EXPECT_EQ(0, _wcsicmp_l(L"Admin", L"aDMIN", third));
    _free_locale(third);
}

TEST(Locale, UserDefaultGetsUnicodeCharacterTypes) {
    ScopedEnv all("LC_ALL", "C");
    const char* name = win::setlocale(LC_ALL, "");
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(L'\u00C4', towupper(L'\u00E4'));
    // Repeating the call with the same environment changes nothing.
    const std::string first = name;
    EXPECT_EQ(first, win::setlocale(LC_ALL, ""));
    ::setlocale(LC_ALL, "C");
}

}  // namespace
