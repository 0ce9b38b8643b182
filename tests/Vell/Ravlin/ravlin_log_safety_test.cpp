// The ravlin binary against a log name a less trusted user has prepared, a
// careless umask, an action name with line breaks and a file-size limit:
// the log never reaches another file, never hangs the run and never gets a
// line of the caller's choosing, and the exit code tells what happened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/InstallationFixture.h"
#include "support/RunProcess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedUmask.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::ProcessResult;
using ravlin_test::readFile;
using ravlin_test::ScopedFileSizeLimit;
using ravlin_test::writeBytes;

namespace {

// The less trusted account of the installation (nobody).
constexpr uid_t kOtherUser = 65534;

// A FIFO's open for writing waits for a reader. When the run is still going
// after the guard time, this opens the FIFO for reading so that it can end,
// and the test fails instead of hanging.
class FifoReleaser {
public:
    explicit FifoReleaser(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { watch(); }) {}
    ~FifoReleaser() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (reader_ >= 0) ::close(reader_);
    }
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;

    bool released() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reader_ >= 0;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return finished_; })) {
            reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    }

    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    int reader_ = -1;
    std::thread thread_;  // last: starts once the rest is ready
};

struct PreparedName {
    const char* what;
    // Prepares the log's name; outside is a file beside the installation
    // that stands for a file of root's elsewhere.
    std::function<void(const std::string& log, const std::string& outside)> prepare;
    const char* outsideAfter;  // null: outside must not exist afterwards
};

class RavlinLog : public ::testing::Test {
protected:
    void SetUp() override {
        install.write();
        install.writeServiceConfig("<LogLevel>3</LogLevel>");  // every run writes lines
    }

    std::string logDirectory() const { return install.yelDir + "/Logs"; }
    std::string logPath() const { return logDirectory() + "/ravlin.log"; }
    std::string databasePath() const { return install.historicalDir + "/analytics.dat"; }

    ProcessResult increment(const std::string& name) const {
        return ravlin_test::runProcess(RAVLIN_EXE, {"ravlin", "increment", "action", name},
                                       {{"RAVLIN_REGISTRY", install.registryPath}});
    }

    // The recorded actions; none when the database or its table is missing.
    std::vector<std::string> actions() const {
        if (!fs::exists(databasePath()) ||
            ravlin_test::queryRows(databasePath(), "SELECT count(*) FROM sqlite_master WHERE name = 'ANALYTICS'") ==
                std::vector<std::string>{"0"}) {
            return {};
        }
        return ravlin_test::queryRows(databasePath(), "SELECT ACTION FROM ANALYTICS ORDER BY ACTION");
    }

    // Each case's name loses the run's lines: the run neither waits nor
    // fails, the action is recorded, and the file outside stays as it was.
    template <size_t N>
    void expectEachNameLosesTheLines(const PreparedName (&cases)[N]) {
        const std::string outside = install.root + "/outside";
        std::vector<std::string> recorded;
        for (const PreparedName& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove_all(logDirectory());
            fs::remove(outside);
            fs::create_directories(logDirectory());
            c.prepare(logPath(), outside);

            const std::string name = "run" + std::to_string(recorded.size() + 1);
            ProcessResult result;
            bool hung = false;
            {
                FifoReleaser releaser(logPath());
                result = increment(name);
                hung = releaser.released();
            }
            EXPECT_FALSE(hung) << "the run waited for a reader of the log";
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.err, "");
            recorded.push_back(name);
            EXPECT_EQ(actions(), recorded);
            if (c.outsideAfter == nullptr) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
            } else {
                EXPECT_EQ(readFile(outside), c.outsideAfter);
            }
        }
    }

    InstallationFixture install;
};

TEST_F(RavlinLog, PreparedLogNameLosesTheLinesAndTheActionIsStillRecorded) {
    const PreparedName cases[] = {
        {"a second hard link of root's file",
         [](const std::string& log, const std::string& outside) {
             writeBytes(outside, "root's\n");
             ASSERT_EQ(::link(outside.c_str(), log.c_str()), 0);
         },
         "root's\n"},
        {"a FIFO",
         [](const std::string& log, const std::string&) { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }, nullptr},
    };
    expectEachNameLosesTheLines(cases);
}

TEST_F(RavlinLog, AnotherUsersLinkAtTheLogNameLosesTheLines) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    const PreparedName cases[] = {
        {"another user's link to root's file",
         [](const std::string& log, const std::string& outside) {
             writeBytes(outside, "root's\n");
             ASSERT_EQ(::symlink(outside.c_str(), log.c_str()), 0);
             ASSERT_EQ(::lchown(log.c_str(), kOtherUser, kOtherUser), 0);
         },
         "root's\n"},
        {"another user's link to a missing path",
         [](const std::string& log, const std::string& outside) {
             ASSERT_EQ(::symlink(outside.c_str(), log.c_str()), 0);
             ASSERT_EQ(::lchown(log.c_str(), kOtherUser, kOtherUser), 0);
         },
         nullptr},
    };
    expectEachNameLosesTheLines(cases);
}

TEST_F(RavlinLog, RegularLogIsAppendedToAsBefore) {
    fs::create_directories(logDirectory());
    writeBytes(logPath(), "earlier run\r\n");
    ASSERT_EQ(increment("click").exitCode, 0);
    const std::string log = readFile(logPath());
    EXPECT_EQ(log.rfind("earlier run\r\n", 0), 0u) << log;
    EXPECT_NE(log.find(": Ravlin:Operations incrementActionCount Action Name click \r\n"), std::string::npos) << log;
}

TEST_F(RavlinLog, CarelessUmaskLeavesLogDirectoryAndFileWritableByTheOwnerOnly) {
    ProcessResult result;
    {
        ravlin_test::ScopedUmask umask(000);
        result = increment("click");
    }
    ASSERT_EQ(result.exitCode, 0);
    struct stat info;
    ASSERT_EQ(::stat(logDirectory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(RavlinLog, LineBreaksInAnActionNameStartNoLineOfTheirOwn) {
    const std::string name = "a\r\n01/01/2024 00:00:00.000 [Error] : Injected line";
    ASSERT_EQ(increment(name).exitCode, 0);
    EXPECT_EQ(actions(), std::vector<std::string>{name});  // the row keeps the name as it is

    const std::string log = readFile(logPath());
    EXPECT_NE(log.find("Action Name a\\r\\n01/01/2024 00:00:00.000 [Error] : Injected line \r\n"), std::string::npos)
        << log;
    size_t start = 0;
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = log.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_EQ(line.find("[Information] : "), 24u) << line;  // no [Error] line of the caller's
    }
    EXPECT_EQ(start, log.size());
}

// Under "ulimit -f" a write past the limit fails instead of killing the run:
// a log already past it loses its lines while the action is recorded (exit
// 0); a database that cannot grow either is reported (exit 3).
TEST_F(RavlinLog, FileSizeLimitFailsWritesInsteadOfKillingTheRun) {
    const struct {
        const char* what;
        rlim_t limit;
        int exitCode;
        const char* err;
        std::vector<std::string> rows;
    } cases[] = {
        {"room for the database only", 64 * 1024, 0, "", {"click"}},
        {"room for neither", 4 * 1024, 3, "Action not recorded: disk I/O error\n", {}},
    };
    const std::string fullLog(64 * 1024 + 100, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(databasePath());
        fs::create_directories(logDirectory());
        writeBytes(logPath(), fullLog);
        ProcessResult result;
        {
            ScopedFileSizeLimit limited(c.limit);
            result = increment("click");
        }
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(actions(), c.rows);
        EXPECT_EQ(readFile(logPath()), fullLog);
    }
}

}  // namespace
