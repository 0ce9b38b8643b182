// Windows path texts held as UTF-8 (joining, splitting, collapsing
// backslashes) and thin wrappers over the wide Windows file calls that take
// UTF-8 paths and report failures as text.
//
// The backslash is the only separator; nothing here knows drive letters, UNC
// prefixes or forward slashes.
//
// A wrapper's failure text for a failed Windows call is the call's name and
// "() failed: " in front of the whole error string, after the system error
// text of GetLastError() ("code 0x%08x: " and the system's message, which
// ends in CR LF) has been appended to it. GetModulePath, GetAttributes,
// IsFile and IsDirectory do not empty the error string first, so callers pass
// an empty one; the other wrappers replace it. None of them throws.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

// out = directory, a backslash (only when the directory is not empty) and
// name, with trailing backslashes removed (a text of backslashes only keeps
// one) and every run of backslashes collapsed to one.
void CombinePath(const std::string& directory, const std::string& name, std::string& out);

// Splits at the last backslash before the last name; trailing backslashes are
// ignored and the directory's runs of backslashes are collapsed. False for an
// empty path, a path of backslashes only, a path without a backslash (outputs
// untouched), and a path whose only separator run begins it (name set,
// directory untouched).
bool SplitPath(const std::string& path, std::string& directory, std::string& name);

// Appends to out the first n characters of path (stopping early at a NUL),
// each run of backslashes written as one.
void CollapseBackslashes(const std::string& path, size_t n, std::string& out);

// A copy with every backslash replaced by a slash.
std::string ToForwardSlashes(const std::string& path);

// Full path of the running program (at most 1024 UTF-16 units) as UTF-8.
// Returns the conversion's result; on a failed system call the error gets
// "GetModuleFileNameW() failed: " and the system text.
bool GetModulePath(std::string& error, std::string& path);

// GetFileAttributesW of the path. attributes is stored in every case
// (INVALID_FILE_ATTRIBUTES on failure).
bool GetAttributes(const char* path, DWORD& attributes, std::string& error);
inline bool GetAttributes(const std::string& path, DWORD& attributes, std::string& error) {
    return GetAttributes(path.c_str(), attributes, error);
}

// Whether the path exists and is not / is a directory. A failed query leaves
// its failure text in error; a successful one leaves error untouched.
bool IsFile(std::string& error, const char* path);
bool IsDirectory(std::string& error, const char* path);
inline bool IsFile(std::string& error, const std::string& path) { return IsFile(error, path.c_str()); }
inline bool IsDirectory(std::string& error, const std::string& path) {
    return IsDirectory(error, path.c_str());
}

// CopyFileW with overwriting allowed.
bool CopyFileUtf8(const char* pathSrc, const char* pathDst, std::string& error);
inline bool CopyFileUtf8(const std::string& pathSrc, const std::string& pathDst, std::string& error) {
    return CopyFileUtf8(pathSrc.c_str(), pathDst.c_str(), error);
}

// Sets name to "temp.tmp" and returns true.
bool TempFileName(std::string& name);

// Empties both lists, then lists the entries matching the search pattern
// (e.g. "C:\dir\*"), "." and ".." included. Directories (attribute 0x10) go to
// directories, everything else to files. On success error is left as it was.
bool ListDirectory(const char* pattern, std::string& error, std::vector<std::string>& files,
                   std::vector<std::string>& directories);
inline bool ListDirectory(const std::string& pattern, std::string& error,
                          std::vector<std::string>& files, std::vector<std::string>& directories) {
    return ListDirectory(pattern.c_str(), error, files, directories);
}

// These empty error first. RemoveDirectoryUtf8 needs an empty directory.
bool DeleteFileUtf8(std::string& error, const char* path);
bool RemoveDirectoryUtf8(std::string& error, const char* path);
bool CreateDirectoryUtf8(std::string& error, const char* path);
inline bool DeleteFileUtf8(std::string& error, const std::string& path) {
    return DeleteFileUtf8(error, path.c_str());
}
inline bool RemoveDirectoryUtf8(std::string& error, const std::string& path) {
    return RemoveDirectoryUtf8(error, path.c_str());
}
inline bool CreateDirectoryUtf8(std::string& error, const std::string& path) {
    return CreateDirectoryUtf8(error, path.c_str());
}
