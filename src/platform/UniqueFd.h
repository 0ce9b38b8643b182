// The owner of one open descriptor: the platform's file areas hold every
// descriptor they keep past a call in one of these. No Windows call stands
// behind it.
#ifndef RAVLIN_PLATFORM_UNIQUEFD_H
#define RAVLIN_PLATFORM_UNIQUEFD_H

#include <utility>

namespace posix_files {

// Closes the descriptor it holds when it is dropped or given another; -1
// holds none. Moved, never copied.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, ignoring close's result, and holds fd.
    // errno stays as it was, so that a caller returning the errno of a call
    // made before (an open refused after a check) still can once the
    // descriptor is closed. A caller that must know whether what it wrote
    // reached the file closes release()'s descriptor itself
    // (closeKeepingError).
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace posix_files

#endif  // RAVLIN_PLATFORM_UNIQUEFD_H
