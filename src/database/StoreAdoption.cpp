#include "database/StoreAdoption.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include <fcntl.h>

#include "database/HeldDirectoryVfs.h"
#include "database/StoreConnection.h"
#include "database/WalContent.h"
#include "platform/Confinement.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace store_adoption {

namespace {

using held_directory_vfs::Beside;
using held_directory_vfs::NameBeside;

constexpr const char* kCopySuffix = "-adopted";

bool isRootsStore(const directory_entries::EntryInfo& info)
{
    return info.owner == 0 && info.singleLinkFile;
}

bool sameFile(const directory_entries::EntryInfo& a, const directory_entries::EntryInfo& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// A connection over one of the held directory's stores, closed with the
// object. Opened with the calling thread's powers.
class Connection {
public:
    // A copy of another store names the bytes it copies (HeldStore's
    // copying).
    Connection(int directory, const std::string& name, int flags, int busyTimeoutMs, unsigned long long copying = 0)
        : store_(directory, name, copying)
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
        return store_.OpenedFile(&opened) && sameFile(opened, file);
    }
    sqlite3* Handle() const { return db_; }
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

// The adoption under the directory's lock of before, root's store that the
// account could read. SQLite's result code.
int adoptLocked(const HeldDirectory& directory, const FileAccount& account, const directory_entries::EntryInfo& before,
                int busyTimeoutMs)
{
    const int dir = directory.Descriptor();
    const std::string& name = directory.Name();
    // The store's first connection, root's: rolls back or recovers what a
    // killed run left, and holds every other writer off from here on.
    Connection holder(dir, name, SQLITE_OPEN_READWRITE, busyTimeoutMs);
    int result = holder.OpenResult();
    if (result == SQLITE_OK)
        result = holder.Run("BEGIN IMMEDIATE;");
    if (result != SQLITE_OK)
        return result;
    // The file is still the one the account could read, at the name the
    // copy will replace, and the one SQLite opened.
    directory_entries::EntryInfo now;
    if (directory_entries::DescribeAt(dir, name.c_str(), &now) != 0 || !isRootsStore(now) || !sameFile(now, before) ||
        !holder.Opened(before))
        return SQLITE_CANTOPEN;
    // The second one reads the store for the copy (a backup's source must
    // not be in a write transaction); its first read, with root's powers,
    // opens a WAL and the shared memory, so that the copy, acting as the
    // account, opens none of root's files.
    Connection reader(dir, name, SQLITE_OPEN_READWRITE, busyTimeoutMs);
    result = reader.OpenResult();
    if (result == SQLITE_OK)
        result = reader.Run("SELECT 1 FROM sqlite_master LIMIT 1;");
    if (result != SQLITE_OK)
        return result;
    if (!reader.Opened(before))
        return SQLITE_CANTOPEN;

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

// Whether root's WAL or shared memory, the files an adoption killed after its
// rename leaves (removeRootsLeftovers), stands beside the store. Root's
// journal is never one: it is refused by the rule of the files beside a
// store, and only looking for these two is added to a run over an account's
// store.
bool rootsLeftoverBeside(int directory, const std::string& name)
{
    for (const Beside which : {Beside::kWal, Beside::kSharedMemory}) {
        directory_entries::EntryInfo info;
        if (directory_entries::DescribeAt(directory, NameBeside(name, which).c_str(), &info) == 0 && info.owner == 0)
            return true;
    }
    return false;
}

// Root's file at a name beside the store, opened with the calling thread's
// powers (flags), or an invalid descriptor where none of root's is there or
// they cannot open it.
posix_files::UniqueFd openRootsBeside(int directory, const std::string& name, Beside which, int flags)
{
    posix_files::UniqueFd file(
        directory_entries::OpenSingleLinkFileAt(directory, NameBeside(name, which).c_str(), flags, 0));
    directory_entries::EntryInfo info;
    if (file.valid() && (directory_entries::DescribeOpenFile(file.get(), &info) != 0 || info.owner != 0))
        file.reset();
    return file;
}

// Whether no connection uses a shared-memory file: each of SQLite's holds a
// read lock on its byte 128 while it has the file mapped. The write lock
// taken here stays while fd does.
bool unusedSharedMemory(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Root's WAL and shared memory beside the account's store, where an
// adoption killed after its rename (or a reader of the replaced store still
// holding them then) left them, are removed, as the account, once shown to
// hold nothing the store lacks: no connection uses the shared memory, and
// every committed page of the WAL, read with the account's powers (as the
// copy was), is the store's (wal_content). Anything else of root's there
// stays, and fails the account's opens by the rule of the files beside a
// store (HeldDirectoryVfs.h): a WAL whose committed frames the store lacks,
// or which the account may not read, is never discarded.
// REQUIRES: the directory's lock is held; the thread has root's powers.
int removeRootsLeftovers(int directory, const std::string& name, const FileAccount& account)
{
    posix_files::UniqueFd store;
    posix_files::UniqueFd wal;
    {
        const ActingAs acting(account);
        if (!acting.Acting())
            return SQLITE_CANTOPEN;
        store.reset(directory_entries::OpenSingleLinkFileAt(directory, name.c_str(), O_RDONLY, 0));
        wal = openRootsBeside(directory, name, Beside::kWal, O_RDONLY);
    }
    directory_entries::EntryInfo info;
    if (!store.valid() || directory_entries::DescribeOpenFile(store.get(), &info) != 0 || info.owner != account.user)
        return SQLITE_OK;
    // A WAL of root's the account may not read stays.
    directory_entries::EntryInfo walInfo;
    if (!wal.valid() &&
        directory_entries::DescribeAt(directory, NameBeside(name, Beside::kWal).c_str(), &walInfo) == 0 &&
        walInfo.owner == 0)
        return SQLITE_OK;
    // Locking needs the shared memory open for writing: root's powers, which
    // read nothing of it.
    const posix_files::UniqueFd sharedMemory = openRootsBeside(directory, name, Beside::kSharedMemory, O_RDWR);
    if (sharedMemory.valid() && !unusedSharedMemory(sharedMemory.get()))
        return SQLITE_OK;
    if (wal.valid() && !wal_content::StoreHoldsWal(store.get(), wal.get()))
        return SQLITE_OK;
    const ActingAs acting(account);
    if (!acting.Acting())
        return SQLITE_CANTOPEN;
    if (wal.valid())
        directory_entries::RemoveFileAt(directory, NameBeside(name, Beside::kWal).c_str());
    if (sharedMemory.valid())
        directory_entries::RemoveFileAt(directory, NameBeside(name, Beside::kSharedMemory).c_str());
    return SQLITE_OK;
}

}  // namespace

int AdoptRootsStore(const HeldDirectory& directory, const FileAccount& account, int busyTimeoutMs)
{
    const int dir = directory.Descriptor();
    const std::string& name = directory.Name();
    directory_entries::EntryInfo store;
    if (!account.change || !account.ownsDirectory || FileUserOfThread() != 0 ||
        directory_entries::DescribeAt(dir, name.c_str(), &store) != 0 ||
        (!isRootsStore(store) && !rootsLeftoverBeside(dir, name)))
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
            // renamed meanwhile.
            const ActingAs acting(account);
            if (!acting.Acting())
                return SQLITE_CANTOPEN;
            if (directory_entries::DescribeReadableAt(dir, name.c_str(), &readable) != 0)
                return SQLITE_OK;
        }
        if (!isRootsStore(readable) || !sameFile(readable, store))
            return SQLITE_CANTOPEN;
        const int result = adoptLocked(directory, account, readable, busyTimeoutMs);
        if (result != SQLITE_OK)
            return result;
    }
    // The connections, closed, removed root's WAL and shared memory unless
    // the run was killed first or a reader of the replaced file still held
    // them.
    return removeRootsLeftovers(dir, name, account);
}

}  // namespace store_adoption
