// Work over another account's files with no more power than that account
// has, and within bounds that hold whatever one call does: the thread's
// file-system powers, the process's address space, and a
// watchdog that ends the program past its time.
#include "platform/Confinement.h"
#include "platform/Watchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "support/Account.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::kAccount;

// What the process maps now by /proc/self/statm; 0 when it cannot be read.
unsigned long long mappedNow() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

// Whether mib MiB can be allocated and touched.
bool allocates(size_t mib) {
    void* block = std::malloc(mib * 1024 * 1024);
    if (block != nullptr) std::memset(block, 1, mib * 1024 * 1024);
    std::free(block);
    return block != nullptr;
}

class Confinement : public ::testing::Test {
protected:

    // The owner of a file the calling thread creates now, or -1.
    long ownerOfNew(const std::string& name) const {
        const int fd = ::open(dir_.path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return -1;
        struct stat info;
        const long owner = ::fstat(fd, &info) == 0 ? static_cast<long>(info.st_uid) : -1;
        ::close(fd);
        return owner;
    }

    ravlin_test::TempDir dir_;
};

// While the thread acts as the account, what it creates is the account's and
// root's file is closed to it; the process's other threads stay root, and
// the thread is root again afterwards. (A thread started meanwhile would take
// the acting thread's powers, as a new thread takes its creator's.)
TEST_F(Confinement, OnlyTheActingThreadHasTheAccountsPowersAndOnlyWhileActing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    ASSERT_EQ(::chown(dir_.path().c_str(), kAccount, kAccount), 0);
    dir_.writeFile("roots", "root's secret");
    ASSERT_EQ(::chmod(dir_.path("roots").c_str(), 0600), 0);
    const FileAccount account{true, kAccount, kAccount};
    const int groupsBefore = ::getgroups(0, nullptr);
    // A thread of the process's that runs meanwhile.
    std::mutex mutex;
    std::condition_variable turn;
    bool go = false;
    long otherThreads = -2;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [&] { return go; });
        otherThreads = ownerOfNew("other");
    });
    {
        const ActingAs acting(account);
        ASSERT_TRUE(acting.Acting());
        EXPECT_EQ(FileUserOfThread(), kAccount);
        EXPECT_EQ(ownerOfNew("acting"), static_cast<long>(kAccount));
        EXPECT_LT(::open(dir_.path("roots").c_str(), O_RDONLY), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_NE(::chown(dir_.path("acting").c_str(), 0, 0), 0);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        turn.notify_all();
        other.join();
        EXPECT_EQ(otherThreads, 0);
        // An account the system does not know has no supplementary group.
        EXPECT_EQ(::getgroups(0, nullptr), 0);
    }
    EXPECT_EQ(FileUserOfThread(), 0u);
    EXPECT_EQ(ownerOfNew("after"), 0);
    const int fd = ::open(dir_.path("roots").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(::getgroups(0, nullptr), groupsBefore);
}

// Past the address space allowed, an allocation fails; it comes back when the
// bounds end. Files of any size are written meanwhile: the bound of a store's
// files is its own.
TEST_F(Confinement, TheProcessBoundsHoldWhileTheyLive) {
    const std::string bytes(8192, 'x');
    auto writes = [&](const char* name) {
        const int fd = ::open(dir_.path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return whole;
    };
    {
        const ProcessBounds bounds(64ull * 1024 * 1024);
        EXPECT_TRUE(writes("inside"));
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE(allocates(16));
        EXPECT_FALSE(allocates(256));
#endif
    }
    EXPECT_TRUE(writes("after"));
    EXPECT_TRUE(allocates(256));
}

// A thread made before the bounds that allocates for the first time while
// they live (as the log's worker may) takes none of the allowance: the
// thread at work may still use nearly all of it.
TEST_F(Confinement, AThreadsFirstAllocationUnderTheBoundsLeavesTheAllowance) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space is not bounded under AddressSanitizer";
#else
    std::mutex mutex;
    std::condition_variable turn;
    bool bounded = false;
    std::thread late([&] {
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [&] { return bounded; });
        std::free(std::malloc(64));
    });
    const size_t allowance = 256u * 1024 * 1024;
    const ProcessBounds bounds(allowance);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        bounded = true;
    }
    turn.notify_all();
    late.join();
    void* block = std::malloc(allowance - 48u * 1024 * 1024);
    EXPECT_NE(block, nullptr);
    std::free(block);
#endif
}

// A lower address-space limit than the bounds would set stays while they
// live and after.
TEST_F(Confinement, ALowerAddressSpaceLimitAlreadySetStays) {
    EXPECT_EXIT(
        {
            struct rlimit lower;
            ::getrlimit(RLIMIT_AS, &lower);
            lower.rlim_cur = mappedNow() + 512ull * 1024 * 1024;
            if (::setrlimit(RLIMIT_AS, &lower) != 0) _exit(2);
            struct rlimit meanwhile;
            {
                const ProcessBounds bounds(4ull << 30);
                ::getrlimit(RLIMIT_AS, &meanwhile);
            }
            struct rlimit after;
            ::getrlimit(RLIMIT_AS, &after);
            if (meanwhile.rlim_cur != lower.rlim_cur) _exit(3);
            if (after.rlim_cur != lower.rlim_cur) _exit(4);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// Where /proc/self/statm cannot be read (here an empty file covers it), the
// bounds stand on an allowance for what the process maps before: a small
// growth still leaves the work room to allocate, and the growth stays bounded.
TEST_F(Confinement, WithoutProcTheBoundsStandOnAnAllowance) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space is not bounded under AddressSanitizer";
#else
    if (!ravlin_test::canMountPrivately()) GTEST_SKIP() << "needs a mount namespace of its own to hide /proc";
    ASSERT_LT(mappedNow(), 96ull * 1024 * 1024) << "this test process maps too much to show the allowance";
    EXPECT_EXIT(
        {
            if (!ravlin_test::enterPrivateMounts() ||
                !ravlin_test::cover("/proc/" + std::to_string(::getpid()) + "/statm", "/dev/null"))
                _exit(2);
            if (mappedNow() != 0) _exit(2);
            const ProcessBounds bounds(16ull * 1024 * 1024);
            if (!allocates(12)) _exit(3);
            if (allocates(512)) _exit(4);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
#endif
}

// The watchdog ends the program with its words and code once the watched
// thread has spent its processor time, or the wall time has passed; stopped
// in time, it ends nothing.
TEST_F(Confinement, TheWatchdogEndsTheProgramPastItsTime) {
    using std::chrono::milliseconds;
    const auto started = std::chrono::steady_clock::now();
    auto in = [](milliseconds time) { return std::chrono::steady_clock::now() + time; };
    EXPECT_EXIT(
        {
            const Watchdog watchdog(in(milliseconds(30000)), milliseconds(300), "spent\n", 7);
            for (volatile unsigned long n = 0;; n = n + 1) {
            }
        },
        ::testing::ExitedWithCode(7), "^spent\n$");
    // Ended by its processor time, long before its wall time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EXIT(
        {
            const Watchdog watchdog(in(milliseconds(300)), milliseconds(30000), "late\n", 9);
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(9), "^late\n$");
    {
        const Watchdog watchdog(in(milliseconds(200)), milliseconds(100), "never\n", 5);
        EXPECT_EQ(watchdog.Error(), 0);
    }
    std::this_thread::sleep_for(milliseconds(400));
}

}  // namespace
