// Threads, mutexes and events with their Windows results.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/Threads.h"

namespace {

// Closes the handle when the test ends, whatever happens.
class Handle {
public:
    // Owns one handle and closes it when the test ends. A null handle, as from a failed create, is
    // not closed. Copying is deleted so that two owners never close the same handle.
    explicit Handle(HANDLE handle) : handle_(handle) {}
    // _beginthreadex gives the thread's handle as a uintptr_t, or 0 when it refuses to start the
    // thread. A 0 becomes a null handle here, which the destructor skips.
    explicit Handle(uintptr_t thread) : handle_(reinterpret_cast<HANDLE>(thread)) {}
    ~Handle() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// With no flags, the result is an unnamed mutex that no thread owns yet. The name is null because
// named objects are refused, as the last test shows.
HANDLE newMutex(DWORD flags = 0) {
    return CreateMutexExA(nullptr, nullptr, flags, MUTEX_ALL_ACCESS);
}

// Creates an unnamed event. A flags value of 0 gives an auto-reset event that starts unset.
HANDLE newEvent(DWORD flags) {
    return CreateEventExW(nullptr, nullptr, flags, EVENT_ALL_ACCESS);
}

// What a started thread does: waits for `go`, records the argument, signals `done`.
struct Job {
    // The thread waits for this event before it reads argument. It is auto-reset, so each SetEvent
    // lets exactly one such wait through.
    HANDLE go;
    // The thread sets this event after it has written seen. A waiter can then read seen without
    // joining the thread.
    HANDLE done;
    int seen = 0;
    int argument = 0;
};

// This is the thread procedure given to _beginthreadex. Its exit code 7 is never checked by the
// tests.
unsigned runJob(void* data) {
    Job* job = static_cast<Job*>(data);
    WaitForSingleObject(job->go, INFINITE);
    job->seen = job->argument;
    SetEvent(job->done);
    return 7;
}

// The result of a wait on another thread.
DWORD waitElsewhere(HANDLE handle, DWORD milliseconds) {
    DWORD result = WAIT_FAILED;
    // The wait runs on a new thread, so it never counts as the owner of a mutex the test thread
    // holds. join() also orders the write to result before the read below.
    std::thread other([&] { result = WaitForSingleObject(handle, milliseconds); });
    other.join();
    return result;
}

TEST(Mutex, OwnerWaitsAgainAndReleasesAsOftenOthersWaitUntilThen) {
    Handle mutex(newMutex(CREATE_MUTEX_INITIAL_OWNER));
    ASSERT_NE(mutex.get(), nullptr);
    // The creator already owns the mutex, so this wait succeeds at once and raises the ownership
    // count to two.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);  // the owner: counted again
    EXPECT_EQ(waitElsewhere(mutex.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(waitElsewhere(mutex.get(), 20), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    // One release leaves the count at one, so other threads are still kept out.
    EXPECT_EQ(waitElsewhere(mutex.get(), 0), WAIT_TIMEOUT);  // one wait still held
    EXPECT_TRUE(ReleaseMutex(mutex.get()));

    // Free now: another thread takes it (and ends without releasing it).
    EXPECT_EQ(waitElsewhere(mutex.get(), INFINITE), WAIT_OBJECT_0);
    // Last error is cleared so that the check below sees only what ReleaseMutex set.
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex.get()));  // not the owner
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT);  // never reported as abandoned
}

// Three threads each make 20000 increments, each one a separate read and write. Only mutual
// exclusion stops increments from being lost, which would leave counter below 60000.
TEST(Mutex, ExcludesOtherThreads) {
    Handle mutex(newMutex());
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            WaitForSingleObject(mutex.get(), INFINITE);
            long seen = counter;
            counter = seen + 1;
            ReleaseMutex(mutex.get());
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);
}

// An auto-reset event is cleared by the wait that it satisfies, so a second zero wait times out. A
// manual-reset event stays set until ResetEvent is called.
TEST(Event, ResetRules) {
    struct Row {
        const char* name;
        DWORD flags;
        DWORD first;
        DWORD second;  // another wait right after the first
    };
    const Row rows[] = {
        {"auto-reset, initially set", CREATE_EVENT_INITIAL_SET, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"auto-reset, not set", 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual reset, initially set", CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET, WAIT_OBJECT_0,
         WAIT_OBJECT_0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Handle event(newEvent(row.flags));
        ASSERT_NE(event.get(), nullptr);
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), row.first);
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), row.second);
        // Whatever the row, reset and then set must give the same results for both kinds of event.
        EXPECT_TRUE(ResetEvent(event.get()));
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(event.get()));
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    }
}

TEST(Event, FiniteWaitWithoutSignalTimesOut) {
    Handle event(newEvent(0));
    EXPECT_EQ(WaitForSingleObject(event.get(), 15), WAIT_TIMEOUT);
}

TEST(Thread, RunsWithItsArgumentAndIsJoinedByWaiting) {
    Handle go(newEvent(0));
    Handle done(newEvent(CREATE_EVENT_MANUAL_RESET));
    Job job{go.get(), done.get()};
    job.argument = 42;
    unsigned firstId = 0;
    Handle thread(_beginthreadex(nullptr, 0, runJob, &job, 0, &firstId));
    ASSERT_NE(thread.get(), nullptr);
    EXPECT_NE(firstId, 0u);

    // The thread is still blocked on go, so its handle is not yet signalled.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);  // blocked on go
    SetEvent(go.get());  // the waiting thread is released by the signal
    // Waiting on the thread's handle works as a join. After it, the thread's write of 42 to seen
    // is visible.
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(job.seen, 42);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);  // stays signalled once ended

    // The first thread's wait used up go's earlier signal. go is set again before this start, so
    // the second thread passes its wait at once.
    Job second{go.get(), done.get()};
    unsigned secondId = 0;
    SetEvent(go.get());
    Handle other(_beginthreadex(nullptr, 0, runJob, &second, 0, &secondId));
    EXPECT_EQ(WaitForSingleObject(other.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_NE(secondId, firstId);
}

// A thread that waits without a bound for its own end waits for ever, as on
// Windows; it neither returns nor ends the process. Run in a child that
// leaves while the thread still waits.
unsigned waitForSelf(void* data) {
    HANDLE* self = static_cast<HANDLE*>(data);
    // Spins until the starting thread publishes this thread's own handle. The acquire load pairs
    // with that thread's release store.
    while (__atomic_load_n(self, __ATOMIC_ACQUIRE) == nullptr) {
        std::this_thread::yield();
    }
    WaitForSingleObject(*self, INFINITE);
    // The child exits with code 2 only if the wait returns, which fails ExitedWithCode(0).
    std::_Exit(2);  // the wait returned
}

// The child waits 300 ms on an event that is never set, then exits with 0 if the thread started.
// This shows the self-waiting thread neither ended the process nor returned.
TEST(Thread, WaitingWithoutBoundForItselfWaitsForEver) {
    EXPECT_EXIT(
        {
            static HANDLE self = nullptr;
            const uintptr_t started = _beginthreadex(nullptr, 0, waitForSelf, &self, 0, nullptr);
            __atomic_store_n(&self, reinterpret_cast<HANDLE>(started), __ATOMIC_RELEASE);
            Handle stays(newEvent(0));
            WaitForSingleObject(stays.get(), 300);
            std::_Exit(started != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Thread, ClosingTheHandleLetsItRunOn) {
    Handle go(newEvent(0));
    Handle done(newEvent(CREATE_EVENT_MANUAL_RESET));
    Job job{go.get(), done.get()};
    job.argument = 5;
    // A raw HANDLE is used because it is closed explicitly below, and a Handle would close it a
    // second time.
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, runJob, &job, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(go.get());
    // The thread's handle is already closed, so the test waits on done in place of the thread.
    EXPECT_EQ(WaitForSingleObject(done.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(job.seen, 5);
}

TEST(Thread, RefusedStarts) {
    struct Row {
        const char* name;
        unsigned (*start)(void*);
        unsigned flags;
    };
    const Row rows[] = {
        {"no procedure", nullptr, 0},
        {"suspended", runJob, CREATE_SUSPENDED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // errno is cleared so that the check sees only what _beginthreadex set.
        errno = 0;
        EXPECT_EQ(_beginthreadex(nullptr, 0, row.start, nullptr, row.flags, nullptr), 0u);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(Handles, WrongOrClosedHandlesFail) {
    // This handle is closed at once, so every later use of it below goes to a closed handle.
    HANDLE closed = newEvent(0);
    ASSERT_TRUE(CloseHandle(closed));
    Handle mutex(newMutex());
    Handle event(newEvent(0));
    int notAHandle = 0;

    struct Row {
        const char* name;
        bool failed;
    };
    // Each row's result is computed while the array is built, in order. So "close twice" runs
    // after the wait on the already closed handle.
    const Row rows[] = {
        {"wait on a closed handle", WaitForSingleObject(closed, 0) == WAIT_FAILED},
        {"close twice", !CloseHandle(closed)},
        {"close null", !CloseHandle(nullptr)},
        {"wait on foreign memory", WaitForSingleObject(&notAHandle, 0) == WAIT_FAILED},
        {"release an event", !ReleaseMutex(event.get())},
        {"set a mutex", !SetEvent(mutex.get())},
        {"reset a mutex", !ResetEvent(mutex.get())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.failed);
    }
    SetLastError(0);
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handles, NamedObjectsAreNotSupported) {
    SetLastError(0);
    // The create fails only because a name is given; the same call with a null name succeeds in
    // newMutex.
    EXPECT_EQ(CreateMutexExA(nullptr, "Global\\x", 0, MUTEX_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    SetLastError(0);
    EXPECT_EQ(CreateEventExW(nullptr, L"x", 0, EVENT_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
