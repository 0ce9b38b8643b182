// The process's umask for one scope; children started within it inherit it.
// Header-only, like ScopedEnv.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace ravlin_test {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

}  // namespace ravlin_test
