// The tool's command object: parses the command words and runs the command.
#pragma once

#include <exception>
#include <string>

#include "messages/YelEnums.h"

class VellConfig;

// The tool's own exception. Nothing in the tool throws it; the entry still
// reports it should a caller do so.
class Actions_Exception {
public:
    Actions_Exception(YEL_RET_CODE code, std::string message);
    const char* getText() const { return text.c_str(); }

private:
    YEL_RET_CODE code;
    std::string message;
    std::string text;
};

class Operations {
public:
    enum Command { Increment = 1, Read = 2, Reset = 3, None = 4 };

    // Parses the words after the program name (argv[1] on). A usage error is
    // thrown as one of the fixed texts "Too less inputs" or "Invalid argument".
    Operations(int argc, const char* const* argv, VellConfig* configuration);
    ~Operations();

    // Logs its entry and runs the command: the store's result for an increment
    // (0 when the row was recorded), 0 for every other command.
    int perform();

    // Records one row for name in the action store under the licence server's
    // resource\Historical directory. Returns the store's result.
    int incrementActionCount(std::string name);

    // Takes the configuration's error text as the start of the store's error
    // accumulator and sets historicalDir once. Returns 0.
    int preparePaths();

    int getCommand() const { return command; }
    const std::string& getActionName() const { return actionName; }
    const std::string& getErrorText() const { return errorText; }

private:
    int command = None;
    VellConfig* configuration;
    std::string errorText;
    std::string actionName;
    std::string historicalDir;
};

// text as standard error shows text from outside, but for its line ends (LF,
// and CR LF as the system's error texts end), which stay: for a text of lines
// whose values from outside are escaped already, so that no control that its
// builder missed reaches the terminal.
std::string VisibleLines(const std::string& text);

// What standard error shows of an exception that ends the run, without a
// line end: "exception: " and the text of an Actions_Exception (getText), a
// return code's name, or a thrown std::string or const char* with its
// controls shown (WithVisibleControls: such texts may quote a host name or a
// store's column name); "uncaught exception" for anything else.
std::string ThrownText(std::exception_ptr thrown);

// Formats and writes to standard error; adds no line end.
void printError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
