// The trusted walk, and everything that creates, writes, renames or deletes a
// name through it: the held directory, the one open for writing, the
// whole-file write and the replacement of a file. Paths of the public calls
// are in Windows form (mapped with NativePath), those of posix_files native.
// No Windows counterpart.
//
// The tool runs as root or a service account in directories that a less
// trusted account may own. Before a name is written, created, renamed or
// deleted, its path is walked one component at a time from descriptors:
// every component is opened with O_PATH | O_NOFOLLOW, and a symbolic link
// met anywhere on the way (at the name too, and at every name a link leads
// to) is followed only when it belongs to the effective user or to root and
// has no second hard link (another name of root's link, made where hard links
// of others' entries are allowed, could stand anywhere). Owner, link count and
// target come from the link's own descriptor, so a link swapped in between
// cannot lend its target to another's owner. The caller then works relative
// to the directory descriptor the walk ends in (openat, mkdirat, renameat2,
// unlinkat), so that renaming or replacing any directory above it afterwards
// changes nothing. Every system call on the way goes through SystemCalls.h.
#ifndef RAVLIN_PLATFORM_TRUSTEDWALK_H
#define RAVLIN_PLATFORM_TRUSTEDWALK_H

#include <cerrno>
#include <cstddef>
#include <string>

#include <sys/types.h>

#include "platform/UniqueFd.h"

struct stat;
class HeldDirectory;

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

}  // namespace posix_files

// ---- A directory held by the trusted walk ----------------------------------

// A directory reached through trusted links only, held open for the object's
// lifetime, and the name the walk ended at in it; any untrusted link on the
// way makes Error() EACCES (13). What is then made, written or removed
// relative to Descriptor() (the store's SQLite files and the writable test's
// file among them, DirectoryEntries.h) stays inside that very directory,
// whatever is renamed or linked above it meanwhile.
class HeldDirectory {
public:
    // The directory the Windows path leads to; Name() is ".". Error():
    // ENOTDIR (20) when no directory is there, also when a link was put at
    // the name after the walk (the directory is opened without following a
    // link, and a link is no directory).
    static HeldDirectory OfDirectory(const std::string& path);
    // The directory in which the Windows path of a file ends, trusted links
    // at its name followed: Name() is the name reached there, one component,
    // no link when the walk passed it. The file itself need not exist. So a
    // library that puts files of its own beside the one named (SQLite's
    // journal) puts them in that directory too.
    static HeldDirectory OfFile(const std::string& path);

    HeldDirectory() = default;  // holds nothing: Error() is EBADF
    // The one moved from holds nothing afterwards: Error() EBADF.
    HeldDirectory(HeldDirectory&& other) noexcept;
    HeldDirectory& operator=(HeldDirectory&& other) noexcept;

    // 0 when the directory is held, else the system's error code: EACCES for
    // an untrusted link, ENOENT for a missing directory on the way, ENOTDIR
    // for a file on the way, ELOOP past 40 links, EBADF when nothing is held,
    // or the failing call's.
    int Error() const { return error_; }
    // REQUIRES for the two below: Error() == 0.
    const std::string& Name() const { return name_; }
    // An O_PATH descriptor: good for the *at calls, not for reading.
    int Descriptor() const { return directory_.get(); }

private:
    friend HeldDirectory posix_files::walkTrusted(const std::string&, posix_files::LastLink);

    int error_ = EBADF;
    posix_files::UniqueFd directory_;
    std::string name_;
};

// ---- Writing a whole file ----------------------------------------------------

// Creates the file at the Windows path, or empties the one there, and writes
// size bytes into it, as the C library's fopen(path, "wb") and a write would,
// but reached as CopyFileW's target is: through trusted links only, acting in
// the directory the walk reached, and opened with posix_files::
// openSingleLinkFileAt, so that a link put at the name after the walk fails
// with ELOOP (40) rather than being followed, and only a regular file with a
// single link is written (else EACCES, nothing emptied); a new file gets mode
// 0666 less the umask. Returns 0 or the system's error code.
int WriteWholeFile(const std::string& path, const char* bytes, size_t size);

// ---- Replacing a file ----------------------------------------------------------
// Reading a file and later putting a new one in its place, where a less
// trusted user may be able to rename or link entries in the directories on
// the way to it. Paths in Windows form, walked as above; the functions
// return 0 or the system's error code (the code that APR_FROM_OS_ERROR
// takes).

// Which file a name leads to: the file system and the file's number on it
// (on Windows the volume serial number and file index that
// GetFileInformationByHandle reports).
struct FileIdentity {
    unsigned long long volume = 0;
    unsigned long long index = 0;
};

// The whole of the file that path leads to into contents, and which file it
// was into identity. Only a regular file is read: anything else (a FIFO, a
// directory, a device) fails with EINVAL (22) without waiting for it, a file
// larger than kLargestFileRead (FileContents.h) with EFBIG (27) without
// reading past the limit.
int ReadFileToReplace(const std::string& path, std::string& contents, FileIdentity& identity);

// ReplaceReadFile's result when path no longer leads to the file that was
// read. No system error code is negative.
const int REPLACE_FILE_CHANGED = -1;

// Puts a new file holding size bytes in the place of the file that path
// leads to, in one step: a new file is written beside it and renamed over
// it, so that the name holds either the old or the new file, never a
// truncated one. Stands in for ReplaceFileW, which keeps the replaced file's
// attributes: the new file gets its owner, group and permission bits, but
// never its set-user-ID, set-group-ID or sticky bit. A failure to give the
// file away is ignored (only a process without that right meets it; the file
// then stays its own). Path must lead, through trusted links, to expected,
// the identity ReadFileToReplace gave, both when the replacing starts and
// just before the rename, and the second walk must end in the same directory
// as the first; otherwise nothing is replaced and the result is
// REPLACE_FILE_CHANGED (or, when the first walk fails or finds the name
// missing, that walk's error code). Every step (create, write, rename,
// clean-up) works in the directory the first walk reached. On any failure no
// new file is left behind.
int ReplaceReadFile(const std::string& path, const FileIdentity& expected, const char* bytes, size_t size);

// ---- Internal to src/platform ------------------------------------------------

namespace posix_files {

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
// free, as a directory (its name given with a trailing "/", so that a file
// swapped in meanwhile fails the rename with ENOTDIR); an empty directory
// made at the new name in between would be replaced (rename(2) replaces
// nothing else with a directory).
// 0, or an errno: the walks', or the rename's.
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

#endif  // RAVLIN_PLATFORM_TRUSTEDWALK_H
