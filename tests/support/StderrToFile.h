// This process's standard error sent into a file for a scope, to read what a
// library's default handler wrote there. Header-only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace ravlin_test {

// Sends standard error into the file at path (made anew) until stop() or the
// end of its life; redirected() says whether it does.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ >= 0 && fd >= 0) redirected_ = ::dup2(fd, 2) == 2;
        if (fd >= 0) ::close(fd);
    }
    ~StderrToFile() { stop(); }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    bool redirected() const { return redirected_; }
    void stop() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
    bool redirected_ = false;
};

}  // namespace ravlin_test
