// Descriptor-level helpers shared by the platform's file areas. Internal to
// src/platform: no Windows call stands behind them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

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

// Reads fd to its end into contents (replacing them); 0, or the errno of the
// read that failed, or EFBIG (contents left empty) when the file holds more
// than kLargestFileRead bytes: its size on the descriptor says so before a
// byte is read, and no more than one byte past the limit is ever read.
int readToEnd(int fd, std::string& contents);

// Writes all of data; 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, size_t length);

// ---- The trusted walk ------------------------------------------------------
// The tool runs as root or a service account in directories that a less
// trusted account may own. Before a name is written, created, renamed or
// deleted, its path is walked one component at a time from descriptors:
// every component is opened with O_PATH | O_NOFOLLOW, and a symbolic link
// met anywhere on the way is followed only when it belongs to the effective
// user or to root. Owner and target come from the link's own descriptor, so
// a link swapped in between cannot lend its target to another's owner. The
// caller then works relative to the directory descriptor the walk ends in
// (openat, mkdirat, renameat2, unlinkat), so that renaming or replacing any
// directory above it afterwards changes nothing.

// Most links followed in one walk, as the system allows in one path.
constexpr int kMostLinks = 40;

// Whether a link at the last component is followed (to open what it leads
// to) or is itself the entry meant (to rename, delete or create it).
enum class LastLink { kFollow, kKeep };

// Where a walk ended: an open directory and the name within it.
class TrustedPlace {
public:
    TrustedPlace() = default;
    ~TrustedPlace();
    TrustedPlace(TrustedPlace&& other) noexcept;
    TrustedPlace& operator=(TrustedPlace&& other) noexcept;
    TrustedPlace(const TrustedPlace&) = delete;
    TrustedPlace& operator=(const TrustedPlace&) = delete;

    // The directory (an O_PATH descriptor: good for the *at calls, not for
    // reading) and the last component, never empty and without '/'. The
    // name is "." when the path names a directory by "/", "." or "..".
    int directory() const { return directory_; }
    const std::string& name() const { return name_; }
    // The absolute native path of name() built from the components walked,
    // without a link in it: "/" joined with directories that were not links
    // when the walk passed them.
    std::string resolvedPath() const;

private:
    friend int walkTrusted(const std::string&, LastLink, TrustedPlace&);
    void reset(int directory);

    int directory_ = -1;
    std::vector<std::string> resolved_;  // the directory's components from "/"
    std::string name_;
};

// Walks the native path (absolute, or relative to the working directory).
// Returns 0 with place set, or an errno: EACCES for a link of another user
// on the way, ELOOP after kMostLinks links, ENOENT for a missing directory on
// the way (a missing last component is no failure), ENOTDIR for a file on the
// way, or the error of the call that failed. With kFollow the walk goes on
// through trusted links at the last component, so that name() is no link when
// the walk ends (unless one was put there since).
int walkTrusted(const std::string& nativePath, LastLink last, TrustedPlace& place);

// Creates the directory at the native path, mode 0755 less the umask, in the
// directory walkTrusted reaches. 0, or an errno: the walk's, or mkdirat's
// (EEXIST when something is at the name, even a link).
int makeDirectory(const std::string& nativePath);

// Deletes the entry at the native path, in the directory walkTrusted
// reaches; a link at the name is deleted itself. A directory is not deleted:
// EISDIR. 0, or an errno: the walk's, or unlinkat's.
int removeFile(const std::string& nativePath);

// For tests only: when set, walkTrusted calls it with the native path walked
// so far (links already replaced by their targets' components) each time it
// is about to open a component, so that a test can swap it in between.
extern std::function<void(const std::string& walked)> walkTrustedBeforeStepForTest;

}  // namespace posix_files
