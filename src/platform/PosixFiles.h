// Descriptor-level helpers shared by the platform's file areas. Internal to
// src/platform: no Windows call stands behind them.
#pragma once

#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/FileSystem.h"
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

// ---- The trusted walk ------------------------------------------------------
// The tool runs as root or a service account in directories that a less
// trusted account may own. Before a name is written, created, renamed or
// deleted, its path is walked one component at a time from descriptors:
// every component is opened with O_PATH | O_NOFOLLOW, and a symbolic link
// met anywhere on the way is followed only when it belongs to the effective
// user or to root and has no second hard link. Owner, link count and target
// come from the link's own descriptor, so a link swapped in between cannot
// lend its target to another's owner. The caller then works relative to the
// directory descriptor the walk ends in (openat, mkdirat, renameat2,
// unlinkat), so that renaming or replacing any directory above it afterwards
// changes nothing. The walk's result is a HeldDirectory (FileSystem.h).

// Most links followed in one walk, as the system allows in one path.
constexpr int kMostLinks = 40;

// Whether a link at the last component is followed (to open what it leads
// to) or is itself the entry meant (to rename, delete or create it).
enum class LastLink { kFollow, kKeep };

// Walks the native path: an absolute one from "/", a relative one from the
// working directory's descriptor (so that it works at any depth). Returns
// the directory the walk ended in and the last name there (the held
// directory's Name()); Error() is 0, or EACCES for an untrusted link on the
// way (another user's, or one with a second hard link), ELOOP after
// kMostLinks links, ENOENT for a missing directory on the way (a missing
// last component is no failure), ENOTDIR for a file on the way, or the error
// of the call that failed. Name() is "." when the path names a directory by
// "/", "." or ".." (a path ending in "/." names the directory before it, as
// for the system).
//
// With kFollow the walk goes on through trusted links at the last component,
// so that Name() is no link when the walk ends (unless one was put there
// since). A path that ends in "/" names a directory: with kFollow the walk
// goes into it (Name() "."), so that a missing one is ENOENT and anything
// else ENOTDIR, as open(2) without O_CREAT answers; with kKeep Name() keeps
// the trailing "/", so that the *at call made with it (unlinkat, mkdirat,
// renameat2) answers as the system's call on the whole path does: it refuses
// anything but a directory there (a link too, which it does not follow), and
// mkdirat still creates a missing one.
HeldDirectory walkTrusted(const std::string& nativePath, LastLink last);

// Creates the directory at the native path, mode 0755 less the umask, in the
// directory walkTrusted reaches. 0, or an errno: the walk's, or mkdirat's
// (EEXIST when something is at the name, even a link).
int makeDirectory(const std::string& nativePath);

// Deletes the entry at the native path, in the directory walkTrusted
// reaches; a link at the name is deleted itself. A directory is not deleted:
// EISDIR. 0, or an errno: the walk's, or unlinkat's.
int removeFile(const std::string& nativePath);

// Renames the entry at one native path to the other, each walked with
// kKeep, never replacing what is at the new name: EEXIST then. A link is
// renamed itself. Where the file system refuses renameat2's RENAME_NOREPLACE
// (EINVAL or ENOSYS), a file (or link) gets its new name with linkat, which
// refuses an existing one as atomically, and then loses the old one; a
// directory, which cannot have a second link, is renamed after the new name
// was found free, so that an empty directory made at the new name in between
// would be replaced (rename(2) replaces nothing else with a directory).
// 0, or an errno: the walks', or the rename's.
int renameNoReplace(const std::string& from, const std::string& to);

// Opens the name in the held directory for writing as a file standing there
// for itself: O_NOFOLLOW, so that a link put at the name after the walk
// fails with ELOOP instead of being followed, O_NONBLOCK, so that a FIFO
// without a reader fails (ENXIO) instead of holding the open, O_NOCTTY and
// O_CLOEXEC, and flags added (O_CREAT, O_EXCL, O_TRUNC). The descriptor, or
// -1 with errno.
int openForWritingAt(const HeldDirectory& place, int flags, mode_t mode);

// Opens the name in the directory with open(2)'s flags and mode as
// openForWritingAt does (O_NOFOLLOW, O_NONBLOCK, O_NOCTTY, O_CLOEXEC added),
// and keeps the descriptor only for a regular file with a single link (a
// second hard link could be anybody's file), made blocking again. The
// descriptor, or -1 with errno: the open's (ELOOP for a link at the name),
// or EACCES for anything else at the name.
int openSingleLinkFileAt(int directory, const char* name, int flags, mode_t mode);

// ---- Seams for tests ---------------------------------------------------------

// When set, walkTrusted calls it with each component it is about to take
// (links already replaced by their targets' components, ".." included), and
// once with "" when the walk has ended, before its caller acts, so that a
// test can swap entries in between.
extern std::function<void(const std::string& component)> walkTrustedBeforeStepForTest;

// When set, renameNoReplace asks it at each step: kRenameAt2 in place of
// renameat2 (a nonzero result is taken as renameat2's errno, 0 lets the call
// be made), kFallback before the fallback's linkat or renameat (a nonzero
// result is taken as that call's errno).
enum class RenameStep { kRenameAt2, kFallback };
extern std::function<int(RenameStep)> renameNoReplaceStepForTest;

}  // namespace posix_files
