// The files SQLite keeps beside a store (its journal, its WAL and its
// shared-memory file) and the one rule that decides which of them are used,
// for the store's VFS and the adoption alike, whoever's powers the thread
// has (root's, or an account's that SQLite acts for).
//
// A file beside the store is trusted when its owner could already change the
// store without it, so that using it grants nobody anything:
//   - the store's owner (the owner of the file opened as the store), with
//     the store's permission bits where others may write the directory
//     (SQLite gives the files it makes beside a store the store's bits, and
//     nobody but the owner can change them; another file of the owner's,
//     renamed there by someone else, may hold what its own bits kept from
//     them);
//   - an account the store's own mode lets write it, as the system decides:
//     the group's bits for a member of the store's group (by its primary
//     group or as one of its groups, LookUpAccount), the others' bits for
//     anyone else;
//   - root, where only root may write the directory (nobody else could have
//     put the file there: a run killed between SQLite's creation of a
//     journal with root's powers and its hand-over to the store's owner);
//   - or the open that uses it created it (exclusively).
// Any other file is not opened at all: another account's that may only read
// the store (a journal or WAL planted in a world-writable sticky directory)
// would be played back or checkpointed into the store, and would receive the
// store's pages, which that account may hold open and read; root's, beside
// another's store in a directory others may write, may be any of root's
// files renamed there. The
// file must also be a regular file with a single link (a link at the name is
// not followed, a FIFO not waited for). A file is looked at before it is
// opened, and the file opened is the one looked at or one trusted as well
// (another connection may replace the journal meanwhile): a file swapped in
// between is closed unread.
//
// Every refusal says which file and why (Explain), so that an administrator
// knows what to do about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/DirectoryEntries.h"

namespace beside_files {

// The files beside a store: their names beside the store's name (one
// component).
enum class Beside { kJournal, kWal, kSharedMemory };
std::string NameBeside(const std::string& storeName, Beside which);

// An account that must be able to read every file used beside the store,
// as the system would decide by the file's bits: the adoption's, whose copy
// of root's store (its journal rolled back, its WAL recovered) becomes the
// account's.
struct Reader {
    unsigned user = 0;
    std::vector<unsigned> groups;  // its primary group among them
};

// Whether reader may read the file described.
bool MayRead(const directory_entries::EntryInfo& file, const Reader& reader);

// What the rule is judged on: the file opened as the store, and whether only
// root may write its directory (root's, neither group- nor world-writable).
struct StoreTrust {
    directory_entries::EntryInfo store;
    bool onlyRootWritesDirectory = false;
    // Someone but root and the store's owner may put files there: the
    // directory is group- or world-writable, or another account's.
    bool othersWriteDirectory = false;
    std::optional<Reader> reader;  // who must be able to read the files used
};

// The trust of the store described, in the directory the descriptor holds.
StoreTrust TrustOf(int directory, const directory_entries::EntryInfo& store);

// Why a file beside a store (or the store itself) is not used.
enum class Cause {
    kNone,
    kNotSingleLinkFile,       // a link, a FIFO, a directory, a device or a second hard link
    kMayNotWriteStore,        // an account's that may not write the store
    kRootsBesideOthers,       // root's, in a directory other accounts may write
    kModeDiffers,             // the store owner's, of other bits, in a directory others may write
    kReplaced,                // another file, not trusted, stood there once opened
    kNoStoreOpened,           // nothing opened as the store to judge it on
    kSystem,                  // the system refused it (error)
    kHoldsFrames,             // an account's WAL with frames beside root's store
    kInUse,                   // a shared-memory file a connection still uses
    kHoldsWhatTheStoreLacks,  // root's WAL with committed pages the store lacks
    kUnreadable,              // a file the account whose copy it is may not read
};

// A refusal: the file's name in the store's directory, the cause, and what
// it was judged on.
struct Refusal {
    std::string name;
    Cause cause = Cause::kNone;
    directory_entries::EntryInfo file;   // as judged
    directory_entries::EntryInfo store;  // what it was judged beside
    unsigned user = 0;  // whose powers the system refused (kSystem), or read with (kUnreadable)
    int error = 0;      // the system's error number (kSystem)
};

// Whether user may write the store by its owner and mode.
bool MayWriteStore(const directory_entries::EntryInfo& store, unsigned user);

// The verdict on the file described beside the store: kNone when trusted.
Cause Judge(const StoreTrust& trust, const directory_entries::EntryInfo& file);

// Opens name beside the store with open(2)'s flags and mode and the calling
// thread's powers, by the rule above: with O_CREAT, created exclusively
// first; else, or where something stands there, looked at, judged, opened
// (never through a link, never waiting) and judged again when the file
// opened is not the one looked at. The descriptor, or -1 with errno: EACCES
// for a file the rule refuses, and *refusal says why (left as it was for a
// file that is missing, ENOENT); *created says whether this open created
// the file.
int Open(int directory, const std::string& name, const StoreTrust& trust, int flags, int mode, Refusal* refusal,
         bool* created);

// Opens the file looked at (looked) at name, with the calling thread's
// powers and flags (no O_CREAT): the descriptor, or -1 with errno (EACCES,
// and a kReplaced refusal, where another file stands there now).
int OpenLooked(int directory, const std::string& name, const directory_entries::EntryInfo& looked, int flags,
               Refusal* refusal);

// The refusal in words, shownName standing for the file: for example
// "C:\...\analytics.dat-journal is user 1001's, who may not write the store
// (user 1002's, mode 0644)". The numbers are the system's ids.
std::string Explain(const Refusal& refusal, const std::string& shownName);

}  // namespace beside_files
