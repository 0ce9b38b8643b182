// The real ravlin executable against installation files whose first line
// holds terminal controls: libxml2's report of each file quotes that line,
// and standard error shows it with the controls visible.
#include <gtest/gtest.h>

#include <string>

#include "platform/VisibleText.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"

namespace {

using ravlin_test::InstallationFixture;
using ravlin_test::ProcessResult;

// The first line of text that holds a byte a terminal would obey.
std::string lineWithRawControl(const std::string& text) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (WithVisibleControls(line) != line) return line.empty() ? "(empty)" : line;
        at = end + 1;
    }
    return std::string();
}

}  // namespace

// The old tool handed root's terminal 4 ESC and a BEL from each such file.
TEST(InstallationMessages, ControlsInAnInstallationFileReachStandardErrorVisible) {
    const std::string controls = "\x1B]0;title\x07\x1B[2J\x1B[3J \xC2\x9B" "2J \x9B" "2J \xE2\x80\xA8\r";
    // libxml2 ends the line it quotes at the CR.
    const std::string visible = "\\x1B]0;title\\x07\\x1B[2J\\x1B[3J \\xC2\\x9B2J \\x9B2J \\xE2\\x80\\xA8";
    for (const char* file : {"ls/conf/server.xml", "Pelmara/web/strings/ProductVersions.xml",
                             "Pelmara/web/strings/en/OrvaneUIStrings.xml"}) {
        SCOPED_TRACE(file);
        InstallationFixture install;
        install.write();
        install.writeFile(file, controls + "\n<r/>\n");
        const ProcessResult result = ravlin_test::runProcessKilledAfter(
            60, RAVLIN_EXE, {"ravlin", "increment", "action", "click"}, {{"RAVLIN_REGISTRY", install.registryPath}});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(lineWithRawControl(result.err), "") << result.err;
        EXPECT_NE(result.err.find(visible), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Installation error:\n"), std::string::npos) << result.err;
    }
}
