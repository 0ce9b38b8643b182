#include "platform/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/PosixFiles.h"
#include "platform/WideText.h"

namespace {

const char kDefaultRegistryPath[] = "/etc/ravlin/registry.reg";

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;  // as the W calls return it
};

struct RegistryKey {
    std::map<std::wstring, RegistryValue> values;  // by folded name; "" is the default value
};

// One reading of the registry file. Keys are stored under their folded full
// path ("HKEY_LOCAL_MACHINE\SOFTWARE\X"), every ancestor of a section too.
struct Hive {
    LONG failure = ERROR_SUCCESS;  // when set, every open fails with it
    std::map<std::wstring, RegistryKey> keys;
};

const wchar_t* const kRootNames[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                     L"HKEY_USERS", L"HKEY_CURRENT_CONFIG"};

// The root name of a predefined key handle, or null.
const wchar_t* rootNameOf(HKEY key) {
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(key);
    switch (value) {
        case 0x80000000u: return kRootNames[0];
        case 0x80000001u: return kRootNames[1];
        case 0x80000002u: return kRootNames[2];
        case 0x80000003u: return kRootNames[3];
        case 0x80000005u: return kRootNames[4];
        default: return nullptr;
    }
}

bool isRootName(const std::wstring& folded) {
    for (const wchar_t* root : kRootNames) {
        if (folded == root) {
            return true;
        }
    }
    return false;
}

// Splits a key path at backslashes into folded components; false when a
// component is empty (apart from one trailing backslash).
bool splitKeyPath(const std::wstring& path, std::vector<std::wstring>& components) {
    components.clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        if (end == start) {
            if (end == path.size() && !components.empty()) {
                break;
            }
            return false;
        }
        components.push_back(FoldCase(path.substr(start, end - start)));
        start = end + 1;
    }
    return true;
}

std::wstring joinKeyPath(const std::vector<std::wstring>& components, size_t count) {
    std::wstring path;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            path += L'\\';
        }
        path += components[i];
    }
    return path;
}

void appendUtf16Le(std::vector<BYTE>& out, const std::wstring& units) {
    for (wchar_t unit : units) {
        out.push_back(static_cast<BYTE>(unit & 0xFF));
        out.push_back(static_cast<BYTE>((unit >> 8) & 0xFF));
    }
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// ---- The regedit file format -----------------------------------------------

class RegFileParser {
public:
    explicit RegFileParser(Hive& hive) : hive_(hive) {}

    // Parses the decoded lines; false at the first malformed line.
    bool parse(const std::vector<std::wstring>& lines) {
        size_t i = 0;
        while (i < lines.size() && trim(lines[i]).empty()) {
            ++i;
        }
        if (i == lines.size()) {
            return false;
        }
        const std::wstring header = trim(lines[i]);
        if (header == L"Windows Registry Editor Version 5.00") {
            unicodeHexStrings_ = true;
        } else if (header != L"REGEDIT4") {
            return false;
        }
        for (++i; i < lines.size(); ++i) {
            std::wstring line = trim(lines[i]);
            if (line.empty() || line[0] == L';') {
                continue;
            }
            if (line[0] == L'[') {
                if (!parseSection(line)) {
                    return false;
                }
                continue;
            }
            if (line[0] != L'"' && line[0] != L'@') {
                return false;
            }
            // A hex list continues on the next line after a trailing backslash.
            while (!line.empty() && line.back() == L'\\' && isHexValue(line)) {
                line.pop_back();
                if (++i == lines.size()) {
                    return false;
                }
                line += trim(lines[i]);
            }
            if (!parseValue(line)) {
                return false;
            }
        }
        return true;
    }

private:
    static std::wstring trim(const std::wstring& text) {
        const size_t first = text.find_first_not_of(L" \t");
        if (first == std::wstring::npos) {
            return std::wstring();
        }
        const size_t last = text.find_last_not_of(L" \t");
        return text.substr(first, last - first + 1);
    }

    static int hexDigit(wchar_t c) {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    }

    // Reads up to maxDigits (at least one) hex digits as the whole text.
    static bool parseHexNumber(const std::wstring& text, size_t maxDigits, uint32_t& value) {
        if (text.empty() || text.size() > maxDigits) {
            return false;
        }
        value = 0;
        for (wchar_t c : text) {
            const int digit = hexDigit(c);
            if (digit < 0) {
                return false;
            }
            value = (value << 4) | static_cast<uint32_t>(digit);
        }
        return true;
    }

    // Reads a quoted text starting at text[pos] == '"' with the \\ and \"
    // escapes; pos ends after the closing quote.
    static bool parseQuoted(const std::wstring& text, size_t& pos, std::wstring& out) {
        out.clear();
        for (++pos; pos < text.size(); ++pos) {
            const wchar_t c = text[pos];
            if (c == L'"') {
                ++pos;
                return true;
            }
            if (c == L'\\') {
                if (pos + 1 >= text.size() || (text[pos + 1] != L'\\' && text[pos + 1] != L'"')) {
                    return false;
                }
                out += text[++pos];
                continue;
            }
            out += c;
        }
        return false;
    }

    // The data part of a value line ("name"=data), or "" when there is none.
    static std::wstring dataOf(const std::wstring& line) {
        size_t pos = 0;
        std::wstring name;
        if (line[0] == L'@') {
            pos = 1;
        } else if (!parseQuoted(line, pos, name)) {
            return std::wstring();
        }
        const size_t equals = line.find_first_not_of(L" \t", pos);
        if (equals == std::wstring::npos || line[equals] != L'=') {
            return std::wstring();
        }
        return trim(line.substr(equals + 1));
    }

    static bool isHexValue(const std::wstring& line) { return dataOf(line).compare(0, 3, L"hex") == 0; }

    bool parseSection(const std::wstring& line) {
        if (line.size() < 3 || line.back() != L']') {
            return false;
        }
        std::wstring path = line.substr(1, line.size() - 2);
        const bool remove = !path.empty() && path[0] == L'-';
        if (remove) {
            path.erase(0, 1);
        }
        std::vector<std::wstring> components;
        if (!splitKeyPath(path, components) || !isRootName(components[0])) {
            return false;
        }
        const std::wstring full = joinKeyPath(components, components.size());
        if (remove) {
            auto it = hive_.keys.lower_bound(full);
            while (it != hive_.keys.end() &&
                   (it->first == full || it->first.compare(0, full.size() + 1, full + L'\\') == 0)) {
                it = hive_.keys.erase(it);
            }
            currentKey_ = nullptr;
            return true;
        }
        for (size_t count = 1; count <= components.size(); ++count) {
            hive_.keys[joinKeyPath(components, count)];
        }
        currentKey_ = &hive_.keys[full];
        return true;
    }

    bool parseValue(const std::wstring& line) {
        if (currentKey_ == nullptr) {
            return false;
        }
        size_t pos = 0;
        std::wstring name;
        if (line[0] == L'@') {
            pos = 1;
        } else if (!parseQuoted(line, pos, name)) {
            return false;
        }
        pos = line.find_first_not_of(L" \t", pos);
        if (pos == std::wstring::npos || line[pos] != L'=') {
            return false;
        }
        const std::wstring data = trim(line.substr(pos + 1));
        const std::wstring key = FoldCase(name);
        if (data == L"-") {
            currentKey_->values.erase(key);
            return true;
        }
        RegistryValue value;
        if (!parseData(data, value)) {
            return false;
        }
        currentKey_->values[key] = std::move(value);
        return true;
    }

    bool parseData(const std::wstring& data, RegistryValue& value) {
        if (!data.empty() && data[0] == L'"') {
            size_t pos = 0;
            std::wstring text;
            if (!parseQuoted(data, pos, text) || pos != data.size()) {
                return false;
            }
            value.type = REG_SZ;
            text += L'\0';
            appendUtf16Le(value.data, text);
            return true;
        }
        if (data.compare(0, 6, L"dword:") == 0) {
            uint32_t number = 0;
            if (!parseHexNumber(data.substr(6), 8, number)) {
                return false;
            }
            value.type = REG_DWORD;
            for (int shift = 0; shift < 32; shift += 8) {
                value.data.push_back(static_cast<BYTE>((number >> shift) & 0xFF));
            }
            return true;
        }
        size_t listStart;
        if (data.compare(0, 4, L"hex:") == 0) {
            value.type = REG_BINARY;
            listStart = 4;
        } else if (data.compare(0, 4, L"hex(") == 0) {
            const size_t close = data.find(L"):", 4);
            uint32_t type = 0;
            if (close == std::wstring::npos || !parseHexNumber(data.substr(4, close - 4), 8, type)) {
                return false;
            }
            value.type = type;
            listStart = close + 2;
        } else {
            return false;
        }
        if (!parseByteList(data.substr(listStart), value.data)) {
            return false;
        }
        if (!unicodeHexStrings_ && isStringType(value.type)) {
            // REGEDIT4 files hold the string types in the code page (UTF-8 here).
            const std::string narrow(value.data.begin(), value.data.end());
            value.data.clear();
            appendUtf16Le(value.data, Utf8ToWide(narrow));
        }
        return true;
    }

    static bool parseByteList(const std::wstring& list, std::vector<BYTE>& bytes) {
        if (trim(list).empty()) {
            return true;
        }
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(L',', start);
            const std::wstring token = trim(list.substr(start, comma == std::wstring::npos ? comma : comma - start));
            uint32_t byte = 0;
            if (!parseHexNumber(token, 2, byte)) {
                return false;
            }
            bytes.push_back(static_cast<BYTE>(byte));
            if (comma == std::wstring::npos) {
                return true;
            }
            start = comma + 1;
        }
    }

    Hive& hive_;
    RegistryKey* currentKey_ = nullptr;
    bool unicodeHexStrings_ = false;
};

// The file's text as UTF-16 units split into lines; false when its encoding
// is broken.
bool decodeLines(const std::string& bytes, std::vector<std::wstring>& lines) {
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            return false;
        }
        for (size_t i = 2; i < bytes.size(); i += 2) {
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
    } else {
        std::string utf8 = bytes;
        if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            utf8.erase(0, 3);
        }
        text = Utf8ToWide(utf8);
        // The lenient converter replaces malformed bytes; a text that does not
        // come back unchanged was not UTF-8.
        if (WideToUtf8(text.c_str(), text.size()) != utf8) {
            return false;
        }
    }
    lines.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        if (line.find(L'\0') != std::wstring::npos) {
            return false;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

std::shared_ptr<const Hive> readHive(const std::string& path) {
    auto hive = std::make_shared<Hive>();
    // Anything but a regular file at the name (a FIFO, which would hold the
    // open until a writer came, a directory, a device) is a corrupt registry,
    // and so is one too large to be read whole (readToEnd).
    struct stat info;
    const posix_files::UniqueFd fd(posix_files::openRegularFile(path.c_str(), 0, info));
    if (!fd.valid()) {
        hive->failure = errno == EINVAL ? ERROR_BADDB : ERROR_ACCESS_DENIED;
        return hive;
    }
    std::string bytes;
    if (posix_files::readToEnd(fd.get(), info, bytes) != 0) {
        hive->failure = ERROR_BADDB;
        return hive;
    }
    std::vector<std::wstring> lines;
    RegFileParser parser(*hive);
    if (!decodeLines(bytes, lines) || !parser.parse(lines)) {
        hive->keys.clear();
        hive->failure = ERROR_BADDB;
    }
    return hive;
}

// ---- Process-wide state ----------------------------------------------------

struct OpenKey {
    std::shared_ptr<const Hive> hive;
    std::wstring path;  // folded, from the root name on
};

struct RegistryState {
    std::mutex mutex;
    // The file the cached hive was read from, as it was then.
    bool cached = false;
    std::string path;
    bool present = false;
    struct timespec modified = {0, 0};
    off_t size = 0;
    ino_t inode = 0;
    std::shared_ptr<const Hive> hive;
    std::set<OpenKey*> openKeys;
};

// Built on first use and never destroyed, so that the registry can be read
// during static initialisation and by destructors at exit.
RegistryState& state() {
    static RegistryState* const instance = new RegistryState;
    return *instance;
}

// The hive of the file as it is now. REQUIRES: state().mutex is held.
std::shared_ptr<const Hive> currentHive() {
    RegistryState& s = state();
    const char* variable = std::getenv("RAVLIN_REGISTRY");
    const std::string path = variable != nullptr && variable[0] != '\0' ? variable : kDefaultRegistryPath;
    struct stat info;
    const bool present = ::stat(path.c_str(), &info) == 0;
    if (!present && errno != ENOENT && errno != ENOTDIR) {
        auto hive = std::make_shared<Hive>();
        hive->failure = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_BADDB;
        s.cached = false;
        return hive;
    }
    // File times advance in coarse steps, so a file changed within the last
    // two seconds may look unchanged: such a file is always read again.
    const bool settled = present && ::time(nullptr) - info.st_mtim.tv_sec > 2;
    if (s.cached && s.path == path && s.present == present &&
        (!present || (settled && s.modified.tv_sec == info.st_mtim.tv_sec &&
                      s.modified.tv_nsec == info.st_mtim.tv_nsec && s.size == info.st_size &&
                      s.inode == info.st_ino))) {
        return s.hive;
    }
    s.hive = present ? readHive(path) : std::make_shared<Hive>();
    s.cached = true;
    s.path = path;
    s.present = present;
    if (present) {
        s.modified = info.st_mtim;
        s.size = info.st_size;
        s.inode = info.st_ino;
    }
    return s.hive;
}

bool keyExists(const Hive& hive, const std::wstring& path) {
    return isRootName(path) || hive.keys.count(path) != 0;
}

LONG openKey(HKEY hKey, const std::wstring& subKey, PHKEY phkResult) {
    if (phkResult == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    RegistryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<const Hive> hive;
    std::wstring base;
    if (const wchar_t* root = rootNameOf(hKey)) {
        hive = currentHive();
        base = root;
    } else {
        auto* parent = reinterpret_cast<OpenKey*>(hKey);
        if (s.openKeys.count(parent) == 0) {
            return ERROR_INVALID_HANDLE;
        }
        hive = parent->hive;
        base = parent->path;
    }
    if (hive->failure != ERROR_SUCCESS) {
        return hive->failure;
    }
    std::wstring path = base;
    if (!subKey.empty()) {
        std::vector<std::wstring> components;
        if (!splitKeyPath(subKey, components)) {
            return ERROR_FILE_NOT_FOUND;
        }
        path += L'\\';
        path += joinKeyPath(components, components.size());
    }
    if (!keyExists(*hive, path)) {
        return ERROR_FILE_NOT_FOUND;
    }
    auto* key = new OpenKey{hive, path};
    s.openKeys.insert(key);
    *phkResult = reinterpret_cast<HKEY>(key);
    return ERROR_SUCCESS;
}

LONG queryValue(HKEY hKey, const std::wstring& valueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                LPDWORD lpcbData, bool narrow) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    RegistryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::shared_ptr<const Hive> hive;
    std::wstring path;
    if (const wchar_t* root = rootNameOf(hKey)) {
        hive = currentHive();
        path = root;
        if (hive->failure != ERROR_SUCCESS) {
            return hive->failure;
        }
    } else {
        auto* key = reinterpret_cast<OpenKey*>(hKey);
        if (s.openKeys.count(key) == 0) {
            return ERROR_INVALID_HANDLE;
        }
        hive = key->hive;
        path = key->path;
    }
    const auto key = hive->keys.find(path);
    if (key == hive->keys.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const auto found = key->second.values.find(FoldCase(valueName));
    if (found == key->second.values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const RegistryValue& value = found->second;
    std::vector<BYTE> narrowData;
    const std::vector<BYTE>* data = &value.data;
    if (narrow && isStringType(value.type)) {
        std::wstring units;
        for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
            units += static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
        }
        const std::string text = WideToUtf8(units.c_str(), units.size());
        narrowData.assign(text.begin(), text.end());
        data = &narrowData;
    }
    if (lpType != nullptr) {
        *lpType = value.type;
    }
    const DWORD size = static_cast<DWORD>(data->size());
    if (lpData == nullptr) {
        if (lpcbData != nullptr) {
            *lpcbData = size;
        }
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0) {
        std::memcpy(lpData, data->data(), size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    (void)ulOptions;
    (void)samDesired;
    return openKey(hKey, lpSubKey != nullptr ? std::wstring(lpSubKey) : std::wstring(), phkResult);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    (void)ulOptions;
    (void)samDesired;
    return openKey(hKey, lpSubKey != nullptr ? Utf8ToWide(lpSubKey) : std::wstring(), phkResult);
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return queryValue(hKey, lpValueName != nullptr ? std::wstring(lpValueName) : std::wstring(), lpReserved, lpType,
                      lpData, lpcbData, false);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return queryValue(hKey, lpValueName != nullptr ? Utf8ToWide(lpValueName) : std::wstring(), lpReserved, lpType,
                      lpData, lpcbData, true);
}

LONG RegCloseKey(HKEY hKey) {
    if (rootNameOf(hKey) != nullptr) {
        return ERROR_SUCCESS;
    }
    RegistryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto* key = reinterpret_cast<OpenKey*>(hKey);
    if (s.openKeys.erase(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
