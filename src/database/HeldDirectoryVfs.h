// The SQLite VFS through which the database layer opens its store: the
// system's default VFS, acting only on the names that belong to the store and
// only inside the directory that holds it, relative to that directory's open
// descriptor (HeldDirectory). Whoever owns a directory on the way to the
// store may rename it or put a link in its place while the connection lives;
// the store, and the journal SQLite creates and deletes beside it later, stay
// in the directory that was held. Nothing is reached through /proc.
//
// A store is known to the VFS while a HeldStore lives, under a name of the
// VFS's own that leads nowhere as a path and holds a random part, so that no
// file can name it. The names that belong to it are the
// file, "<name>-journal", "<name>-wal" and "<name>-shm". Every open, access
// test, status and removal of one of them goes to the held descriptor: the
// VFS's own and those the default VFS makes by itself (the shared-memory
// file, the directory opened to synchronize it), which are its system calls,
// replaced for the whole process (any other name passes to the calls they
// replace unchanged). The default VFS's file, locking and journal logic stay
// its own.
//
// Any other name is not the store's. An access test reports it missing: that
// is how SQLite tests the super-journal a hot journal names (the record of a
// transaction over several databases, which the tool never makes), and a
// journal whose super-journal is missing is taken as committed, not played
// back, and finalized. So a planted journal can make the VFS test, open or
// delete nothing outside the directory, and does not stay behind to fail
// every later run. An open of any other name fails with SQLITE_CANTOPEN, a
// deletion with SQLITE_IOERR_DELETE. So does the open of a file without a
// name (a temporary file, which the default VFS would create in the system's
// temporary directory): a store's connection keeps its temporary storage in
// memory.
//
// The VFS stands on the default VFS that is registered when it is first
// used, so a test may register a VFS of its own, layered over the system's,
// as the default before that, to act between the calls.
//
// The store and the files beside it are used only when they are regular
// files with a single link (directory_entries::OpenSingleLinkFileAt): the
// held directory's open never follows a link at the name (O_NOFOLLOW of its
// own, whatever flags SQLite asks for) and never waits for what stands there;
// a FIFO, a device, a directory or a second hard link of a file that may be
// anybody's fails the open with SQLITE_CANTOPEN.
//
// Which files beside a store are used is decided by the one rule of
// BesideFiles.h, judged on the file the connection opened as the store; a
// file it refuses is not opened (SQLITE_CANTOPEN, "unable to open database
// file"), and the store keeps why (TakeRefusal), as it keeps why the store's
// own file could not be opened. A journal or WAL the default VFS creates
// beside a store gets the permission bits, owner and group of the file opened
// as the store (the default VFS would look them up at the store's name,
// where anyone who may write the directory can swap another file in): its
// fchmod and fchown are replaced for the files the VFS created.
#pragma once

#include <optional>
#include <string>

#include "database/BesideFiles.h"
#include "platform/DirectoryEntries.h"

namespace held_directory_vfs {

// The VFS's name for sqlite3_open_v2, registered on first use (not as the
// default), when the system calls are replaced.
const char* Name();

// The bounds of what SQLite writes to a store's files while its HeldStore
// lives, set by what the store holds and by no fixed size: each of the
// store's files (the store, its journal, its WAL) may grow kFileGrowth past
// its own size at its open, and the store's files take in all
// kWrittenPerByteHeld times the bytes of the store's file at its open, or
// kLeastBytesWritten where that is more. A copy of a store (HeldStore's
// copying) may grow by the bytes it copies on top, and take its share of
// writes by them. A write, truncation or size hint past either bound fails
// with SQLITE_FULL ("database or disk is full") and SQLite rolls the
// transaction back; whatever it could not (a hot journal, the store grown)
// the next run rolls back within its own bounds, which start from the sizes
// it finds. A run's transaction adds a row: 256 MiB, the growth a version
// before allowed, is room for a checkpoint of what other runs left in a WAL.
// Four times the store covers a run that rewrites every page of it through
// a journal and rolls that back, with room. Only the store's own file sets
// what all its files may take: a journal or WAL planted beside it, however
// large, raises the bound of nothing but itself. No other file of the
// process is bounded.
constexpr unsigned long long kFileGrowth = 256ull << 20;
constexpr unsigned long long kLeastBytesWritten = 4ull << 30;
constexpr unsigned long long kWrittenPerByteHeld = 4;

// A copy of a store would cost a system call per page written. The file of
// a store made as a copy (HeldStore's copying), nobody's but the copying
// connection's until it is renamed, takes the contiguous pages SQLite writes
// into one piece of up to kCopyPieceBytes instead, written when the next page
// does not follow, the piece is full, or SQLite reads, truncates,
// synchronizes, sizes, locks, unlocks, controls (but for a size hint) or
// closes the file. Each page's write is bounded and counted when SQLite makes
// it, as any other. A piece that fails to be written fails the call that
// wrote it and every later read, write, sync and kControlWritten of the
// file, so that a short copy is never taken for whole; SQLite drops what
// closing a file returns, so the copier asks with kControlWritten before it
// closes. The default VFS writes at most 128 KiB less a byte in one call
// (more is refused as if the disk were full), and a page may be 64 KiB.
constexpr unsigned long long kCopyPieceBytes = 64ull << 10;

// A file control of the VFS's own (sqlite3_file_control on a store's "main"
// database; SQLite leaves the opcodes above 100 to VFSs), SQLITE_NOTFOUND on
// a file of another VFS, argument unused: writes the piece a copy's file
// holds back; SQLITE_OK when every piece of it was written.
constexpr int kControlWritten = 0x52410001;

// A store the VFS knows while the object lives: name (one component) in the
// directory the descriptor holds. REQUIRES: the descriptor stays open while
// the object lives, and outlives every connection opened by StoreName().
class HeldStore {
public:
    // The VFS keeps which file it opened as the store (OpenedFile): its
    // owner decides which files beside it are used. A store made as a copy
    // of another names the bytes it copies (copying); its file gathers the
    // copy's writes (kCopyPieceBytes).
    // Where a reader is given, every file used beside the store must be one
    // it may read (BesideFiles.h).
    HeldStore(int directory, const std::string& name, unsigned long long copying = 0,
              std::optional<beside_files::Reader> reader = std::nullopt);
    ~HeldStore();
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;

    // The name to give sqlite3_open_v2 with this VFS.
    const std::string& StoreName() const { return storeName_; }
    // The file the VFS last opened as the store itself (or, where SQLite
    // took a descriptor of the same file another connection left, the file
    // it found at the name then); false when it opened none yet.
    bool OpenedFile(directory_entries::EntryInfo* info) const;
    // Why a file of the store was last refused since the last call: false
    // when none was; else into *refusal, and forgotten.
    bool TakeRefusal(beside_files::Refusal* refusal) const;

private:
    unsigned id_;
    std::string storeName_;
};

}  // namespace held_directory_vfs
