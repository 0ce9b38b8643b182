// The trusted walk itself and the calls of the platform's own file areas
// built on it: creating a directory, deleting and renaming an entry, and the
// one open for writing. Internal to src/platform (and its tests): code above
// the platform reaches files through HeldDirectory, the whole-file write and
// the replacement (TrustedWalk.h), directory_entries (DirectoryEntries.h) and
// the Win32 and C runtime stand-ins. Paths here are native.
#ifndef RAVLIN_PLATFORM_TRUSTEDWALKINTERNAL_H
#define RAVLIN_PLATFORM_TRUSTEDWALKINTERNAL_H

#include <string>

#include <sys/types.h>

#include "platform/TrustedWalk.h"

struct stat;

namespace posix_files {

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


// ---- Built on the walk ------------------------------------------------------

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
// (EINVAL or ENOSYS), the entry first gets its new name with linkat, which
// refuses an existing one as atomically, and then loses the old one: should
// that fail, the new name is removed again, so that the file keeps one name
// (a second one would make the log's open refuse it), unless the old name
// has gone meanwhile and the new one is all the file has left (then the
// rename counts as done). Only when linkat refuses the entry as a directory,
// which cannot have a second link, is it renamed after the new name was found
// free (a look there that fails otherwise than finding nothing fails the
// rename with its error), as a directory (its name given with a trailing
// "/", so that a file swapped in meanwhile fails the rename with ENOTDIR);
// an empty directory made at the new name in between would be replaced
// (rename(2) replaces nothing else with a directory).
// 0, or an errno: the walks', the look's, or the rename's.
int renameNoReplace(const std::string& from, const std::string& to);

// The one open for writing, of every writer (the log, CopyFileW's target,
// WriteWholeFile, the replacement's new file, the store's files): opens name
// in the directory with open(2)'s flags and mode, adding O_NOFOLLOW, so that
// a link put at the name after the walk fails with ELOOP instead of being
// followed, O_NONBLOCK, so that a FIFO without a reader fails (ENXIO) instead
// of holding the open, O_NOCTTY and O_CLOEXEC. The descriptor is kept only
// for a regular file with a single link (a second hard link could be
// anybody's file), judged on the descriptor itself, and made blocking again;
// when other is given, the very file it describes (same device and inode) is
// refused too, with EBUSY. O_TRUNC never reaches the open: the file is
// emptied (ftruncate) only once it passed these checks. The descriptor, or -1
// with errno: the open's, EACCES for anything but a regular file with a
// single link at the name, or the failing call's.
int openSingleLinkFileAt(int directory, const char* name, int flags, mode_t mode,
                         const struct stat* other = nullptr);

}  // namespace posix_files

#endif  // RAVLIN_PLATFORM_TRUSTEDWALKINTERNAL_H
