#include "database/HeldDirectoryVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace held_directory_vfs {

std::function<void()> beforeJournalOpenForTest;

namespace {

constexpr const char* kName = "ravlin-held-directory";

sqlite3_vfs* base = nullptr;
sqlite3_vfs vfs;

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
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && beforeJournalOpenForTest)
        beforeJournalOpenForTest();
    return base->xOpen(base, name, file, flags, outFlags);
}

}  // namespace

const char* Name()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        base = sqlite3_vfs_find(nullptr);
        if (base == nullptr)
            return;
        // Everything else is the default VFS's own, its private data
        // included, so its files behave exactly as its own do.
        vfs = *base;
        vfs.pNext = nullptr;
        vfs.zName = kName;
        vfs.xFullPathname = fullPathname;
        vfs.xOpen = open;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

}  // namespace held_directory_vfs
