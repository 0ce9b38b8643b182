#include "database/HeldDirectoryVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>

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

struct Store {
    int directory;
    std::string name;       // in the directory
    std::string storeName;  // the VFS's
    bool opened = false;    // whether file describes the store's file last opened
    directory_entries::EntryInfo file;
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
// (within the name looked up).
struct Place {
    int directory;
    const char* entry;
    const RoleName* role;
    unsigned id;  // the store's
};

// Whether name is one of a known store's names, and where it leads.
bool findPlace(const char* name, Place& place)
{
    if (name == nullptr || std::strncmp(name, kNamePrefix, std::strlen(kNamePrefix)) != 0)
        return false;
    const std::lock_guard<std::mutex> lock(storesMutex);
    for (const auto& entry : stores) {
        const Store& store = entry.second;
        if (std::strncmp(name, store.storeName.c_str(), store.storeName.size()) != 0)
            continue;
        const char* suffix = name + store.storeName.size();
        for (const RoleName& role : kRoleNames) {
            if (std::strcmp(suffix, role.suffix) == 0) {
                place = {store.directory, suffix - store.name.size(), &role, entry.first};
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

template <typename Call>
Call original(sqlite3_syscall_ptr call)
{
    return reinterpret_cast<Call>(call);
}

int openCall(const char* name, int flags, int mode)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, int, int)>(originalOpen)(name, flags, mode);
    if (place.role->role == Role::kFile) {
        const int fd = directory_entries::OpenSingleLinkFileAt(place.directory, place.entry, flags, mode);
        directory_entries::EntryInfo file;
        if (fd >= 0 && directory_entries::DescribeOpenFile(fd, &file) == 0) {
            const std::lock_guard<std::mutex> lock(storesMutex);
            const auto found = stores.find(place.id);
            if (found != stores.end()) {
                found->second.opened = true;
                found->second.file = file;
            }
        }
        return fd;
    }
    const std::string store(place.entry, std::strlen(place.entry) - std::strlen(place.role->suffix));
    return directory_entries::OpenBesideFileAt(place.directory, place.entry, store.c_str(), flags, mode);
}

int accessCall(const char* name, int mode)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, int)>(originalAccess)(name, mode);
    return directory_entries::TestAccessAt(place.directory, place.entry, mode);
}

// stat and lstat alike: a link at a store's name is never followed.
int statCall(const char* name, struct stat* info)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, struct stat*)>(originalStat)(name, info);
    return directory_entries::StatusAt(place.directory, place.entry, info);
}

int lstatCall(const char* name, struct stat* info)
{
    Place place;
    if (!findPlace(name, place))
        return original<int (*)(const char*, struct stat*)>(originalLstat)(name, info);
    return directory_entries::StatusAt(place.directory, place.entry, info);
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
    return base->xOpen(base, name, file, flags, outFlags);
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
        vfs.xFullPathname = fullPathname;
        vfs.xOpen = open;
        vfs.xDelete = remove;
        vfs.xAccess = access;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

unsigned long long LargestStoreFile(int directory, const std::string& name)
{
    unsigned long long largest = 0;
    for (const RoleName& role : kRoleNames)
        largest = std::max(largest, directory_entries::SizeAt(directory, (name + role.suffix).c_str()));
    return largest;
}

HeldStore::HeldStore(int directory, const std::string& name)
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    id_ = ++lastId;
    storeName_ = kNamePrefix + std::to_string(id_) + "-" + unguessableToken() + "/" + name;
    stores[id_] = Store{directory, name, storeName_, false, {}};
}

bool HeldStore::OpenedFile(directory_entries::EntryInfo* info) const
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    const auto found = stores.find(id_);
    if (found == stores.end() || !found->second.opened)
        return false;
    *info = found->second.file;
    return true;
}

HeldStore::~HeldStore()
{
    const std::lock_guard<std::mutex> lock(storesMutex);
    stores.erase(id_);
}

}  // namespace held_directory_vfs
