// An environment variable set, or removed, for one scope: the destructor puts
// back what was there before. Header-only, like TempDir.
#pragma once

#include <stdlib.h>

#include <string>

namespace ravlin_test {

class ScopedEnv {
public:
    // A null value removes the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = ::getenv(name);
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        set(value);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() { set(hadOld_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes the value within the scope; null removes the variable. False
    // when the environment refused the change.
    bool set(const char* value) {
        return (value != nullptr ? ::setenv(name_.c_str(), value, 1) : ::unsetenv(name_.c_str())) == 0;
    }
    bool set(const std::string& value) { return set(value.c_str()); }

private:
    std::string name_;
    bool hadOld_ = false;
    std::string old_;
};

}  // namespace ravlin_test
