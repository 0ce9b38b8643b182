// Descriptor-level helpers shared by the platform's file areas. Internal to
// src/platform: no Windows call stands behind them.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace posix_files {

// open(2), tried again when a signal interrupts it.
int openRetrying(const char* path, int flags, mode_t mode = 0);

// Opens the native path for reading without waiting for what stands there:
// O_NONBLOCK, so that a FIFO without a writer cannot hold the open, and
// O_NOCTTY, so that a terminal does not become this process's. flags are
// added to those (O_NOFOLLOW). Only a regular file is kept open: anything
// else (a FIFO, a directory, a device, a socket) is closed again and fails
// with EINVAL, before a byte is read from it. The descriptor, its status in
// info; or -1 with errno.
int openRegularFile(const char* path, int flags, struct stat& info);

// Reads fd to its end into contents (replacing them); 0, or the errno of the
// read that failed.
int readToEnd(int fd, std::string& contents);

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
