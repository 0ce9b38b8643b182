// ravlin: records one named action of the licence-server installation.
//
//   ravlin increment action <name>   records one row in analytics.dat
//   ravlin read | reset | <other>    does nothing further
//
// Exit codes: 0 the action was recorded (or a command that does nothing),
// 1 the installation check failed, 2 the command line is wrong, 3 any other
// failure: an exception, or an action that was not recorded.

#include <apr_general.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "Vell/Ravlin/Operations.h"
#include "Vell/VellConfig.h"
#include "common/PathUtils.h"
#include "common/VellAprUtils.h"
#include "database/OrvDatabase.h"
#include "logging/Logger.h"
#include "platform/CRuntime.h"
#include "platform/VisibleText.h"

namespace {

enum ExitCode { kSuccess = 0, kInstallationError = 1, kUsageError = 2, kFailure = 3 };

OrvaneLogger::LoggerSettings logSettings(const std::string& logDirectory, int configuredLevel) {
    OrvaneLogger::LoggerSettings settings;
    settings.file.enabled = true;
    settings.file.directory = logDirectory.c_str();
    settings.file.fileName = "ravlin.log";
    settings.file.maxFileSizeMB = 200;
    settings.file.maxFiles = 5;
    settings.sysLog.enabled = false;
    settings.sysLog.name = nullptr;
    settings.debugSink = false;
    settings.level = (configuredLevel >= 0 && configuredLevel <= 4) ? configuredLevel : 2;
    settings.threaded = true;
    return settings;
}

// Parses the command line and runs the command. Only the parsing reports a
// usage error; whatever the command itself throws goes on to main's handlers.
int runCommand(int argc, const char* const* argv, VellConfig* configuration) {
    std::optional<Operations> operations;
    try {
        operations.emplace(argc, argv, configuration);
    } catch (const char* usageError) {
        printError("exception: %s", usageError);
        return kUsageError;
    }
    if (operations->perform() == 0) return kSuccess;
    // The reason may be a store's own text (a trigger's RAISE message).
    printError("Action not recorded: %s\n", WithVisibleControls(operations->getErrorText()).c_str());
    return kFailure;
}

}  // namespace

int main(int argc, const char* const* argv, const char* const* env) {
    // The run's time bound counts from here, whatever comes before the store.
    const auto started = std::chrono::steady_clock::now();
    // On Windows APR replaces the three with UTF-8 forms of its own; elsewhere
    // it leaves them as they are, so main's own environment is handed in.
    const apr_status_t status = apr_app_initialize(&argc, &argv, &env);
    VELL_ASSERT(status == APR_SUCCESS);
    VELL_ASSERT(argv != nullptr);
    VELL_ASSERT(env != nullptr);
    // A file-size limit then fails the write that meets it instead of killing
    // the process after the action may already be recorded.
    IgnoreFileSizeLimitSignal();

    int exitCode = kSuccess;
    try {
        OwningHolder<VellConfig> configuration(new VellConfig());
        if (!configuration.get()->load()) {
            // Each value from outside in the text is shown already; its own
            // line breaks are the only ones kept.
            printError("Installation error:\n%s\n", VisibleLines(configuration.get()->getErrorText()).c_str());
            return kInstallationError;  // no log yet, and APR stays up on this path
        }

        std::string logDirectory;
        CombinePath(configuration.get()->getYelInstallDir(), "Logs", logDirectory);
        OrvaneLogger::InitLogger(logSettings(logDirectory, configuration.get()->getLogLevel()));

        // Work of the store's inside one step of SQLite, past the store's
        // bounds, can only be stopped by ending the program: with the text
        // and code of any other action that was not recorded.
        OrvDatabase::EndAtBound("Action not recorded: interrupted\n", kFailure, started);
        exitCode = runCommand(argc, argv, configuration.get());
    } catch (...) {
        printError("%s", ThrownText(std::current_exception()).c_str());
        exitCode = kFailure;
    }
    apr_terminate();
    return exitCode;
}
