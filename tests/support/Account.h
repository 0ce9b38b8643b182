// The less trusted account of the tests that run as root: the owner of an
// installation's directories, who may put links in them. A fixed id with no
// passwd entry, so that no real account's files are ever involved.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace ravlin_test {

constexpr uid_t kAccount = 54321;  // also its group id

// A symbolic link at link leading to target, belonging to owner (lchown when
// that is not this process's user, which needs root). False when either fails.
bool makeLinkOf(uid_t owner, const std::string& target, const std::string& link);

// Gives the entry (not what a link leads to) and everything below a directory
// to owner. False when any change fails.
bool giveTreeTo(uid_t owner, const std::string& path);

// Runs body in a forked child whose real, effective and saved user and group
// ids are kAccount's (no supplementary groups) and returns body's result, or
// -1 when the child could not drop its ids, did not exit normally or could
// not be waited for.
// REQUIRES: root. body must not use GoogleTest assertions (they would be lost
// with the child); it reports through its result.
int runAsAccount(const std::function<int()>& body);

}  // namespace ravlin_test
