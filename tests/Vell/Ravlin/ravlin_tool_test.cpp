// The tool's texts for standard error that tests of the executable cannot
// reach: the fail-closed escaping of the installation error's lines, the
// tool's own exception, and what any exception that ends the run shows.
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "Vell/Ravlin/Operations.h"
#include "support/TerminalText.h"

namespace {

using ravlin_test::firstRawControl;
using ravlin_test::HostileText;

// Text of lines from a builder that missed a value: every control in a line
// is shown, the lines and their LF or CR LF ends stay.
TEST(VisibleLines, KeepsTheLineEndsAndShowsEveryOtherControl)
{
    for (const HostileText& text : ravlin_test::everyHostileText()) {
        if (text.bytes.find('\n') != std::string::npos)
            continue;  // a line feed is a line end here; its builder shows it
        SCOPED_TRACE(text.name);
        const std::string lines = "first " + text.bytes + "\r\nsecond " + text.bytes + "\n" + text.bytes;
        const std::string shown = VisibleLines(lines);
        EXPECT_EQ(shown, "first " + text.shown + "\r\nsecond " + text.shown + "\n" + text.shown);
        EXPECT_EQ(firstRawControl(shown), std::string::npos);
    }
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } ends[] = {
        {"empty", "", ""},
        {"empty lines", "\n\r\n\n", "\n\r\n\n"},
        {"CR alone", "\r", "\\r"},
        {"CR CR LF", "a\r\r\n", "a\\r\r\n"},
        {"LF CR", "a\n\rb", "a\n\\rb"},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        EXPECT_EQ(VisibleLines(end.text), end.shown);
    }
}

// The message is the caller's; the frame around it keeps its line breaks.
TEST(ActionsException, ShowsTheMessagesControls)
{
    for (const HostileText& text : ravlin_test::hostileTexts()) {
        SCOPED_TRACE(text.name);
        const Actions_Exception exception(ERROR_YEL_USER_OP, "bad " + text.bytes);
        const std::string shown = exception.getText();
        EXPECT_EQ(shown.substr(shown.find("\n Msg : ")), "\n Msg : bad " + text.shown);
        EXPECT_EQ(shown.rfind("Exception \nCode : ", 0), 0u) << shown;
    }
}

// What ends the run is shown as every other text from outside: a thrown
// std::string or const char* with its controls escaped.
TEST(ThrownText, ShowsTheControlsOfWhatWasThrown)
{
    for (const HostileText& text : ravlin_test::everyHostileText()) {
        SCOPED_TRACE(text.name);
        const std::string thrown = "GetAddrInfoW(" + text.bytes + ") failed";
        const std::string shown = "exception: GetAddrInfoW(" + text.shown + ") failed";
        EXPECT_EQ(ThrownText(std::make_exception_ptr(thrown)), shown);
        EXPECT_EQ(ThrownText(std::make_exception_ptr(thrown.c_str())), shown);
        const std::string fromTool = ThrownText(std::make_exception_ptr(Actions_Exception(ERROR_YEL_USER_OP, text.bytes)));
        EXPECT_EQ(fromTool, "exception: Exception \nCode : ERROR_YEL_USER_OP\n Msg : " + text.shown);
        EXPECT_EQ(firstRawControl(fromTool), std::string::npos);
    }
    EXPECT_EQ(ThrownText(std::make_exception_ptr(ERROR_YEL_LS_DOWN)), "exception: ERROR_YEL_LS_DOWN");
    EXPECT_EQ(ThrownText(std::make_exception_ptr(42)), "uncaught exception");
}

}  // namespace
