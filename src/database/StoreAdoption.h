// A store that root made, in a directory that now belongs to another account
// (a run of an earlier version, which wrote with root's powers), becomes that
// account's, so that the runs that now act for the account can write it.
//
// Only a run that has root's powers, acts for the account that owns the
// directory (StorePowers.h), and finds root's regular file with a
// single link at the store's name adopts it, and only when the account may
// read that file (a store root kept from it stays as it is; the account's
// open then fails). A run of any other account never copies, renames or
// takes a store: it waits on SQLite's locks like any writer.
//
// The adoption goes through SQLite's own protocol, so that it keeps what
// SQLite promises about the store:
//   - one adopter at a time: an exclusive lock of the directory itself, under
//     which the store is looked at again (still root's, still the same file);
//   - the work's budget of time grows with the bytes it copies (the store's
//     and root's WAL's, as looked at: no account can make them larger);
//   - the directory owner's WAL and shared memory, which an SQLite reader of
//     the account's leaves beside root's store, are removed as the account
//     when they hold nothing (the WAL no frame, the shared memory used by no
//     connection); otherwise the adoption fails closed, saying which;
//   - with root's powers (the file is root's, and so is every file beside it
//     that the connection may use, below), a connection
//     takes a write transaction (BEGIN IMMEDIATE, waited for up to the busy
//     timeout): SQLite rolls back a hot journal or recovers a WAL left by a
//     killed run, and no other writer, one holding RESERVED or PENDING
//     included, can begin or commit until the adoption ends;
//   - a second connection copies the committed store, the WAL's committed
//     frames included, page by page in one step (sqlite3_backup), into
//     "<name>-adopted", which is created with the account's powers (a copy
//     a killed adoption left there is removed first), gets the store's
//     permission bits (read and write only) and is synchronized and renamed
//     over the store while the write transaction still holds every writer
//     off;
//   - the transaction ends and the connections close; root's WAL and shared
//     memory, which SQLite leaves beside a store no longer at its name, are
//     then taken up as those an adoption killed after its rename leaves
//     (below).
// Root's connections use no file beside root's store that the account may
// not read: what they roll back or recover goes into the account's copy.
// Every connection of the adoption is root's over root's store: by the rule
// of the files beside a store (BesideFiles.h) it uses only files trusted
// beside root's store, so the directory owner's other files at those names
// are neither opened with root's powers nor given to root (the adoption
// fails closed, saying which).
//
// A run killed at any step leaves what the next run as root takes up: before
// the rename, root's store as it was (SQLite's own recovery rolls back or
// recovers what the kill left) and perhaps a copy, which the next adoption
// removes; after it, the account's store beside root's WAL and shared
// memory, whose committed frames the copy already holds. Under the same
// lock, a run that finds root's files beside the account's store removes
// root's WAL and shared memory once no connection uses them and each page of
// the WAL's committed frames is the store's (the store's size the last
// commit's); otherwise they stay, and the account's opens fail closed.
#pragma once

#include <functional>
#include <string>

#include "database/BesideFiles.h"
#include "database/StorePowers.h"

class HeldDirectory;

namespace store_adoption {

// Adopts root's store at directory.Name() for account when the above holds,
// and takes up root's files an earlier adoption left beside the account's
// store; does nothing otherwise. Before the copy, widenBudget is called with
// the bytes it copies (it may throw, which ends the adoption with its lock
// and connections let go). Returns SQLite's result code: SQLITE_OK also when
// there was nothing to adopt; SQLITE_BUSY ("database is locked") when a
// writer held the store past busyTimeoutMs, or the account's shared memory
// is in use; another code when a step failed, the store then left as it was
// (and the copy removed). Where a file was refused, or root's files beside
// the account's store were kept (SQLITE_OK: the account's open then refuses
// them), *refusal says which and why.
// REQUIRES: directory.Error() == 0; account is the one AccountOwning gives
// for directory; the calling thread has the process's own powers.
int AdoptRootsStore(const HeldDirectory& directory, const StoreAccount& account, int busyTimeoutMs,
                    const std::function<void(unsigned long long)>& widenBudget, beside_files::Refusal* refusal);

}  // namespace store_adoption
