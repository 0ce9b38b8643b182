// The main function of every test program. The tests read and write local
// times as UTC: the program takes that time zone for itself, so that it gives
// the same results when started directly under any TZ, and the programs it
// starts inherit it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
