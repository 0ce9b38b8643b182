/*
 * Implements the APR layer declared in its header. The pool owner and the lock holder throw
 * VellAprException when APR refuses, and that exception builds its text from aprStatusName and
 * appendAprText, the same pair aprErrorText joins. The two-argument fileModificationTime forwards
 * to the four-argument one and drops the size. vellAssertFailed reads the process-wide
 * assertionsThrow flag on each call.
 */
#include "common/VellAprUtils.h"

#include "common/TextUtils.h"
#include "platform/Debug.h"
#include "platform/FileSystem.h"
#include "platform/VisibleText.h"

#include <cstdarg>

// Read by vellAssertFailed at each failed assertion, so a change takes effect for the next failure
// on any thread.
bool assertionsThrow = false;

namespace {

void appendAprText(std::string& out, apr_status_t status)
{
    // Starting with an empty string means out gains at most the bytes apr_strerror wrote, which
    // the sizeof bound keeps within 1023 plus the NUL.
    char buffer[1024];
    buffer[0] = '\0';
    apr_strerror(status, buffer, sizeof buffer);
    out += buffer;
}

} // namespace

VellAprException::VellAprException(const char* sourceFile, int line, apr_status_t status,
                                   const char* format, ...)
{
    AppendFormat(text, "%s (line %d) status %s: ", sourceFile, line, aprStatusName(status).c_str());
    va_list args;
    va_start(args, format);
    AppendFormatV(text, format, args);
    va_end(args);
    text += ": ";
    appendAprText(text, status);
}

AprPool::AprPool()
{
    // No parent pool, allocator or abort function is given, so this pool stands alone and only the
    // destructor frees it.
    const apr_status_t status = apr_pool_create_ex(&pool, nullptr, nullptr, nullptr);
    if (status != APR_SUCCESS) {
        pool = nullptr;
        throw VellAprException("VellAprUtils", 70, status, "apr_pool_create() failed");
    }
}

AprPool::~AprPool()
{
    if (pool != nullptr)
        apr_pool_destroy(pool);
}

AprMutexLock::AprMutexLock(apr_thread_mutex_t* m) : mutex(m)
{
    const apr_status_t status = apr_thread_mutex_lock(mutex);
    if (status != APR_SUCCESS) {
        mutex = nullptr;
        // throwLockError never returns, so the constructor ends by throwing, and no holder exists
        // whose destructor could unlock.
        throwLockError(status);
    }
}

AprMutexLock::~AprMutexLock()
{
    // The mutex belongs to another object, which destroys it; a failed unlock
    // has nothing left to do here.
    if (mutex != nullptr)
        apr_thread_mutex_unlock(mutex);
    mutex = nullptr;
}

// This is static, so a caller holding no AprMutexLock can raise the same lock error.
void AprMutexLock::throwLockError(apr_status_t status)
{
    throw VellAprException("VellAprUtils", 26, status, "apr_thread_mutex_lock() failed");
}

std::string aprStatusName(apr_status_t status)
{
    // Zero is named before the tests because none of the ranges below would give it a name; it
    // would fall through to "APR_STATUS_UNKNOWN (0)".
    if (status == APR_SUCCESS)
        return "APR_SUCCESS";

    // The tests of this platform's APR, first match wins, in alphabetical order.
#define RAVLIN_STATUS_TEST(name)        \
    if (APR_STATUS_IS_##name(status))   \
        return "APR_STATUS_" #name;

    // Each line returns as soon as its APR_STATUS_IS_ test passes. A status that passes several
    // tests therefore gets the alphabetically first name.
    RAVLIN_STATUS_TEST(ANONYMOUS)
    RAVLIN_STATUS_TEST(BADARG)
    RAVLIN_STATUS_TEST(BADCH)
    RAVLIN_STATUS_TEST(CHILD_DONE)
    RAVLIN_STATUS_TEST(CHILD_NOTDONE)
    RAVLIN_STATUS_TEST(DETACH)
    RAVLIN_STATUS_TEST(EABOVEROOT)
    RAVLIN_STATUS_TEST(EABSOLUTE)
    RAVLIN_STATUS_TEST(EACCES)
    RAVLIN_STATUS_TEST(EAFNOSUPPORT)
    RAVLIN_STATUS_TEST(EAGAIN)
    RAVLIN_STATUS_TEST(EBADDATE)
    RAVLIN_STATUS_TEST(EBADF)
    RAVLIN_STATUS_TEST(EBADIP)
    RAVLIN_STATUS_TEST(EBADMASK)
    RAVLIN_STATUS_TEST(EBADPATH)
    RAVLIN_STATUS_TEST(EBUSY)
    RAVLIN_STATUS_TEST(ECONNABORTED)
    RAVLIN_STATUS_TEST(ECONNREFUSED)
    RAVLIN_STATUS_TEST(ECONNRESET)
    RAVLIN_STATUS_TEST(EDSOOPEN)
    RAVLIN_STATUS_TEST(EEXIST)
    RAVLIN_STATUS_TEST(EFTYPE)
    RAVLIN_STATUS_TEST(EGENERAL)
    RAVLIN_STATUS_TEST(EHOSTUNREACH)
    RAVLIN_STATUS_TEST(EINCOMPLETE)
    RAVLIN_STATUS_TEST(EINIT)
    RAVLIN_STATUS_TEST(EINPROGRESS)
    RAVLIN_STATUS_TEST(EINTR)
    RAVLIN_STATUS_TEST(EINVAL)
    RAVLIN_STATUS_TEST(EMFILE)
    RAVLIN_STATUS_TEST(EMISMATCH)
    RAVLIN_STATUS_TEST(ENAMETOOLONG)
    RAVLIN_STATUS_TEST(ENETUNREACH)
    RAVLIN_STATUS_TEST(ENFILE)
    RAVLIN_STATUS_TEST(ENODIR)
    RAVLIN_STATUS_TEST(ENOENT)
    RAVLIN_STATUS_TEST(ENOLOCK)
    RAVLIN_STATUS_TEST(ENOMEM)
    RAVLIN_STATUS_TEST(ENOPOLL)
    RAVLIN_STATUS_TEST(ENOPOOL)
    RAVLIN_STATUS_TEST(ENOPROC)
    RAVLIN_STATUS_TEST(ENOSHMAVAIL)
    RAVLIN_STATUS_TEST(ENOSOCKET)
    RAVLIN_STATUS_TEST(ENOSPC)
    RAVLIN_STATUS_TEST(ENOSTAT)
    RAVLIN_STATUS_TEST(ENOTDIR)
    RAVLIN_STATUS_TEST(ENOTEMPTY)
    RAVLIN_STATUS_TEST(ENOTENOUGHENTROPY)
    RAVLIN_STATUS_TEST(ENOTHDKEY)
    RAVLIN_STATUS_TEST(ENOTHREAD)
    RAVLIN_STATUS_TEST(ENOTIME)
    RAVLIN_STATUS_TEST(ENOTIMPL)
    RAVLIN_STATUS_TEST(ENOTSOCK)
    RAVLIN_STATUS_TEST(EOF)
    RAVLIN_STATUS_TEST(EPATHWILD)
    RAVLIN_STATUS_TEST(EPIPE)
    RAVLIN_STATUS_TEST(EPROC_UNKNOWN)
    RAVLIN_STATUS_TEST(ERELATIVE)
    RAVLIN_STATUS_TEST(ESPIPE)
    RAVLIN_STATUS_TEST(ESYMNOTFOUND)
    RAVLIN_STATUS_TEST(ETIMEDOUT)
    RAVLIN_STATUS_TEST(EXDEV)
    RAVLIN_STATUS_TEST(FILEBASED)
    RAVLIN_STATUS_TEST(INCHILD)
    RAVLIN_STATUS_TEST(INCOMPLETE)
    RAVLIN_STATUS_TEST(INPARENT)
    RAVLIN_STATUS_TEST(KEYBASED)
    RAVLIN_STATUS_TEST(NOTDETACH)
    RAVLIN_STATUS_TEST(NOTFOUND)
    RAVLIN_STATUS_TEST(TIMEUP)
#undef RAVLIN_STATUS_TEST

    std::string name;
    // The range starts are checked from the highest down, so each status is shown as an offset
    // from the largest start not above it. For example, 720005 becomes "APR_OS_START_SYSERR+5",
    // 20003 becomes "APR_OS_START_ERROR+3", and 19999 or any negative status becomes
    // "APR_STATUS_UNKNOWN (<status>)".
    if (status >= 720000)
        AppendFormat(name, "APR_OS_START_SYSERR+%d", status - 720000);
    else if (status >= 670000)
        AppendFormat(name, "APR_OS_START_EAIERR+%d", status - 670000);
    else if (status >= 620000)
        AppendFormat(name, "APR_OS_START_CANONERR+%d", status - 620000);
    else if (status >= 120000)
        AppendFormat(name, "APR_OS_START_USERERR+%d", status - 120000);
    else if (status >= 100000)
        AppendFormat(name, "APR_UTIL_START_STATUS+%d", status - 100000);
    else if (status >= 70000)
        AppendFormat(name, "APR_OS_START_STATUS+%d", status - 70000);
    else if (status >= 20000)
        AppendFormat(name, "APR_OS_START_ERROR+%d", status - 20000);
    else
        AppendFormat(name, "APR_STATUS_UNKNOWN (%d)", status);
    return name;
}

std::string aprErrorText(apr_status_t status)
{
    std::string text = aprStatusName(status);
    text += ": ";
    appendAprText(text, status);
    return text;
}

apr_time_t fileModificationTime(apr_pool_t* pool, const std::string& path, std::string& error)
{
    // The size from the query is thrown away; only the time is returned.
    std::int64_t size = -1;
    return fileModificationTime(pool, path, error, size);
}

apr_time_t fileModificationTime(apr_pool_t* pool, const std::string& path, std::string& error, std::int64_t& size)
{
    // Setting size first makes it -1 on every failed return.
    size = -1;
    apr_finfo_t info;
    // The native form goes to apr_stat, while the error message shows the caller's path with
    // control characters made visible.
    const std::string nativePath = NativePath(path);
    const apr_status_t status = apr_stat(&info, nativePath.c_str(), APR_FINFO_MTIME | APR_FINFO_SIZE, pool);
    if (status != APR_SUCCESS) {
        AppendFormat(error, "apr_stat(%s) failed: %s", WithVisibleControls(path).c_str(), aprStatusName(status).c_str());
        // The message is appended, so earlier text in error is kept. A zero time here means
        // failure.
        return 0;
    }
    size = info.size;
    return info.mtime;
}

apr_status_t fileSizeOf(apr_file_t* file, std::int64_t& size)
{
    apr_finfo_t info;
    const apr_status_t status = apr_file_info_get(&info, APR_FINFO_SIZE, file);
    // On failure size is left as the caller had it.
    if (status == APR_SUCCESS)
        size = info.size;
    return status;
}

std::string aprTimeToString(apr_time_t time)
{
    // The fields start at zero, so if the conversion stores nothing the text reads
    // "00:00:00.000000 00/01/1900". That follows from tm_mon + 1 and tm_year + 1900.
    apr_time_exp_t parts{};
    apr_time_exp_lt(&parts, time);
    std::string text;
    AppendFormat(text, "%02d:%02d:%02d.%06d %02d/%02d/%04d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                 parts.tm_usec, parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
    return text;
}

void vellAssertFailed()
{
    // When the flag is set this throws, and the debugger break below is never reached.
    if (assertionsThrow)
        throw ExceptionVellAssert();
    DebugBreak();
}
