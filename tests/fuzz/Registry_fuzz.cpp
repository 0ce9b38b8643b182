// The registry file parser: the input is the registry file. Every key named
// by a section of the input, and every value named on a line of it, is
// opened and read with the A and the W calls. Properties: an open gives
// success, ERROR_FILE_NOT_FOUND or ERROR_BADDB, and a malformed file fails
// every open alike (never half-read); a value's reported size is exactly
// what a read of it needs: the read with that size succeeds with the same
// size and type, one byte less gives ERROR_MORE_DATA and the size needed.
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ScratchFiles.h"
#include "platform/Registry.h"
#include "platform/WideText.h"

namespace {

// The input's lines as UTF-8 (a UTF-16LE file converted first).
std::vector<std::string> linesOf(const uint8_t* data, size_t size) {
    std::string text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        std::wstring units;
        for (size_t i = 2; i + 1 < size; i += 2) units += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        text = WideToUtf8(units.data(), units.size());
    } else {
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size() && lines.size() < 64) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// "[HKEY_LOCAL_MACHINE\a\b]" gives "a\b".
bool sectionPath(const std::string& line, std::string& path) {
    static const std::string prefix = "[HKEY_LOCAL_MACHINE\\";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != ']') return false;
    path = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    return true;
}

// "\"name\"=..." gives the name as written (escapes kept: a lookup of an
// odd name is as good a probe as any).
bool valueName(const std::string& line, std::string& name) {
    if (line.size() < 2 || line[0] != '"') return false;
    const size_t end = line.find("\"=", 1);
    if (end == std::string::npos) return false;
    name = line.substr(1, end - 1);
    return true;
}

// Whether the opens of one file saw ERROR_BADDB and whether they saw anything else.
struct OpenResults {
    bool malformed = false;
    bool readable = false;
};

void requireOpenResult(LONG result, OpenResults& seen) {
    fuzz::require(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND || result == ERROR_BADDB,
                  "RegOpenKeyEx gave " + std::to_string(result));
    (result == ERROR_BADDB ? seen.malformed : seen.readable) = true;
    fuzz::require(!(seen.malformed && seen.readable), "one file both readable and malformed");
}

template <typename Query, typename Name>
void checkValue(HKEY key, const Name& name, Query query) {
    DWORD type = 0;
    DWORD size = 0;
    const LONG sized = query(key, name, nullptr, &type, nullptr, &size);
    fuzz::require(sized == ERROR_SUCCESS || sized == ERROR_FILE_NOT_FOUND,
                  "the size query of a value gave " + std::to_string(sized));
    if (sized != ERROR_SUCCESS) return;
    std::vector<BYTE> buffer(size + 1);
    DWORD readType = 0;
    DWORD readSize = size;
    fuzz::require(query(key, name, nullptr, &readType, buffer.data(), &readSize) == ERROR_SUCCESS,
                  "a value does not read with the size its query reported");
    fuzz::require(readSize == size && readType == type, "a value reads with another size or type than reported");
    if (size > 0) {
        DWORD shortSize = size - 1;
        fuzz::require(query(key, name, nullptr, &readType, buffer.data(), &shortSize) == ERROR_MORE_DATA &&
                          shortSize == size,
                      "a buffer one byte short is not reported as ERROR_MORE_DATA with the size needed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two file names taken in turn: a new name always makes the registry read
    // the file again, whatever its time stamp.
    static int turn = 0;
    const std::string path = fuzz::scratchPath(turn++ % 2 == 0 ? "a.reg" : "b.reg");
    fuzz::writeScratchFile(path, reinterpret_cast<const char*>(data), size);
    ::setenv("RAVLIN_REGISTRY", path.c_str(), 1);

    OpenResults seen;
    HKEY key = nullptr;
    const LONG rootOpen = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key);
    requireOpenResult(rootOpen, seen);
    if (rootOpen == ERROR_SUCCESS) RegCloseKey(key);
    key = nullptr;  // values are probed only under a section's key

    for (const std::string& line : linesOf(data, size)) {
        std::string text;
        if (sectionPath(line, text)) {
            if (key != nullptr && key != HKEY_LOCAL_MACHINE) RegCloseKey(key);
            key = nullptr;
            HKEY wide = nullptr;
            const LONG wideOpen = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Utf8ToWide(text).c_str(), 0, KEY_READ, &wide);
            requireOpenResult(wideOpen, seen);
            if (wideOpen == ERROR_SUCCESS) RegCloseKey(wide);
            const LONG open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, text.c_str(), 0, KEY_READ, &key);
            requireOpenResult(open, seen);
            fuzz::require(open == wideOpen, "the A and W opens of one key disagree", text);
            if (open != ERROR_SUCCESS) key = nullptr;
        } else if (key != nullptr) {
            const bool isDefault = line.compare(0, 2, "@=") == 0;  // the key's default value: the empty name
            if (isDefault) text.clear();
            if (isDefault || valueName(line, text)) {
                checkValue(key, text.c_str(), RegQueryValueExA);
                checkValue(key, Utf8ToWide(text).c_str(), RegQueryValueExW);
            }
        }
    }
    if (key != nullptr) RegCloseKey(key);
    return 0;
}
