// The platform's system calls as a test sees them: each call through the
// calls table (platform/SystemCalls.h) is first shown to the test's hook,
// which may change entries on the file system in between, or fail the call.
// Header-only.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "platform/SystemCalls.h"
#include "support/ScopedSeam.h"

namespace ravlin_test {

// One call about to be made.
struct SystemCall {
    enum Kind {
        kOpenAt, kClose, kFstat, kFstatAt, kReadLinkAt, kMkdirAt, kUnlinkAt, kRenameAt2, kRenameAt, kLinkAt,
        kWrite, kFsync, kFchown, kFchmod, kFtruncate,
    };
    Kind kind;
    std::string name;  // the (old) name of the calls that take one; "" for the others
    std::string to;    // the new name of linkat, renameat and renameat2
    int flags;         // openat's, fstatat's, unlinkat's, linkat's, renameat2's
    int fd;            // the descriptor of a call on one, else the directory
};

// The real calls, installed for the object's lifetime, each first shown to
// before: 0 lets it be made, anything else fails it with that errno without
// making it. A hook that wants the call made and still failed makes it
// through real() first.
class InjectedCalls : public posix_files::SystemCalls {
public:
    explicit InjectedCalls(std::function<int(const SystemCall&)> before)
        : before_(std::move(before)), seam_(*this) {}

    // The real calls, for a hook.
    static posix_files::SystemCalls& real() {
        static posix_files::SystemCalls calls;
        return calls;
    }

    int openat(int directory, const char* name, int flags, mode_t mode) override {
        return made({SystemCall::kOpenAt, name, "", flags, directory},
                    [&] { return real().openat(directory, name, flags, mode); });
    }
    int close(int fd) override { return made({SystemCall::kClose, "", "", 0, fd}, [&] { return real().close(fd); }); }
    int fstat(int fd, struct stat* info) override {
        return made({SystemCall::kFstat, "", "", 0, fd}, [&] { return real().fstat(fd, info); });
    }
    int fstatat(int directory, const char* name, struct stat* info, int flags) override {
        return made({SystemCall::kFstatAt, name, "", flags, directory},
                    [&] { return real().fstatat(directory, name, info, flags); });
    }
    ssize_t readlinkat(int directory, const char* name, char* buffer, size_t size) override {
        return made({SystemCall::kReadLinkAt, name, "", 0, directory},
                    [&] { return real().readlinkat(directory, name, buffer, size); });
    }
    int mkdirat(int directory, const char* name, mode_t mode) override {
        return made({SystemCall::kMkdirAt, name, "", 0, directory},
                    [&] { return real().mkdirat(directory, name, mode); });
    }
    int unlinkat(int directory, const char* name, int flags) override {
        return made({SystemCall::kUnlinkAt, name, "", flags, directory},
                    [&] { return real().unlinkat(directory, name, flags); });
    }
    int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) override {
        return made({SystemCall::kRenameAt2, from, to, static_cast<int>(flags), fromDirectory},
                    [&] { return real().renameat2(fromDirectory, from, toDirectory, to, flags); });
    }
    int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) override {
        return made({SystemCall::kRenameAt, from, to, 0, fromDirectory},
                    [&] { return real().renameat(fromDirectory, from, toDirectory, to); });
    }
    int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) override {
        return made({SystemCall::kLinkAt, from, to, flags, fromDirectory},
                    [&] { return real().linkat(fromDirectory, from, toDirectory, to, flags); });
    }
    ssize_t write(int fd, const void* data, size_t length) override {
        return made({SystemCall::kWrite, "", "", 0, fd}, [&] { return real().write(fd, data, length); });
    }
    int fsync(int fd) override { return made({SystemCall::kFsync, "", "", 0, fd}, [&] { return real().fsync(fd); }); }
    int fchown(int fd, uid_t owner, gid_t group) override {
        return made({SystemCall::kFchown, "", "", 0, fd}, [&] { return real().fchown(fd, owner, group); });
    }
    int fchmod(int fd, mode_t mode) override {
        return made({SystemCall::kFchmod, "", "", 0, fd}, [&] { return real().fchmod(fd, mode); });
    }
    int ftruncate(int fd, off_t length) override {
        return made({SystemCall::kFtruncate, "", "", 0, fd}, [&] { return real().ftruncate(fd, length); });
    }

private:
    template <typename Real>
    auto made(const SystemCall& call, Real call_real) -> decltype(call_real()) {
        const int error = before_(call);
        if (error != 0) {
            errno = error;
            return -1;
        }
        return call_real();
    }

    std::function<int(const SystemCall&)> before_;
    ScopedSeam<posix_files::SystemCalls, posix_files::installSystemCalls> seam_;
};

}  // namespace ravlin_test
