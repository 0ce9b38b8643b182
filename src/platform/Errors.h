// Windows error codes: the calling thread's last error and the system's
// message texts for codes.
//
// Differences from Windows: the message table holds only the English texts
// of the codes this system can meet (file, registry, environment and WinSock
// codes); any other code has no message.
#ifndef RAVLIN_PLATFORM_ERRORS_H
#define RAVLIN_PLATFORM_ERRORS_H

#include <cstdarg>

#include "platform/WinTypes.h"

// ---- Windows calls ---------------------------------------------------------

// The last error code set on the calling thread (each thread has its own;
// a new thread starts with 0). Every stand-in of this layer that documents
// "sets the last error" sets it when it fails.
DWORD GetLastError();

// Sets the calling thread's last error code.
void SetLastError(DWORD dwErrCode);

// With FORMAT_MESSAGE_FROM_SYSTEM: writes the system's English message text
// for dwMessageId, ending in "\r\n", to lpBuffer (nSize units including the
// terminating NUL) and returns its length in units without the NUL.
// Returns 0 and sets the last error when:
//   the code has no message ............................ ERROR_MR_MID_NOT_FOUND (317)
//   dwLanguageId is neither neutral (0, 0x0400, 0x0800)
//   nor an English language id .......................... ERROR_RESOURCE_LANG_NOT_FOUND
//   the text and its NUL do not fit in nSize ............ ERROR_INSUFFICIENT_BUFFER
//   lpBuffer is null, or any other source is asked for,
//   or FORMAT_MESSAGE_ALLOCATE_BUFFER is set ............ ERROR_INVALID_PARAMETER
// No message of the table has insert markers, so Arguments is never read.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);

// The system's default language: always 0x0409 (English, United States).
LANGID GetSystemDefaultLangID();

// ---- Helpers of the platform layer (no Windows counterpart) ----------------

// The Windows error code for a C-library errno value, as the stand-ins report
// it: ENOENT 2, ENOTDIR 3, EACCES/EPERM/EISDIR/EROFS 5, EBADF 6, ENOMEM 8,
// EMFILE/ENFILE 4, EBUSY/ETXTBSY 32, EEXIST 183, ENOTEMPTY 145,
// ENAMETOOLONG 206, ENOSPC/EDQUOT 112, EINVAL 87, EXDEV 17, EIO 1117;
// 0 for 0; any other value ERROR_GEN_FAILURE (31).
DWORD WinErrorFromErrno(int errnoValue);

// As WinErrorFromErrno, for a failure on the native (already mapped) path:
// ENOENT becomes ERROR_PATH_NOT_FOUND (3) when the directory that should hold
// the path's last component does not exist, as Windows reports it.
DWORD WinErrorFromErrnoAtPath(int errnoValue, const char* nativePath);

#endif  // RAVLIN_PLATFORM_ERRORS_H
