// Paths, files and directories: the Win32 file calls the system makes, and the
// mapping between the Windows paths the system keeps and the native paths of
// this machine.
//
// Inside the system every path keeps its Windows form ("C:\opt\x\file.xml").
// The stand-ins below map their arguments with NativePath themselves; any
// other code that hands a path to the file system (SQLite, libxml2, APR, a
// file stream) passes it through NativePath first.
//
// Differences from Windows: names are matched case-sensitively by the file
// system (only the wildcard matching of FindFirstFileW ignores case); there
// are no drives, a drive letter is dropped; read-only, hidden and system
// attributes are never reported.
#ifndef RAVLIN_PLATFORM_FILESYSTEM_H
#define RAVLIN_PLATFORM_FILESYSTEM_H

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

// ---- Path mapping (no Windows counterpart) ---------------------------------

// The native path for a Windows path, both UTF-8: a leading drive letter and
// colon are dropped and every backslash becomes '/'. "C:\opt\a\b.xml" gives
// "/opt/a/b.xml", "dir\file" stays relative as "dir/file", "C:file" gives
// "file". A path that already is native comes back unchanged.
std::string NativePath(const std::string& windowsPath);

// The Windows path for a native path, both UTF-8: an absolute path gets the
// drive "C:" and every '/' becomes a backslash ("/usr/bin/x" gives
// "C:\usr\bin\x"); a relative path only has its separators turned.
std::string WindowsPath(const std::string& nativePath);

// ---- Win32 file calls ------------------------------------------------------
// Every call takes UTF-16 paths in Windows form, maps them with NativePath
// and sets the last error when it fails (codes from WinErrorFromErrnoAtPath
// unless listed).
//
// The calls that create, delete or write (CreateDirectoryW, DeleteFileW,
// RemoveDirectoryW, CopyFileW's target) walk the path one directory at a
// time: a symbolic link on the way is followed only when it belongs to the
// effective user or to root and has a single link (as for HeldDirectory
// below), else the call fails with ERROR_ACCESS_DENIED;
// the call then acts inside the directory the walk reached, whatever is
// renamed above it meanwhile. A link at the last name is deleted, not
// followed, by DeleteFileW; CopyFileW follows it to the target by the same
// rule. The calls that only read follow links as the system does.

typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;    // the status change time here
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];  // always empty
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// The running program's path in Windows form (its native path mapped with
// WindowsPath, e.g. "C:\usr\bin\ravlin"). hModule must be null (the
// program itself), else 0 with ERROR_INVALID_PARAMETER. Returns the length
// without the NUL. When the path does not fit, writes the first nSize - 1
// units and a NUL, returns nSize and sets ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// FILE_ATTRIBUTE_DIRECTORY (0x10) for a directory, FILE_ATTRIBUTE_ARCHIVE
// (0x20) for any other entry; INVALID_FILE_ATTRIBUTES with the last error
// (2 missing, 3 parent directory missing) on failure. Symbolic links are
// followed.
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// Copies the file's contents to the new name. With bFailIfExists an existing
// target fails with ERROR_FILE_EXISTS (80); otherwise it is overwritten. A
// directory as source or target fails with ERROR_ACCESS_DENIED; a FIFO as
// target is not waited for (opened without blocking, it fails without a
// reader). A link put at the target's name after the walk fails the copy.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);

// Starts a listing of the directory part of lpFileName, keeping the entries
// whose names match its last component, a Windows wildcard pattern: '*' any
// run of characters, '?' any one character, case-insensitive (ASCII and the
// simple Unicode case pairs); "*.*" also matches names without a dot.
// "." and ".." are listed as directories. Entries come in a stable
// case-insensitive order of their names. The first entry is written to
// lpFindFileData. Fails with INVALID_HANDLE_VALUE and:
//   no entry matches ............................ ERROR_FILE_NOT_FOUND
//   the directory does not exist ................ ERROR_PATH_NOT_FOUND
//   an empty pattern or a trailing separator .... ERROR_FILE_NOT_FOUND
// The whole directory is read here, so later changes are not seen.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);

// The next entry of the listing; FALSE with ERROR_NO_MORE_FILES (18) after the
// last one, ERROR_INVALID_HANDLE for a handle not from FindFirstFileW.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);

// Ends a listing and frees its handle; ERROR_INVALID_HANDLE for anything else.
BOOL FindClose(HANDLE hFindFile);

// Deletes a file; a directory fails with ERROR_ACCESS_DENIED.
BOOL DeleteFileW(LPCWSTR lpFileName);

// Removes an empty directory: not empty ERROR_DIR_NOT_EMPTY (145), a file
// ERROR_DIRECTORY (267), missing ERROR_FILE_NOT_FOUND (2) or, when the parent
// is missing too, ERROR_PATH_NOT_FOUND (3).
BOOL RemoveDirectoryW(LPCWSTR lpPathName);

// Creates one directory (mode 0755 less the umask, so writable by its owner
// only whatever the umask; the security attributes are not looked at): it exists ERROR_ALREADY_EXISTS (183), parent missing
// ERROR_PATH_NOT_FOUND (3).
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// ---- A directory held by the trusted walk (no Windows counterpart) --------

class HeldDirectory;

namespace posix_files {
enum class LastLink;
HeldDirectory walkTrusted(const std::string& nativePath, LastLink last);
}  // namespace posix_files

// A directory reached through trusted links only, held open for the object's
// lifetime, and the name the walk ended at in it. The path is walked one
// component at a time from descriptors: a symbolic link on the way (at the
// name too, and at every name a link leads to) is followed only when it
// belongs to the effective user or to root and has no second hard link
// (another name of root's link, made where hard links of others' entries are
// allowed, could stand anywhere); any other link makes Error() EACCES (13).
// What is then made, written or removed relative to Descriptor() (the store's
// SQLite files and the writable test's file among them, DirectoryEntries.h)
// stays inside that very directory, whatever is renamed or linked above it
// meanwhile.
class HeldDirectory {
public:
    // The directory the Windows path leads to; Name() is ".". Error():
    // ENOTDIR (20) when no directory is there, also when a link was put at
    // the name after the walk (the directory is opened without following a
    // link, and a link is no directory).
    static HeldDirectory OfDirectory(const std::string& path);
    // The directory in which the Windows path of a file ends, trusted links
    // at its name followed: Name() is the name reached there, one component,
    // no link when the walk passed it. The file itself need not exist. So a
    // library that puts files of its own beside the one named (SQLite's
    // journal) puts them in that directory too.
    static HeldDirectory OfFile(const std::string& path);

    HeldDirectory() = default;  // holds nothing: Error() is EBADF
    HeldDirectory(HeldDirectory&&) = default;
    HeldDirectory& operator=(HeldDirectory&&) = default;

    // 0 when the directory is held, else the system's error code: EACCES for
    // an untrusted link, ENOENT for a missing directory on the way, ENOTDIR
    // for a file on the way, ELOOP past 40 links, or the failing call's.
    int Error() const { return error_; }
    // REQUIRES for the two below: Error() == 0.
    const std::string& Name() const { return name_; }
    // An O_PATH descriptor: good for the *at calls, not for reading.
    int Descriptor() const { return directory_.get(); }

private:
    friend HeldDirectory posix_files::walkTrusted(const std::string&, posix_files::LastLink);

    int error_ = EBADF;
    posix_files::UniqueFd directory_;
    std::string name_;
};

// ---- Writing a whole file (no Windows counterpart) -------------------------

// Creates the file at the Windows path, or empties the one there, and writes
// size bytes into it, as the C library's fopen(path, "wb") and a write would,
// but reached as CopyFileW's target is: through trusted links only, acting in
// the directory the walk reached, and failing with ELOOP (40) for a link put
// at the name after the walk rather than following it. Only a regular file
// with a single link is written (else EACCES, nothing emptied); a new file
// gets mode 0666 less the umask. Returns 0 or the system's error code.
int WriteWholeFile(const std::string& path, const char* bytes, size_t size);

// ---- Replacing a file (no Windows counterpart) -----------------------------
// Reading a file and later putting a new one in its place, where a less
// trusted user may be able to rename or link entries in the directories on
// the way to it. Paths in Windows form.
//
// The path is walked one component at a time: a symbolic link anywhere on
// the way, at the name and at every name a link leads to, is followed only
// when it belongs to this process's effective user or to the superuser and
// has a single link; any other link fails with EACCES (13). The functions
// return 0 or the system's error code (the code that APR_FROM_OS_ERROR takes).

// Which file a name leads to: the file system and the file's number on it
// (on Windows the volume serial number and file index that
// GetFileInformationByHandle reports).
struct FileIdentity {
    unsigned long long volume = 0;
    unsigned long long index = 0;
};

// The whole of the file that path leads to into contents, and which file it
// was into identity. Only a regular file is read: anything else (a FIFO, a
// directory, a device) fails with EINVAL (22) without waiting for it, a file
// larger than kLargestFileRead (FileContents.h) with EFBIG (27) without
// reading past the limit.
int ReadFileToReplace(const std::string& path, std::string& contents, FileIdentity& identity);

// ReplaceReadFile's result when path no longer leads to the file that was
// read. No system error code is negative.
const int REPLACE_FILE_CHANGED = -1;

// Puts a new file holding size bytes in the place of the file that path
// leads to, in one step: a new file is written beside it and renamed over
// it, so that the name holds either the old or the new file, never a
// truncated one. Stands in for ReplaceFileW, which keeps the replaced file's
// attributes: the new file gets its owner, group and permission bits, but
// never its set-user-ID, set-group-ID or sticky bit. A failure to give the
// file away is ignored (only a process without that right meets it; the file
// then stays its own). Path must lead, through trusted links, to expected,
// the identity ReadFileToReplace gave, both when the replacing starts and
// just before the rename, and the second walk must end in the same directory
// as the first; otherwise nothing is replaced and the result is
// REPLACE_FILE_CHANGED (or, when the first walk fails or finds the name
// missing, that walk's error code). Every step (create, write, rename,
// clean-up) works in the directory the first walk reached. On any failure no
// new file is left behind.
int ReplaceReadFile(const std::string& path, const FileIdentity& expected, const char* bytes, size_t size);

// For tests only: when set, ReplaceReadFile calls it once the new file is
// written, before it checks the name for the last time.
extern std::function<void()> replaceReadFileBeforeCheckForTest;

// For tests only: when set, ReplaceReadFile asks it after each of these steps
// succeeded (before the rename, for kRename); a nonzero result is taken as
// the step's error code.
enum class ReplaceStep { kWrite, kSync, kChmod, kRename };
extern std::function<int(ReplaceStep)> replaceReadFileFaultForTest;

#endif  // RAVLIN_PLATFORM_FILESYSTEM_H
