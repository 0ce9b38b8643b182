// The process's soft file-size limit for one scope; a child started within it
// inherits the limit. Header-only.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace ravlin_test {

class ScopedFileSizeLimit {
public:
    // A write of this process that meets the limit raises SIGXFSZ unless the
    // caller ignores it.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit previous_;
};

// Runs operation in this process under a file-size limit of bytes, with
// SIGXFSZ ignored: a write that meets the limit fails instead of ending the
// process. As root no permission stops a write; this does.
template <typename Operation>
auto withWritesLimitedTo(rlim_t bytes, Operation operation)
{
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct Restore {
        decltype(previousHandler) handler;
        ~Restore() { std::signal(SIGXFSZ, handler); }
    } restore{previousHandler};
    const ScopedFileSizeLimit limit(bytes);
    return operation();
}

}  // namespace ravlin_test
