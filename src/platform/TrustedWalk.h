// Writing, creating, renaming and deleting names through the trusted walk, as
// code above the platform sees it: the held directory, the whole-file write
// and the replacement of a file. Paths are in Windows form (mapped with
// NativePath). No Windows counterpart. The walk itself, and the platform's
// own calls built on it, are internal to src/platform
// (TrustedWalkInternal.h); the open for writing is
// directory_entries::OpenSingleLinkFileAt (DirectoryEntries.h).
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

namespace posix_files {
class TrustedWalker;  // the walk, which alone makes a held directory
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
    friend class posix_files::TrustedWalker;

    int error_ = EBADF;
    posix_files::UniqueFd directory_;
    std::string name_;
};

// ---- Writing a whole file ----------------------------------------------------

// Creates the file at the Windows path, or empties the one there, and writes
// size bytes into it, as the C library's fopen(path, "wb") and a write would,
// but reached as CopyFileW's target is: through trusted links only, acting in
// the directory the walk reached, and opened as directory_entries::
// OpenSingleLinkFileAt opens, so that a link put at the name after the walk
// fails with ELOOP (40) rather than being followed, and only a regular file
// with a single link is written (else EACCES, nothing emptied); a new file
// gets mode 0666 less the umask. Returns 0 or the system's error code, also that of a
// write or of the close that fails (what reached the file then stays, as
// with fopen).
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

#endif  // RAVLIN_PLATFORM_TRUSTEDWALK_H
