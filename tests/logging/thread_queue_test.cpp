// The worker queue: order, batching by count and by age, the drain at
// destruction, and failures that must not block later logging calls.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/LogTestSupport.h"
#include "logging/ThreadQueue.h"
#include "platform/Threads.h"

namespace {

using OrvaneLogger::Logger;
using OrvaneLogger::ThreadQueue;
using logtest::finishesOrAbort;
using logtest::record;

constexpr __time64_t kStart = 1706756645;

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> texts;
    for (int i = from; i < to; ++i) {
        texts.push_back(std::to_string(i));
    }
    return texts;
}

class WorkerQueue : public ::testing::Test {
protected:
    WorkerQueue() { owner.addSink(new logtest::RecordingSink(journal)); }

    // A worker that polls at the given interval; INFINITE means that only a
    // wake-up (the 100th record, the destruction) makes it look.
    void start(DWORD pollMilliseconds) { queue.reset(new ThreadQueue(&owner, pollMilliseconds)); }

    void pushAll(int from, int to) {
        for (int i = from; i < to; ++i) {
            queue->push(record(std::to_string(i)));
        }
    }

    void destroyQueue() {
        finishesOrAbort([this] { queue.reset(); }, "the queue's destruction");
    }

    logtest::FakeClock clock{kStart};
    logtest::Journal journal;
    Logger owner;
    std::unique_ptr<ThreadQueue> queue;  // destroyed before owner, clock and journal
};

TEST_F(WorkerQueue, DestructionWakesTheSleepingWorkerAndWritesWhatIsLeft) {
    // With no poll, the destruction ends only if it wakes the worker itself.
    start(INFINITE);
    const unsigned before = clock.reads();
    pushAll(0, 1);  // one read: the record's time
    // The worker's first look (its start-up wake) may come before or after the
    // record; either way it then sleeps without a poll. Give it the chance to
    // look at the young record first, without depending on it.
    clock.awaitReads(before + 2, std::chrono::milliseconds(500));
    pushAll(1, 50);
    destroyQueue();
    EXPECT_EQ(journal.messages(), numbered(0, 50));
}

TEST_F(WorkerQueue, BatchesAndTheDrainKeepTheOrder) {
    start(INFINITE);
    pushAll(0, 250);  // full batches by count, the rest by the drain
    destroyQueue();
    EXPECT_EQ(journal.messages(), numbered(0, 250));
}

TEST_F(WorkerQueue, HundredthRecordWakesTheWorker) {
    start(INFINITE);
    pushAll(0, 99);
    EXPECT_TRUE(journal.messages().empty());  // young records, no wake-up
    pushAll(99, 100);
    ASSERT_TRUE(journal.awaitRecords(100));
    EXPECT_EQ(journal.messages(), numbered(0, 100));
    destroyQueue();
}

TEST_F(WorkerQueue, PartialBatchWaitsUntilTheNewestRecordIsTwoSecondsOld) {
    start(1);
    pushAll(0, 1);  // created at kStart
    ASSERT_TRUE(clock.awaitMoreReads(2));
    EXPECT_TRUE(journal.messages().empty());

    clock.set(kStart + 1);
    pushAll(1, 2);  // created at kStart + 1
    clock.set(kStart + 2);  // the first record is two seconds old, the newest one second
    ASSERT_TRUE(clock.awaitMoreReads(2));
    EXPECT_TRUE(journal.messages().empty());

    clock.set(kStart + 3);
    ASSERT_TRUE(journal.awaitRecords(2));
    EXPECT_EQ(journal.messages(), numbered(0, 2));
    destroyQueue();
}

TEST_F(WorkerQueue, FailureWhileHoldingTheQueueDoesNotBlockLaterCalls) {
    start(1);
    pushAll(0, 1);
    clock.throwOnNextRead();  // the worker's age test fails under the queue mutex
    ASSERT_TRUE(clock.awaitThrows(1));
    finishesOrAbort([this] { pushAll(1, 150); }, "logging after the worker failed");
    destroyQueue();
    EXPECT_EQ(journal.messages(), numbered(0, 150));
}

TEST_F(WorkerQueue, SinkFailureEndsTheWorkerWithoutBlockingLaterCalls) {
    start(INFINITE);
    journal.throwOnNextRecord();
    pushAll(0, 100);  // this batch meets the failing sink and is lost with it
    ASSERT_TRUE(journal.awaitThrows(1));
    finishesOrAbort([this] { pushAll(100, 230); }, "logging after a sink failed");
    destroyQueue();
    EXPECT_EQ(journal.messages(), numbered(100, 230));
}

}  // namespace
