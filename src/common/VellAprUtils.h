// Thin layer over the Apache Portable Runtime: scope owners for a pool and a
// held thread mutex, a generic owning pointer, names and texts of APR status
// codes, file information, and the framework's two exceptions.
#pragma once

#include <apr_errno.h>
#include <apr_file_io.h>
#include <apr_pools.h>
#include <apr_thread_mutex.h>
#include <apr_time.h>

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

// The framework's exception for a failed APR call. Its text reads
// "<file> (line <n>) status <name>: <step>: <APR's text for the status>".
class VellAprException {
public:
    VellAprException(const char* sourceFile, int line, apr_status_t status, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    std::string text;
};

// Owns an APR memory pool (no parent) for one scope.
class AprPool {
public:
    AprPool();   // throws VellAprException when the pool cannot be created
    ~AprPool();
    AprPool(const AprPool&) = delete;
    AprPool& operator=(const AprPool&) = delete;

    apr_pool_t* get() const { return pool; }

private:
    apr_pool_t* pool = nullptr;
};

// Holds the lock on a mutex that another object owns, for one scope. The
// mutex itself is never destroyed here; a failed unlock is only forgotten.
class AprMutexLock {
public:
    explicit AprMutexLock(apr_thread_mutex_t* mutex);   // throws VellAprException when the lock fails
    ~AprMutexLock();
    AprMutexLock(const AprMutexLock&) = delete;
    AprMutexLock& operator=(const AprMutexLock&) = delete;

    [[noreturn]] static void throwLockError(apr_status_t status);

private:
    apr_thread_mutex_t* mutex = nullptr;
};

// A pointer with an owns flag. The object is deleted by reset() (and by the
// destructor) only while it is owned; release() hands it on without deleting.
// OwningHolder<T[]> is the array form, deleted with delete[].
template <typename T>
class OwningHolder {
public:
    using element_type = std::remove_extent_t<T>;

    explicit OwningHolder(element_type* p = nullptr) : pointer(p), owns(true) {}
    ~OwningHolder() { reset(); }
    OwningHolder(const OwningHolder&) = delete;
    OwningHolder& operator=(const OwningHolder&) = delete;

    element_type* get() const { return pointer; }

    void reset()
    {
        if (owns && pointer != nullptr) {
            if constexpr (std::is_array_v<T>)
                delete[] pointer;
            else
                delete pointer;
            pointer = nullptr;
        }
        owns = false;
    }

    void release() { owns = false; }

private:
    element_type* pointer;
    bool owns;
};

// "APR_SUCCESS", "APR_STATUS_<test>" for the first APR_STATUS_IS_ test the
// status passes, else its range form ("APR_OS_START_SYSERR+%d", ...) or
// "APR_STATUS_UNKNOWN (%d)".
std::string aprStatusName(apr_status_t status);

// aprStatusName, ": ", then APR's own text for the status.
std::string aprErrorText(apr_status_t status);

// Modification time (microseconds since 1970) of the file at path (Windows
// form); 0 on failure with "apr_stat(<path>) failed: <status name>" appended
// to error, the path shown as standard error shows text from outside.
apr_time_t fileModificationTime(apr_pool_t* pool, const std::string& path, std::string& error);

// The same, and the file's size in bytes from the same query (-1 when the
// time cannot be read either).
apr_time_t fileModificationTime(apr_pool_t* pool, const std::string& path, std::string& error, std::int64_t& size);

// Size of an open APR file; size is set only on success.
apr_status_t fileSizeOf(apr_file_t* file, std::int64_t& size);

// "hh:mm:ss.uuuuuu dd/mm/yyyy" of the local time.
std::string aprTimeToString(apr_time_t time);

// Thrown by a failed framework assertion while assertionsThrow is set.
class ExceptionVellAssert : public std::exception {
};

// Chooses how a failed framework assertion ends: false (the default) breaks
// into the debugger, which ends the process when none is attached; true
// throws ExceptionVellAssert.
extern bool assertionsThrow;

// Called by VELL_ASSERT for a failed condition. Returns only when a debugger
// let the process continue.
void vellAssertFailed();

#define VELL_ASSERT(condition)   \
    do {                         \
        if (!(condition))        \
            vellAssertFailed();  \
    } while (0)
