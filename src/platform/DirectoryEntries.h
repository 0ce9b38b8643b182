// The entries of a directory held open by a descriptor (a HeldDirectory's):
// opened, created, examined and removed relative to that descriptor, so that
// nothing renamed or linked above the directory meanwhile moves the call
// elsewhere, and a symbolic link at the name is never followed out of it.
// These stand in for the calls a library (SQLite, APR) would make by path; no
// Windows counterpart. Each returns as the call it stands in for: -1 (or the
// failing result) with errno set.
#ifndef RAVLIN_PLATFORM_DIRECTORYENTRIES_H
#define RAVLIN_PLATFORM_DIRECTORYENTRIES_H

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

// access(2) for name in the directory, mode F_OK or any of R_OK, W_OK, X_OK;
// a link at the name is tested itself, never what it leads to. 0 or -1.
int TestAccessAt(int directory, const char* name, int mode);

// stat(2) for name in the directory; a link at the name is described
// itself, never what it leads to. 0 or -1.
int StatusAt(int directory, const char* name, struct stat* info);

// The size of what stands at name in the directory (a link itself, not what
// it leads to); 0 when nothing is there.
unsigned long long SizeAt(int directory, const char* name);

// Makes the file at name the calling thread's file-system user's own
// (Confinement.h) when it belongs to another user (a file root made before
// in a directory of that user's): the
// file is copied, byte for byte, to "<name>-adopted" beside it, which gets
// the file's permission bits (read and write only), and renamed over it.
// Only that user's powers are used: a file it cannot read stays as it
// is (EACCES). While it copies it holds an exclusive lock on the directory
// (one adopter at a time; the second finds the file adopted) and a read lock
// on the file's bytes lockOffset to lockOffset + lockLength (so that a
// program that takes a write lock there before changing the file cannot
// change it meanwhile; waited for). Nothing is done, and 0 returned, when
// nothing is at the name, when it is no regular file with a single link (for
// the caller's open to refuse), when it is the user's own, or when the thread
// reaches files as root. 0, or the system's error code of the step that failed; the copy is
// then removed.
int AdoptFileAt(int directory, const char* name, long long lockOffset, long long lockLength);

}  // namespace directory_entries

#endif  // RAVLIN_PLATFORM_DIRECTORYENTRIES_H
