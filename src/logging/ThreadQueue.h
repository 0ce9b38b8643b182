// The log's worker thread. Logging calls only append their record to the
// queue under a mutex; the worker writes the records in batches through
// Logger::dispatch, outside the mutex, so a call never waits for file output.
// A batch is taken when 100 records are waiting (the 100th wakes the worker
// at once) or when the newest waiting record is at least two seconds old
// (looked at when the worker wakes, at least once per poll interval). The
// destruction wakes the worker at once, waits for it to end and writes the
// rest itself.
#ifndef RAVLIN_LOGGING_THREADQUEUE_H
#define RAVLIN_LOGGING_THREADQUEUE_H

#include <deque>

#include "logging/Logger.h"
#include "platform/WinTypes.h"

namespace OrvaneLogger {

class ThreadQueue {
public:
    static constexpr DWORD kPollMilliseconds = 1000;

    // Creates the mutexes and the wake event, then starts the worker.
    // pollMilliseconds is the longest the worker sleeps between two looks at
    // the queue (INFINITE: only a wake-up ends its sleep).
    explicit ThreadQueue(Logger* owner, DWORD pollMilliseconds = kPollMilliseconds);
    // Stops the worker, writes what is left on the calling thread, closes
    // the handles.
    virtual ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // Appends the record; wakes the worker when the queue then holds at least
    // threshold records.
    void push(LogRecord record);
    // The worker loop. An exception (from a sink, or a failed allocation)
    // ends it quietly; later records wait for the destruction.
    void run();
    // Moves every queued record, in order, to the end of out. The caller
    // holds the queue mutex, or the worker has ended.
    void takeAll(std::deque<LogRecord>& out);
    // The same into a new deque that the caller owns.
    std::deque<LogRecord>* takeAllNew();

private:
    std::deque<LogRecord> queue_;
    unsigned threshold_;
    HANDLE queueMutex_;
    HANDLE thread_;
    HANDLE wakeEvent_;
    Logger* owner_;  // not owned
    bool stop_;
    HANDLE stopMutex_;
    DWORD pollMilliseconds_;
};

// The worker's thread procedure: runs ThreadQueue::run on a non-null queue,
// then returns 0.
unsigned threadProc(void* queue);

}  // namespace OrvaneLogger

#endif  // RAVLIN_LOGGING_THREADQUEUE_H
