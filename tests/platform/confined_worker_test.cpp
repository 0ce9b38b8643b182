// A worker runs with no more power than the account owning its directory, and
// within bounds that hold whatever its body does: processor time, address
// space, wall time, the size of a message, the files it may write.
#include "platform/ConfinedWorker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/Account.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ravlin_test::kAccount;
using Clock = std::chrono::steady_clock;

class Worker : public ::testing::Test {
protected:
    // Starts body in the temporary directory (or in sub, made first).
    ConfinedWorker start(const ConfinedWorker::Body& body, const WorkerBounds& bounds) {
        held_ = HeldDirectory::OfDirectory(windowsForm(dir_.path()));
        EXPECT_EQ(held_.Error(), 0);
        return ConfinedWorker::Start(held_, bounds, body);
    }

    static WorkerBounds bounds(unsigned processorSeconds, std::chrono::milliseconds deadline) {
        WorkerBounds b;
        b.addressSpaceGrowth = 64ull * 1024 * 1024;
        b.processorSeconds = processorSeconds;
        b.deadline = deadline;
        return b;
    }

    static std::string windowsForm(const std::string& path) { return ravlin_test::windowsForm(path); }

    ravlin_test::TempDir dir_;
    HeldDirectory held_;
};

TEST_F(Worker, ExchangesMessagesAndEndsWhenAsked) {
    ConfinedWorker worker = start(
        [](WorkerChannel& channel, int) {
            std::string message;
            while (channel.Receive(message, 100) == 0 && message != "end") channel.Send("echo " + message);
        },
        bounds(5, std::chrono::seconds(10)));
    ASSERT_EQ(worker.Error(), 0);
    std::string answer;
    for (const std::string& message : {std::string("one"), std::string(), std::string(100, 'x')}) {
        ASSERT_EQ(worker.Send(message), 0);
        ASSERT_EQ(worker.Receive(answer, 1000), 0);
        EXPECT_EQ(answer, "echo " + message);
    }
    ASSERT_EQ(worker.Send("end"), 0);
    worker.Release();
    EXPECT_EQ(worker.Send("more"), ECHILD);
}

// Past each bound the worker ends and the parent's call says which way.
TEST_F(Worker, EndsAtEachBound) {
    struct Case {
        const char* what;
        ConfinedWorker::Body body;
        size_t most;  // of the one message received
        int expected;
    };
    const Case cases[] = {
        {"processor time", [](WorkerChannel&, int) { for (volatile unsigned long n = 0;; n = n + 1) {} }, 100, EPIPE},
        {"wall time", [](WorkerChannel&, int) { std::this_thread::sleep_for(std::chrono::seconds(30)); }, 100,
         ETIMEDOUT},
        {"a message larger than taken", [](WorkerChannel& channel, int) { channel.Send(std::string(101, 'x')); }, 100,
         EMSGSIZE},
        {"the body ending", [](WorkerChannel&, int) {}, 100, EPIPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = Clock::now();
        ConfinedWorker worker = start(c.body, bounds(1, std::chrono::seconds(3)));
        std::string message;
        EXPECT_EQ(worker.Receive(message, c.most), c.expected);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        // Every later call fails the same way.
        EXPECT_EQ(worker.Send("more"), c.expected);
    }
}

// The address space the worker may add: an allocation past it fails, one
// within it succeeds. AddressSanitizer's shadow memory is address space too,
// so the bound is not applied under it.
TEST_F(Worker, AllocatesNoMoreThanItsAddressSpaceGrowth) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space bound under AddressSanitizer";
#endif
    ConfinedWorker worker = start(
        [](WorkerChannel& channel, int) {
            std::string results;
            for (size_t mib : {32, 256}) {
                void* block = std::malloc(mib * 1024 * 1024);
                if (block != nullptr) std::memset(block, 1, mib * 1024 * 1024);
                results += block != nullptr ? "y" : "n";
                std::free(block);
            }
            channel.Send(results);
        },
        bounds(5, std::chrono::seconds(10)));
    std::string results;
    ASSERT_EQ(worker.Receive(results, 10), 0);
    EXPECT_EQ(results, "yn");
}

// The worker keeps the channel, the directory and the standard three; a
// file this process holds open (a log, another store) is not the worker's.
TEST_F(Worker, KeepsNoOtherOpenFile) {
    // Above the numbers the worker gives its own two.
    const int opened = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int held = ::fcntl(opened, F_DUPFD, 50);
    ::close(opened);
    ASSERT_GE(held, 50);
    ConfinedWorker worker = start(
        [held](WorkerChannel& channel, int directory) {
            struct stat info;
            std::string report = fstat(held, &info) == 0 ? "held open " : "";
            if (fstat(directory, &info) != 0 || !S_ISDIR(info.st_mode)) report += "no directory";
            channel.Send(report);
        },
        bounds(5, std::chrono::seconds(10)));
    std::string report;
    ASSERT_EQ(worker.Receive(report, 100), 0);
    EXPECT_EQ(report, "");
    ::close(held);
}

// Run as root in a directory of another account's, the worker has that
// account's user and group only; in root's own directory it stays root.
// What it creates is the account's.
TEST_F(Worker, TakesThePowersOfTheAccountOwningTheDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another account";
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "the account's directory" : "root's directory");
        ASSERT_EQ(::chown(dir_.path().c_str(), given ? kAccount : 0, given ? kAccount : 0), 0);
        ConfinedWorker worker = start(
            [](WorkerChannel& channel, int directory) {
                gid_t groups[4];
                const int count = getgroups(4, groups);
                const int made = openat(directory, "made", O_WRONLY | O_CREAT | O_EXCL, 0600);
                channel.Send(std::to_string(getuid()) + " " + std::to_string(geteuid()) + " " +
                             std::to_string(getgid()) + " " + std::to_string(getegid()) + " " +
                             std::to_string(count) + " " + std::to_string(made >= 0) + " " +
                             std::to_string(setuid(0) == 0));
            },
            bounds(5, std::chrono::seconds(10)));
        std::string ids;
        ASSERT_EQ(worker.Receive(ids, 100), 0);
        const std::string id = std::to_string(given ? kAccount : 0);
        EXPECT_EQ(ids, id + " " + id + " " + id + " " + id + " " + (given ? "1" : std::to_string(getgroups(0, nullptr))) +
                           " 1 " + (given ? "0" : "1"));
        struct stat made;
        ASSERT_EQ(::stat(dir_.path("made").c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, given ? kAccount : 0u);
        fs::remove(dir_.path("made"));
    }
}

// A worker may lower the limit on the files it writes, never raise it past
// the one it inherited.
TEST_F(Worker, LimitsTheFilesItWritesBelowWhatItInherited) {
    ConfinedWorker worker = start(
        [](WorkerChannel& channel, int directory) {
            std::string results;
            for (const unsigned long long limit : {4096ull, 1ull << 30}) {
                LimitWrittenFileSize(limit);
                const int fd = openat(directory, "grown", O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const std::string bytes(8192, 'x');
                results += write(fd, bytes.data(), bytes.size()) == 8192 ? "whole " : "cut ";
                close(fd);
            }
            channel.Send(results);
        },
        bounds(5, std::chrono::seconds(10)));
    std::string results;
    ASSERT_EQ(worker.Receive(results, 100), 0);
    EXPECT_EQ(results, "cut cut ");
}

}  // namespace
