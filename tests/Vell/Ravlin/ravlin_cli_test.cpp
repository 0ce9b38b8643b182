// Runs the real ravlin binary against an installation in a temporary directory
// and checks what a user sees: exit code, standard error, rows of analytics.dat
// and the lines of ravlin.log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/RunProcess.h"

namespace fs = std::filesystem;
using ravlin_test::ProcessResult;
using ravlin_test::queryRows;
using ravlin_test::readFile;
using ravlin_test::runProcess;
using ravlin_test::TempDir;

namespace {

class RavlinCli : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessResult made = runProcess("/bin/bash", {"bash", RAVLIN_MAKE_INSTALLATION, installDir()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    std::string installDir() const { return temp.path() + "/install"; }
    std::string registryPath() const { return installDir() + "/registry.reg"; }
    std::string historicalDir() const { return installDir() + "/licensing/ls/resource/Historical"; }
    std::string databasePath() const { return historicalDir() + "/analytics.dat"; }
    std::string logPath() const { return installDir() + "/licensing/Pelmara/Logs/ravlin.log"; }

    ProcessResult ravlin(const std::vector<std::string>& words) const {
        std::vector<std::string> args = {"ravlin"};
        args.insert(args.end(), words.begin(), words.end());
        return runProcess(RAVLIN_EXE, args, {{"RAVLIN_REGISTRY", registryPath()}});
    }

    std::vector<std::string> actions() const {
        return queryRows(databasePath(), "SELECT ACTION FROM ANALYTICS ORDER BY ACTION");
    }

    void setLogLevel(int level) const {
        const std::string path = installDir() + "/licensing/Pelmara/TamselServiceConfig.xml";
        std::ofstream(path) << "<Configurations><Locale>EN</Locale><LogLevel>" << level
                            << "</LogLevel></Configurations>\n";
    }

    TempDir temp;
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

TEST_F(RavlinCli, RecordsTimeInUtcSecondsOfTheRun) {
    const long long before = static_cast<long long>(time(nullptr));
    ASSERT_EQ(ravlin({"increment", "action", "click"}).exitCode, 0);
    const long long after = static_cast<long long>(time(nullptr));
    const std::vector<std::string> rows =
        queryRows(databasePath(), "SELECT ACTIONTIME, typeof(ACTIONTIME), ACTION FROM ANALYTICS");
    ASSERT_EQ(rows.size(), 1u);
    const long long recorded = std::stoll(rows[0]);
    EXPECT_GE(recorded, before);
    EXPECT_LE(recorded, after);
    EXPECT_EQ(rows[0].substr(rows[0].find('|')), "|integer|click");
}

TEST_F(RavlinCli, TableKeepsItsSchemaAndUniqueConstraint) {
    ASSERT_EQ(ravlin({"increment", "action", "a"}).exitCode, 0);
    const std::vector<std::string> schema =
        queryRows(databasePath(), "SELECT sql FROM sqlite_master WHERE name = 'ANALYTICS'");
    ASSERT_EQ(schema.size(), 1u);
    EXPECT_EQ(schema[0],
              "CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, "
              "UNIQUE(ACTIONTIME, ACTION))");
}

TEST_F(RavlinCli, TwoRunsRecordTwoActionsAndOneRowPerSecondAndName) {
    ASSERT_EQ(ravlin({"increment", "action", "a"}).exitCode, 0);
    ASSERT_EQ(ravlin({"increment", "action", "b"}).exitCode, 0);
    EXPECT_EQ(actions(), (std::vector<std::string>{"a", "b"}));

    // The same action twice: one row when both runs fall into one second,
    // never two rows with the same second and name.
    ASSERT_EQ(ravlin({"increment", "action", "a"}).exitCode, 0);
    const std::vector<std::string> duplicates = queryRows(
        databasePath(), "SELECT COUNT(*) FROM ANALYTICS GROUP BY ACTIONTIME, ACTION HAVING COUNT(*) > 1");
    EXPECT_TRUE(duplicates.empty());
}

TEST_F(RavlinCli, ExistingLowerCaseTableCountsAsPresent) {
    ASSERT_EQ(runProcess("/usr/bin/sqlite3",
                         {"sqlite3", databasePath(),
                          "CREATE TABLE analytics(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, "
                          "UNIQUE(ACTIONTIME, ACTION));"})
                  .exitCode,
              0);
    ASSERT_EQ(ravlin({"increment", "action", "a"}).exitCode, 0);
    EXPECT_EQ(actions(), std::vector<std::string>{"a"});
}

TEST_F(RavlinCli, MissingHistoricalDirectoryIsNotCreatedAndFails) {
    fs::remove_all(historicalDir());
    const ProcessResult result = ravlin({"increment", "action", "click"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "Action not recorded: unable to open database file\n");
    EXPECT_FALSE(fs::exists(historicalDir()));

    // The Error line reaches the log at the default level, in CR LF lines.
    const std::string log = readFile(logPath());
    EXPECT_NE(log.find("[Error] : AnalyticsStoreDB::StoreAnalytics : AnalyticsStoreDB : "), std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to get tables with error unable to open database file\r\n"), std::string::npos)
        << log;
}

TEST_F(RavlinCli, InformationLinesAtLevelThree) {
    setLogLevel(3);
    ASSERT_EQ(ravlin({"increment", "action", "click"}).exitCode, 0);
    const std::string log = readFile(logPath());
    for (const char* expected : {
             "[Information] : Operations::perform : Operations : ",
             ": Ravlin::Perform Entry\r\n",
             ": Ravlin:Operations incrementActionCount Action Name click \r\n",
             ": AnalyticsStoreDB::StoreAnalytics Entry\r\n",
             ": Creating Tables ANALYTICS\r\n",
             ": Insert query INSERT OR REPLACE INTO ANALYTICS(ACTIONTIME, ACTION) VALUES(",
             " COMMIT TRANSACTION;\r\n",
         }) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
}

TEST_F(RavlinCli, OutOfRangeLogLevelActsAsWarning) {
    for (int level : {5, -1}) {
        SCOPED_TRACE(level);
        setLogLevel(level);
        fs::remove(logPath());
        EXPECT_EQ(ravlin({"read"}).exitCode, 0);
        EXPECT_FALSE(fs::exists(logPath()));
    }
}

TEST_F(RavlinCli, MissingRegistryKeyIsAnInstallationError) {
    std::ofstream(registryPath()) << "Windows Registry Editor Version 5.00\r\n";
    const ProcessResult result = ravlin({"increment", "action", "click"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Installation error:\nReqOpenKey() failed: code 0x00000002: ", 0), 0u)
        << result.err;
    EXPECT_FALSE(fs::exists(databasePath()));
    EXPECT_FALSE(fs::exists(logPath()));
}

}  // namespace
