#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"
#include "platform/PosixFiles.h"
#include "platform/SystemCalls.h"
#include "platform/TrustedWalkInternal.h"
#include "platform/WideText.h"

// ---- Path mapping ----------------------------------------------------------

std::string NativePath(const std::string& windowsPath) {
    std::string path = windowsPath;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.erase(0, 2);
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string WindowsPath(const std::string& nativePath) {
    std::string path = nativePath;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!path.empty() && path[0] == '\\') {
        path.insert(0, "C:");
    }
    return path;
}

namespace {

// The native path of a wide Windows path argument.
std::string nativeFromWide(LPCWSTR path) { return NativePath(WideToUtf8(path)); }

// Fails a call: sets the last error for errno on the native path, returns FALSE.
BOOL failWithErrno(int error, const std::string& nativePath) {
    SetLastError(WinErrorFromErrnoAtPath(error, nativePath.c_str()));
    return FALSE;
}

BOOL failWith(DWORD code) {
    SetLastError(code);
    return FALSE;
}

FILETIME fileTimeFrom(const struct timespec& time) {
    // 100-ns intervals between 1601-01-01 and 1970-01-01.
    const int64_t epochDifference = 116444736000000000LL;
    const uint64_t ticks =
        static_cast<uint64_t>(epochDifference + static_cast<int64_t>(time.tv_sec) * 10000000LL + time.tv_nsec / 100);
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

DWORD attributesFrom(const struct stat& info) {
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

// ---- Wildcards -------------------------------------------------------------

bool matchFolded(const wchar_t* pattern, const wchar_t* name) {
    // Iterative match with one backtrack point for the last '*'.
    const wchar_t* starPattern = nullptr;
    const wchar_t* starName = nullptr;
    while (*name != L'\0') {
        if (*pattern == L'*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == L'?' || (*pattern != L'\0' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') {
        ++pattern;
    }
    return *pattern == L'\0';
}

// Windows wildcard matching: '*' and '?', case-insensitive; a trailing ".*"
// also matches the name without any extension, so "*.*" matches every name
// and "readme.*" matches "readme".
bool matchesWildcard(const std::wstring& foldedPattern, const std::wstring& name) {
    const std::wstring foldedName = FoldCase(name);
    if (matchFolded(foldedPattern.c_str(), foldedName.c_str())) {
        return true;
    }
    const size_t size = foldedPattern.size();
    if (size >= 2 && foldedPattern.compare(size - 2, 2, L".*") == 0) {
        return matchFolded(foldedPattern.substr(0, size - 2).c_str(), foldedName.c_str());
    }
    return false;
}

// ---- Find handles ----------------------------------------------------------

struct FindListing {
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

std::mutex& findMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<FindListing*>& liveListings() {
    static std::set<FindListing*> listings;
    return listings;
}

bool fillFindData(const std::string& directory, const std::string& name, WIN32_FIND_DATAW& data) {
    std::memset(&data, 0, sizeof data);
    const std::wstring wideName = Utf8ToWide(name);
    if (wideName.size() >= MAX_PATH) {
        return false;
    }
    std::copy(wideName.begin(), wideName.end(), data.cFileName);
    const std::string full = directory + "/" + name;
    struct stat info;
    if (::stat(full.c_str(), &info) != 0 && ::lstat(full.c_str(), &info) != 0) {
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        return true;
    }
    data.dwFileAttributes = attributesFrom(info);
    data.ftCreationTime = fileTimeFrom(info.st_ctim);
    data.ftLastAccessTime = fileTimeFrom(info.st_atim);
    data.ftLastWriteTime = fileTimeFrom(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    return true;
}

}  // namespace

// ---- Win32 file calls ------------------------------------------------------

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    if (hModule != nullptr || (lpFilename == nullptr && nSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return 0;
    }
    const std::wstring path = Utf8ToWide(WindowsPath(std::string(buffer.data(), static_cast<size_t>(length))));
    if (path.size() + 1 > nSize) {
        if (nSize > 0) {
            std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
            lpFilename[nSize - 1] = L'\0';
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = L'\0';
    return static_cast<DWORD>(path.size());
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    const std::string path = nativeFromWide(lpFileName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        failWithErrno(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributesFrom(info);
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    const std::string source = nativeFromWide(lpExistingFileName);
    const std::string target = nativeFromWide(lpNewFileName);
    const posix_files::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        return failWithErrno(errno, source);
    }
    struct stat sourceInfo;
    if (::fstat(in.get(), &sourceInfo) != 0) {
        return failWithErrno(errno, source);
    }
    if (S_ISDIR(sourceInfo.st_mode)) {
        return failWith(ERROR_ACCESS_DENIED);
    }
    const HeldDirectory place = posix_files::walkTrusted(target, posix_files::LastLink::kFollow);
    if (place.Error() != 0) {
        return failWithErrno(place.Error(), target);
    }
    // Emptied only once it is known to be a file of its own, and not the
    // source: truncating that would destroy what is copied.
    const int flags = O_WRONLY | O_CREAT | (bFailIfExists ? O_EXCL : O_TRUNC);
    posix_files::UniqueFd out(posix_files::openSingleLinkFileAt(place.Descriptor(), place.Name().c_str(), flags,
                                                                sourceInfo.st_mode & 07777, &sourceInfo));
    if (!out.valid()) {
        const int error = errno;
        switch (error) {
            case EEXIST:
                return failWith(ERROR_FILE_EXISTS);
            case EISDIR:
            case EACCES:
                return failWith(ERROR_ACCESS_DENIED);
            case EBUSY:
                return failWith(ERROR_SHARING_VIOLATION);
            default:
                return failWithErrno(error, target);
        }
    }
    const int error = posix_files::closeKeepingError(out, posix_files::copyAll(in.get(), out.get()));
    if (error != 0) {
        // No half-copied file is left behind.
        posix_files::systemCalls().unlinkat(place.Descriptor(), place.Name().c_str(), 0);
        return failWithErrno(error, target);
    }
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (lpFileName == nullptr || lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = nativeFromWide(lpFileName);
    const size_t slash = path.rfind('/');
    std::string directory;
    std::string pattern;
    if (slash == std::string::npos) {
        directory = ".";
        pattern = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        pattern = path.substr(slash + 1);
    }
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        const int error = errno;
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring foldedPattern = FoldCase(Utf8ToWide(pattern));
    std::vector<std::pair<std::wstring, std::string>> names;  // folded name, name
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        const std::wstring wideName = Utf8ToWide(name);
        if (matchesWildcard(foldedPattern, wideName)) {
            names.emplace_back(FoldCase(wideName), name);
        }
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        SetLastError(WinErrorFromErrno(readError));
        return INVALID_HANDLE_VALUE;
    }
    // Case-insensitive order; names equal but for case in a fixed order too.
    std::sort(names.begin(), names.end());
    auto listing = std::make_unique<FindListing>();
    for (const auto& name : names) {
        WIN32_FIND_DATAW data;
        if (fillFindData(directory, name.second, data)) {
            listing->entries.push_back(data);
        }
    }
    if (listing->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = listing->entries[0];
    listing->next = 1;
    std::lock_guard<std::mutex> lock(findMutex());
    liveListings().insert(listing.get());
    return static_cast<HANDLE>(listing.release());
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    std::lock_guard<std::mutex> lock(findMutex());
    auto* listing = static_cast<FindListing*>(hFindFile);
    if (liveListings().count(listing) == 0) {
        return failWith(ERROR_INVALID_HANDLE);
    }
    if (lpFindFileData == nullptr) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    if (listing->next >= listing->entries.size()) {
        return failWith(ERROR_NO_MORE_FILES);
    }
    *lpFindFileData = listing->entries[listing->next++];
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    std::lock_guard<std::mutex> lock(findMutex());
    auto* listing = static_cast<FindListing*>(hFindFile);
    if (liveListings().erase(listing) == 0) {
        return failWith(ERROR_INVALID_HANDLE);
    }
    delete listing;
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    if (lpFileName == nullptr) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    const std::string path = nativeFromWide(lpFileName);
    const int error = posix_files::removeFile(path);
    if (error == EISDIR) {
        return failWith(ERROR_ACCESS_DENIED);
    }
    if (error != 0) {
        return failWithErrno(error, path);
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    if (lpPathName == nullptr) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    const std::string path = nativeFromWide(lpPathName);
    const HeldDirectory place = posix_files::walkTrusted(path, posix_files::LastLink::kKeep);
    int error = place.Error();
    const bool reached = error == 0;
    if (reached && posix_files::systemCalls().unlinkat(place.Descriptor(), place.Name().c_str(), AT_REMOVEDIR) != 0) {
        error = errno;
    }
    if (error == 0) {
        return TRUE;
    }
    if (error == ENOTDIR) {
        // A file given as the directory, or a parent that is a file.
        struct stat info;
        if (reached && ::fstatat(place.Descriptor(), place.Name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            return failWith(ERROR_DIRECTORY);
        }
        return failWith(ERROR_PATH_NOT_FOUND);
    }
    if (error == ENOTEMPTY || error == EEXIST) {
        return failWith(ERROR_DIR_NOT_EMPTY);
    }
    return failWithErrno(error, path);
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    (void)lpSecurityAttributes;
    if (lpPathName == nullptr) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    const std::string path = nativeFromWide(lpPathName);
    if (path.empty()) {
        return failWith(ERROR_PATH_NOT_FOUND);
    }
    const int error = posix_files::makeDirectory(path);
    if (error == ENOENT || error == ENOTDIR) {
        return failWith(ERROR_PATH_NOT_FOUND);
    }
    if (error != 0) {
        return failWithErrno(error, path);
    }
    return TRUE;
}
