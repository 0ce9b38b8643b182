// Shared helpers of the logging tests: a clock the test sets, a sink that
// records what reaches it, and a guard that turns a hang into a failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogSinks.h"
#include "logging/Logger.h"

namespace logtest {

// Long enough never to fire on a working build; only ends a hang.
constexpr std::chrono::seconds kHangGuard{30};

// Installed for its lifetime; every read is counted so that a test can wait
// until the worker has looked at the time.
class FakeClock : public OrvaneLogger::LogClock {
public:
    explicit FakeClock(__time64_t seconds, unsigned short milliseconds = 0)
        : time_{seconds, milliseconds} {
        previous_ = OrvaneLogger::setLogClock(this);
    }
    ~FakeClock() override { OrvaneLogger::setLogClock(previous_); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    OrvaneLogger::LogTime now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads_;
        changed_.notify_all();
        if (throwOnNextRead_) {
            throwOnNextRead_ = false;
            ++throws_;
            throw std::runtime_error("clock failure");
        }
        return time_;
    }

    void set(__time64_t seconds, unsigned short milliseconds = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        time_ = {seconds, milliseconds};
    }

    void throwOnNextRead() {
        std::lock_guard<std::mutex> lock(mutex_);
        throwOnNextRead_ = true;
    }

    unsigned reads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

    // Waits until `count` more reads than now have happened. Two reads by the
    // worker mean it has finished the whole cycle of the first one.
    bool awaitMoreReads(unsigned count) {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned target = reads_ + count;
        return changed_.wait_for(lock, kHangGuard, [&] { return reads_ >= target; });
    }

    // Waits up to `limit` until the reads have reached `total`; false when they
    // have not.
    bool awaitReads(unsigned total, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reads_ >= total; });
    }

    bool awaitThrows(unsigned count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return throws_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    OrvaneLogger::LogTime time_;
    unsigned reads_ = 0;
    bool throwOnNextRead_ = false;
    unsigned throws_ = 0;
    OrvaneLogger::LogClock* previous_ = nullptr;
};

// What the recording sinks of a test saw.
class Journal {
public:
    void add(const OrvaneLogger::LogRecord& record) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (throwOnNextRecord_) {
            throwOnNextRecord_ = false;
            ++throws_;
            changed_.notify_all();
            throw std::runtime_error("sink failure");
        }
        levels_.push_back(record.level);
        messages_.push_back(record.message);
        changed_.notify_all();
    }

    void noteDestroyed() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++destroyed_;
    }

    void throwOnNextRecord() {
        std::lock_guard<std::mutex> lock(mutex_);
        throwOnNextRecord_ = true;
    }

    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<int> levels() {
        std::lock_guard<std::mutex> lock(mutex_);
        return levels_;
    }
    int destroyed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return destroyed_;
    }

    bool awaitRecords(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return messages_.size() >= count; });
    }
    bool awaitThrows(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangGuard, [&] { return throws_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> levels_;
    std::vector<std::string> messages_;
    bool throwOnNextRecord_ = false;
    int throws_ = 0;
    int destroyed_ = 0;
};

class RecordingSink : public OrvaneLogger::AbstractLogSink {
public:
    explicit RecordingSink(Journal& journal) : journal_(journal) {}
    ~RecordingSink() override { journal_.noteDestroyed(); }
    void write(OrvaneLogger::LogRecord record) override { journal_.add(record); }

private:
    Journal& journal_;
};

// A second sink type, to tell "same type" from "another type".
class OtherRecordingSink : public RecordingSink {
public:
    using RecordingSink::RecordingSink;
};

// Runs action on its own thread. A hang (a lost wake-up, a mutex never
// released) ends the test binary with a message instead of blocking ctest.
inline void finishesOrAbort(const std::function<void()>& action, const char* what) {
    std::packaged_task<void()> task(action);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(kHangGuard) != std::future_status::ready) {
        std::fprintf(stderr, "hang: %s did not finish\n", what);
        std::abort();
    }
    runner.join();
    done.get();
}

inline OrvaneLogger::LogRecord record(const std::string& message, int level = OrvaneLogger::LogLevelError) {
    return OrvaneLogger::LogRecord(level, "Test::run", "C:\\src\\test.cpp", 1, message);
}

}  // namespace logtest
