#include "Vell/Ravlin/Operations.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Vell/Ravlin/AnalyticsStoreDB.h"
#include "Vell/VellConfig.h"
#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "logging/Logger.h"
#include "platform/VisibleText.h"

using OrvaneLogger::LogError;
using OrvaneLogger::LogInformation;

namespace {

const char* const kSourceFile = "Operations";

}  // namespace

Actions_Exception::Actions_Exception(YEL_RET_CODE code, std::string message)
    : code(code), message(std::move(message)) {
    text = "Exception \n";
    text += "Code : ";
    text += retCodeName(code);
    text += "\n Msg : ";
    // The text goes to standard error only; its own line breaks stay.
    text += WithVisibleControls(this->message);
}

Operations::Operations(int argc, const char* const* argv, VellConfig* configuration)
    : configuration(configuration) {
    if (argc < 2) throw "Too less inputs";
    const char* word = argv[1];
    if (std::strcmp(word, "increment") == 0) {
        if (argc != 4) throw "Too less inputs";
        if (std::strcmp(argv[2], "action") != 0) throw "Invalid argument";
        actionName = argv[3];
        command = Increment;
    } else if (std::strcmp(word, "read") == 0) {
        command = Read;
    } else if (std::strcmp(word, "reset") == 0) {
        command = Reset;
    }
}

Operations::~Operations() = default;

int Operations::perform() {
    LogInformation(kSourceFile, __LINE__, "Operations::perform", "Ravlin::Perform Entry");
    if (command == Increment) return incrementActionCount(actionName);
    return 0;
}

int Operations::incrementActionCount(std::string name) {
    LogInformation(kSourceFile, __LINE__, "Operations::incrementActionCount",
                   "Ravlin:Operations incrementActionCount Action Name %s ", name.c_str());
    preparePaths();
    AnalyticsStoreDB store(historicalDir);
    return store.StoreAnalytics(&errorText, name);
}

int Operations::preparePaths() {
    errorText = configuration->getErrorText();
    if (historicalDir.empty()) CombinePath(configuration->getLsInstallDir(), "resource\\Historical", historicalDir);
    return 0;
}

std::string VisibleLines(const std::string& text) {
    return WithVisibleControlsButLineEnds(text.data(), text.size(), true);
}

std::string ThrownText(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const Actions_Exception& e) {
        return std::string("exception: ") + e.getText();
    } catch (YEL_RET_CODE code) {
        return std::string("exception: ") + retCodeName(code);
    } catch (const std::string& text) {
        return "exception: " + WithVisibleControls(text);
    } catch (const char* text) {
        return "exception: " + WithVisibleControls(text);
    } catch (...) {
        return "uncaught exception";
    }
}

void printError(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    AppendFormatV(text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s", text.c_str());
}
