// The log line, the level test, the logger's sinks and its two ways of
// delivering records (on the caller's thread, or through the worker queue).
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/LogSinks.h"
#include "logging/LogTestSupport.h"
#include "logging/Logger.h"
#include "support/RunProcess.h"
#include "support/ScopedEnv.h"

namespace {

using OrvaneLogger::LogRecord;
using OrvaneLogger::Logger;
using OrvaneLogger::LoggerSettings;

constexpr __time64_t k20240201_030405 = 1706756645;
constexpr __time64_t k19991231_235959 = 946684799;

class UtcTime : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

using LineFormat = UtcTime;

TEST_F(LineFormat, Lines) {
    struct Row {
        __time64_t seconds;
        unsigned short milliseconds;
        int level;
        const char* function;
        const char* file;
        int line;
        const char* message;
        const char* expected;
    };
    const Row rows[] = {
        {k20240201_030405, 6, 3, "Operations::perform", "C:\\src\\Vell\\Ravlin\\Operations.cpp", 42, "increment",
         "01/02/2024 03:04:05.006 [Information] : Operations::perform : Operations.cpp : 42 : increment"},
        {k19991231_235959, 999, 0, "f", "main.cpp", 7, "no backslash",
         "31/12/1999 23:59:59.999 [Fatal] : f : main.cpp : 7 : no backslash"},
        {k19991231_235959, 0, 1, "f", "\\root.cpp", 1, "backslash only at the start",
         "31/12/1999 23:59:59.000 [Error] : f : \\root.cpp : 1 : backslash only at the start"},
        {k19991231_235959, 0, 2, "f", "src/Vell/x.cpp", 1, "forward slashes",
         "31/12/1999 23:59:59.000 [Warning] : f : src/Vell/x.cpp : 1 : forward slashes"},
        {k19991231_235959, 0, 4, "f", "a\\b\\", -3, "",
         "31/12/1999 23:59:59.000 [Verbose] : f :  : -3 : "},
        {k19991231_235959, 0, 7, "A::b", "x.cpp", 0, "100% %d",
         "31/12/1999 23:59:59.000 [????] : A::b : x.cpp : 0 : 100% %d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        logtest::FakeClock clock(row.seconds, row.milliseconds);
        LogRecord record(row.level, row.function, row.file, row.line, row.message);
        EXPECT_EQ(record.format(), row.expected);
    }
}

TEST_F(LineFormat, TimeIsTheTimeOfFormattingReadOnce) {
    logtest::FakeClock clock(k20240201_030405, 500);
    LogRecord record(1, "f", "x.cpp", 1, "m");
    EXPECT_EQ(record.created, k20240201_030405);
    clock.set(k20240201_030405 + 3, 1);
    const unsigned readsBefore = clock.reads();
    EXPECT_EQ(record.format(), "01/02/2024 03:04:08.001 [Error] : f : x.cpp : 1 : m");
    EXPECT_EQ(clock.reads() - readsBefore, 1u);  // seconds and milliseconds from one reading
}

// A text from outside (an action name) cannot start a line of its own.
TEST_F(LineFormat, ControlCharactersOfTheTextsAreWrittenAsVisibleEscapes) {
    struct Row {
        const char* message;
        const char* shown;
    };
    const Row rows[] = {
        {"a\r\n01/02/2024 03:04:05.006 [Error] : injected", "a\\r\\n01/02/2024 03:04:05.006 [Error] : injected"},
        {"lf\nonly", "lf\\nonly"},
        {"\x01\x1b[31m\x1f", "\\x01\\x1B[31m\\x1F"},
        {"tab\tstays", "tab\tstays"},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5 ~\x7F", "Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5 ~\\x7F"},  // UTF-8, DEL
        {"back\\slash \\n", "back\\slash \\n"},
    };
    logtest::FakeClock clock(k20240201_030405, 6);
    const std::string prefix = "01/02/2024 03:04:05.006 [Error] : ";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(LogRecord(1, "f", "x.cpp", 1, row.message).format(), prefix + "f : x.cpp : 1 : " + row.shown);
    }
    EXPECT_EQ(LogRecord(1, "A::\nb", "C:\\src\\x\r.cpp", 1, "m").format(),
              prefix + "A::\\nb : x\\r.cpp : 1 : m");
}

// Nor can it steer the terminal that shows the log: DEL, the C1 controls,
// raw or UTF-8 encoded, the line and paragraph separators and the
// bidirectional formatting characters are escaped byte by byte, while every
// other character stays, also when its continuation bytes lie in 0x80-0x9F.
// Malformed UTF-8 is taken byte by byte.
TEST_F(LineFormat, TerminalControlsBeyondC0AreWrittenAsVisibleEscapes) {
    struct Row {
        const char* name;
        std::string message;
        std::string shown;
    };
    const Row rows[] = {
        {"DEL", "a\x7F" "b", "a\\x7F" "b"},
        {"raw C1 CSI, first and last C1 byte", "\x9B" "31m \x80\x9F", "\\x9B31m \\x80\\x9F"},
        {"UTF-8 C1 CSI and NEL", "\xC2\x9B" "31m \xC2\x85", "\\xC2\\x9B31m \\xC2\\x85"},
        {"first and last UTF-8 C1", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c",
         "a\\xE2\\x80\\xA8" "b\\xE2\\x80\\xA9" "c"},
        {"bidirectional controls: ALM, RLM, RLO, RLI, PDI", "EN\xD8\x9C\xE2\x80\x8F\xE2\x80\xAE\xE2\x81\xA7\xE2\x81\xA9" "TOOR",
         "EN\\xD8\\x9C\\xE2\\x80\\x8F\\xE2\\x80\\xAE\\xE2\\x81\\xA7\\xE2\\x81\\xA9TOOR"},
        {"neighbours stay: U+00A0, U+2027, U+202F, U+2065", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5",
         "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5"},
        {"continuation bytes 0x80-0x9F in characters stay",
         "\xC3\xA9 \xE2\x82\xAC \xE2\x80\xA6 \xC3\x9B \xF0\x9F\x98\x80",
         "\xC3\xA9 \xE2\x82\xAC \xE2\x80\xA6 \xC3\x9B \xF0\x9F\x98\x80"},
        {"sequence cut short by the end", "x\xE2\x80", "x\xE2\\x80"},
        {"sequence cut short by a line break", "\xE2\x80\nz", "\xE2\\x80\\nz"},
        {"overlong C1 CSI", "\xE0\x82\x9B" "1m", "\xE0\\x82\\x9B" "1m"},
        {"overlong two-byte form", "\xC1\x9B", "\xC1\\x9B"},
        {"encoded surrogate", "\xED\xA0\x80", "\xED\xA0\\x80"},
        {"stray bytes above 0x9F stay", "\xA9\xFF\xC2", "\xA9\xFF\xC2"},
        {"four-byte lead above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\\x90\\x80\\x80"},
    };
    logtest::FakeClock clock(k20240201_030405, 6);
    const std::string prefix = "01/02/2024 03:04:05.006 [Error] : f : x.cpp : 1 : ";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LogRecord(1, "f", "x.cpp", 1, row.message).format(), prefix + row.shown);
    }
}

TEST(SystemClock, TimestampHasTheLineFormsShape) {
    const std::string stamp = OrvaneLogger::currentTimestamp();
    ASSERT_EQ(stamp.size(), 23u) << stamp;
    const std::string shape = "00/00/0000 00:00:00.000";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '0') {
            EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
        } else {
            EXPECT_EQ(stamp[i], shape[i]) << stamp;
        }
    }
}

// A logger on the caller's thread with one recording sink.
class DirectLogger : public ::testing::Test {
protected:
    void configure(int level, bool threaded = false) {
        LoggerSettings settings;
        settings.level = level;
        settings.threaded = threaded;
        logger.configure(settings);
        logger.addSink(new logtest::RecordingSink(journal));
    }

    logtest::Journal journal;
    Logger logger;
};

TEST(LevelTest, WritesLevelsUpToTheConfiguredOne) {
    struct Row {
        int configured;
        std::vector<int> written;
    };
    const Row rows[] = {
        {-1, {}},
        {0, {0}},
        {1, {0, 1}},
        {2, {0, 1, 2}},
        {3, {0, 1, 2, 3}},
        {4, {0, 1, 2, 3, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.configured);
        logtest::Journal rowJournal;
        Logger rowLogger;
        LoggerSettings settings;
        settings.level = row.configured;
        settings.threaded = false;
        rowLogger.configure(settings);
        rowLogger.addSink(new logtest::RecordingSink(rowJournal));
        rowLogger.fatal("x.cpp", 1, "T::f", "%s", "m");
        rowLogger.error("x.cpp", 1, "T::f", "%s", "m");
        rowLogger.warning("x.cpp", 1, "T::f", "%s", "m");
        rowLogger.information("x.cpp", 1, "T::f", "%s", "m");
        rowLogger.verbose("x.cpp", 1, "T::f", "%s", "m");
        EXPECT_EQ(rowJournal.levels(), row.written);
    }
}

TEST_F(DirectLogger, CallsBeforeConfigurationAreDropped) {
    logger.addSink(new logtest::RecordingSink(journal));
    logger.error("x.cpp", 1, "T::f", "%s", "too early");
    LoggerSettings settings;
    settings.level = 2;
    settings.threaded = false;
    logger.configure(settings);
    logger.error("x.cpp", 1, "T::f", "%s", "in time");
    EXPECT_EQ(journal.messages(), std::vector<std::string>{"in time"});
}

TEST_F(DirectLogger, ArgumentTextIsWrittenUnchanged) {
    configure(4);
    logger.information("x.cpp", 1, "T::f", "name %s, %d%%", "100% %s %n", 5);
    EXPECT_EQ(journal.messages(), std::vector<std::string>{"name 100% %s %n, 5%"});
}

TEST_F(DirectLogger, SecondSinkOfTheSameTypeIsDestroyed) {
    configure(4);
    logger.addSink(new logtest::RecordingSink(journal));       // same type: refused
    logger.addSink(new logtest::OtherRecordingSink(journal));  // another type: kept
    EXPECT_EQ(journal.destroyed(), 1);
    logger.error("x.cpp", 1, "T::f", "%s", "once per sink");
    EXPECT_EQ(journal.messages().size(), 2u);
}

TEST_F(DirectLogger, DispatchUsesEachRecordsLevelAndSkipsUnknownLevels) {
    configure(4);
    std::deque<LogRecord> batch;
    for (int level : {4, 9, 0, 3, -1, 2, 1}) {
        batch.push_back(logtest::record("m", level));
    }
    logger.dispatch(batch);
    EXPECT_EQ(journal.levels(), (std::vector<int>{4, 0, 3, 2, 1}));
}

TEST(ThreadedLogger, DestructionWritesWhatIsQueuedInOrder) {
    logtest::FakeClock clock(k20240201_030405);  // records never age: only the drain writes them
    logtest::Journal journal;
    {
        auto* logger = new Logger();
        LoggerSettings settings;
        settings.level = 3;
        logger->configure(settings);
        logger->addSink(new logtest::RecordingSink(journal));
        logger->information("x.cpp", 1, "T::f", "%s", "first");
        logger->verbose("x.cpp", 1, "T::f", "%s", "dropped");
        logger->error("x.cpp", 1, "T::f", "%s", "second");
        logtest::finishesOrAbort([logger] { delete logger; }, "the logger's destruction");
    }
    EXPECT_EQ(journal.messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(journal.levels(), (std::vector<int>{3, 1}));
    EXPECT_EQ(journal.destroyed(), 1);
}

TEST(SinkCalls, FormatFormsCarryTheirLevel) {
    logtest::Journal journal;
    logtest::RecordingSink sink(journal);
    OrvaneLogger::ILogSink& asInterface = sink;
    asInterface.fatal("x.cpp", 1, "T::f", "%d-%s", 0, "fatal");
    asInterface.error("x.cpp", 1, "T::f", "%d-%s", 1, "error");
    asInterface.information("x.cpp", 1, "T::f", "%d-%s", 3, "information");
    asInterface.warning("x.cpp", 1, "T::f", "%d-%s", 2, "warning");
    asInterface.verbose("x.cpp", 1, "T::f", "%d-%s", 4, "verbose");
    EXPECT_EQ(journal.levels(), (std::vector<int>{0, 1, 3, 2, 4}));
    EXPECT_EQ(journal.messages(),
              (std::vector<std::string>{"0-fatal", "1-error", "3-information", "2-warning", "4-verbose"}));
}

TEST_F(UtcTime, DebugSinkPassesTheLineWithoutALineEnd) {
    ravlin_test::TempDir dir;
    const std::string output = dir.path("debug.txt");
    std::optional<ravlin_test::ScopedEnv> target;
    target.emplace("RAVLIN_DEBUG_LOG", output);
    logtest::FakeClock clock(k20240201_030405, 6);
    OrvaneLogger::DebugLogSink sink;
    sink.warning(LogRecord(2, "T::f", "C:\\x.cpp", 9, "one"));
    sink.warning(LogRecord(2, "T::f", "C:\\x.cpp", 9, "two"));
    target.reset();
    EXPECT_EQ(ravlin_test::readFile(output),
              "01/02/2024 03:04:05.006 [Warning] : T::f : x.cpp : 9 : one"
              "01/02/2024 03:04:05.006 [Warning] : T::f : x.cpp : 9 : two");
}

}  // namespace
