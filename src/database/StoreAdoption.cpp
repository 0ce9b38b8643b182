#include "database/StoreAdoption.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>

#include "database/BesideFiles.h"
#include "database/HeldDirectoryVfs.h"
#include "database/StoreConnection.h"
#include "database/WalContent.h"
#include "platform/Confinement.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileSystem.h"
#include "platform/TrustedWalk.h"
#include "platform/UniqueFd.h"

namespace store_adoption {

namespace {

using beside_files::Beside;
using beside_files::Cause;
using beside_files::NameBeside;
using beside_files::Refusal;

constexpr const char* kCopySuffix = "-adopted";
// SQLite's largest store: 2^32 - 2 pages of 64 KiB, about 256 TiB.
constexpr unsigned long long kMostBytesCounted = 256ull << 40;

bool isRootsStore(const directory_entries::EntryInfo& info)
{
    return info.owner == 0 && info.singleLinkFile;
}

// A connection over one of the held directory's stores, closed with the
// object. Opened with the calling thread's powers.
class Connection {
public:
    // A copy of another store names the bytes it copies (HeldStore's
    // copying).
    // A connection whose files become a reader's names it (HeldStore's
    // reader).
    Connection(int directory, const std::string& name, int flags, int busyTimeoutMs, unsigned long long copying = 0,
               std::optional<beside_files::Reader> reader = std::nullopt)
        : store_(directory, name, copying, std::move(reader))
    {
        result_ = sqlite3_open_v2(store_.StoreName().c_str(), &db_, flags, held_directory_vfs::Name());
        if (db_ == nullptr) {
            result_ = SQLITE_NOMEM;
            return;
        }
        // The adoption runs no statement of the store's: its schema, whoever
        // wrote it, is not trusted, as on every connection of the layer.
        DistrustStoreSchema(db_, busyTimeoutMs);
    }
    ~Connection()
    {
        if (db_ != nullptr)
            sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int OpenResult() const { return result_; }
    // Whether the connection opened the file described.
    bool Opened(const directory_entries::EntryInfo& file) const
    {
        directory_entries::EntryInfo opened;
        return store_.OpenedFile(&opened) && directory_entries::SameFile(opened, file);
    }
    // The file the connection opened as the store; false when none.
    bool OpenedFile(directory_entries::EntryInfo* opened) const { return store_.OpenedFile(opened); }
    sqlite3* Handle() const { return db_; }
    // Why the connection's VFS last refused a file of the store, if it did.
    bool TakeRefusal(Refusal* refusal) const { return store_.TakeRefusal(refusal); }
    int Run(const char* sql) const { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // Closes now, with the calling thread's powers; SQLite's result.
    int Close()
    {
        const int result = sqlite3_close(db_);
        db_ = nullptr;
        return result;
    }

private:
    held_directory_vfs::HeldStore store_;
    sqlite3* db_ = nullptr;
    int result_ = SQLITE_OK;
};

// The bytes of the store reader reads: its pages, those only in its WAL
// included; 0 where SQLite tells none.
unsigned long long storeBytes(sqlite3* reader)
{
    sqlite3_stmt* statement = nullptr;
    unsigned long long bytes = 0;
    if (sqlite3_prepare_v2(reader, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size();", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        bytes = static_cast<unsigned long long>(std::max<sqlite3_int64>(sqlite3_column_int64(statement, 0), 0));
    sqlite3_finalize(statement);
    return bytes;
}

// Sets the journal mode of the copy's connection off: the copy is new and
// nobody's but this run's until it is renamed, and a run killed meanwhile
// leaves it for the next adoption to remove, so it needs no journal, and
// leaves none beside it. A defensive connection ignores the statement, so
// the copy's is not defensive for it; SQLite's result code, SQLITE_ERROR
// when the mode stays another.
int setJournalOff(sqlite3* copy)
{
    sqlite3_db_config(copy, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(copy, "PRAGMA journal_mode = OFF;", -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement) == SQLITE_ROW &&
                         sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "off") == 0
                     ? SQLITE_OK
                     : SQLITE_ERROR;
    }
    sqlite3_finalize(statement);
    sqlite3_db_config(copy, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    return result;
}

// Copies every page of reader's store, as one snapshot, into copy. SQLite's
// result code: SQLITE_OK only when the step copied them all.
int copyPages(sqlite3* copy, sqlite3* reader)
{
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", reader, "main");
    if (backup == nullptr)
        return sqlite3_errcode(copy);
    // All pages in one step: one read transaction, one snapshot.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped == SQLITE_DONE)
        return finished;
    // A step that stops short leaves a copy without the pages after it.
    return stepped == SQLITE_OK ? SQLITE_ABORT : stepped;
}

// Copies reader's store, as one snapshot, into a new file at copyName, which
// gets mode; acting as the account. SQLite's result code.
int copyStore(int directory, const std::string& copyName, sqlite3* reader, int mode, int busyTimeoutMs)
{
    if (directory_entries::RemoveFileAt(directory, copyName.c_str()) != 0 && errno != ENOENT)
        return SQLITE_CANTOPEN;
    // Made here, readable by the account alone until it gets the store's
    // mode: SQLite would create it readable by everyone the umask lets, and
    // a store others may not read would be theirs to read meanwhile (or
    // after a kill, until the next adoption removes the copy).
    if (!posix_files::UniqueFd(directory_entries::OpenSingleLinkFileAt(directory, copyName.c_str(),
                                                                       O_RDWR | O_CREAT | O_EXCL, 0600))
             .valid())
        return SQLITE_CANTOPEN;
    int result = SQLITE_OK;
    {
        Connection copy(directory, copyName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs,
                        storeBytes(reader));
        result = copy.OpenResult();
        if (result == SQLITE_OK)
            result = setJournalOff(copy.Handle());
        if (result == SQLITE_OK)
            result = copyPages(copy.Handle(), reader);
        // The copy's file holds writes back (HeldStore's copying), and
        // SQLite drops what closing the file returns: a piece that could not
        // be written must fail the copy here, before it is taken for whole.
        if (result == SQLITE_OK)
            result = sqlite3_file_control(copy.Handle(), "main", held_directory_vfs::kControlWritten, nullptr);
        const int closed = copy.Close();
        if (result == SQLITE_OK)
            result = closed;
    }
    if (result == SQLITE_OK && directory_entries::SetModeAndSyncAt(directory, copyName.c_str(), mode & 0666) != 0)
        result = SQLITE_IOERR;
    return result;
}

// Whether no connection uses a shared-memory file, fd open for writing:
// each of SQLite's holds a read lock on its byte 128 while it has the file
// mapped. The write lock taken here keeps a new one out while fd is open.
// False with errno (EAGAIN or EACCES: in use).
bool lockedUnused(int fd)
{
    return directory_entries::TryLockForWriting(fd, 128, 1) == 0;
}

// The account as the reader of the files its copy comes of.
beside_files::Reader readerOf(const StoreAccount& account)
{
    beside_files::Reader reader{account.user, {account.group}};
    reader.groups.insert(reader.groups.end(), account.groups.begin(), account.groups.end());
    return reader;
}

// The name refused and why, where the system refused a file (errno).
void refusedBySystem(Refusal* refusal, const std::string& name, int error)
{
    refusal->name = name;
    refusal->cause = Cause::kSystem;
    refusal->user = FileUserOfThread();
    refusal->error = error;
}

// The adoption under the directory's lock of before, root's store that the
// account could read. SQLite's result code; where a file of the store was
// refused, *refusal says which and why.
int adoptLocked(const HeldDirectory& directory, const StoreAccount& account, const directory_entries::EntryInfo& before,
                int busyTimeoutMs, Refusal* refusal)
{
    const int dir = directory.Descriptor();
    const std::string& name = directory.Name();
    // The store's first connection, root's: rolls back or recovers what a
    // killed run left, and holds every other writer off from here on.
    // Root's connections over root's store use no file beside it that the
    // account may not read: what they roll back or recover goes into the
    // account's copy, and the account may have renamed there root's file of
    // another store that it may not read.
    const beside_files::Reader copysReader = readerOf(account);
    Connection holder(dir, name, SQLITE_OPEN_READWRITE, busyTimeoutMs, 0, copysReader);
    int result = holder.OpenResult();
    if (result == SQLITE_OK)
        result = holder.Run("BEGIN IMMEDIATE;");
    if (result != SQLITE_OK) {
        holder.TakeRefusal(refusal);
        return result;
    }
    // The file is still the one the account could read, at the name the
    // copy will replace, and the one SQLite opened.
    directory_entries::EntryInfo now;
    if (directory_entries::DescribeAt(dir, name.c_str(), &now) != 0) {
        refusedBySystem(refusal, name, errno);
        return SQLITE_CANTOPEN;
    }
    if (!isRootsStore(now) || !directory_entries::SameFile(now, before) || !holder.Opened(before)) {
        holder.OpenedFile(&now);
        *refusal = Refusal{name, Cause::kReplaced, now, before};
        return SQLITE_CANTOPEN;
    }
    // The second one reads the store for the copy (a backup's source must
    // not be in a write transaction); its first read, with root's powers,
    // opens a WAL and the shared memory, so that the copy, acting as the
    // account, opens none of root's files.
    Connection reader(dir, name, SQLITE_OPEN_READWRITE, busyTimeoutMs, 0, copysReader);
    result = reader.OpenResult();
    if (result == SQLITE_OK)
        result = reader.Run("SELECT 1 FROM sqlite_master LIMIT 1;");
    if (result != SQLITE_OK) {
        reader.TakeRefusal(refusal);
        return result;
    }
    if (!reader.Opened(before)) {
        directory_entries::EntryInfo opened = before;
        reader.OpenedFile(&opened);
        *refusal = Refusal{name, Cause::kReplaced, opened, before};
        return SQLITE_CANTOPEN;
    }

    const std::string copyName = name + kCopySuffix;
    const ActingAs acting(account);
    if (!acting.Acting())
        return SQLITE_CANTOPEN;
    result = copyStore(dir, copyName, reader.Handle(), before.mode, busyTimeoutMs);
    if (result == SQLITE_OK && directory_entries::ReplaceAt(dir, copyName.c_str(), name.c_str()) != 0)
        result = SQLITE_IOERR;
    if (result != SQLITE_OK)
        directory_entries::RemoveFileAt(dir, copyName.c_str());
    return result;
}

// The directory owner's WAL and shared memory beside root's store, which an
// SQLite reader of the account's leaves there (a reader cannot checkpoint a
// store it may not write, and so leaves both, the WAL empty), are taken up
// as the account: never opened with root's powers nor given to root. They
// are removed once shown to hold nothing: no connection uses the shared
// memory (lockedUnused, held until the file is gone) and the WAL holds no
// frame SQLite would read. Otherwise they
// stay and the adoption fails closed: SQLITE_BUSY for shared memory in use,
// SQLITE_CANTOPEN for a WAL with frames (the account could not have written
// them into a store it may not write), *refusal saying which. Files the rule
// of BesideFiles.h trusts (the store's mode lets the account write it) are
// left for SQLite to use, and anything but a regular file with a single link
// for the rule to refuse.
int takeUpAccountsLeftovers(int directory, const std::string& name, const StoreAccount& account,
                            const directory_entries::EntryInfo& store, Refusal* refusal)
{
    const beside_files::StoreTrust trust = beside_files::TrustOf(directory, store);
    const ActingAs acting(account);
    if (!acting.Acting())
        return SQLITE_CANTOPEN;
    posix_files::UniqueFd sharedMemory;  // locked until it is removed
    std::vector<std::string> emptied;
    for (const Beside which : {Beside::kSharedMemory, Beside::kWal}) {
        const std::string beside = NameBeside(name, which);
        directory_entries::EntryInfo looked;
        if (directory_entries::DescribeAt(directory, beside.c_str(), &looked) != 0 || looked.owner != account.user ||
            !looked.singleLinkFile || beside_files::Judge(trust, looked) == Cause::kNone)
            continue;
        const bool isWal = which == Beside::kWal;
        posix_files::UniqueFd file(
            beside_files::OpenLooked(directory, beside, looked, isWal ? O_RDONLY : O_RDWR, refusal));
        if (!file.valid()) {
            // Gone meanwhile: nothing left to take up.
            if (refusal->cause == Cause::kNone && errno == ENOENT)
                continue;
            if (refusal->cause == Cause::kNone)
                refusedBySystem(refusal, beside, errno);
            return SQLITE_CANTOPEN;
        }
        if (!isWal && !lockedUnused(file.get())) {
            if (errno != EAGAIN && errno != EACCES) {
                refusedBySystem(refusal, beside, errno);
                return SQLITE_CANTOPEN;
            }
            *refusal = Refusal{beside, Cause::kInUse, looked, store};
            return SQLITE_BUSY;
        }
        if (isWal && wal_content::HoldsFrames(file.get())) {
            *refusal = Refusal{beside, Cause::kHoldsFrames, looked, store};
            return SQLITE_CANTOPEN;
        }
        if (!isWal)
            sharedMemory = std::move(file);
        emptied.push_back(beside);
    }
    // A name that cannot be removed is refused by the rule at SQLite's open,
    // saying so.
    for (const std::string& beside : emptied)
        directory_entries::RemoveFileAt(directory, beside.c_str());
    return SQLITE_OK;
}

// Root's regular file with a single link at a name beside the store, looked
// at: false where none of root's stands there.
bool rootsBeside(int directory, const std::string& name, directory_entries::EntryInfo* looked)
{
    return directory_entries::DescribeAt(directory, name.c_str(), looked) == 0 && looked->owner == 0 &&
           looked->singleLinkFile;
}

// Root's WAL and shared memory beside the account's store, where an
// adoption killed after its rename (or a reader of the replaced store still
// holding them then) left them, are removed, as the account, once shown to
// hold nothing the store lacks: no connection uses the shared memory, and
// every committed page of the WAL, read with the account's powers (as the
// copy was), is the store's (wal_content). Anything else of root's there
// stays, and *kept says why: the rule of the files beside a store
// (BesideFiles.h) refuses it at SQLite's open, so a WAL whose committed
// frames the store lacks, or which the account may not read, is never
// discarded. Each file is looked at before it is opened.
// REQUIRES: the directory's lock is held; the thread has root's powers.
int removeRootsLeftovers(int directory, const std::string& name, const StoreAccount& account, Refusal* kept)
{
    const std::string walName = NameBeside(name, Beside::kWal);
    const std::string sharedMemoryName = NameBeside(name, Beside::kSharedMemory);
    directory_entries::EntryInfo walLooked;
    directory_entries::EntryInfo sharedMemoryLooked;
    const bool walThere = rootsBeside(directory, walName, &walLooked);
    const bool sharedMemoryThere = rootsBeside(directory, sharedMemoryName, &sharedMemoryLooked);
    if (!walThere && !sharedMemoryThere)
        return SQLITE_OK;
    posix_files::UniqueFd store;
    posix_files::UniqueFd wal;
    {
        const ActingAs acting(account);
        if (!acting.Acting())
            return SQLITE_CANTOPEN;
        store.reset(directory_entries::OpenSingleLinkFileAt(directory, name.c_str(), O_RDONLY, 0));
        if (walThere) {
            wal.reset(beside_files::OpenLooked(directory, walName, walLooked, O_RDONLY, kept));
            if (!wal.valid() && kept->cause == Cause::kNone)
                *kept = Refusal{walName, Cause::kUnreadable, walLooked, {}, account.user};
        }
    }
    directory_entries::EntryInfo storeInfo;
    if (!store.valid() || directory_entries::DescribeOpenFile(store.get(), &storeInfo) != 0 ||
        storeInfo.owner != account.user || (walThere && !wal.valid()))
        return SQLITE_OK;
    // Locking needs the shared memory open for writing: root's powers, which
    // read nothing of it, over root's file as it was looked at.
    posix_files::UniqueFd sharedMemory;
    if (sharedMemoryThere) {
        sharedMemory.reset(
            beside_files::OpenLooked(directory, sharedMemoryName, sharedMemoryLooked, O_RDWR, kept));
        if (!sharedMemory.valid())
            return SQLITE_OK;
        if (!lockedUnused(sharedMemory.get())) {
            *kept = Refusal{sharedMemoryName, Cause::kInUse, sharedMemoryLooked, storeInfo};
            return SQLITE_OK;
        }
    }
    if (wal.valid() && !wal_content::StoreHoldsWal(store.get(), wal.get())) {
        *kept = Refusal{walName, Cause::kHoldsWhatTheStoreLacks, walLooked, storeInfo};
        return SQLITE_OK;
    }
    const ActingAs acting(account);
    if (!acting.Acting())
        return SQLITE_CANTOPEN;
    if (wal.valid())
        directory_entries::RemoveFileAt(directory, walName.c_str());
    if (sharedMemory.valid())
        directory_entries::RemoveFileAt(directory, sharedMemoryName.c_str());
    return SQLITE_OK;
}

}  // namespace

int AdoptRootsStore(const HeldDirectory& directory, const StoreAccount& account, int busyTimeoutMs,
                    const std::function<void(unsigned long long)>& widenBudget, Refusal* refusal)
{
    const int dir = directory.Descriptor();
    const std::string& name = directory.Name();
    directory_entries::EntryInfo store;
    directory_entries::EntryInfo looked;
    if (!account.change || !account.ownsDirectory || FileUserOfThread() != 0 ||
        directory_entries::DescribeAt(dir, name.c_str(), &store) != 0 ||
        (!isRootsStore(store) && !rootsBeside(dir, NameBeside(name, Beside::kWal), &looked) &&
         !rootsBeside(dir, NameBeside(name, Beside::kSharedMemory), &looked)))
        return SQLITE_OK;
    const directory_entries::DirectoryLock lock(dir);
    if (lock.Error() != 0)
        return SQLITE_CANTOPEN;
    // Another run may have adopted it, or something else stands there now.
    if (directory_entries::DescribeAt(dir, name.c_str(), &store) != 0)
        return SQLITE_OK;
    if (isRootsStore(store)) {
        directory_entries::EntryInfo readable;
        {
            // Only what the account could read becomes the account's: the
            // file it opened for reading is the one adopted, whatever is
            // renamed meanwhile. One it may not read stays root's, and the
            // account's open says so.
            const ActingAs acting(account);
            if (!acting.Acting())
                return SQLITE_CANTOPEN;
            if (directory_entries::DescribeReadableAt(dir, name.c_str(), &readable) != 0)
                return SQLITE_OK;
        }
        if (!isRootsStore(readable) || !directory_entries::SameFile(readable, store)) {
            *refusal = Refusal{name, Cause::kReplaced, readable, store};
            return SQLITE_CANTOPEN;
        }
        // The work grows with the bytes to copy: the store's, and its WAL's
        // where that is root's with the store's bits (any other is not
        // used), as looked at under the lock. Past the most SQLite's store
        // may hold, nothing more is counted.
        unsigned long long bytes = readable.size;
        if (rootsBeside(dir, NameBeside(name, Beside::kWal), &looked) && (looked.mode & 0777) == (readable.mode & 0777))
            bytes += looked.size;
        widenBudget(std::min(bytes, kMostBytesCounted));
        int result = takeUpAccountsLeftovers(dir, name, account, readable, refusal);
        if (result == SQLITE_OK)
            result = adoptLocked(directory, account, readable, busyTimeoutMs, refusal);
        if (result != SQLITE_OK)
            return result;
    }
    // Root's WAL and shared memory of a store in WAL mode stay beside the
    // account's store it was replaced by (SQLite, closing over a file no
    // longer at its name, neither checkpoints nor removes them), as after an
    // adoption killed after its rename: taken up here.
    return removeRootsLeftovers(dir, name, account, refusal);
}

}  // namespace store_adoption
