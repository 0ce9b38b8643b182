#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Debug.h"
#include "platform/Errors.h"
#include "platform/WideText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

TEST(Environment, ReturnConventions) {
    ScopedEnv value("RAVLIN_TEST_VALUE", "Z\xC3\xBCrich");
    ScopedEnv empty("RAVLIN_TEST_EMPTY", "");
    ScopedEnv absent("RAVLIN_TEST_ABSENT", nullptr);
    wchar_t buffer[16];

    EXPECT_EQ(6u, GetEnvironmentVariableW(L"RAVLIN_TEST_VALUE", buffer, 16));
    EXPECT_EQ(std::wstring(L"Z\u00FCrich"), buffer);
    EXPECT_EQ(7u, GetEnvironmentVariableW(L"RAVLIN_TEST_VALUE", buffer, 6));  // size needed, NUL included
    EXPECT_EQ(7u, GetEnvironmentVariableW(L"RAVLIN_TEST_VALUE", nullptr, 0));
    EXPECT_EQ(6u, GetEnvironmentVariableW(L"RAVLIN_TEST_VALUE", buffer, 7));

    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(0u, GetEnvironmentVariableW(L"RAVLIN_TEST_EMPTY", buffer, 16));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());

    EXPECT_EQ(0u, GetEnvironmentVariableW(L"RAVLIN_TEST_ABSENT", buffer, 16));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError());
}

TEST(DebugOutput, AppendsToTheNamedFileOnly) {
    TempDir dir;
    {
        ScopedEnv target("RAVLIN_DEBUG_LOG", dir.path("debug.txt"));
        OutputDebugStringA("first");
        OutputDebugStringA(" second\n");
    }
    EXPECT_EQ("first second\n", dir.readFile("debug.txt"));
    ScopedEnv none("RAVLIN_DEBUG_LOG", nullptr);
    testing::internal::CaptureStderr();
    OutputDebugStringA("nowhere");
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
