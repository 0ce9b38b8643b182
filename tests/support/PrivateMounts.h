// A mount namespace of the calling process's own, in which a test covers
// system files (/proc/<pid>/statm, /etc/passwd, /etc/group) for itself alone.
// Needs the power to mount (root, or CAP_SYS_ADMIN); a test skips where it
// is missing. Header-only.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace ravlin_test {

// Moves the calling process into a mount namespace of its own, whose mounts
// reach no other; false when the system refuses.
inline bool enterPrivateMounts() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Covers the file at path with the file at cover while the namespace lives.
inline bool cover(const std::string& path, const std::string& cover) {
    return ::mount(cover.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Whether a child of this process can enter a mount namespace of its own.
inline bool canMountPrivately() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) _exit(enterPrivateMounts() ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ravlin_test
