#include "database/HeldDirectoryVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include <fcntl.h>

#include "database/BesideFiles.h"
#include "platform/Confinement.h"
#include "platform/DirectoryEntries.h"

namespace held_directory_vfs {

namespace {

constexpr const char* kName = "ravlin-held-directory";
// The first component of every store's name: no such directory is looked
// for, so a name that reached a call of the system unreplaced would fail.
constexpr const char* kNamePrefix = "/.ravlin-held-store/";

sqlite3_vfs* base = nullptr;
sqlite3_vfs vfs;

// ---- The stores known -------------------------------------------------------

// 64 random bits in hex. A hot journal names its super-journal by the full
// name: were a store's name guessable, a planted journal could name the
// store's own file or journal, which the VFS would then find present, and
// SQLite would play the journal back and fail opening the name as a
// super-journal on every later run.
std::string unguessableToken()
{
    std::random_device random;
    char token[17];
    std::snprintf(token, sizeof token, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return token;
}

// The most the store's files may take in all when the store holds held
// bytes.
unsigned long long mostBytesWritten(unsigned long long held)
{
    return std::max(kLeastBytesWritten, kWrittenPerByteHeld * held);
}

struct Store {
    Store(int directory, std::string name, std::string storeName, unsigned long long copying,
          std::optional<beside_files::Reader> reader)
        : directory(directory),
          name(std::move(name)),
          storeName(std::move(storeName)),
          copying(copying),
          reader(std::move(reader)),
          mostWritten(mostBytesWritten(copying))
    {
    }

    const int directory;
    const std::string name;            // in the directory
    const std::string storeName;       // the VFS's
    const unsigned long long copying;  // the bytes of the store this one is a copy of
    const std::optional<beside_files::Reader> reader;  // who must be able to read what is used
    std::optional<beside_files::StoreTrust> trust;  // of the store's file last opened
    beside_files::Refusal refusal;                  // the last file refused; kNone: none since taken
    // The file beside the store each open last created, by role (journal,
    // WAL, shared memory): SQLite gives it its owner and bits right after.
    std::optional<directory_entries::EntryInfo> created[3];
    std::atomic<unsigned long long> mostWritten;         // the bound of written, set at the store's open
    std::atomic<unsigned long long> written{0};          // through the store's files
};

std::mutex storesMutex;
std::map<unsigned, Store> stores;
unsigned lastId = 0;

enum class Role { kFile, kJournal, kWal, kSharedMemory };

struct RoleName {
    Role role;
    const char* suffix;  // after the store's name
    int openType;        // SQLITE_OPEN_* file type of an open through the VFS; 0: none
};

const RoleName kRoleNames[] = {
    {Role::kFile, "", SQLITE_OPEN_MAIN_DB},
    {Role::kJournal, "-journal", SQLITE_OPEN_MAIN_JOURNAL},
    {Role::kWal, "-wal", SQLITE_OPEN_WAL},
    {Role::kSharedMemory, "-shm", 0},  // opened by the default VFS's system call only
};

constexpr int kOpenTypes = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB |
                           SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL |
                           SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;

// Where a name of the VFS leads: the held directory and the entry in it
// (within the name looked up), of the store, which lives while its
// connections do.
struct Place {
    int directory;
    const char* entry;
    const RoleName* role;
    Store* store;
};

// Whether name is one of a known store's names, and where it leads.
bool findPlace(const char* name, Place& place)
{
    if (name == nullptr || std::strncmp(name, kNamePrefix, std::strlen(kNamePrefix)) != 0)
        return false;
    const std::lock_guard<std::mutex> lock(storesMutex);
    for (auto& entry : stores) {
        Store& store = entry.second;
        if (std::strncmp(name, store.storeName.c_str(), store.storeName.size()) != 0)
            continue;
        const char* suffix = name + store.storeName.size();
        for (const RoleName& role : kRoleNames) {
            if (std::strcmp(suffix, role.suffix) == 0) {
                place = {store.directory, suffix - store.name.size(), &role, &store};
                return true;
            }
        }
    }
    return false;
}

// ---- The default VFS's system calls, for the stores' names ----------------

sqlite3_syscall_ptr originalOpen = nullptr;
sqlite3_syscall_ptr originalAccess = nullptr;
sqlite3_syscall_ptr originalStat = nullptr;
sqlite3_syscall_ptr originalLstat = nullptr;
sqlite3_syscall_ptr originalUnlink = nullptr;
sqlite3_syscall_ptr originalOpenDirectory = nullptr;
sqlite3_syscall_ptr originalFchmod = nullptr;
sqlite3_syscall_ptr originalFchown = nullptr;

template <typename Call>
Call original(sqlite3_syscall_ptr call)
{
    return reinterpret_cast<Call>(call);
}

// Records why a file of the store was refused, for the connection's caller
// to say.
void recordRefusal(Store& store, const beside_files::Refusal& refusal)
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    store.refusal = refusal;
}

// A file beside the store, by the rule of BesideFiles.h, judged on the file
// the store's connection opened as the store (none opened yet: refused).
int openBeside(const Place& place, int flags, int mode)
{
    std::optional<beside_files::StoreTrust> trust;
    {
        const std::lock_guard<std::mutex> lock(storesMutex);
        trust = place.store->trust;
    }
    beside_files::Refusal refusal;
    if (!trust) {
        refusal.name = place.entry;
        refusal.cause = beside_files::Cause::kNoStoreOpened;
        recordRefusal(*place.store, refusal);
        errno = EACCES;
        return -1;
    }
    bool created = false;
    const int fd = beside_files::Open(place.directory, place.entry, *trust, flags, mode, &refusal, &created);
    if (fd < 0 && refusal.cause != beside_files::Cause::kNone) {
        const int error = errno;
        recordRefusal(*place.store, refusal);
        errno = error;
    }
    // The mode SQLite asked for is the bits of whatever stood at the store's
    // name when it looked: the file gets the store's own at once, since
    // SQLite sets the bits it looked up only where they differ from the new
    // file's (through fchmodCall), and its owner always (fchownCall).
    directory_entries::EntryInfo made;
    if (created && directory_entries::SetModeOf(fd, trust->store.mode & 0777) == 0 &&
        directory_entries::DescribeOpenFile(fd, &made) == 0) {
        const std::lock_guard<std::mutex> lock(storesMutex);
        place.store->created[static_cast<int>(place.role->role) - 1] = made;
    }
    return fd;
}

// The store whose open created the file fd holds, and its trust; false for
// any other file.
bool createdBeside(int fd, beside_files::StoreTrust& trust)
{
    directory_entries::EntryInfo file;
    if (directory_entries::DescribeOpenFile(fd, &file) != 0)
        return false;
    const std::lock_guard<std::mutex> lock(storesMutex);
    for (const auto& entry : stores) {
        const Store& store = entry.second;
        for (const std::optional<directory_entries::EntryInfo>& made : store.created) {
            if (made && directory_entries::SameFile(*made, file) && store.trust) {
                trust = *store.trust;
                return true;
            }
        }
    }
    return false;
}

// The default VFS gives a journal or WAL it just created the permission bits
// of the file at the store's name, and, run as root, its owner, looked up by
// name: whoever swapped a file of theirs in at that name meanwhile would get
// the store's pages. A file created beside a store gets the bits, owner and
// group of the file opened as the store instead.
int fchmodCall(int fd, mode_t mode)
{
    beside_files::StoreTrust trust;
    if (!createdBeside(fd, trust))
        return original<int (*)(int, mode_t)>(originalFchmod)(fd, mode);
    return directory_entries::SetModeOf(fd, trust.store.mode & 0777);
}

int fchownCall(int fd, uid_t owner, gid_t group)
{
    beside_files::StoreTrust trust;
    if (!createdBeside(fd, trust))
        return original<int (*)(int, uid_t, gid_t)>(originalFchown)(fd, owner, group);
    return directory_entries::SetOwnerOf(fd, trust.store.owner, trust.store.group);
}

// The trust of the store's file described, as the store's connection opened
// it.
beside_files::StoreTrust trustOf(const Place& place, const directory_entries::EntryInfo& file)
{
    beside_files::StoreTrust trust = beside_files::TrustOf(place.directory, file);
    trust.reader = place.store->reader;
    return trust;
}

// The store's own file. A failure other than a missing file is recorded with
// its cause: what stands there, or the system's refusal.
int openStoresFile(const Place& place, int flags, int mode)
{
    const int fd = directory_entries::OpenSingleLinkFileAt(place.directory, place.entry, flags, mode);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT) {
            beside_files::Refusal refusal;
            refusal.name = place.entry;
            directory_entries::EntryInfo standing;
            if (directory_entries::DescribeAt(place.directory, place.entry, &standing) == 0 && !standing.singleLinkFile) {
                refusal.cause = beside_files::Cause::kNotSingleLinkFile;
            } else {
                refusal.cause = beside_files::Cause::kSystem;
                refusal.user = FileUserOfThread();
                refusal.error = error;
            }
            recordRefusal(*place.store, refusal);
        }
        errno = error;
        return fd;
    }
    directory_entries::EntryInfo file;
    if (directory_entries::DescribeOpenFile(fd, &file) == 0) {
        beside_files::StoreTrust trust = trustOf(place, file);
        const std::lock_guard<std::mutex> lock(storesMutex);
        place.store->trust = std::move(trust);
    }
    return fd;
}

int openCall(const char* name, int flags, int mode)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, int, int)>(originalOpen)(name, flags, mode);
    // Judging a file may allocate (an account's groups, a refusal's name):
    // nothing may unwind through SQLite's frames, so a failure to is a
    // failure to open.
    try {
        if (place.role->role == Role::kFile)
            return openStoresFile(place, flags, mode);
        return openBeside(place, flags, mode);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int accessCall(const char* name, int mode)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, int)>(originalAccess)(name, mode);
    return directory_entries::TestAccessAt(place.directory, place.entry, mode);
}

// The status of one of a store's names. Before its first open of a store,
// the default VFS looks at the name to find a descriptor of the same file
// that another of the process's connections left open, and takes that
// instead of opening: the file so described is then the one opened as the
// store, until an open describes its own.
int storesStatus(const Place& place, struct stat* info)
{
    const int result = directory_entries::StatusAt(place.directory, place.entry, info);
    if (result == 0 && place.role->role == Role::kFile) {
        {
            const std::lock_guard<std::mutex> lock(storesMutex);
            if (place.store->trust)
                return result;
        }
        beside_files::StoreTrust trust = trustOf(place, directory_entries::DescribeStatus(*info));
        const std::lock_guard<std::mutex> lock(storesMutex);
        if (!place.store->trust)
            place.store->trust = std::move(trust);
    }
    return result;
}

// stat and lstat alike: a link at a store's name is never followed.
int statCall(const char* name, struct stat* info)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, struct stat*)>(originalStat)(name, info);
    return storesStatus(place, info);
}

int lstatCall(const char* name, struct stat* info)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, struct stat*)>(originalLstat)(name, info);
    return storesStatus(place, info);
}

int unlinkCall(const char* name)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*)>(originalUnlink)(name);
    return directory_entries::RemoveFileAt(place.directory, place.entry);
}

// The default VFS opens the directory of a file it created or deleted, to
// synchronize it: given the file's name, it gives a descriptor and
// SQLITE_OK, or SQLITE_CANTOPEN.
int openDirectoryCall(const char* name, int* fd)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, int*)>(originalOpenDirectory)(name, fd);
    *fd = directory_entries::OpenDirectoryItself(place.directory);
    return *fd >= 0 ? SQLITE_OK : SQLITE_CANTOPEN;
}

struct Replacement {
    const char* call;
    sqlite3_syscall_ptr replacement;
    sqlite3_syscall_ptr* original;
};

const Replacement kReplacements[] = {
    {"open", reinterpret_cast<sqlite3_syscall_ptr>(openCall), &originalOpen},
    {"access", reinterpret_cast<sqlite3_syscall_ptr>(accessCall), &originalAccess},
    {"stat", reinterpret_cast<sqlite3_syscall_ptr>(statCall), &originalStat},
    {"lstat", reinterpret_cast<sqlite3_syscall_ptr>(lstatCall), &originalLstat},
    {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(unlinkCall), &originalUnlink},
    {"openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(openDirectoryCall), &originalOpenDirectory},
    {"fchmod", reinterpret_cast<sqlite3_syscall_ptr>(fchmodCall), &originalFchmod},
    {"fchown", reinterpret_cast<sqlite3_syscall_ptr>(fchownCall), &originalFchown},
};

// True when every call is replaced.
bool replaceSystemCalls()
{
    if (base->iVersion < 3 || base->xSetSystemCall == nullptr || base->xGetSystemCall == nullptr)
        return false;
    for (const Replacement& r : kReplacements) {
        *r.original = base->xGetSystemCall(base, r.call);
        if (*r.original == nullptr || base->xSetSystemCall(base, r.call, r.replacement) != SQLITE_OK)
            return false;
    }
    return true;
}

// ---- The store's files, within the bounds of their growth -----------------

// The pages a copy's file holds back: used bytes from offset. Allocated
// without throwing (an exception must not unwind through SQLite's frames):
// null where memory is short, and the file then writes page by page.
struct Piece {
    unsigned char bytes[kCopyPieceBytes];
    sqlite3_int64 offset = 0;
    size_t used = 0;
    int failed = SQLITE_OK;  // a piece that could not be written: the file is short for good
};

// A file the VFS opened: the default VFS's file right after it. It may grow
// kFileGrowth past its size at its open (and by the bytes of the store it
// copies, for a copy), and all the store's files together take the store's
// mostWritten at the most while the store is known; a write, truncation or
// size hint past either fails with SQLITE_FULL, as on a full disk, and SQLite
// rolls the transaction back. A copy's file holds its writes back
// (HeldDirectoryVfs.h: kCopyPieceBytes); otherwise every method, the shared
// memory's included, is the default VFS's own.
struct BoundedFile {
    sqlite3_file file;  // pMethods: boundedMethods
    Store* store;
    unsigned long long mostSize;  // the file's size at its open and the growth allowed
    Piece* heldBack;              // a copy's own file: the writes not yet made; else null
};

BoundedFile& bounded(sqlite3_file* file)
{
    return *reinterpret_cast<BoundedFile*>(file);
}

sqlite3_file* inner(sqlite3_file* file)
{
    return reinterpret_cast<sqlite3_file*>(&bounded(file) + 1);
}

const sqlite3_io_methods& innerMethods(sqlite3_file* file)
{
    return *inner(file)->pMethods;
}

// Whether a file may reach size.
bool withinSize(sqlite3_file* file, sqlite3_int64 size)
{
    return size >= 0 && static_cast<unsigned long long>(size) <= bounded(file).mostSize;
}

// Whether a file may reach size by writing amount more, which is then
// counted as written.
bool withinBounds(sqlite3_file* file, sqlite3_int64 size, int amount)
{
    if (!withinSize(file, size) || amount < 0)
        return false;
    Store& store = *bounded(file).store;
    const unsigned long long most = store.mostWritten.load();
    unsigned long long written = store.written.load();
    do {
        if (static_cast<unsigned long long>(amount) > most - std::min(most, written))
            return false;
    } while (!store.written.compare_exchange_weak(written, written + static_cast<unsigned long long>(amount)));
    return true;
}

// Writes what the file holds back, in one piece. Once a piece fails, the
// file lacks its bytes for good: this and every later write of the file fail
// with the same code.
int writeHeldBack(sqlite3_file* file)
{
    Piece* held = bounded(file).heldBack;
    if (held == nullptr)
        return SQLITE_OK;
    if (held->failed == SQLITE_OK && held->used > 0)
        held->failed = innerMethods(file).xWrite(inner(file), held->bytes, static_cast<int>(held->used), held->offset);
    held->used = 0;
    return held->failed;
}

int boundedClose(sqlite3_file* file)
{
    const int written = writeHeldBack(file);
    delete bounded(file).heldBack;
    bounded(file).heldBack = nullptr;
    const int result = innerMethods(file).xClose(inner(file));
    file->pMethods = nullptr;
    return written != SQLITE_OK ? written : result;
}

int boundedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    const int written = writeHeldBack(file);
    return written != SQLITE_OK ? written : innerMethods(file).xRead(inner(file), buffer, amount, offset);
}

int boundedWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    Piece* held = bounded(file).heldBack;
    if (held != nullptr && held->failed != SQLITE_OK)
        return held->failed;
    if (offset < 0 || !withinBounds(file, offset + amount, amount))
        return SQLITE_FULL;
    if (held == nullptr)
        return innerMethods(file).xWrite(inner(file), buffer, amount, offset);
    const auto size = static_cast<size_t>(amount);
    if (held->used == 0 || offset != held->offset + static_cast<sqlite3_int64>(held->used) ||
        size > kCopyPieceBytes - held->used) {
        const int written = writeHeldBack(file);
        if (written != SQLITE_OK)
            return written;
        if (size > kCopyPieceBytes)
            return innerMethods(file).xWrite(inner(file), buffer, amount, offset);
        held->offset = offset;
    }
    std::memcpy(held->bytes + held->used, buffer, size);
    held->used += size;
    return SQLITE_OK;
}

int boundedTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    if (!withinSize(file, size))
        return SQLITE_FULL;
    const int written = writeHeldBack(file);
    return written != SQLITE_OK ? written : innerMethods(file).xTruncate(inner(file), size);
}
int boundedSync(sqlite3_file* file, int flags)
{
    const int written = writeHeldBack(file);
    return written != SQLITE_OK ? written : innerMethods(file).xSync(inner(file), flags);
}
int boundedFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    const int written = writeHeldBack(file);
    return written != SQLITE_OK ? written : innerMethods(file).xFileSize(inner(file), size);
}
int boundedLock(sqlite3_file* file, int level)
{
    const int written = writeHeldBack(file);
    return written != SQLITE_OK ? written : innerMethods(file).xLock(inner(file), level);
}
int boundedUnlock(sqlite3_file* file, int level)
{
    // The lock is let go whatever became of the held-back writes.
    const int written = writeHeldBack(file);
    const int result = innerMethods(file).xUnlock(inner(file), level);
    return written != SQLITE_OK ? written : result;
}
int boundedCheckReservedLock(sqlite3_file* file, int* reserved)
{
    return innerMethods(file).xCheckReservedLock(inner(file), reserved);
}
int boundedFileControl(sqlite3_file* file, int operation, void* argument)
{
    if (operation == kControlWritten)
        return writeHeldBack(file);
    // The default VFS grows the file to a size hint by writing itself. The
    // pager hints before nearly every write of a growing file: a hint, which
    // only ever adds bytes past the file's end that later writes fill, leaves
    // what is held back held.
    if (operation == SQLITE_FCNTL_SIZE_HINT) {
        if (!withinSize(file, *static_cast<sqlite3_int64*>(argument)))
            return SQLITE_FULL;
    } else {
        const int written = writeHeldBack(file);
        if (written != SQLITE_OK)
            return written;
    }
    return innerMethods(file).xFileControl(inner(file), operation, argument);
}
int boundedSectorSize(sqlite3_file* file)
{
    return innerMethods(file).xSectorSize(inner(file));
}
int boundedDeviceCharacteristics(sqlite3_file* file)
{
    return innerMethods(file).xDeviceCharacteristics(inner(file));
}
int boundedShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped)
{
    return innerMethods(file).xShmMap(inner(file), region, size, extend, mapped);
}
int boundedShmLock(sqlite3_file* file, int offset, int count, int flags)
{
    return innerMethods(file).xShmLock(inner(file), offset, count, flags);
}
void boundedShmBarrier(sqlite3_file* file)
{
    innerMethods(file).xShmBarrier(inner(file));
}
int boundedShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return innerMethods(file).xShmUnmap(inner(file), deleteFlag);
}
// A mapping reads the file past what is held back.
int boundedFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page)
{
    const int written = writeHeldBack(file);
    if (written != SQLITE_OK) {
        *page = nullptr;
        return written;
    }
    return innerMethods(file).xFetch(inner(file), offset, amount, page);
}
int boundedUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return innerMethods(file).xUnfetch(inner(file), offset, page);
}

// The version of the methods is the default VFS's file's: SQLite asks for
// shared memory or mappings only where that has them.
sqlite3_io_methods boundedMethods(int version)
{
    sqlite3_io_methods methods = {version, boundedClose, boundedRead, boundedWrite, boundedTruncate, boundedSync,
                                  boundedFileSize, boundedLock, boundedUnlock, boundedCheckReservedLock,
                                  boundedFileControl, boundedSectorSize, boundedDeviceCharacteristics,
                                  version >= 2 ? boundedShmMap : nullptr, version >= 2 ? boundedShmLock : nullptr,
                                  version >= 2 ? boundedShmBarrier : nullptr,
                                  version >= 2 ? boundedShmUnmap : nullptr, version >= 3 ? boundedFetch : nullptr,
                                  version >= 3 ? boundedUnfetch : nullptr};
    return methods;
}

const sqlite3_io_methods kBoundedMethods[] = {boundedMethods(1), boundedMethods(2), boundedMethods(3)};

// Sets the bounds of a file of the store just opened, of size bytes: its own
// growth, and for the store's own file what all the store's files may take.
// Nothing but the store's own file (and the store a copy copies) sets that,
// so a journal or WAL planted beside the store, however large, moves no
// bound but its own file's.
void measure(BoundedFile& file, Role role, unsigned long long size)
{
    Store& store = *file.store;
    file.mostSize = size + kFileGrowth + store.copying;
    if (role == Role::kFile)
        store.mostWritten = mostBytesWritten(size + store.copying);
}

// ---- The VFS's own methods -------------------------------------------------

int fullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    const size_t length = std::strlen(name);
    if (name[0] != '/' || length + 1 > static_cast<size_t>(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    // A file without a name is a temporary one, which the default VFS would
    // create in the system's temporary directory: the store's connections
    // keep their temporary storage in memory instead.
    Place place;
    if (name == nullptr || !findPlace(name, place) || place.role->openType != (flags & kOpenTypes)) {
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    sqlite3_file* opened = inner(file);
    opened->pMethods = nullptr;
    const int result = base->xOpen(base, name, opened, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    const int version = opened->pMethods != nullptr ? opened->pMethods->iVersion : 0;
    file->pMethods = version >= 1 ? &kBoundedMethods[std::min(version, 3) - 1] : nullptr;
    if (version < 1 && opened->pMethods != nullptr)
        opened->pMethods->xClose(opened);
    bounded(file).store = place.store;
    bounded(file).mostSize = 0;
    bounded(file).heldBack = nullptr;
    sqlite3_int64 size = 0;
    if (result == SQLITE_OK && file->pMethods != nullptr && opened->pMethods->xFileSize(opened, &size) == SQLITE_OK)
        measure(bounded(file), place.role->role, static_cast<unsigned long long>(std::max<sqlite3_int64>(size, 0)));
    // A copy's file is nobody's but the copying connection's until it is
    // renamed: its writes may wait to go out together.
    if (result == SQLITE_OK && file->pMethods != nullptr && place.role->role == Role::kFile && place.store->copying > 0)
        bounded(file).heldBack = new (std::nothrow) Piece;
    return result;
}

int remove(sqlite3_vfs*, const char* name, int syncDirectory)
{
    Place place;
    if (!findPlace(name, place) || (place.role->role != Role::kJournal && place.role->role != Role::kWal))
        return SQLITE_IOERR_DELETE;
    return base->xDelete(base, name, syncDirectory);
}

int access(sqlite3_vfs*, const char* name, int flags, int* result)
{
    Place place;
    if (!findPlace(name, place)) {
        *result = 0;
        return SQLITE_OK;
    }
    return base->xAccess(base, name, flags, result);
}

}  // namespace

const char* Name()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        base = sqlite3_vfs_find(nullptr);
        if (base == nullptr || !replaceSystemCalls())
            return;
        // Everything else is the default VFS's own, its private data
        // included, so its files behave exactly as its own do.
        vfs = *base;
        vfs.pNext = nullptr;
        vfs.zName = kName;
        vfs.szOsFile = static_cast<int>(sizeof(BoundedFile)) + base->szOsFile;
        vfs.xFullPathname = fullPathname;
        vfs.xOpen = open;
        vfs.xDelete = remove;
        vfs.xAccess = access;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

HeldStore::HeldStore(int directory, const std::string& name, unsigned long long copying,
                     std::optional<beside_files::Reader> reader)
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    id_ = ++lastId;
    storeName_ = kNamePrefix + std::to_string(id_) + "-" + unguessableToken() + "/" + name;
    stores.emplace(std::piecewise_construct, std::forward_as_tuple(id_),
                   std::forward_as_tuple(directory, name, storeName_, copying, std::move(reader)));
}

bool HeldStore::OpenedFile(directory_entries::EntryInfo* info) const
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    const auto found = stores.find(id_);
    if (found == stores.end() || !found->second.trust)
        return false;
    *info = found->second.trust->store;
    return true;
}

bool HeldStore::TakeRefusal(beside_files::Refusal* refusal) const
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    const auto found = stores.find(id_);
    if (found == stores.end() || found->second.refusal.cause == beside_files::Cause::kNone)
        return false;
    *refusal = found->second.refusal;
    found->second.refusal = beside_files::Refusal();
    return true;
}

HeldStore::~HeldStore()
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    stores.erase(id_);
}

}  // namespace held_directory_vfs
