// The entries of a directory held open by a descriptor (a HeldDirectory's):
// opened, created, examined and removed relative to that descriptor, so that
// nothing renamed or linked above the directory meanwhile moves the call
// elsewhere, and a symbolic link at the name is never followed out of it.
// These stand in for the calls a library (SQLite, APR) would make by path; no
// Windows counterpart. Each returns as the call it stands in for: -1 (or the
// failing result) with errno set.
#ifndef RAVLIN_PLATFORM_DIRECTORYENTRIES_H
#define RAVLIN_PLATFORM_DIRECTORYENTRIES_H

#include "platform/UniqueFd.h"

struct stat;

namespace directory_entries {

// Opens name in the directory with open(2)'s flags and mode (O_CREAT
// without O_EXCL included), keeping the descriptor only for a regular file
// with a single link: a link at the name fails with ELOOP; opened for
// writing, a FIFO without a reader fails at the open with ENXIO and a
// directory with EISDIR; anything else (a FIFO, a device, a directory, a file
// with a second hard link, which may be anybody's file anywhere) is closed
// again and fails with EACCES. Never waits for what stands at the name: the
// open does not block (a FIFO), and the descriptor is made blocking again
// only for the regular file it keeps.
// O_TRUNC empties the file only once it passed these checks. Close-on-exec.
// The platform's one open for writing: the log, CopyFileW, WriteWholeFile
// and the replacement's new file are opened by the same code.
// REQUIRES: name is one component.
int OpenSingleLinkFileAt(int directory, const char* name, int flags, int mode);

// Creates name in the directory for writing, exclusively: something already
// at the name, a link included, fails with EEXIST. Mode 0666 less the umask.
// The same checks as OpenSingleLinkFileAt.
int CreateNewFileAt(int directory, const char* name);

// The directory itself, open for reading (O_RDONLY | O_DIRECTORY), so that
// it can be synchronized after an entry was created or removed.
int OpenDirectoryItself(int directory);

// Removes the entry at name (a link at the name is removed itself); a
// directory is not removed. 0 or -1.
int RemoveFileAt(int directory, const char* name);

// access(2) for name in the directory, mode F_OK or any of R_OK, W_OK, X_OK,
// answered for the powers the calling thread reaches files with (its
// file-system user and groups, Confinement.h), not for the process's real
// user: a thread acting for an account is told what that account may do. A
// link at the name is tested itself, never what it leads to. 0 or -1.
int TestAccessAt(int directory, const char* name, int mode);

// stat(2) for name in the directory; a link at the name is described
// itself, never what it leads to. 0 or -1.
int StatusAt(int directory, const char* name, struct stat* info);

// What a store's policy needs to know of the entry at name in the directory
// (a link at the name is described itself).
struct EntryInfo {
    unsigned owner = 0;
    unsigned group = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long size = 0;  // in bytes
    int mode = 0;                 // the permission bits
    bool singleLinkFile = false;  // a regular file with one link
};

// Whether two descriptions are of the same file (device and inode).
inline bool SameFile(const EntryInfo& a, const EntryInfo& b) {
    return a.device == b.device && a.inode == b.inode;
}

// EntryInfo of what a status (stat(2)) describes.
EntryInfo DescribeStatus(const struct stat& status);

// EntryInfo for name; 0, or -1 with errno (ENOENT: nothing is there).
int DescribeAt(int directory, const char* name, EntryInfo* info);

// EntryInfo for the file an open descriptor holds; 0, or -1 with errno.
int DescribeOpenFile(int fd, EntryInfo* info);

// Opens name for reading with the calling thread's powers, as
// OpenSingleLinkFileAt does, and describes the file so opened, which the
// powers may read: 0, or -1 with errno (EACCES where they may not read it).
int DescribeReadableAt(int directory, const char* name, EntryInfo* info);

// Renames from over to in the directory (renameat(2)), then synchronizes the
// directory. 0, or -1 with errno.
int ReplaceAt(int directory, const char* from, const char* to);

// Sets the permission bits of the file at name, opened as
// OpenSingleLinkFileAt does (never through a link, only a regular file with
// a single link), and synchronizes its contents. 0, or -1 with errno.
int SetModeAndSyncAt(int directory, const char* name, int mode);

// ---- Descriptors of the files so opened ------------------------------------

// Reads length bytes at offset (pread(2), again after a signal or a short
// read): the bytes read, fewer only at the file's end; -1 with errno.
long long ReadAt(int fd, void* buffer, unsigned long long length, unsigned long long offset);

// Sets the permission bits of the file fd holds (fchmod(2)); 0, or -1 with
// errno.
int SetModeOf(int fd, int mode);

// Gives the file fd holds to owner and group (fchown(2)); 0, or -1 with
// errno (EPERM without the powers to).
int SetOwnerOf(int fd, unsigned owner, unsigned group);

// Takes a write lock of length bytes at start of the file fd holds (open for
// writing), without waiting (fcntl(2)'s F_SETLK, a lock of the process's
// that lasts until the process closes any descriptor of the file): 0, or -1
// with errno (EAGAIN or EACCES where another process holds a lock there).
int TryLockForWriting(int fd, unsigned long long start, unsigned long long length);

// An exclusive lock (flock(2)) on the directory itself, held while the object
// lives: among the callers that take it, one at a time. Waits for it.
class DirectoryLock {
public:
    explicit DirectoryLock(int directory);
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // 0 when the lock is held, else the system's error code.
    int Error() const { return error_; }

private:
    posix_files::UniqueFd fd_;  // the directory's own, holding the lock
    int error_ = 0;
};

}  // namespace directory_entries

#endif  // RAVLIN_PLATFORM_DIRECTORYENTRIES_H
