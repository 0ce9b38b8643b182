#include "platform/Threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/Errors.h"

namespace {

// Waits on cv until ready() holds or the milliseconds have passed, measured
// on the monotonic clock. True when ready() holds.
template <class Ready>
bool waitUntilReady(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    DWORD milliseconds, Ready ready) {
    if (milliseconds == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return cv.wait_until(lock, deadline, ready);
}

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual DWORD wait(DWORD milliseconds) = 0;
};

class MutexObject : public KernelObject {
public:
    explicit MutexObject(bool initiallyOwned) {
        if (initiallyOwned) {
            owner_ = std::this_thread::get_id();
            depth_ = 1;
        }
    }

    DWORD wait(DWORD milliseconds) override {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(state_);
        if (depth_ != 0 && owner_ == self) {
            ++depth_;
            return WAIT_OBJECT_0;
        }
        if (!waitUntilReady(lock, freed_, milliseconds, [this] { return depth_ == 0; })) {
            return WAIT_TIMEOUT;
        }
        owner_ = self;
        depth_ = 1;
        return WAIT_OBJECT_0;
    }

    BOOL release() {
        std::lock_guard<std::mutex> lock(state_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            freed_.notify_one();
        }
        return TRUE;
    }

private:
    std::mutex state_;
    std::condition_variable freed_;
    std::thread::id owner_;
    unsigned long depth_ = 0;  // waits of the owner not yet released
};

class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool initiallySet) : manualReset_(manualReset), signalled_(initiallySet) {}

    DWORD wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> lock(state_);
        if (!waitUntilReady(lock, changed_, milliseconds, [this] { return signalled_; })) {
            return WAIT_TIMEOUT;
        }
        if (!manualReset_) {
            signalled_ = false;
        }
        return WAIT_OBJECT_0;
    }

    void set() {
        std::lock_guard<std::mutex> lock(state_);
        signalled_ = true;
        if (manualReset_) {
            changed_.notify_all();
        } else {
            changed_.notify_one();
        }
    }

    void reset() {
        std::lock_guard<std::mutex> lock(state_);
        signalled_ = false;
    }

private:
    std::mutex state_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool signalled_;
};

// What the running thread shares with its handle; the thread holds it until
// it has returned, so it outlives a closed handle.
struct ThreadEnd {
    std::mutex state;
    std::condition_variable reached;
    bool ended = false;
};

class ThreadObject : public KernelObject {
public:
    ThreadObject() : end_(std::make_shared<ThreadEnd>()) {}

    ~ThreadObject() override {
        // The last handle of a running thread is gone: it runs on by itself.
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

    void start(unsigned (*startAddress)(void*), void* argList) {
        std::shared_ptr<ThreadEnd> end = end_;
        thread_ = std::thread([end, startAddress, argList] {
            startAddress(argList);
            std::lock_guard<std::mutex> lock(end->state);
            end->ended = true;
            end->reached.notify_all();
        });
        id_ = thread_.get_id();
    }

    DWORD wait(DWORD milliseconds) override {
        // A wait without a bound is the join itself: the waiter wakes once,
        // when the thread is gone, rather than at the procedure's return and
        // then again at the thread's end. A thread waiting for itself waits
        // for its procedure's return, for ever, as on Windows.
        if (milliseconds != INFINITE || id_ == std::this_thread::get_id()) {
            std::unique_lock<std::mutex> lock(end_->state);
            if (!waitUntilReady(lock, end_->reached, milliseconds, [this] { return end_->ended; })) {
                return WAIT_TIMEOUT;
            }
        }
        std::lock_guard<std::mutex> lock(joining_);
        if (thread_.joinable()) {
            thread_.join();
        }
        return WAIT_OBJECT_0;
    }

private:
    std::shared_ptr<ThreadEnd> end_;
    std::mutex joining_;
    std::thread thread_;
    std::thread::id id_;  // set before the handle is handed out, never changed
};

// The live handles of this header. Deliberately never destroyed: the log's
// worker is stopped from a destructor that runs at process exit, possibly
// after the destructors of statics created later than it.
class HandleTable {
public:
    // Handle values are never reused (as on Windows, multiples of 4), so a
    // stale handle fails instead of reaching a newer object.
    HANDLE add(std::shared_ptr<KernelObject> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastValue_ += 4;
        HANDLE handle = reinterpret_cast<HANDLE>(lastValue_);
        objects_[handle] = std::move(object);
        return handle;
    }

    std::shared_ptr<KernelObject> find(HANDLE handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }

    bool remove(HANDLE handle) {
        std::shared_ptr<KernelObject> last;  // released outside the lock
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) {
            return false;
        }
        last = std::move(it->second);
        objects_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    uintptr_t lastValue_ = 0x1000;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects_;
};

HandleTable& handles() {
    static HandleTable* table = new HandleTable();
    return *table;
}

template <class Object>
std::shared_ptr<Object> findAs(HANDLE handle) {
    std::shared_ptr<Object> object = std::dynamic_pointer_cast<Object>(handles().find(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return object;
}

std::atomic<unsigned> lastThreadId{0};

}  // namespace

uintptr_t _beginthreadex(void* /*security*/, unsigned /*stackSize*/, unsigned (*startAddress)(void*),
                         void* argList, unsigned initFlag, unsigned* threadId) {
    if (startAddress == nullptr || initFlag != 0) {
        errno = EINVAL;
        return 0;
    }
    auto thread = std::make_shared<ThreadObject>();
    try {
        thread->start(startAddress, argList);
    } catch (const std::system_error&) {
        errno = EAGAIN;
        return 0;
    }
    if (threadId != nullptr) {
        *threadId = ++lastThreadId;
    }
    return reinterpret_cast<uintptr_t>(handles().add(std::move(thread)));
}

HANDLE CreateMutexExA(LPSECURITY_ATTRIBUTES /*lpMutexAttributes*/, LPCSTR lpName, DWORD dwFlags,
                      DWORD /*dwDesiredAccess*/) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return handles().add(std::make_shared<MutexObject>((dwFlags & CREATE_MUTEX_INITIAL_OWNER) != 0));
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, LPCWSTR lpName, DWORD dwFlags,
                      DWORD /*dwDesiredAccess*/) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return handles().add(std::make_shared<EventObject>((dwFlags & CREATE_EVENT_MANUAL_RESET) != 0,
                                                       (dwFlags & CREATE_EVENT_INITIAL_SET) != 0));
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    std::shared_ptr<KernelObject> object = findAs<KernelObject>(hHandle);
    if (!object) {
        return WAIT_FAILED;
    }
    return object->wait(dwMilliseconds);
}

BOOL ReleaseMutex(HANDLE hMutex) {
    std::shared_ptr<MutexObject> mutex = findAs<MutexObject>(hMutex);
    return mutex ? mutex->release() : FALSE;
}

BOOL SetEvent(HANDLE hEvent) {
    std::shared_ptr<EventObject> event = findAs<EventObject>(hEvent);
    if (!event) {
        return FALSE;
    }
    event->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    std::shared_ptr<EventObject> event = findAs<EventObject>(hEvent);
    if (!event) {
        return FALSE;
    }
    event->reset();
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    if (!handles().remove(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
