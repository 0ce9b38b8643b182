// What the black-box tests of the store expect of every run of the tool.
#pragma once

#include <chrono>

namespace ravlin_store_test {

// A run still going after this is killed: only a hang reaches it.
const unsigned kKillAfterSeconds = 60;
const char* const kInterrupted = "Action not recorded: interrupted\n";
const char* const kCreateAnalytics =
    "CREATE TABLE ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION));";
// Every run ends within this, whatever the store holds and whatever came
// before it.
const std::chrono::seconds kEveryRunEndsWithin(20);
// The most memory a run may take.
const long kMostMemoryKiB = 200 * 1024;
// without_proc_fd's exit code when it cannot hide what /proc tells.
const int kCannotHideProc = 77;

}  // namespace ravlin_store_test
