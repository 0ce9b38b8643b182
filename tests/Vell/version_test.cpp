// The licence server's version: asked from its version tool (a fixture script
// named lmver.exe that prints a canned answer) and read from the registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Vell/LicenseServerVersion.h"
#include "Vell/VellConfig.h"
#include "common/VellAprUtils.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

// lmver.exe prints answer.txt from its own directory, and the first argument
// it was given on standard error.
class LmverFixture {
public:
    LmverFixture()
    {
        dir.writeFile("lmver.exe", "#!/bin/sh\nprintf '%s' \"$1\" >&2\ncat \"$(dirname \"$0\")/answer.txt\"\n");
        std::filesystem::permissions(dir.path("lmver.exe"), std::filesystem::perms::owner_all);
        config.lmverPath = dir.windows("lmver.exe");
    }
    void answer(const std::string& text) { dir.writeFile("answer.txt", text); }

    TempDir dir;
    VellConfig config;
};

TEST(QueryLmverVersion, CutsTheVersionOutOfTheAnswer)
{
    struct Row {
        const char* name;
        const char* answer;
        bool ok;
        const char* version;  // on success
        const char* errors;   // on failure
    };
    const Row rows[] = {
        {"markers present, mixed case", "lmver - FlexNet Licensing v11.19.6.0 build 123 (LMGR.lib), Copyright\n",
         true, "v11.19.6.0 build 123", nullptr},
        {"first occurrences count", "FLEXNET LICENSING 11.18 (lmgr.lib), flexnet licensing 9 (lmgr.lib), ", true,
         "11.18", nullptr},
        {"first marker missing", "lmver 11.19 (lmgr.lib), x\n", false, nullptr,
         "Could not find {flexnet licensing } in lmver response {lmver 11.19 (lmgr.lib), x\n}"},
        {"second marker missing", "FlexNet Licensing v11.19\n", false, nullptr,
         "Could not find { (lmgr.lib), } in lmver response {flexnet licensing v11.19\n}"},
        {"markers reversed", " (lmgr.lib), then FlexNet Licensing v1", false, nullptr,
         "{flexnet licensing } does not precede or is directly adjacent to { (lmgr.lib), } in lmver response "
         "{ (lmgr.lib), then flexnet licensing v1}"},
        {"markers touching", "FlexNet Licensing  (lmgr.lib), x", false, nullptr,
         "{flexnet licensing } does not precede or is directly adjacent to { (lmgr.lib), } in lmver response "
         "{flexnet licensing  (lmgr.lib), x}"},
    };
    LmverFixture fx;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fx.answer(row.answer);
        std::string version = "stale";
        std::string errors = "stale";
        ASSERT_EQ(fx.config.queryLmverVersion(version, errors), row.ok) << errors;
        if (row.ok) {
            EXPECT_EQ(version, row.version);
            // The dumps of the run: the tool got its own path as its first
            // argument, and its answer.
            const std::string path = fx.config.lmverPath;
            const std::string head = "cmd_run_from       : {.}\ncmd_path           : {" + path +
                                     "}\ncmd_args[ 0]       : {" + path + "}\n";
            EXPECT_EQ(errors.substr(0, head.size()), head);
            EXPECT_NE(errors.find("cmd_stderr                : {" + path + "}\n"), std::string::npos) << errors;
            EXPECT_NE(errors.find("timeLimitSeconds   : 60\n"), std::string::npos);
            EXPECT_NE(errors.find("exitReason                : REASON_NORMAL\n"), std::string::npos);
        } else {
            EXPECT_EQ(version, "");
            EXPECT_EQ(errors, row.errors);
        }
    }
}

TEST(QueryLmverVersion, EmptyAnswerGivesTheDumps)
{
    LmverFixture fx;
    fx.answer("");
    std::string version;
    std::string errors;
    EXPECT_FALSE(fx.config.queryLmverVersion(version, errors));
    const std::string head = "lmver empty response:\ncmd_run_from       : {.}\n";
    EXPECT_EQ(errors.substr(0, head.size()), head);
    EXPECT_NE(errors.find("cmd_stdout                : {}\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("exitReason                : REASON_NORMAL\n"), std::string::npos);
    EXPECT_EQ(version, "");
}

TEST(QueryLmverVersion, WithoutTheToolAtAll)
{
    LmverFixture fx;
    std::string version;
    std::string errors = "stale";
    fx.config.lmverPath.clear();
    EXPECT_FALSE(fx.config.queryLmverVersion(version, errors));
    EXPECT_EQ(errors, "lmver.exe not found");

    // A path to nothing is the runner's failure, and it passes.
    fx.config.lmverPath = fx.dir.windows("missing.exe");
    EXPECT_THROW(fx.config.queryLmverVersion(version, errors), VellAprException);
}

TEST(LicenseServerVersion, ReadFromTheRegistry)
{
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LicenseServer\\Install]\n";
    struct Row {
        const char* name;
        std::string lines;  // the registry file after its first line
        bool ok;
        std::string result;  // the version, or the errors
    };
    const Row rows[] = {
        {"text value", key + "\"Version\"=\"11.19.6.0\"\n", true, "11.19.6.0"},
        {"63 characters and the NUL fill the buffer", key + "\"Version\"=\"" + std::string(63, '7') + "\"\n", true,
         std::string(63, '7')},
        {"64 characters do not fit", key + "\"Version\"=\"" + std::string(64, '7') + "\"\n", false,
         "Unable to query LS version"},
        {"type is not examined", key + "\"Version\"=hex:31,00,32,00\n", true, "12"},
        {"ends at the first NUL", key + "\"Version\"=hex(7):31,00,00,00,32,00,00,00,00,00\n", true, "1"},
        {"value missing", key + "\"Other\"=\"1\"\n", false, "Unable to query LS version"},
        {"key missing", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\LicenseServer]\n", false,
         "Unable to open LicenseServer->Install key."},
    };
    TempDir dir;
    ScopedEnv registry("RAVLIN_REGISTRY", dir.path("registry.reg"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dir.writeFile("registry.reg", "Windows Registry Editor Version 5.00\n\n" + row.lines);
        std::string version = "stale";
        std::string errors = "stale";
        EXPECT_EQ(getLicenseServerVersion(version, errors), row.ok);
        EXPECT_EQ(row.ok ? version : errors, row.result);
        EXPECT_EQ(row.ok ? errors : version, "");
    }
}

}  // namespace
