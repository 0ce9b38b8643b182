#include "common/PathUtils.h"

#include <memory>

#include "common/SystemErrorText.h"
#include "common/TextUtils.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace {

const DWORD kModulePathUnits = 1024;

// Appends the system text of code to error, then puts "<call>() failed: " in
// front of everything error holds.
void prefixSystemFailure(std::string& error, const char* call, DWORD code)
{
    systemErrorText(code, error);
    error.insert(0, std::string(call) + "() failed: ");
}

// The same for the wrappers whose failure text replaces the error string.
void replaceWithSystemFailure(std::string& error, const char* call, DWORD code)
{
    error.clear();
    prefixSystemFailure(error, call, code);
}

}  // namespace

void CollapseBackslashes(const std::string& path, size_t n, std::string& out)
{
    const size_t end = n < path.size() ? n : path.size();
    bool previousWasBackslash = false;
    for (size_t i = 0; i < end; ++i) {
        const char c = path[i];
        if (c == '\0')
            break;
        if (c == '\\') {
            if (!previousWasBackslash)
                out.push_back(c);
            previousWasBackslash = true;
        } else {
            out.push_back(c);
            previousWasBackslash = false;
        }
    }
}

void CombinePath(const std::string& directory, const std::string& name, std::string& out)
{
    std::string work = directory;
    if (!directory.empty())
        work.push_back('\\');
    work += name;

    out.clear();
    if (work.empty())
        return;
    size_t last = work.size() - 1;
    while (last > 0 && work[last] == '\\')
        --last;
    CollapseBackslashes(work, last + 1, out);
}

bool SplitPath(const std::string& path, std::string& directory, std::string& name)
{
    if (path.empty())
        return false;
    size_t end = path.size();  // one past the last character of the name
    while (end > 0 && path[end - 1] == '\\')
        --end;
    if (end == 0)
        return false;
    const size_t separator = path.rfind('\\', end - 1);
    if (separator == std::string::npos)
        return false;
    name = path.substr(separator + 1, end - separator - 1);
    size_t directoryEnd = separator;  // one past the directory's last character
    while (directoryEnd > 0 && path[directoryEnd - 1] == '\\')
        --directoryEnd;
    if (directoryEnd == 0)
        return false;
    directory.clear();
    CollapseBackslashes(path, directoryEnd, directory);
    return true;
}

std::string ToForwardSlashes(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

bool GetModulePath(std::string& error, std::string& path)
{
    // One unit beyond the size handed to the system, so that a path that
    // fills the whole buffer is still terminated.
    std::unique_ptr<WCHAR[]> buffer(new WCHAR[kModulePathUnits + 1]);
    buffer[0] = 0;
    const DWORD length = GetModuleFileNameW(nullptr, buffer.get(), kModulePathUnits);
    if (length == 0) {
        prefixSystemFailure(error, "GetModuleFileNameW", GetLastError());
        return false;
    }
    buffer[length < kModulePathUnits ? length : kModulePathUnits] = 0;
    return Utf16ToUtf8(buffer.get(), path);
}

bool GetAttributes(const char* path, DWORD& attributes, std::string& error)
{
    attributes = INVALID_FILE_ATTRIBUTES;
    std::wstring widePath;
    if (!Utf8ToUtf16(path, widePath)) {
        error = "Error converting utf8 to utf16.";
        return false;
    }
    attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        prefixSystemFailure(error, "GetFileAttributesW", GetLastError());
        return false;
    }
    return true;
}

bool IsFile(std::string& error, const char* path)
{
    DWORD attributes = 0;
    if (!GetAttributes(path, attributes, error))
        return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(std::string& error, const char* path)
{
    DWORD attributes = 0;
    if (!GetAttributes(path, attributes, error))
        return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CopyFileUtf8(const char* pathSrc, const char* pathDst, std::string& error)
{
    if (pathSrc == nullptr) {
        error = "pathSrc NULL";
        return false;
    }
    if (pathDst == nullptr) {
        error = "pathDst NULL";
        return false;
    }
    std::wstring wideSrc;
    if (!Utf8ToUtf16(pathSrc, wideSrc)) {
        error = "Error converting pathSrc utf8 to utf16.";
        return false;
    }
    std::wstring wideDst;
    if (!Utf8ToUtf16(pathDst, wideDst)) {
        error = "Error converting pathDst utf8 to utf16.";
        return false;
    }
    if (!CopyFileW(wideSrc.c_str(), wideDst.c_str(), FALSE)) {
        replaceWithSystemFailure(error, "CopyFileW", GetLastError());
        return false;
    }
    return true;
}

bool TempFileName(std::string& name)
{
    name = "temp.tmp";
    return true;
}

bool ListDirectory(const char* pattern, std::string& error, std::vector<std::string>& files,
                   std::vector<std::string>& directories)
{
    files.clear();
    directories.clear();
    std::wstring widePattern;
    if (!Utf8ToUtf16(pattern, widePattern)) {
        error = "Error converting path utf8 to utf16.";
        return false;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(widePattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        replaceWithSystemFailure(error, "FindFirstFile", GetLastError());
        return false;
    }
    for (;;) {
        std::string name;
        if (!Utf16ToUtf8(entry.cFileName, name)) {
            error = "Error converting file/subdir name from utf16 to utf8.";
            FindClose(search);
            return false;
        }
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            directories.push_back(name);
        else
            files.push_back(name);
        if (!FindNextFileW(search, &entry)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES)
                break;
            replaceWithSystemFailure(error, "FindNextFile", code);
            FindClose(search);
            return false;
        }
    }
    if (!FindClose(search)) {
        replaceWithSystemFailure(error, "FindClose", GetLastError());
        return false;
    }
    return true;
}

bool DeleteFileUtf8(std::string& error, const char* path)
{
    error.clear();
    std::wstring widePath;
    if (!Utf8ToUtf16(path, widePath)) {
        error = "Error converting path utf8 to utf16.";
        return false;
    }
    if (!DeleteFileW(widePath.c_str())) {
        prefixSystemFailure(error, "DeleteFile", GetLastError());
        return false;
    }
    return true;
}

bool RemoveDirectoryUtf8(std::string& error, const char* path)
{
    error.clear();
    std::wstring widePath;
    if (!Utf8ToUtf16(path, widePath)) {
        error = "Error converting path utf8 to utf16.";
        return false;
    }
    if (!RemoveDirectoryW(widePath.c_str())) {
        prefixSystemFailure(error, "RemoveDirectory", GetLastError());
        return false;
    }
    return true;
}

bool CreateDirectoryUtf8(std::string& error, const char* path)
{
    error.clear();
    std::wstring widePath;
    if (!Utf8ToUtf16(path, widePath)) {
        error = "Error converting path utf8 to utf16.";
        return false;
    }
    if (!CreateDirectoryW(widePath.c_str(), nullptr)) {
        prefixSystemFailure(error, "CreateDirectory", GetLastError());
        return false;
    }
    return true;
}
