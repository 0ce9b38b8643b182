/*
 * Gives Microsoft C-runtime calls their runtime behaviour on top of the POSIX C library, so most
 * calls check their arguments first and turn a bad one into EINVAL with a failure return before
 * any library call. The secure formatting calls measure or write through vsnprintf, and the 64-bit
 * time calls share one range check and one split helper. rand_s draws from one process-wide batch
 * that a mutex and fork handlers keep consistent. The file calls map Windows paths with NativePath
 * and map POSIX errors to the runtime's. Locale objects wrap a locale_t and share one English
 * locale that is loaded on first use.
 */
#include "platform/CRuntime.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include "platform/FileSystem.h"
#include "platform/PosixFiles.h"
#include "platform/TrustedWalkInternal.h"

// ---- Formatting and scanning -----------------------------------------------

int _vscprintf(const char* format, va_list argptr) {
    if (format == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // vsnprintf consumes the list it is given, so it works on a copy and argptr stays unread for
    // the caller; with a null buffer and size 0 it only counts, so "%d" with 123 gives 3.
    va_list copy;
    va_copy(copy, argptr);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return length;
}

int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list argptr) {
    if (buffer == nullptr || sizeOfBuffer == 0 || format == nullptr) {
        if (buffer != nullptr && sizeOfBuffer != 0) {
            buffer[0] = '\0';
        }
        errno = EINVAL;
        return -1;
    }
    va_list copy;
    va_copy(copy, argptr);
    const int length = std::vsnprintf(buffer, sizeOfBuffer, format, copy);
    va_end(copy);
    // A negative length means the C library could not format, for example because of an encoding
    // error.
    if (length < 0) {
        buffer[0] = '\0';
        errno = EINVAL;
        return -1;
    }
    // A length equal to the size leaves no room for the NUL: with a 4-byte buffer, "1234" has
    // length 4 and fails with ERANGE and an empty buffer.
    if (static_cast<size_t>(length) >= sizeOfBuffer) {
        buffer[0] = '\0';
        errno = ERANGE;
        return -1;
    }
    return length;
}

int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vsprintf_s(buffer, sizeOfBuffer, format, args);
    va_end(args);
    return result;
}

namespace {

// True when the format has a conversion that the secure runtime pairs with
// a size argument (%s, %c, %[ and their wide forms).
bool hasSizedConversion(const char* format) {
    // Each '%' is followed past an optional '*', then digits and length letters, to its conversion
    // letter; "%5hd %s" skips "5h" and "d", then finds 's' and returns true. "%%" is a literal
    // percent and is skipped.
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        if (*p == '*') {
            ++p;
        }
        while ((*p >= '0' && *p <= '9') || *p == 'h' || *p == 'l' || *p == 'L' || *p == 'j' || *p == 'z' ||
               *p == 't' || *p == 'q') {
            ++p;
        }
        if (*p == 's' || *p == 'c' || *p == '[' || *p == 'S' || *p == 'C') {
            return true;
        }
        // A format that ends inside a conversion, such as "abc%5", stops here instead of stepping
        // past the terminator.
        if (*p == '\0') {
            break;
        }
    }
    return false;
}

}  // namespace

int sscanf_s(const char* buffer, const char* format, ...) {
    // The check comes before va_start, so a rejected format never reads an argument.
    if (buffer == nullptr || format == nullptr || hasSizedConversion(format)) {
        errno = EINVAL;
        return EOF;
    }
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is not a literal here, so the compiler cannot check it; callers are checked
    // through the scanf attribute on the declaration.
    const int result = std::vsscanf(buffer, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    return result;
}

errno_t strerror_s(char* buffer, size_t numberOfElements, int errnum) {
    if (buffer == nullptr || numberOfElements == 0) {
        return EINVAL;
    }
    char scratch[256];
    // The GNU strerror_r returns the text, which need not be in scratch.
    const char* text = ::strerror_r(errnum, scratch, sizeof scratch);
    // The text is cut to leave room for the NUL: with 5 bytes, only its first 4 characters are
    // copied.
    const size_t length = std::min(std::strlen(text), numberOfElements - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return 0;
}

// ---- Time ------------------------------------------------------------------

namespace {

// Values below zero fail, so the -1 that timegm and mktime return on error never passes this
// check.
bool inTimeRange(__time64_t value) { return value >= 0 && value <= _MAX__TIME64_T; }

// Every field is set to -1, which marks the result as failed rather than a real date.
void invalidateTm(struct tm* value) {
    value->tm_sec = value->tm_min = value->tm_hour = -1;
    value->tm_mday = value->tm_mon = value->tm_year = -1;
    value->tm_wday = value->tm_yday = value->tm_isdst = -1;
}

}  // namespace

__time64_t _time64(__time64_t* destTime) {
    const __time64_t now = static_cast<__time64_t>(::time(nullptr));
    if (destTime != nullptr) {
        *destTime = now;
    }
    return now;
}

errno_t _ftime64_s(struct __timeb64* timeptr) {
    if (timeptr == nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    timeptr->time = static_cast<__time64_t>(now.tv_sec);
    timeptr->millitm = static_cast<unsigned short>(now.tv_nsec / 1000000);
    struct tm local;
    const time_t seconds = now.tv_sec;
    if (::localtime_r(&seconds, &local) != nullptr) {
        // The offset of standard time is the current offset less one hour while DST is on. For
        // UTC+1 in summer, tm_gmtoff 7200 and isdst 1 give 3600, so timezone is -60, minutes west.
        const long standardOffset = local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);
        timeptr->timezone = static_cast<short>(-standardOffset / 60);
        timeptr->dstflag = static_cast<short>(local.tm_isdst > 0 ? 1 : 0);
    } else {
        timeptr->timezone = 0;
        timeptr->dstflag = 0;
    }
    return 0;
}

namespace {

// The common body of _gmtime64_s and _localtime64_s: the documented range and
// failure form around the C library's split.
errno_t splitTime64(struct tm* tmDest, const __time64_t* sourceTime,
                    struct tm* (*split)(const time_t*, struct tm*)) {
    if (tmDest == nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    // The pointer is read only when it is not null; the null case fails on the next line.
    const time_t seconds = sourceTime != nullptr ? static_cast<time_t>(*sourceTime) : 0;
    // The || short-circuits, so split never runs for a null or out-of-range time, and a failure of
    // the library split gives the same -1 fields.
    if (sourceTime == nullptr || !inTimeRange(*sourceTime) || split(&seconds, tmDest) == nullptr) {
        invalidateTm(tmDest);
        errno = EINVAL;
        return EINVAL;
    }
    return 0;
}

}  // namespace

errno_t _gmtime64_s(struct tm* tmDest, const __time64_t* sourceTime) {
    return splitTime64(tmDest, sourceTime, ::gmtime_r);
}

errno_t _localtime64_s(struct tm* tmDest, const __time64_t* sourceTime) {
    return splitTime64(tmDest, sourceTime, ::localtime_r);
}

__time64_t _mkgmtime64(struct tm* timeptr) {
    if (timeptr == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // It works on a copy, so a failure leaves the caller's fields as they were; only success
    // writes them back.
    struct tm normalised = *timeptr;
    // With tm_isdst cleared, the fields written back never claim daylight saving time.
    normalised.tm_isdst = 0;
    const time_t result = ::timegm(&normalised);
    if (!inTimeRange(static_cast<__time64_t>(result))) {
        errno = EINVAL;
        return -1;
    }
    *timeptr = normalised;
    return static_cast<__time64_t>(result);
}

__time64_t _mktime64(struct tm* timeptr) {
    if (timeptr == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct tm normalised = *timeptr;
    // mktime reads tm_isdst as the caller set it, then normalises the fields and sets it from the
    // time zone.
    const time_t result = ::mktime(&normalised);
    if (!inTimeRange(static_cast<__time64_t>(result))) {
        errno = EINVAL;
        return -1;
    }
    *timeptr = normalised;
    return static_cast<__time64_t>(result);
}

// ---- Random numbers --------------------------------------------------------

namespace {

// rand_s hands out values from a batch read with one getrandom call (a run
// asks for a few dozen, and each call is a system call). The mutex is held
// across fork so that a child starts with a consistent batch, which it then
// drops: parent and child never hand out the same values.
class RandomBatch {
public:
    static RandomBatch& instance() {
        // The object is created with new and never deleted, so it is still usable while static
        // objects are destroyed at exit. The static initialiser runs once, so the fork handlers
        // are registered once.
        static RandomBatch* batch = [] {
            auto* created = new RandomBatch();
            ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                             [] {
                                 // The child drops the batch it inherited before it may hand out
                                 // values, so the next call refills from the kernel.
                                 instance().drop();
                                 instance().mutex_.unlock();
                             });
            return created;
        }();
        return *batch;
    }

    // 0 and the next value, or the failing errno.
    errno_t next(unsigned int& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        // next_ equal to kCount means the batch is spent, so the first call after start, drop or
        // 64 values reads a new batch.
        if (next_ == kCount) {
            const errno_t status = refill();
            if (status != 0) {
                return status;
            }
        }
        value = values_[next_];
        values_[next_++] = 0;  // a value handed out is not kept
        return 0;
    }

private:
    // 256 bytes: the most getrandom returns whole, without being cut short
    // by a signal.
    static constexpr size_t kCount = 64;

    errno_t refill() {
        ssize_t got;
        do {
            // A read cut short by a signal is retried; any other error is returned.
            got = ::getrandom(values_, sizeof values_, 0);
        } while (got < 0 && errno == EINTR);
        // A short read is not used in part: the batch is cleared and the caller gets EIO.
        if (got != static_cast<ssize_t>(sizeof values_)) {
            drop();
            return got < 0 ? errno : EIO;
        }
        next_ = 0;
        return 0;
    }

    void drop() {
        std::memset(values_, 0, sizeof values_);
        // Setting next_ to kCount makes the next request refill.
        next_ = kCount;
    }

    std::mutex mutex_;
    unsigned int values_[kCount] = {};
    size_t next_ = kCount;
};

}  // namespace

errno_t rand_s(unsigned int* randomValue) {
    if (randomValue == nullptr) {
        return EINVAL;
    }
    *randomValue = 0;
    unsigned int value = 0;
    const errno_t status = RandomBatch::instance().next(value);
    if (status != 0) {
        return status;
    }
    *randomValue = value;
    return 0;
}

// ---- Directories and files -------------------------------------------------

int _mkdir(const char* dirname) {
    if (dirname == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const int error = posix_files::makeDirectory(NativePath(dirname));
    if (error != 0) {
        // ENOTDIR means a directory on the way is a file, which the runtime reports as a missing
        // parent.
        errno = error == ENOTDIR ? ENOENT : error;
        return -1;
    }
    return 0;
}

int _stat(const char* path, struct _stat* buffer) {
    if (path == nullptr || buffer == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct stat info;
    if (::stat(NativePath(path).c_str(), &info) != 0) {
        if (errno == ENOTDIR) {
            errno = ENOENT;
        }
        return -1;
    }
    buffer->st_dev = static_cast<unsigned int>(info.st_dev);
    // Each field is narrowed to the runtime's type; only whole seconds of the times are kept.
    buffer->st_ino = static_cast<unsigned short>(info.st_ino);
    buffer->st_mode = static_cast<unsigned short>(info.st_mode & 0xFFFF);
    buffer->st_nlink = static_cast<short>(info.st_nlink);
    buffer->st_uid = static_cast<short>(info.st_uid);
    buffer->st_gid = static_cast<short>(info.st_gid);
    buffer->st_rdev = static_cast<unsigned int>(info.st_rdev);
    buffer->st_size = static_cast<int64_t>(info.st_size);
    buffer->st_atim.tv_sec = static_cast<__time64_t>(info.st_atim.tv_sec);
    buffer->st_mtim.tv_sec = static_cast<__time64_t>(info.st_mtim.tv_sec);
    buffer->st_ctim.tv_sec = static_cast<__time64_t>(info.st_ctim.tv_sec);
    return 0;
}

namespace win {

int rename(const char* oldname, const char* newname) {
    if (oldname == nullptr || newname == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int error = posix_files::renameNoReplace(NativePath(oldname), NativePath(newname));
    if (error == 0) {
        return 0;
    }
    // Each way a rename can meet an existing target, or be refused on one, is reported as EACCES,
    // the runtime's error for an existing target.
    if (error == EEXIST || error == ENOTEMPTY || error == EISDIR || error == EPERM) {
        error = EACCES;
    }
    errno = error;
    return -1;
}

int remove(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const int error = posix_files::removeFile(NativePath(path));
    if (error != 0) {
        // A directory is not removed, as the Microsoft runtime refuses it.
        errno = error == EISDIR || error == EPERM ? EACCES : error;
        return -1;
    }
    return 0;
}

namespace {

// The environment variables that decide what setlocale(LC_ALL, "") picks.
std::string localeEnvironment() {
    static const char* const names[] = {"LC_ALL",     "LC_CTYPE",       "LC_NUMERIC", "LC_TIME",
                                        "LC_COLLATE", "LC_MONETARY",    "LC_MESSAGES", "LC_PAPER",
                                        "LC_NAME",    "LC_ADDRESS",     "LC_TELEPHONE", "LC_MEASUREMENT",
                                        "LC_IDENTIFICATION", "LANG", "LANGUAGE"};
    std::string signature;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        signature += name;
        // "=" and "!" tell a variable set to an empty value apart from one that is unset: LANG=""
        // gives "LANG=\n" and an unset LANG gives "LANG!\n".
        signature += value ? "=" : "!";
        if (value != nullptr) {
            signature += value;
        }
        signature += '\n';
    }
    return signature;
}

bool isPlainCLocale(const char* name) {
    return name != nullptr && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0);
}

}  // namespace

char* setlocale(int category, const char* locale) {
    // Only setlocale(LC_ALL, "") is handled below; queries and named locales go straight to the C
    // library.
    if (category != LC_ALL || locale == nullptr || locale[0] != '\0') {
        return ::setlocale(category, locale);
    }
    // These statics record the environment and name of the last locale applied here, and the mutex
    // guards them and the library calls.
    static std::mutex mutex;
    static std::string appliedEnvironment;
    static std::string appliedName;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string environment = localeEnvironment();
    char* current = ::setlocale(LC_ALL, nullptr);
    // The call is skipped only when the environment is unchanged and the locale in effect is still
    // the one recorded; a locale changed since by another caller is set again.
    if (!appliedName.empty() && environment == appliedEnvironment && current != nullptr && appliedName == current) {
        return current;
    }
    if (::setlocale(LC_ALL, "") == nullptr) {
        // The environment names a locale this machine lacks.
        ::setlocale(LC_ALL, "C");
    }
    if (isPlainCLocale(::setlocale(LC_CTYPE, nullptr))) {
        ::setlocale(LC_CTYPE, "C.UTF-8");
    }
    current = ::setlocale(LC_ALL, nullptr);
    appliedEnvironment = environment;
    // The name is copied, because the library may overwrite the string it returns on its next
    // call.
    appliedName = current != nullptr ? current : "";
    return current;
}

}  // namespace win

// ---- Process start-up ------------------------------------------------------

void IgnoreFileSizeLimitSignal() {
    ::signal(SIGXFSZ, SIG_IGN);
}

// ---- Locale objects --------------------------------------------------------

struct RavlinCrtLocale {
    // The locale this object owns; _free_locale frees it with the object.
    locale_t locale;
};

namespace {

int categoryMask(int category) {
    switch (category) {
        case LC_ALL: return LC_ALL_MASK;
        case LC_COLLATE: return LC_COLLATE_MASK;
        case LC_CTYPE: return LC_CTYPE_MASK;
        case LC_MONETARY: return LC_MONETARY_MASK;
        case LC_NUMERIC: return LC_NUMERIC_MASK;
        case LC_TIME: return LC_TIME_MASK;
        // Other categories, such as LC_MESSAGES, give -1, and _create_locale fails with EINVAL.
        default: return -1;
    }
}

bool isEnglishName(const char* name) {
    // Only the prefix is compared, in any case, so "english_x" and "ENGLISH" both match; name must
    // not be null.
    return name[0] == '\0' || std::strcmp(name, "C") == 0 || ::strncasecmp(name, "English", 7) == 0;
}

locale_t loadEnglishLocale(int mask) {
    locale_t locale = ::newlocale(mask, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        // Systems without C.UTF-8 get the plain C rules; null when both fail.
        locale = ::newlocale(mask, "C", static_cast<locale_t>(nullptr));
    }
    return locale;
}

// The English rules of all categories: loaded once, never freed.
locale_t loadedEnglishLocale() {
    static const locale_t locale = loadEnglishLocale(LC_ALL_MASK);
    return locale;
}

// A new English locale of the categories. Loading locale data costs a
// fraction of a millisecond, which a caller that creates a locale for each
// comparison (CompareNoCase) would pay every time, a hostile list of names
// thousands of times over: the common all-categories case is a copy of the
// rules loaded once.
locale_t englishLocale(int mask) {
    if (mask != LC_ALL_MASK) return loadEnglishLocale(mask);
    const locale_t loaded = loadedEnglishLocale();
    // Each caller gets its own copy, so _free_locale can free it without freeing the shared
    // locale; a failed load stays null and _create_locale then fails.
    return loaded == static_cast<locale_t>(nullptr) ? loaded : ::duplocale(loaded);
}

// The rules of a null _locale_t.
locale_t defaultEnglishLocale() { return loadedEnglishLocale(); }

}  // namespace

_locale_t _create_locale(int category, const char* locale) {
    const int mask = categoryMask(category);
    if (locale == nullptr || mask < 0) {
        errno = EINVAL;
        return nullptr;
    }
    locale_t created = isEnglishName(locale) ? englishLocale(mask)
                                             : ::newlocale(mask, locale, static_cast<locale_t>(nullptr));
    if (created == static_cast<locale_t>(nullptr)) {
        errno = EINVAL;
        return nullptr;
    }
    // The wrapper is heap-allocated and owned by the caller until _free_locale.
    return new RavlinCrtLocale{created};
}

void _free_locale(_locale_t locale) {
    if (locale != nullptr) {
        ::freelocale(locale->locale);
        delete locale;
    }
}

int _wcsicmp_l(const wchar_t* string1, const wchar_t* string2, _locale_t locale) {
    if (string1 == nullptr || string2 == nullptr) {
        errno = EINVAL;
        return _NLSCMPERROR;
    }
    // The shared English locale is borrowed, not copied, and is never freed here.
    const locale_t rules = locale != nullptr ? locale->locale : defaultEnglishLocale();
    for (;; ++string1, ++string2) {
        wint_t a = static_cast<wint_t>(*string1);
        wint_t b = static_cast<wint_t>(*string2);
        // Without loaded rules the units are compared as they are, so case still counts.
        if (rules != static_cast<locale_t>(nullptr)) {
            a = ::towlower_l(a, rules);
            b = ::towlower_l(b, rules);
        }
        // Equal units that are both 0 mean both texts ended; otherwise the first unequal pair
        // decides: L"Ab" against L"aC" gives 'b' - 'c', that is -1.
        if (a != b || a == 0) {
            return static_cast<int>(a) - static_cast<int>(b);
        }
    }
}
