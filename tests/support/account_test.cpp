// The helpers that run a body as the tests' account.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "support/Account.h"

namespace {

// With SIGCHLD ignored the system reaps the child itself and waitpid fails
// with ECHILD: the helper reports the child as lost instead of waiting for
// ever. Run in a child with an alarm, so that a helper that loops fails the
// test rather than stopping the suite.
TEST(RunAsAccount, AChildThatCannotBeWaitedForIsReportedLost)
{
    const auto run = [] {
        alarm(20);
        ::signal(SIGCHLD, SIG_IGN);
        std::_Exit(ravlin_test::runAsAccount([] { return 0; }) == -1 ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
