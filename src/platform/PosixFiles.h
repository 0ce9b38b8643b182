// Descriptor-level helpers shared by the platform's file areas. Internal to
// src/platform: no Windows call stands behind them.
#pragma once

#include <string>

#include <sys/types.h>

namespace posix_files {

// open(2), tried again when a signal interrupts it.
int openRetrying(const char* path, int flags, mode_t mode = 0);

// Writes all of data; 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, size_t length);

enum class LinkRead { kRead, kNotALink, kMissing, kFailed };

// Reads the target of the symbolic link at the native path when the link
// belongs to the effective user or root (another user's link fails with
// EACCES in errno). Owner and target come from one descriptor of the link
// itself, so a link swapped in between cannot lend its target to another's
// owner. A relative target is made relative to the link's directory.
LinkRead readTrustedLink(const std::string& path, std::string& target);

}  // namespace posix_files
