#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/WideText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

const char kHeader5[] = "Windows Registry Editor Version 5.00\r\n\r\n";
const char kInstallKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Install]\r\n";

struct ReadResult {
    LONG rc = -1;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

std::vector<BYTE> bytes(std::initializer_list<int> values) {
    std::vector<BYTE> out;
    for (int v : values) out.push_back(static_cast<BYTE>(v));
    return out;
}

std::vector<BYTE> utf16Bytes(const std::string& utf8WithoutNul) {
    std::vector<BYTE> out;
    for (wchar_t unit : Utf8ToWide(utf8WithoutNul)) {
        out.push_back(static_cast<BYTE>(unit & 0xFF));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Opens HKLM\keyPath and reads one value with the W calls, as the system does:
// size first, then the data.
ReadResult readW(const std::string& keyPath, const std::string& valueName) {
    ReadResult result;
    HKEY key = nullptr;
    result.rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Utf8ToWide(keyPath).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key);
    if (result.rc != ERROR_SUCCESS) return result;
    const std::wstring name = Utf8ToWide(valueName);
    DWORD size = 0;
    result.rc = RegQueryValueExW(key, name.c_str(), nullptr, &result.type, nullptr, &size);
    if (result.rc == ERROR_SUCCESS) {
        result.data.resize(size);
        result.rc = RegQueryValueExW(key, name.c_str(), nullptr, &result.type, result.data.data(), &size);
        result.data.resize(size);
    }
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    return result;
}

ReadResult readA(const std::string& keyPath, const std::string& valueName) {
    ReadResult result;
    HKEY key = nullptr;
    result.rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key);
    if (result.rc != ERROR_SUCCESS) return result;
    BYTE buffer[256];
    DWORD size = sizeof buffer;
    result.rc = RegQueryValueExA(key, valueName.c_str(), nullptr, &result.type, buffer, &size);
    if (result.rc == ERROR_SUCCESS) result.data.assign(buffer, buffer + size);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    return result;
}

class RegistryFile : public ::testing::Test {
protected:
    void use(const std::string& content) {
        dir_.writeFile("registry.reg", content);
        env_.reset();
        env_.reset(new ScopedEnv("RAVLIN_REGISTRY", dir_.path("registry.reg")));
    }
    TempDir dir_;
    std::unique_ptr<ScopedEnv> env_;
};

struct ValueCase {
    const char* name;
    std::string file;
    const char* key;
    const char* value;
    LONG rc;
    DWORD type;
    std::vector<BYTE> data;
};

TEST_F(RegistryFile, ReadsEveryValueForm) {
    const std::string v5 = kHeader5;
    const std::string install = kInstallKey;
    const ValueCase cases[] = {
        {"string", v5 + install + "\"ls_install_dir\"=\"C:\\\\licensing\\\\ls\"\r\n", "SOFTWARE\\Orvane\\Install",
         "ls_install_dir", ERROR_SUCCESS, REG_SZ, utf16Bytes("C:\\licensing\\ls")},
        {"REGEDIT4 header, LF line ends", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Install]\n\"a\"=\"b\"\n",
         "SOFTWARE\\Orvane\\Install", "a", ERROR_SUCCESS, REG_SZ, utf16Bytes("b")},
        {"quote and backslash escapes", v5 + install + "\"q\"=\"say \\\"hi\\\" \\\\\"\r\n",
         "SOFTWARE\\Orvane\\Install", "q", ERROR_SUCCESS, REG_SZ, utf16Bytes("say \"hi\" \\")},
        {"escaped quote in the value name", v5 + install + "\"a \\\"b\\\"\"=\"x\"\r\n", "SOFTWARE\\Orvane\\Install",
         "a \"b\"", ERROR_SUCCESS, REG_SZ, utf16Bytes("x")},
        {"dword", v5 + install + "\"n\"=dword:0000000a\r\n", "SOFTWARE\\Orvane\\Install", "n", ERROR_SUCCESS,
         REG_DWORD, bytes({0x0a, 0, 0, 0})},
        {"dword full width", v5 + install + "\"n\"=dword:FfEeDd01\r\n", "SOFTWARE\\Orvane\\Install", "n",
         ERROR_SUCCESS, REG_DWORD, bytes({0x01, 0xdd, 0xee, 0xff})},
        {"hex with continuation lines", v5 + install + "\"b\"=hex:01,02,\\\r\n  03,\\\r\n  ff\r\n",
         "SOFTWARE\\Orvane\\Install", "b", ERROR_SUCCESS, REG_BINARY, bytes({1, 2, 3, 0xff})},
        {"empty hex", v5 + install + "\"b\"=hex:\r\n", "SOFTWARE\\Orvane\\Install", "b", ERROR_SUCCESS, REG_BINARY,
         {}},
        {"hex(2) is UTF-16 in version 5 files", v5 + install + "\"e\"=hex(2):41,00,00,00\r\n",
         "SOFTWARE\\Orvane\\Install", "e", ERROR_SUCCESS, REG_EXPAND_SZ, bytes({0x41, 0, 0, 0})},
        {"hex(2) is the code page in REGEDIT4 files",
         "REGEDIT4\r\n" + install + "\"e\"=hex(2):41,00\r\n", "SOFTWARE\\Orvane\\Install", "e", ERROR_SUCCESS,
         REG_EXPAND_SZ, bytes({0x41, 0, 0, 0})},
        {"hex(b) qword", v5 + install + "\"q\"=hex(b):01,00,00,00,00,00,00,80\r\n", "SOFTWARE\\Orvane\\Install",
         "q", ERROR_SUCCESS, REG_QWORD, bytes({1, 0, 0, 0, 0, 0, 0, 0x80})},
        {"default value", v5 + install + "@=\"default\"\r\n", "SOFTWARE\\Orvane\\Install", "", ERROR_SUCCESS,
         REG_SZ, utf16Bytes("default")},
        {"key path and value name ignore case",
         v5 + "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Install]\r\n\"Ls_Install_Dir\"=\"x\"\r\n",
         "SOFTWARE\\ORVANE\\install", "LS_INSTALL_DIR", ERROR_SUCCESS, REG_SZ, utf16Bytes("x")},
        {"comments, blanks and a repeated section merge",
         v5 + "; comment\r\n" + install + "\"a\"=\"1\"\r\n\r\n  ; indented comment\r\n" + install +
             "\"b\"=\"2\"\r\n",
         "SOFTWARE\\Orvane\\Install", "a", ERROR_SUCCESS, REG_SZ, utf16Bytes("1")},
        {"a later value replaces an earlier one", v5 + install + "\"a\"=\"1\"\r\n\"A\"=\"2\"\r\n",
         "SOFTWARE\\Orvane\\Install", "a", ERROR_SUCCESS, REG_SZ, utf16Bytes("2")},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + v5 + install + "\"city\"=\"Z\xC3\xBCrich\"\r\n",
         "SOFTWARE\\Orvane\\Install", "city", ERROR_SUCCESS, REG_SZ, utf16Bytes("Z\xC3\xBCrich")},
        {"a parent of a section exists", v5 + install, "SOFTWARE\\Orvane", "x", ERROR_FILE_NOT_FOUND, REG_NONE, {}},
        {"missing value", v5 + install + "\"a\"=\"1\"\r\n", "SOFTWARE\\Orvane\\Install", "b", ERROR_FILE_NOT_FOUND,
         REG_NONE, {}},
        {"missing key", v5 + install, "SOFTWARE\\Orvane\\Other", "a", ERROR_FILE_NOT_FOUND, REG_NONE, {}},
        {"the view is not part of the path", v5 + install, "SOFTWARE\\Wow6432Node\\Orvane\\Install", "a",
         ERROR_FILE_NOT_FOUND, REG_NONE, {}},
        {"a deleted value", v5 + install + "\"a\"=\"1\"\r\n\"a\"=-\r\n", "SOFTWARE\\Orvane\\Install", "a",
         ERROR_FILE_NOT_FOUND, REG_NONE, {}},
        {"a deleted key", v5 + install + "\"a\"=\"1\"\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\r\n",
         "SOFTWARE\\Orvane\\Install", "a", ERROR_FILE_NOT_FOUND, REG_NONE, {}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.file);
        const ReadResult result = readW(c.key, c.value);
        EXPECT_EQ(c.rc, result.rc);
        if (c.rc == ERROR_SUCCESS) {
            EXPECT_EQ(c.type, result.type);
            EXPECT_EQ(c.data, result.data);
        }
    }
}

TEST_F(RegistryFile, ReadsUtf16LittleEndianWithBom) {
    const std::wstring text = Utf8ToWide(std::string(kHeader5) + kInstallKey + "\"city\"=\"Z\xC3\xBCrich\"\r\n");
    std::string file = "\xFF\xFE";
    for (wchar_t unit : text) {
        file += static_cast<char>(unit & 0xFF);
        file += static_cast<char>(unit >> 8);
    }
    use(file);
    const ReadResult result = readW("SOFTWARE\\Orvane\\Install", "city");
    ASSERT_EQ(ERROR_SUCCESS, result.rc);
    EXPECT_EQ(utf16Bytes("Z\xC3\xBCrich"), result.data);
}

TEST_F(RegistryFile, MalformedLineMakesEveryOpenFail) {
    const std::string valid = std::string(kHeader5) + kInstallKey + "\"a\"=\"1\"\r\n";
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"no header", std::string(kInstallKey) + "\"a\"=\"1\"\r\n"},
        {"unknown header", "Windows Registry Editor Version 4.00\r\n" + std::string(kInstallKey)},
        {"unknown escape", valid + "\"b\"=\"C:\\licensing\"\r\n"},
        {"unterminated string", valid + "\"b\"=\"open\r\n"},
        {"text after the string", valid + "\"b\"=\"x\" y\r\n"},
        {"dword not hex", valid + "\"b\"=dword:0000000g\r\n"},
        {"dword too long", valid + "\"b\"=dword:123456789\r\n"},
        {"hex byte not hex", valid + "\"b\"=hex:01,0g\r\n"},
        {"hex byte too long", valid + "\"b\"=hex:123\r\n"},
        {"continuation at the end of the file", valid + "\"b\"=hex:01,\\\r\n"},
        {"unknown data form", valid + "\"b\"=text:1\r\n"},
        {"value before any section", std::string(kHeader5) + "\"a\"=\"1\"\r\n" + kInstallKey},
        {"unclosed section", valid + "[HKEY_LOCAL_MACHINE\\SOFTWARE\r\n"},
        {"unknown root", valid + "[HKEY_NOWHERE\\SOFTWARE]\r\n"},
        {"stray line", valid + "ls_install_dir=x\r\n"},
        {"invalid UTF-8", valid + "\"b\"=\"\xC3\x28\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.file);
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_BADDB, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvane\\Install", 0, KEY_READ, &key));
        EXPECT_EQ(ERROR_BADDB, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key));
    }
}

TEST_F(RegistryFile, MissingFileIsAnEmptyRegistry) {
    env_.reset();
    env_.reset(new ScopedEnv("RAVLIN_REGISTRY", dir_.path("absent.reg")));
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"x", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(RegistryFile, BufferSizeProtocol) {
    use(std::string(kHeader5) + kInstallKey + "\"dir\"=\"abc\"\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvane\\Install", 0, KEY_READ, &key));
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"dir", nullptr, &type, nullptr, &size));
    EXPECT_EQ(8u, size);  // three units and the NUL
    EXPECT_EQ(REG_SZ, type);

    BYTE buffer[8] = {0};
    size = 7;
    type = 0;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, L"dir", nullptr, &type, buffer, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(REG_SZ, type);

    size = 8;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"dir", nullptr, &type, buffer, &size));
    EXPECT_EQ(utf16Bytes("abc"), std::vector<BYTE>(buffer, buffer + size));

    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, L"dir", nullptr, &type, buffer, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
}

TEST_F(RegistryFile, NarrowCallsGiveTheCodePageBytes) {
    use(std::string(kHeader5) + kInstallKey +
        "\"city\"=\"Z\xC3\xBCrich\"\r\n\"SetUpClustering\"=dword:00000001\r\n\"multi\"=hex(7):61,00,00,00,62,00,"
        "00,00,00,00\r\n");
    const struct {
        const char* value;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {"city", REG_SZ, bytes({'Z', 0xC3, 0xBC, 'r', 'i', 'c', 'h', 0})},
        {"setupclustering", REG_DWORD, bytes({1, 0, 0, 0})},
        {"multi", REG_MULTI_SZ, bytes({'a', 0, 'b', 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ReadResult result = readA("Software\\Orvane\\Install", c.value);
        ASSERT_EQ(ERROR_SUCCESS, result.rc);
        EXPECT_EQ(c.type, result.type);
        EXPECT_EQ(c.data, result.data);
    }
}

TEST_F(RegistryFile, OpensSubkeysOfAnOpenKey) {
    use(std::string(kHeader5) + kInstallKey + "\"a\"=\"1\"\r\n");
    HKEY software = nullptr;
    HKEY install = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software", 0, KEY_READ, &software));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(software, L"ORVANE\\install", 0, KEY_READ, &install));
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(install, L"a", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(install));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(software));
}

TEST_F(RegistryFile, ReadsTheFileAgainWhenItChanges) {
    use(std::string(kHeader5) + kInstallKey + "\"a\"=\"first\"\r\n");
    EXPECT_EQ(utf16Bytes("first"), readW("SOFTWARE\\Orvane\\Install", "a").data);

    // Another file named by the variable.
    dir_.writeFile("other.reg", std::string(kHeader5) + kInstallKey + "\"a\"=\"other\"\r\n");
    {
        ScopedEnv other("RAVLIN_REGISTRY", dir_.path("other.reg"));
        EXPECT_EQ(utf16Bytes("other"), readW("SOFTWARE\\Orvane\\Install", "a").data);
    }
    // The same file rewritten.
    dir_.writeFile("registry.reg", std::string(kHeader5) + kInstallKey + "\"a\"=\"second!\"\r\n");
    EXPECT_EQ(utf16Bytes("second!"), readW("SOFTWARE\\Orvane\\Install", "a").data);
}

}  // namespace
