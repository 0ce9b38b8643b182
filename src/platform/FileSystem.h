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
#include <string>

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
// effective user or to root and has a single link (the trusted walk,
// TrustedWalk.h), else the call fails with ERROR_ACCESS_DENIED;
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
// target fails with ERROR_FILE_EXISTS (80); otherwise it is overwritten, but
// only when it is a regular file with a single link: the target is opened
// as directory_entries::OpenSingleLinkFileAt (DirectoryEntries.h) opens and
// emptied only after that check, so that a second hard link of another file, a FIFO or a
// device there fails with ERROR_ACCESS_DENIED and is neither emptied nor
// written, and a FIFO is never waited for. A directory as source or target
// fails with ERROR_ACCESS_DENIED, the source as its own target with
// ERROR_SHARING_VIOLATION. A link put at the target's name after the walk
// fails the copy. A copy that fails once the target is open (a read, a
// write, or the close, where the system reports a write it could not make)
// removes the target: the name holds the whole copy or nothing, and an
// overwritten file's old contents are gone too.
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

#endif  // RAVLIN_PLATFORM_FILESYSTEM_H
