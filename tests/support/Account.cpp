#include "support/Account.h"

#include <errno.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace ravlin_test {

bool makeLinkOf(uid_t owner, const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) return false;
    return owner == ::geteuid() || ::lchown(link.c_str(), owner, owner) == 0;
}

bool giveTreeTo(uid_t owner, const std::string& path) {
    if (::lchown(path.c_str(), owner, owner) != 0) return false;
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return true;
    for (auto it = std::filesystem::recursive_directory_iterator(path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (::lchown(it->path().c_str(), owner, owner) != 0) return false;
    }
    return !error;
}

int runAsAccount(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kAccount, kAccount, kAccount) != 0 ||
            ::setresuid(kAccount, kAccount, kAccount) != 0) {
            ::_exit(255);
        }
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

}  // namespace ravlin_test
