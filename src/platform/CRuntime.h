// The Microsoft C-runtime calls the system makes that the C library here
// lacks or does differently: secure formatting and scanning, 64-bit time,
// random numbers, directories and file names, locales.
//
// Calls whose names collide with the C library (rename, remove, setlocale)
// live in namespace win; the standard ones keep their usual meaning.
//
// Differences from the Microsoft runtime: no invalid-parameter handler is
// ever called (bad arguments fail with EINVAL or ERANGE and a failure
// return); errno texts are the C library's; the ANSI code page is UTF-8.
#ifndef RAVLIN_PLATFORM_CRUNTIME_H
#define RAVLIN_PLATFORM_CRUNTIME_H

#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/WinTypes.h"

#define RAVLIN_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#define RAVLIN_SCANF_FORMAT(formatIndex, firstArg) __attribute__((format(scanf, formatIndex, firstArg)))

// ---- Formatting and scanning -----------------------------------------------

// The number of characters the format would produce, without the NUL;
// -1 for a null format or an encoding error.
int _vscprintf(const char* format, va_list argptr) RAVLIN_PRINTF_FORMAT(1, 0);

// Formats into buffer (sizeOfBuffer bytes including the NUL) and returns the
// length without the NUL. When the text does not fit, buffer becomes "",
// errno ERANGE and the result is -1 (the Microsoft runtime would call its
// invalid-parameter handler); a null buffer or format, or a size of 0, gives
// -1 with errno EINVAL.
int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list argptr)
    RAVLIN_PRINTF_FORMAT(3, 0);

// As vsprintf_s, with the arguments in place.
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...) RAVLIN_PRINTF_FORMAT(3, 4);

// The runtime's C++ form that takes the size from the array.
template <size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) RAVLIN_PRINTF_FORMAT(2, 3);

template <size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vsprintf_s(buffer, N, format, args);
    va_end(args);
    return result;
}

// Reads values from buffer as sscanf does: the number of fields converted and
// assigned, or EOF (-1) when the input ends before the first conversion.
// REQUIRES: numeric conversions only (%d, %u, %x, %lld, %hu, %f, %n, ...).
// A format with %s, %c or %[ (which would need the runtime's extra size
// arguments) fails with EOF and errno EINVAL without reading any argument.
int sscanf_s(const char* buffer, const char* format, ...) RAVLIN_SCANF_FORMAT(2, 3);

// The C library's text for errnum, cut to fit numberOfElements bytes with its
// NUL; EINVAL for a null buffer or a size of 0.
errno_t strerror_s(char* buffer, size_t numberOfElements, int errnum);

// ---- Time ------------------------------------------------------------------
// 64-bit seconds since 1970-01-01 00:00:00 UTC. The broken-down and
// conversion calls accept only times from 1970-01-01 00:00:00 to
// 3000-12-31 23:59:59 UTC, as documented for the runtime.

#define _MAX__TIME64_T 32535215999LL

struct __timeb64 {
    __time64_t time;
    unsigned short millitm;
    short timezone;  // minutes west of UTC
    short dstflag;   // nonzero while daylight saving time is in effect
};

// The current time; also stored in *destTime when it is not null.
__time64_t _time64(__time64_t* destTime);

// The current time with its milliseconds; EINVAL for a null pointer.
errno_t _ftime64_s(struct __timeb64* timeptr);

// Splits *sourceTime into UTC fields. Outside the range above (or a null
// argument) every field of *tmDest becomes -1 and the result is EINVAL
// (a null tmDest is left alone).
errno_t _gmtime64_s(struct tm* tmDest, const __time64_t* sourceTime);

// As _gmtime64_s, into the local time of the time zone (TZ).
errno_t _localtime64_s(struct tm* tmDest, const __time64_t* sourceTime);

// Reads the fields of *timeptr as UTC (tm_isdst ignored), normalising
// out-of-range fields (month 12 is January of the next year) and writing the
// normalised fields back; -1 when the result lies outside the range above
// (the fields are then left unchanged).
__time64_t _mkgmtime64(struct tm* timeptr);

// As _mkgmtime64 for fields in local time; tm_isdst > 0 reads them as
// daylight saving time, 0 as standard time, < 0 lets the time zone decide.
__time64_t _mktime64(struct tm* timeptr);

// ---- Random numbers --------------------------------------------------------

// One random 32-bit value from the kernel's generator (getrandom, read in
// batches of 64 values; a forked child never repeats its parent's values);
// EINVAL for a null pointer, the failing errno when the generator fails
// (*randomValue is then 0). Safe to call from several threads.
errno_t rand_s(unsigned int* randomValue);

// ---- Directories and files -------------------------------------------------
// Paths are UTF-8 in Windows form and mapped with NativePath.
//
// Calls that create, rename or delete walk the path one directory at a time
// (as OpenForAppendSafely does): a symbolic link among the directories on the
// way is followed only when it belongs to the effective user or to root, and
// the call then works inside the directory that walk reached, whatever is
// renamed above it meanwhile. Another user's link on the way fails the call
// with EACCES. The last name itself is never followed: a link there is
// renamed or deleted, not what it leads to.

// Creates one directory, mode 0755 less the umask (writable by its owner
// only, whatever the umask): 0, or -1 with errno EEXIST (it exists), ENOENT
// (the parent is missing) or EACCES (also for another user's link on the way).
int _mkdir(const char* dirname);

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFIFO 0x1000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

// The time fields are named as the C library's stat macros expect, so that
// st_mtime and friends read the same with or without <sys/stat.h>.
struct _stat_time {
    __time64_t tv_sec;
};

struct _stat {
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode;  // _S_IFDIR or _S_IFREG and the permission bits
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    int64_t st_size;
    _stat_time st_atim;
    _stat_time st_mtim;
    _stat_time st_ctim;
};
#define st_atime st_atim.tv_sec
#define st_mtime st_mtim.tv_sec
#define st_ctime st_ctim.tv_sec

// Fills *buffer for the path: 0, or -1 with errno ENOENT (missing) or
// EINVAL. Links are followed; a trailing separator is accepted only on a
// directory.
int _stat(const char* path, struct _stat* buffer);

// ---- Process start-up (no runtime counterpart) -----------------------------

// Makes a write past the process's file-size limit (RLIMIT_FSIZE, "ulimit -f")
// fail with EFBIG, as a write that finds no room fails on Windows, instead of
// ending the process with SIGXFSZ, which would hide what the process had
// already done. Call once at start-up, before other threads exist. Children
// started afterwards inherit the setting.
void IgnoreFileSizeLimitSignal();

namespace win {

// Renames a file or directory. Unlike the C library here, an existing target
// is never replaced: -1 with errno EACCES, as the Microsoft runtime does
// (so that log rotation never overwrites an older log). 0 on success.
int rename(const char* oldname, const char* newname);

// Deletes a file: 0, or -1 with errno ENOENT (missing) or EACCES (a
// directory or no permission); directories are not removed.
int remove(const char* path);

// ---- Locale ----------------------------------------------------------------

// As the C library's setlocale, except for (LC_ALL, ""): the locale the
// environment names (LC_ALL, LC_*, LANG), where a result of only "C" or
// "POSIX" for LC_CTYPE gets C.UTF-8 for the character types, so that
// towupper and towlower map non-ASCII letters. The C library's setlocale is
// not thread-safe; the call is skipped (the current name returned) when the
// environment's locale is already in effect, so that repeating it while
// other threads run changes nothing. Returns null when no locale could be set.
char* setlocale(int category, const char* locale);

}  // namespace win

// A locale object of the runtime for the "_l" calls.
struct RavlinCrtLocale;
typedef RavlinCrtLocale* _locale_t;

#define _NLSCMPERROR 2147483647

// A locale object for the category (LC_ALL or one category). "English" (any
// letter case), "C" and "" give English rules with Unicode character types
// (C.UTF-8); any other name is tried as a locale name of this system. Null
// (errno EINVAL) when there is no such locale.
_locale_t _create_locale(int category, const char* locale);

// Frees an object from _create_locale; null is accepted.
void _free_locale(_locale_t locale);

// Compares two wide texts (UTF-16 units) ignoring case: each unit is turned
// to lower case in the locale and the first difference decides
// (negative, 0, positive). _NLSCMPERROR with errno EINVAL for a null text.
// A null locale uses the "English" rules.
int _wcsicmp_l(const wchar_t* string1, const wchar_t* string2, _locale_t locale);

#endif  // RAVLIN_PLATFORM_CRUNTIME_H
