// Threads and synchronisation: the Microsoft C runtime's _beginthreadex and
// the Win32 mutex, event and wait calls, on the C++ standard thread library.
//
// The handles handed out here (threads, mutexes, events) are accepted only by
// the calls of this header; CloseHandle accepts nothing else. Handle values
// are never reused within a process, so a closed handle keeps failing with
// ERROR_INVALID_HANDLE.
//
// Differences from Windows:
// - A mutex whose owning thread ends without releasing it stays owned; it is
//   never reported as abandoned (WAIT_ABANDONED is never returned). Callers
//   release every mutex they hold on every path, exceptions included.
// - Waiting on a thread handle joins the thread once it has ended.
// - Objects have no names and no security: a non-null name fails with
//   ERROR_NOT_SUPPORTED, the security attributes and the desired access are
//   not looked at.
// - Timeouts are measured on a monotonic clock, so changes of the wall-clock
//   time do not shorten or stretch them.
#ifndef RAVLIN_PLATFORM_THREADS_H
#define RAVLIN_PLATFORM_THREADS_H

#include <cstdint>

#include "platform/WinTypes.h"

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0x00000000u
#endif
#ifndef WAIT_ABANDONED
#define WAIT_ABANDONED 0x00000080u
#endif
#ifndef WAIT_TIMEOUT
#define WAIT_TIMEOUT 258u
#endif
#ifndef WAIT_FAILED
#define WAIT_FAILED 0xFFFFFFFFu
#endif

#ifndef CREATE_MUTEX_INITIAL_OWNER
#define CREATE_MUTEX_INITIAL_OWNER 0x00000001u
#endif
#ifndef CREATE_EVENT_MANUAL_RESET
#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#endif
#ifndef CREATE_EVENT_INITIAL_SET
#define CREATE_EVENT_INITIAL_SET 0x00000002u
#endif
#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004u
#endif

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef MUTEX_MODIFY_STATE
#define MUTEX_MODIFY_STATE 0x0001u
#endif
#ifndef MUTEX_ALL_ACCESS
#define MUTEX_ALL_ACCESS 0x1F0001u
#endif
#ifndef EVENT_MODIFY_STATE
#define EVENT_MODIFY_STATE 0x0002u
#endif
#ifndef EVENT_ALL_ACCESS
#define EVENT_ALL_ACCESS 0x1F0003u
#endif

#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50
#endif
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288
#endif

// ---- C runtime -------------------------------------------------------------

// Starts a thread running startAddress(argList) and returns its handle, to be
// waited on with WaitForSingleObject and released with CloseHandle (closing
// the handle of a running thread lets it run on). *threadId, when given,
// receives a number unique to the thread. Security and stack size are not
// looked at. Returns 0 and sets errno: EINVAL for a null startAddress or any
// initFlag other than 0 (CREATE_SUSPENDED is not supported), EAGAIN when no
// thread can be started.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*startAddress)(void*),
                         void* argList, unsigned initFlag, unsigned* threadId);

// ---- Win32 -----------------------------------------------------------------

// A new unnamed mutex; owned by the calling thread when dwFlags holds
// CREATE_MUTEX_INITIAL_OWNER. The owner may wait on it again (it counts the
// waits) and must release it as often. Null with the last error on failure.
HANDLE CreateMutexExA(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCSTR lpName, DWORD dwFlags,
                      DWORD dwDesiredAccess);

// A new unnamed event: auto-reset (one satisfied wait resets it) unless
// dwFlags holds CREATE_EVENT_MANUAL_RESET, signalled at once when it holds
// CREATE_EVENT_INITIAL_SET. Null with the last error on failure.
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags,
                      DWORD dwDesiredAccess);

// Waits until the object is signalled or dwMilliseconds have passed
// (INFINITE: no limit; 0: only tests). A mutex is then owned by the caller,
// an auto-reset event is reset, a thread has ended and has been joined.
// Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that is not from this header.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Releases one wait of a mutex that the calling thread owns. FALSE with
// ERROR_NOT_OWNER when the caller does not own it, ERROR_INVALID_HANDLE when
// the handle is no mutex.
BOOL ReleaseMutex(HANDLE hMutex);

// Signals an event: an auto-reset event releases one waiter (or stays
// signalled until one comes), a manual-reset one every waiter until it is
// reset. FALSE with ERROR_INVALID_HANDLE when the handle is no event.
BOOL SetEvent(HANDLE hEvent);

// Resets a manual-reset (or a still signalled auto-reset) event.
// FALSE with ERROR_INVALID_HANDLE when the handle is no event.
BOOL ResetEvent(HANDLE hEvent);

// Releases a handle of this header; the object ends with its last handle or
// waiter. FALSE with ERROR_INVALID_HANDLE for any other value.
BOOL CloseHandle(HANDLE hObject);

#endif  // RAVLIN_PLATFORM_THREADS_H
