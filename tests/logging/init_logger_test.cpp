// The process-wide logger as the tool uses it, configured once through
// InitLogger. A binary of its own: the process's logger is configured once.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "logging/LogTestSupport.h"
#include "logging/Logger.h"
#include "platform/FileSystem.h"
#include "support/RunProcess.h"

namespace {

TEST(InitLogger, ConfiguresTheProcesssLoggerOnce) {
    setenv("TZ", "UTC", 1);
    tzset();
    logtest::FakeClock clock(1706756645, 6);
    ravlin_test::TempDir temp;
    const std::string logs = WindowsPath(temp.path()) + "\\Logs";

    OrvaneLogger::LogError("C:\\src\\Operations.cpp", 1, "Operations::perform", "%s", "before InitLogger");

    OrvaneLogger::LoggerSettings settings;
    settings.file.enabled = true;
    settings.file.directory = logs.c_str();
    settings.file.fileName = "ravlin.log";
    settings.file.maxFileSizeMB = 200;
    settings.file.maxFiles = 5;
    settings.level = 2;
    settings.threaded = false;  // the worker is tested on its own; here lines must be on disk at once
    EXPECT_EQ(OrvaneLogger::InitLogger(settings), 0);

    OrvaneLogger::LogInformation("C:\\src\\Operations.cpp", 10, "Operations::perform", "%s", "dropped");
    OrvaneLogger::LogVerbose("C:\\src\\Operations.cpp", 11, "Operations::perform", "%s", "dropped");
    OrvaneLogger::LogError("C:\\src\\Operations.cpp", 12, "Operations::perform", "action %s", "click");
    OrvaneLogger::LogWarning("C:\\src\\Store.cpp", 13, "Store::save", "%d rows", 3);
    OrvaneLogger::LogFatal("C:\\src\\Store.cpp", 14, "Store::save", "%s", "end");

    EXPECT_EQ(ravlin_test::readFile(temp.path() + "/Logs/ravlin.log"),
              "01/02/2024 03:04:05.006 [Error] : Operations::perform : Operations.cpp : 12 : action click\r\n"
              "01/02/2024 03:04:05.006 [Warning] : Store::save : Store.cpp : 13 : 3 rows\r\n"
              "01/02/2024 03:04:05.006 [Fatal] : Store::save : Store.cpp : 14 : end\r\n");
}

}  // namespace
