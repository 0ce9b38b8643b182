#include "common/VellAprUtils.h"

#include "platform/FileSystem.h"

#include <apr_file_info.h>
#include <apr_general.h>
#include <apr_strings.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace {

std::string aprText(apr_status_t status)
{
    char buffer[1024];
    apr_strerror(status, buffer, sizeof buffer);
    return buffer;
}

TEST(AprStatusName, NamesByTestThenByRange)
{
    struct Row {
        apr_status_t status;
        const char* name;
    } rows[] = {
        {0, "APR_SUCCESS"},
        {APR_TIMEUP, "APR_STATUS_TIMEUP"},           // 70007
        {APR_NOTFOUND, "APR_STATUS_NOTFOUND"},       // 70015
        {APR_EOF, "APR_STATUS_EOF"},
        {APR_EINIT, "APR_STATUS_EINIT"},
        {APR_INCOMPLETE, "APR_STATUS_INCOMPLETE"},
        {APR_EINCOMPLETE, "APR_STATUS_EINCOMPLETE"},
        {APR_ENOSTAT, "APR_STATUS_ENOSTAT"},
        // This platform's APR keeps system codes as they are: access denied is 13.
        {13, "APR_STATUS_EACCES"},
        {APR_ENOENT, "APR_STATUS_ENOENT"},
        {APR_EAGAIN, "APR_STATUS_EAGAIN"},
        {APR_ENOTEMPTY, "APR_STATUS_ENOTEMPTY"},
        {720005, "APR_OS_START_SYSERR+5"},
        {720000 + 999, "APR_OS_START_SYSERR+999"},
        {670002, "APR_OS_START_EAIERR+2"},
        {620001, "APR_OS_START_CANONERR+1"},
        {120005, "APR_OS_START_USERERR+5"},
        {100003, "APR_UTIL_START_STATUS+3"},
        {70000, "APR_OS_START_STATUS+0"},
        {20000, "APR_OS_START_ERROR+0"},
        {5, "APR_STATUS_UNKNOWN (5)"},
        {-1, "APR_STATUS_UNKNOWN (-1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(aprStatusName(row.status), row.name);
    }
}

TEST(AprErrorText, NameThenAprText)
{
    EXPECT_EQ(aprErrorText(APR_ENOENT), "APR_STATUS_ENOENT: " + aprText(APR_ENOENT));
    EXPECT_EQ(aprErrorText(APR_TIMEUP), "APR_STATUS_TIMEUP: " + aprText(APR_TIMEUP));
}

TEST(VellAprException, TextNamesFileLineStatusStepAndAprText)
{
    const VellAprException pool("VellAprUtils", 70, APR_ENOMEM, "apr_pool_create() failed");
    EXPECT_EQ(pool.text, "VellAprUtils (line 70) status APR_STATUS_ENOMEM: apr_pool_create() failed: " +
                             aprText(APR_ENOMEM));

    const VellAprException formatted("runner", 12, APR_ENOENT, "apr_proc_create(%s) step %d", "a b", 3);
    EXPECT_EQ(formatted.text,
              "runner (line 12) status APR_STATUS_ENOENT: apr_proc_create(a b) step 3: " + aprText(APR_ENOENT));

    // Travels by value.
    try {
        throw formatted;
    } catch (VellAprException copy) {
        EXPECT_EQ(copy.text, formatted.text);
    }
}

TEST(AprPool, HoldsAUsablePool)
{
    AprPool pool;
    ASSERT_NE(pool.get(), nullptr);
    EXPECT_STREQ(apr_pstrdup(pool.get(), "kept"), "kept");
}

TEST(AprMutexLock, HoldsTheLockForItsScopeAndLeavesTheMutexToItsOwner)
{
    AprPool pool;
    apr_thread_mutex_t* mutex = nullptr;
    ASSERT_EQ(apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_DEFAULT, pool.get()), APR_SUCCESS);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            AprMutexLock lock(mutex);
            EXPECT_TRUE(APR_STATUS_IS_EBUSY(apr_thread_mutex_trylock(mutex)));
        }
        // Released, and still there to be taken again.
        ASSERT_EQ(apr_thread_mutex_trylock(mutex), APR_SUCCESS);
        ASSERT_EQ(apr_thread_mutex_unlock(mutex), APR_SUCCESS);
    }
    EXPECT_EQ(apr_thread_mutex_destroy(mutex), APR_SUCCESS);
}

TEST(AprMutexLock, ReleasesWhenAnExceptionPasses)
{
    AprPool pool;
    apr_thread_mutex_t* mutex = nullptr;
    ASSERT_EQ(apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_DEFAULT, pool.get()), APR_SUCCESS);
    try {
        AprMutexLock lock(mutex);
        throw 1;
    } catch (int) {
    }
    ASSERT_EQ(apr_thread_mutex_trylock(mutex), APR_SUCCESS);
    apr_thread_mutex_unlock(mutex);
}

TEST(AprMutexLock, LockErrorText)
{
    try {
        AprMutexLock::throwLockError(APR_EINVAL);
        FAIL() << "no exception";
    } catch (const VellAprException& e) {
        EXPECT_EQ(e.text, "VellAprUtils (line 26) status APR_STATUS_EINVAL: apr_thread_mutex_lock() failed: " +
                              aprText(APR_EINVAL));
    }
}

// Counts live instances so that the tests see each deletion.
struct Counted {
    static int alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(OwningHolder, DeletesWhatItOwnsOnceAndNothingItHandedOn)
{
    {
        OwningHolder<Counted> holder(new Counted);
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);   // the destructor releases it

    {
        OwningHolder<Counted> holder(new Counted);
        holder.reset();
        EXPECT_EQ(Counted::alive, 0);
        EXPECT_EQ(holder.get(), nullptr);
        holder.reset();   // nothing left to delete
    }
    EXPECT_EQ(Counted::alive, 0);

    Counted* handedOn = nullptr;
    {
        OwningHolder<Counted> holder(new Counted);
        holder.release();
        handedOn = holder.get();
        holder.reset();   // no longer owned: not deleted
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 1);
    delete handedOn;
    EXPECT_EQ(Counted::alive, 0);

    {
        OwningHolder<Counted> empty(nullptr);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(OwningHolder, ArrayFormDeletesTheWholeArray)
{
    {
        OwningHolder<Counted[]> holder(new Counted[3]);
        EXPECT_EQ(Counted::alive, 3);
    }
    EXPECT_EQ(Counted::alive, 0);

    OwningHolder<char[]> text(new char[6]);
    apr_cpystrn(text.get(), "hello", 6);
    EXPECT_STREQ(text.get(), "hello");
}

// A fresh directory per test, removed afterwards.
class AprFiles : public ::testing::Test {
protected:
    ravlin_test::TempDir temp;
    const std::string dir = temp.path();
    AprPool pool;
    const apr_time_t when = apr_time_from_sec(1583066096);

    // "server.xml" in the directory holding text, last modified at when; its
    // native path.
    std::string serverXml(const char* text)
    {
        const std::string native = dir + "/server.xml";
        apr_file_t* file = nullptr;
        EXPECT_EQ(apr_file_open(&file, native.c_str(), APR_FOPEN_WRITE | APR_FOPEN_CREATE, APR_FPROT_OS_DEFAULT,
                                pool.get()),
                  APR_SUCCESS);
        EXPECT_EQ(apr_file_puts(text, file), APR_SUCCESS);
        apr_file_close(file);
        EXPECT_EQ(apr_file_mtime_set(native.c_str(), when, pool.get()), APR_SUCCESS);
        return native;
    }
};

TEST_F(AprFiles, ModificationTimeOfAFileGivenInWindowsForm)
{
    const std::string native = serverXml("");
    std::string error = "kept";
    EXPECT_EQ(fileModificationTime(pool.get(), WindowsPath(native), error), when);
    EXPECT_EQ(error, "kept");
}

TEST_F(AprFiles, ModificationTimeOfAMissingFileAppendsTheFailure)
{
    const std::string missing = WindowsPath(dir + "/missing.xml");
    std::string error = "before; ";
    EXPECT_EQ(fileModificationTime(pool.get(), missing, error), 0);
    EXPECT_EQ(error, "before; apr_stat(" + missing + ") failed: APR_STATUS_ENOENT");
}

TEST_F(AprFiles, ModificationTimeWithTheSizeOfTheSameFile)
{
    const std::string native = serverXml("<configuration/>");
    std::string error;
    std::int64_t size = 0;
    EXPECT_EQ(fileModificationTime(pool.get(), WindowsPath(native), error, size), when);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(error, "");

    const std::string missing = WindowsPath(dir + "/missing.xml");
    EXPECT_EQ(fileModificationTime(pool.get(), missing, error, size), 0);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(error, "apr_stat(" + missing + ") failed: APR_STATUS_ENOENT");
}

TEST_F(AprFiles, SizeOfAnOpenFile)
{
    const std::string native = dir + "/data.bin";
    apr_file_t* file = nullptr;
    ASSERT_EQ(apr_file_open(&file, native.c_str(), APR_FOPEN_WRITE | APR_FOPEN_CREATE | APR_FOPEN_BINARY,
                            APR_FPROT_OS_DEFAULT, pool.get()),
              APR_SUCCESS);
    ASSERT_EQ(apr_file_puts("12345", file), APR_SUCCESS);
    ASSERT_EQ(apr_file_flush(file), APR_SUCCESS);

    std::int64_t size = -1;
    EXPECT_EQ(fileSizeOf(file, size), APR_SUCCESS);
    EXPECT_EQ(size, 5);
    apr_file_close(file);
}

TEST(AprTimeToString, LocalTimeWithMicroseconds)
{
    // TZ=UTC: local time is UTC.
    EXPECT_EQ(aprTimeToString(123456), "00:00:00.123456 01/01/1970");
    EXPECT_EQ(aprTimeToString(apr_time_from_sec(1583066096) + 7), "12:34:56.000007 01/03/2020");
}

class FrameworkAssertion : public ::testing::Test {
protected:
    void TearDown() override { assertionsThrow = false; }
};

TEST_F(FrameworkAssertion, ThrowsWhenAssertionsThrowIsSet)
{
    assertionsThrow = true;
    EXPECT_NO_THROW(VELL_ASSERT(1 + 1 == 2));
    EXPECT_THROW(VELL_ASSERT(1 + 1 == 3), ExceptionVellAssert);
    try {
        VELL_ASSERT(false);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), ExceptionVellAssert().what());
    }
}

TEST_F(FrameworkAssertion, EvaluatesItsConditionOnce)
{
    assertionsThrow = true;
    int calls = 0;
    VELL_ASSERT(++calls == 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(FrameworkAssertion, StopsTheProcessWhenAssertionsThrowIsClear)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VELL_ASSERT(1 + 1 == 3), "");
}

} // namespace
