// Descriptor-level helpers shared by the platform's file areas. Internal to
// src/platform: no Windows call stands behind them. Their system calls go
// through SystemCalls.h, but for read(2), which the table does not hold. The
// trusted walk and the one open for writing, built on these, are in
// TrustedWalkInternal.h.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/UniqueFd.h"

namespace posix_files {

// openat(2), tried again when a signal interrupts it.
int openAtRetrying(int directory, const char* name, int flags, mode_t mode = 0);

// Opens the native path for reading without waiting for what stands there:
// O_NONBLOCK, so that a FIFO without a writer cannot hold the open, and
// O_NOCTTY, so that a terminal does not become this process's. flags are
// added to those (O_NOFOLLOW). Only a regular file is kept open: anything
// else (a FIFO, a directory, a device, a socket) is closed again and fails
// with EINVAL, before a byte is read from it. The descriptor, its status in
// info; or -1 with errno.
int openRegularFile(const char* path, int flags, struct stat& info);

// The same for the name in the directory the descriptor stands for.
int openRegularFileAt(int directory, const char* name, int flags, struct stat& info);

// Reads fd, opened by openRegularFile with its status in info, to its end
// into contents (replacing them); 0, or the errno of the read that failed,
// or EFBIG (contents left empty) when the file holds more than
// kLargestFileRead bytes: info's size says so before a byte is read, and no
// more than one byte past the limit is ever read (the file may grow since).
int readToEnd(int fd, const struct stat& info, std::string& contents);

// Writes all of data; 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, size_t length);

// Copies everything left to read from one descriptor to the other; 0, or
// the errno of the read or write that failed.
int copyAll(int from, int to);

// Closes the descriptor fd holds, through the calls table, once what was
// written into it is done with: error when nonzero, else 0 or close's errno,
// so that a write the system reports only at close is not taken for done.
int closeKeepingError(UniqueFd& fd, int error);

}  // namespace posix_files
