#include "platform/Environment.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/Errors.h"
#include "platform/WideText.h"

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    if (lpName == nullptr || (lpBuffer == nullptr && nSize != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string name = WideToUtf8(lpName);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::wstring wide = Utf8ToWide(value);
    if (wide.size() + 1 > nSize) {
        return static_cast<DWORD>(wide.size() + 1);
    }
    std::copy(wide.begin(), wide.end(), lpBuffer);
    lpBuffer[wide.size()] = L'\0';
    if (wide.empty()) {
        SetLastError(ERROR_SUCCESS);
    }
    return static_cast<DWORD>(wide.size());
}
