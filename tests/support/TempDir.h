// A fresh temporary directory, removed with its contents when the object is
// destroyed. Header-only, so that tests which link no support library can
// use it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ravlin_test {

// The Windows form the system keeps of a native path: an absolute path gets
// the drive, every '/' becomes '\' ("/tmp/x" -> "C:\tmp\x").
inline std::string windowsForm(const std::string& nativePath) {
    std::string out = !nativePath.empty() && nativePath[0] == '/' ? "C:" : "";
    for (char c : nativePath) out += c == '/' ? '\\' : c;
    return out;
}

// The whole file, or an empty text when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// bytes as the whole file at path, made anew or cut to them.
inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ravlin-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The native path of the directory, or of name inside it.
    std::string path(const std::string& name = "") const { return name.empty() ? path_ : path_ + "/" + name; }
    // The same in the Windows form ("C:\tmp\ravlin-test-Ab12Cd\name").
    std::string windows(const std::string& name = "") const { return windowsForm(path(name)); }

    void writeFile(const std::string& name, const std::string& bytes) const { writeBytes(path(name), bytes); }
    std::string readFile(const std::string& name) const { return ravlin_test::readFile(path(name)); }

private:
    std::string path_;
};

}  // namespace ravlin_test
