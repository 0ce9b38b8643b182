// Runs the real ravlin binary against an installation in a temporary directory
// and checks what a user sees: exit code, standard error, rows of analytics.dat
// and the lines of ravlin.log.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/InstallationFixture.h"
#include "support/RunProcess.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::ProcessResult;
using ravlin_test::preloading;
using ravlin_test::queryRows;
using ravlin_test::readFile;
using ravlin_test::runProcess;
using ravlin_test::TempDir;

namespace {

ProcessResult runRavlin(const std::string& program, const std::string& registry,
                        const std::vector<std::string>& words, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> args = {"ravlin"};
    args.insert(args.end(), words.begin(), words.end());
    env["RAVLIN_REGISTRY"] = registry;
    return runProcess(program, args, env);
}

// The number of times text occurs in log.
size_t occurrences(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

// The lines of a log, each without its CR LF; a text after the last CR LF
// (a line cut short) comes last, as it is.
std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(log.substr(start, end - start));
    if (start < log.size()) lines.push_back(log.substr(start));
    return lines;
}

// "dd/mm/yyyy hh:mm:ss.mmm [Level] : ": the start of every log line.
bool startsLikeALogLine(const std::string& line) {
    const std::string shape = "00/00/0000 00:00:00.000 [";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
    }
    return true;
}

std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

class RavlinCli : public ::testing::Test {
protected:
    void SetUp() override { install.write(); }

    std::string databasePath() const { return install.historicalDir + "/analytics.dat"; }
    std::string logPath() const { return install.yelDir + "/Logs/ravlin.log"; }

    ProcessResult ravlin(const std::vector<std::string>& words) const {
        return runRavlin(RAVLIN_EXE, install.registryPath, words);
    }

    std::vector<std::string> actions() const {
        return queryRows(databasePath(), "SELECT ACTION FROM ANALYTICS ORDER BY ACTION");
    }

    // From processes threads at once, each records runsEach actions one after
    // the other, named "p<thread><infix><run>", in the environment env; every
    // run must succeed.
    void incrementConcurrently(int processes, int runsEach, const std::string& infix,
                               const std::map<std::string, std::string>& env = {}) const {
        std::vector<std::vector<int>> exitCodes(processes);
        std::vector<std::string> errors(processes);
        std::vector<std::thread> workers;
        for (int p = 0; p < processes; ++p) {
            workers.emplace_back([&, p] {
                for (int r = 0; r < runsEach; ++r) {
                    const std::string name = "p" + std::to_string(p) + infix + std::to_string(r);
                    const ProcessResult result =
                        runRavlin(RAVLIN_EXE, install.registryPath, {"increment", "action", name}, env);
                    exitCodes[p].push_back(result.exitCode);
                    if (result.exitCode != 0) errors[p] += name + ": " + result.err;
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        for (int p = 0; p < processes; ++p)
            EXPECT_EQ(exitCodes[p], std::vector<int>(runsEach, 0)) << "process " << p << "\n" << errors[p];
    }

    void setLogLevel(int level) {
        install.writeServiceConfig("<LogLevel>" + std::to_string(level) + "</LogLevel>");
    }

    InstallationFixture install;
};

struct CommandLineCase {
    const char* name;
    std::vector<std::string> words;
    int exitCode;
    const char* err;
    std::vector<std::string> rows;  // the ACTION column afterwards; empty: no database file
};

TEST_F(RavlinCli, CommandLines) {
    const CommandLineCase cases[] = {
        {"no word", {}, 2, "exception: Too less inputs", {}},
        {"increment alone", {"increment"}, 2, "exception: Too less inputs", {}},
        {"increment action without name", {"increment", "action"}, 2, "exception: Too less inputs", {}},
        {"second word not action", {"increment", "foo", "bar"}, 2, "exception: Invalid argument", {}},
        {"one word too many", {"increment", "action", "a", "b"}, 2, "exception: Too less inputs", {}},
        {"words are case-sensitive", {"Increment", "action", "a"}, 0, "", {}},
        {"read", {"read"}, 0, "", {}},
        {"reset with more words", {"reset", "x", "y"}, 0, "", {}},
        {"unknown word", {"xyz"}, 0, "", {}},
        {"valid increment", {"increment", "action", "click"}, 0, "", {"click"}},
        {"name with a quote", {"increment", "action", "it's"}, 0, "", {"it's"}},
        {"name with SQL in it", {"increment", "action", "x'); DROP TABLE ANALYTICS; --"}, 0, "",
         {"x'); DROP TABLE ANALYTICS; --"}},
        {"non-ASCII name", {"increment", "action", "Größe \xE6\x97\xA5"}, 0, "", {"Größe \xE6\x97\xA5"}},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(databasePath());
        const ProcessResult result = ravlin(c.words);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        if (c.rows.empty())
            EXPECT_FALSE(fs::exists(databasePath()));
        else
            EXPECT_EQ(actions(), c.rows);
        // At the default level 2 nothing of a successful or refused run is logged.
        EXPECT_FALSE(fs::exists(logPath()));
    }
}

// At level 3 a usage error logs nothing (it is thrown before the command
// runs), and a word that does nothing logs only the command's entry line.
TEST_F(RavlinCli, WhatEachCommandLineLogsAtLevelThree) {
    setLogLevel(3);
    const struct {
        std::vector<std::string> words;
        size_t entryLines;
    } cases[] = {
        {{}, 0},
        {{"increment", "foo", "bar"}, 0},
        {{"increment", "action"}, 0},
        {{"read"}, 1},
        {{"reset"}, 1},
        {{"xyz"}, 1},
        {{"Increment", "action", "a"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.empty() ? std::string("(no word)") : c.words[0]);
        fs::remove_all(install.yelDir + "/Logs");
        ravlin(c.words);
        const std::string log = readFile(logPath());
        EXPECT_EQ(occurrences(log, ": Ravlin::Perform Entry\r\n"), c.entryLines) << log;
        EXPECT_EQ(occurrences(log, "\r\n"), c.entryLines) << log;
    }
}

TEST_F(RavlinCli, RecordsTimeInUtcSecondsOfTheRun) {
    const long long before = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(ravlin({"increment", "action", "click"}).exitCode, 0);
    const long long after = static_cast<long long>(std::time(nullptr));
    const std::vector<std::string> rows =
        queryRows(databasePath(), "SELECT ACTIONTIME, typeof(ACTIONTIME), ACTION FROM ANALYTICS");
    ASSERT_EQ(rows.size(), 1u);
    const long long recorded = std::stoll(rows[0]);
    EXPECT_GE(recorded, before);
    EXPECT_LE(recorded, after);
    EXPECT_EQ(rows[0].substr(rows[0].find('|')), "|integer|click");

    const std::vector<std::string> schema =
        queryRows(databasePath(), "SELECT sql FROM sqlite_master WHERE name = 'ANALYTICS'");
    EXPECT_EQ(schema, std::vector<std::string>{"CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION "
                                               "TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION))"});
}

TEST_F(RavlinCli, TwoRunsRecordTwoActionsAndOneRowPerSecondAndName) {
    ASSERT_EQ(ravlin({"increment", "action", "a"}).exitCode, 0);
    ASSERT_EQ(ravlin({"increment", "action", "b"}).exitCode, 0);
    EXPECT_EQ(actions(), (std::vector<std::string>{"a", "b"}));

}

// An action recorded again within the same second replaces its row: with a
// row of "a" already in place for every second around the run, the run still
// succeeds and adds nothing.
TEST_F(RavlinCli, SameActionInTheSameSecondReplacesItsRow) {
    ASSERT_EQ(ravlin({"increment", "action", "b"}).exitCode, 0);  // creates the table
    const long long now = static_cast<long long>(std::time(nullptr));
    std::string inserts = "BEGIN;";
    for (long long t = now - 2; t <= now + 120; ++t)
        inserts += "INSERT INTO ANALYTICS VALUES(" + std::to_string(t) + ", 'a');";
    inserts += "COMMIT;";
    ravlin_test::executeSql(databasePath(), inserts);
    const std::vector<std::string> before = queryRows(databasePath(), "SELECT COUNT(*) FROM ANALYTICS");

    const ProcessResult result = ravlin({"increment", "action", "a"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(queryRows(databasePath(), "SELECT COUNT(*) FROM ANALYTICS"), before);
}

TEST_F(RavlinCli, ExistingLowerCaseTableCountsAsPresent) {
    ravlin_test::executeSql(databasePath(),
                            "CREATE TABLE analytics(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, "
                            "UNIQUE(ACTIONTIME, ACTION));");
    ASSERT_EQ(ravlin({"increment", "action", "a"}).exitCode, 0);
    EXPECT_EQ(actions(), std::vector<std::string>{"a"});
}

TEST_F(RavlinCli, MissingHistoricalDirectoryIsNotCreatedAndFails) {
    install.remove("ls/resource/Historical");
    const ProcessResult result = ravlin({"increment", "action", "click"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "Action not recorded: unable to open database file\n");
    EXPECT_FALSE(fs::exists(install.historicalDir));

    // The Error line reaches the log at the default level, in CR LF lines.
    const std::string log = readFile(logPath());
    EXPECT_NE(log.find("[Error] : AnalyticsStoreDB::StoreAnalytics : AnalyticsStoreDB : "), std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to get tables with error unable to open database file\r\n"), std::string::npos)
        << log;
}

// A database that cannot take the row leaves the file as it was and says why.
TEST_F(RavlinCli, UnwritableDatabaseIsReportedAndLeftUnchanged) {
    struct Case {
        const char* name;
        std::string prepare;  // SQL that makes the database, or "" for a text file
        std::string reason;
    };
    const Case cases[] = {
        {"not a database", "", "file is not a database"},
        // A file format write version above 2 makes SQLite treat the file as
        // read-only: a read-only file that holds even for root.
        {"read-only database",
         "CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION));",
         "attempt to write a readonly database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(databasePath());
        if (c.prepare.empty()) {
            std::ofstream(databasePath()) << "this is not an SQLite file, just text\n";
        } else {
            ravlin_test::executeSql(databasePath(), c.prepare);
            std::fstream file(databasePath(), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(18);
            file.put(static_cast<char>(3));
        }
        const std::string before = readFile(databasePath());

        fs::remove_all(install.yelDir + "/Logs");
        const ProcessResult result = ravlin({"increment", "action", "click"});
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.err, "Action not recorded: " + c.reason + "\n");
        EXPECT_EQ(readFile(databasePath()), before);

        const std::string log = readFile(logPath());
        EXPECT_NE(log.find("[Error] : AnalyticsStoreDB::StoreAnalytics : AnalyticsStoreDB : "), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.reason + "\r\n"), std::string::npos) << log;
    }
}

// A failure inside the command (here the clock is past the runtime's last
// valid time) is not a usage error: its text is shown and the exit code is 3.
TEST_F(RavlinCli, ExceptionInsideTheCommandExitsWithThree) {
    const ProcessResult result = runRavlin(RAVLIN_EXE, install.registryPath, {"increment", "action", "click"},
                                           preloading(RAVLIN_FAR_FUTURE_CLOCK));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "exception: Invalid __time64_t format");
    EXPECT_EQ(queryRows(databasePath(), "SELECT COUNT(*) FROM sqlite_master"), std::vector<std::string>{"0"});
}

TEST_F(RavlinCli, InformationLinesAtLevelThree) {
    setLogLevel(3);
    ASSERT_EQ(ravlin({"increment", "action", "click"}).exitCode, 0);
    const std::string log = readFile(logPath());
    for (const char* expected : {
             "[Information] : Operations::perform : Operations : ",
             ": Ravlin::Perform Entry\r\n",
             "[Information] : Operations::incrementActionCount : Operations : ",
             ": Ravlin:Operations incrementActionCount Action Name click \r\n",
             "[Information] : AnalyticsStoreDB::StoreAnalytics : AnalyticsStoreDB : ",
             ": AnalyticsStoreDB::StoreAnalytics Entry\r\n",
             ": Creating Tables ANALYTICS\r\n",
             ": getCreateQuery CREATE TABLE IF NOT EXISTS ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT "
             "NULL, UNIQUE(ACTIONTIME, ACTION));\r\n",
             ": Insert query INSERT OR REPLACE INTO ANALYTICS(ACTIONTIME, ACTION) VALUES(",
             ": BEGIN TRANSACTION;CREATE TABLE IF NOT EXISTS ANALYTICS(",
             " COMMIT TRANSACTION;\r\n",
         }) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
    // Every line: "dd/mm/yyyy hh:mm:ss.mmm [Level] : ..." ending in CR LF.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    for (const std::string& line : logLines(log)) EXPECT_TRUE(startsLikeALogLine(line)) << line;
}

TEST_F(RavlinCli, OutOfRangeLogLevelActsAsWarning) {
    for (int level : {5, -1}) {
        SCOPED_TRACE(level);
        setLogLevel(level);
        EXPECT_EQ(ravlin({"increment", "action", "a"}).exitCode, 0);
        EXPECT_FALSE(fs::exists(logPath()));
    }
}

TEST_F(RavlinCli, BrokenInstallationIsRefusedWithoutALog) {
    install.remove("MyFiles/ORVANE.opt");
    install.remove("Pelmara/redirect.html");
    const ProcessResult result = ravlin({"increment", "action", "click"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Installation error:\nCould not find file " + install.winPath("MyFiles/ORVANE.opt") +
                              "\nCould not find file " + install.winPath("Pelmara/redirect.html") + "\n\n");
    EXPECT_FALSE(fs::exists(databasePath()));
    EXPECT_FALSE(fs::exists(install.yelDir + "/Logs"));
}

TEST_F(RavlinCli, MissingRegistryKeyIsAnInstallationError) {
    install.writeRegistry(false, false);
    const ProcessResult result = ravlin({"increment", "action", "click"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Installation error:\nReqOpenKey() failed: code 0x00000002: ", 0), 0u)
        << result.err;
    EXPECT_FALSE(fs::exists(databasePath()));
    EXPECT_FALSE(fs::exists(logPath()));
}

// Without the registry key the licensing directory is found above the
// program, whatever the case of its name; only the registry line remains.
TEST_F(RavlinCli, LicensingDirectoryFoundAboveTheProgram) {
    const std::string upper = install.root + "/LICENSING";
    fs::rename(install.licensingDir, upper);
    fs::create_directories(upper + "/Pelmara/bin");
    const std::string program = upper + "/Pelmara/bin/ravlin";
    fs::copy_file(RAVLIN_EXE, program);
    install.writeRegistry(false, false);

    const ProcessResult result = runRavlin(program, install.registryPath, {"increment", "action", "a"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "Installation error:\nReqOpenKey() failed: code 0x00000002: The system cannot find the file "
              "specified.\r\n\n\n");
}

TEST(RavlinDemo, DemoInstallationPassesTheCheck) {
    TempDir temp;
    const std::string dir = temp.path() + "/demo";
    ASSERT_EQ(runProcess("/bin/bash", {"bash", RAVLIN_MAKE_INSTALLATION, dir}).exitCode, 0);
    const ProcessResult result = runRavlin(RAVLIN_EXE, dir + "/registry.reg", {"increment", "action", "click"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(queryRows(dir + "/licensing/ls/resource/Historical/analytics.dat", "SELECT ACTION FROM ANALYTICS"),
              std::vector<std::string>{"click"});
}

// Eight processes at once, each recording 50 distinct actions: SQLite's busy
// timeout serialises the writers, and no row is lost.
TEST_F(RavlinCli, ConcurrentRunsLoseNoRow) {
    constexpr int kProcesses = 8;
    constexpr int kActionsEach = 50;
    incrementConcurrently(kProcesses, kActionsEach, "-a");
    EXPECT_EQ(queryRows(databasePath(), "SELECT COUNT(*), COUNT(DISTINCT ACTION) FROM ANALYTICS"),
              std::vector<std::string>{"400|400"});
}

// An action name that would steer a terminal showing the log: the log line
// shows its controls as escapes, and the row keeps the name byte for byte.
TEST_F(RavlinCli, TerminalControlsInAnActionNameAreEscapedInTheLogOnly) {
    setLogLevel(3);
    const std::string name =
        "csi\x9B" "31m|utf8 csi\xC2\x9B" "32m|del\x7F|ls\xE2\x80\xA8|ps\xE2\x80\xA9|\xC3\xA9\xE2\x82\xAC";
    const ProcessResult result = ravlin({"increment", "action", name});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(queryRows(databasePath(), "SELECT hex(ACTION) FROM ANALYTICS"), std::vector<std::string>{hexOf(name)});

    const std::string log = readFile(logPath());
    const std::string shown =
        "csi\\x9B31m|utf8 csi\\xC2\\x9B32m|del\\x7F|ls\\xE2\\x80\\xA8|ps\\xE2\\x80\\xA9|\xC3\xA9\xE2\x82\xAC";
    EXPECT_NE(log.find(": Ravlin:Operations incrementActionCount Action Name " + shown + " \r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(", '" + shown + "');\r\n"), std::string::npos) << log;  // the insert query
    for (const char* raw : {"\x9B", "\x7F", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        EXPECT_EQ(log.find(raw), std::string::npos) << hexOf(raw);
}

// Eight processes at once record at level 4 into one log: every line arrives
// whole (one time stamp at its start, its CR LF at its end, nothing of another
// line inside), no run's line is lost, and every row is recorded. Each process
// is made to pause after any write to the log that leaves a line unfinished,
// until another process has written, so that a line written in pieces would
// be cut.
TEST_F(RavlinCli, ConcurrentRunsAtLevelFourWriteWholeLines) {
    setLogLevel(4);
    constexpr int kProcesses = 8;
    constexpr int kRunsEach = 5;
    incrementConcurrently(kProcesses, kRunsEach, "-r", preloading(RAVLIN_LOG_PIECE_GAPS));
    constexpr int kRuns = kProcesses * kRunsEach;
    EXPECT_EQ(queryRows(databasePath(), "SELECT COUNT(*), COUNT(DISTINCT ACTION) FROM ANALYTICS"),
              std::vector<std::string>{std::to_string(kRuns) + "|" + std::to_string(kRuns)});

    // Each line whole: its own time stamp and level, the function, file and
    // line number, and one of the messages a run writes.
    const std::regex wholeLine(
        R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3} \[(Information|Verbose)\] : [A-Za-z:]+ : [A-Za-z]+ : \d+ : )"
        R"((Ravlin::Perform Entry|AnalyticsStoreDB::StoreAnalytics Entry|Creating Tables ANALYTICS|)"
        R"(getCreateQuery CREATE TABLE IF NOT EXISTS ANALYTICS\(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, )"
        R"(UNIQUE\(ACTIONTIME, ACTION\)\);|)"
        R"(Ravlin:Operations incrementActionCount Action Name (p\d-r\d) |)"
        R"(Insert query INSERT OR REPLACE INTO ANALYTICS\(ACTIONTIME, ACTION\) VALUES\(\d+, '(p\d-r\d)'\);|)"
        R"(BEGIN TRANSACTION;(CREATE TABLE IF NOT EXISTS ANALYTICS\([^;]*\);)?INSERT OR REPLACE INTO ANALYTICS)"
        R"(\(ACTIONTIME, ACTION\) VALUES\(\d+, '(p\d-r\d)'\); COMMIT TRANSACTION;))");
    const std::string log = readFile(logPath());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    std::map<std::string, int> lines;  // the message of a run's own lines (with its name), or of every run's
    for (const std::string& line : logLines(log)) {
        std::smatch parts;
        if (!std::regex_match(line, parts, wholeLine)) {
            ADD_FAILURE() << "not a whole line: " << line;
            continue;
        }
        std::string key = parts[2];
        for (const int group : {3, 4, 6}) {
            if (parts[group].matched) key = std::to_string(group) + ":" + parts[group].str();
        }
        ++lines[key];
    }
    EXPECT_EQ(lines["Ravlin::Perform Entry"], kRuns);
    EXPECT_EQ(lines["AnalyticsStoreDB::StoreAnalytics Entry"], kRuns);
    EXPECT_GE(lines["Creating Tables ANALYTICS"], 1);
    for (int p = 0; p < kProcesses; ++p) {
        for (int r = 0; r < kRunsEach; ++r) {
            const std::string name = "p" + std::to_string(p) + "-r" + std::to_string(r);
            SCOPED_TRACE(name);
            EXPECT_EQ(lines["3:" + name], 1);  // the action name
            EXPECT_EQ(lines["4:" + name], 1);  // the insert query
            EXPECT_EQ(lines["6:" + name], 1);  // the transaction
        }
    }
}

}  // namespace
