// A fresh temporary directory per test, removed with its contents afterwards.
#ifndef RAVLIN_TESTS_PLATFORM_TEMPDIR_H
#define RAVLIN_TESTS_PLATFORM_TEMPDIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ravlin-platform-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The native path of name inside the directory.
    std::string native(const std::string& name = "") const { return name.empty() ? path_ : path_ + "/" + name; }

    // The same path in the Windows form the system keeps ("C:\tmp\...\name").
    std::string windows(const std::string& name = "") const {
        std::string result = "C:" + native(name);
        for (char& c : result) {
            if (c == '/') c = '\\';
        }
        return result;
    }

    void writeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream file(native(name), std::ios::binary | std::ios::trunc);
        file << bytes;
    }

    std::string readFile(const std::string& name) const {
        std::ifstream file(native(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (hadOld_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool hadOld_ = false;
    std::string old_;
};

#endif  // RAVLIN_TESTS_PLATFORM_TEMPDIR_H
