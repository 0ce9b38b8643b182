#include "logging/ThreadQueue.h"

#include <utility>

#include "platform/Threads.h"

namespace OrvaneLogger {

namespace {

// Holds a mutex handle for a scope. A mutex here is not released when its
// owner fails, so every path out of the scope, exceptions included, has to
// release it: a held queue mutex would hang every later logging call.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex) {
        WaitForSingleObject(mutex_, INFINITE);
    }
    ~MutexHold() {
        ReleaseMutex(mutex_);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    HANDLE mutex_;
};

}  // namespace

ThreadQueue::ThreadQueue(Logger* owner, DWORD pollMilliseconds)
    : threshold_(100),
      queueMutex_(nullptr),
      thread_(nullptr),
      wakeEvent_(nullptr),
      owner_(owner),
      stop_(false),
      stopMutex_(nullptr),
      pollMilliseconds_(pollMilliseconds) {
    queueMutex_ = CreateMutexExA(nullptr, nullptr, 0, MUTEX_ALL_ACCESS);
    stopMutex_ = CreateMutexExA(nullptr, nullptr, 0, MUTEX_ALL_ACCESS);
    // Auto-reset and created signalled: the worker's first wait returns at once.
    wakeEvent_ = CreateEventExW(nullptr, nullptr, CREATE_EVENT_INITIAL_SET, EVENT_ALL_ACCESS);
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, threadProc, this, 0, nullptr));
}

ThreadQueue::~ThreadQueue() {
    {
        MutexHold hold(stopMutex_);
        stop_ = true;
    }
    // Woken now rather than at its next poll, so that exit does not wait.
    SetEvent(wakeEvent_);
    WaitForSingleObject(thread_, INFINITE);

    std::deque<LogRecord> rest;
    {
        MutexHold hold(queueMutex_);
        takeAll(rest);
    }
    try {
        owner_->dispatch(std::move(rest));
    } catch (...) {
        // A sink failing at exit loses its lines; it must not end the process.
    }

    CloseHandle(queueMutex_);
    CloseHandle(stopMutex_);
    CloseHandle(thread_);
    CloseHandle(wakeEvent_);
}

void ThreadQueue::push(LogRecord record) {
    MutexHold hold(queueMutex_);
    queue_.push_back(std::move(record));
    if (queue_.size() >= threshold_) {
        SetEvent(wakeEvent_);
    }
}

void ThreadQueue::run() {
    try {
        for (;;) {
            {
                MutexHold hold(stopMutex_);
                if (stop_) {
                    return;
                }
            }
            WaitForSingleObject(wakeEvent_, pollMilliseconds_);

            std::deque<LogRecord> batch;
            {
                MutexHold hold(queueMutex_);
                if (queue_.size() >= threshold_) {
                    takeAll(batch);
                } else if (!queue_.empty()) {
                    // A partial batch waits until its newest record is two seconds old.
                    const __time64_t newest = queue_.back().created;
                    if (logTimeNow().seconds - 1 > newest) {
                        takeAll(batch);
                    }
                }
            }
            // Written outside the queue mutex: a logging call never waits for a sink.
            if (!batch.empty()) {
                owner_->dispatch(std::move(batch));
            }
        }
    } catch (...) {
        // Ends the worker; later records wait for the destruction.
    }
}

void ThreadQueue::takeAll(std::deque<LogRecord>& out) {
    if (out.empty()) {
        out.swap(queue_);
        return;
    }
    while (!queue_.empty()) {
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
}

std::deque<LogRecord>* ThreadQueue::takeAllNew() {
    auto* out = new std::deque<LogRecord>();
    takeAll(*out);
    return out;
}

unsigned threadProc(void* queue) {
    if (queue != nullptr) {
        static_cast<ThreadQueue*>(queue)->run();
    }
    return 0;
}

}  // namespace OrvaneLogger
