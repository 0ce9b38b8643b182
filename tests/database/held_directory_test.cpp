// The database file and the journal SQLite puts beside it are opened in the
// directory the open reached, however the directories on the way change
// while the connection lives.
#include "database/HeldDirectoryVfs.h"
#include "database/OrvDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A VFS layered over the system's, registered as the default before the
// database layer's VFS is first used, so that the layer's VFS stands on it:
// it calls the test's hook before each main journal is opened.
std::function<void()> beforeJournalOpen;
sqlite3_vfs* systemVfs = nullptr;
sqlite3_vfs watchingVfs;

int openWatched(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && beforeJournalOpen)
        beforeJournalOpen();
    return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
}

const bool watching = [] {
    systemVfs = sqlite3_vfs_find(nullptr);
    watchingVfs = *systemVfs;
    watchingVfs.pNext = nullptr;
    watchingVfs.zName = "watching-journals";
    watchingVfs.xOpen = openWatched;
    return sqlite3_vfs_register(&watchingVfs, 1) == SQLITE_OK;
}();

// A directory held open as the database layer holds the store's.
struct Held {
    explicit Held(const std::string& path) : fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~Held() { ::close(fd); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    const int fd;
};

// The default VFS's system call of that name, as the VFS has replaced it.
template <typename Call>
Call systemCall(const char* name)
{
    held_directory_vfs::Name();
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    return reinterpret_cast<Call>(base->xGetSystemCall(base, name));
}

class HeldDirectory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(watching); }
    void TearDown() override { beforeJournalOpen = nullptr; }

    ravlin_test::TempDir dir_;
};

TEST_F(HeldDirectory, AJournalOpensBesideTheFileAfterTheDirectoryIsSwappedForALink)
{
    fs::create_directory(dir_.path("Historical"));
    fs::create_directory(dir_.path("elsewhere"));
    // Whatever the open of a journal through the link would create, write
    // and delete is already there.
    dir_.writeFile("elsewhere/analytics.dat-journal", "keep");
    std::string error;
    {
        OrvDatabase created(dir_.windows("Historical\\analytics.dat"));
        ASSERT_EQ(0, created.ExecuteNonQuery("CREATE TABLE ANALYTICS (ACTION TEXT);", &error)) << error;
    }

    // The journal is opened after the connection opened the file.
    beforeJournalOpen = [&] {
        if (fs::exists(dir_.path("moved"))) return;
        fs::rename(dir_.path("Historical"), dir_.path("moved"));
        fs::create_directory_symlink(dir_.path("elsewhere"), dir_.path("Historical"));
    };
    OrvDatabase db(dir_.windows("Historical\\analytics.dat"));
    EXPECT_EQ(0, db.ExecuteNonQuery("INSERT INTO ANALYTICS VALUES ('click');", &error)) << error;
    EXPECT_TRUE(fs::exists(dir_.path("moved")));

    EXPECT_EQ("keep", dir_.readFile("elsewhere/analytics.dat-journal"));
    EXPECT_FALSE(fs::exists(dir_.path("elsewhere/analytics.dat")));
    EXPECT_FALSE(fs::exists(dir_.path("moved/analytics.dat-journal")));
    db.Close();
    OrvDatabase moved(dir_.windows("moved\\analytics.dat"));
    DataTable table("Check");
    ASSERT_EQ(0, moved.ExecuteQuery("SELECT ACTION FROM ANALYTICS;", &table, &error)) << error;
    ASSERT_EQ(1, table.Rows().size());
    EXPECT_EQ("click", table.Rows()[0].GetValue(0));
}

// A link at a store's name is refused by the open in the held directory
// (directory_entries::OpenSingleLinkFileAt, which adds O_NOFOLLOW of its own),
// through which every open of a store's name passes: the default VFS asks for
// O_NOFOLLOW too, so the open system call is also asked here without it. The
// status calls describe the link itself.
TEST_F(HeldDirectory, ALinkAtAStoresNameIsRefusedByTheHeldDirectorysOpen)
{
    fs::create_directory(dir_.path("elsewhere"));
    for (const char* suffix : {"", "-journal"})
        fs::create_symlink(dir_.path("elsewhere/target.dat"), dir_.path(std::string("link.dat") + suffix));
    const Held held(dir_.path());
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"link.dat", SQLITE_CANTOPEN}, {"plain.dat", SQLITE_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const held_directory_vfs::HeldStore store(held.fd, c.name);
        sqlite3* db = nullptr;
        const int result = sqlite3_open_v2(store.StoreName().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                           held_directory_vfs::Name());
        sqlite3_close(db);
        EXPECT_EQ(c.result, result);
    }
    // The journal's name is tried beside a store that was opened: a file
    // beside a store is looked at only then.
    const auto open = systemCall<int (*)(const char*, int, int)>("open");
    const held_directory_vfs::HeldStore store(held.fd, "link.dat");
    dir_.writeFile("opened.dat", "");
    fs::create_symlink(dir_.path("elsewhere/target.dat"), dir_.path("opened.dat-journal"));
    const held_directory_vfs::HeldStore opened(held.fd, "opened.dat");
    const int openedFd = open(opened.StoreName().c_str(), O_RDWR, 0);
    ASSERT_GE(openedFd, 0);
    ::close(openedFd);
    // A link at the store's name fails the open itself; beside the store the
    // rule refuses it before any open (BesideFiles.h).
    const struct {
        std::string name;
        int error;
    } opens[] = {{store.StoreName(), ELOOP}, {opened.StoreName() + "-journal", EACCES}};
    for (const auto& o : opens) {
        SCOPED_TRACE("open system call of " + o.name);
        errno = 0;
        EXPECT_EQ(-1, open(o.name.c_str(), O_RDWR | O_CREAT, 0644));
        EXPECT_EQ(o.error, errno);
    }
    beside_files::Refusal refusal;
    ASSERT_TRUE(opened.TakeRefusal(&refusal));
    EXPECT_EQ(beside_files::Cause::kNotSingleLinkFile, refusal.cause);
    EXPECT_EQ("opened.dat-journal", refusal.name);
    EXPECT_FALSE(fs::exists(dir_.path("elsewhere/target.dat")));

    // The status calls describe a link at the name itself, never the file
    // it leads to.
    dir_.writeFile("elsewhere/present.dat", "x");
    fs::create_symlink(dir_.path("elsewhere/present.dat"), dir_.path("statted.dat"));
    const held_directory_vfs::HeldStore statted(held.fd, "statted.dat");
    for (const char* call : {"stat", "lstat"}) {
        SCOPED_TRACE(call);
        struct stat info;
        ASSERT_EQ(0, systemCall<int (*)(const char*, struct stat*)>(call)(statted.StoreName().c_str(), &info));
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
}

// A name that is not one of a known store's names, as a hot journal may name
// its super-journal: the VFS reports it missing (so that SQLite plays no such
// journal back), and neither opens nor deletes it, whether it leads outside
// the held directory or to another entry in it. Of the store's own names,
// only the journal's and the WAL's are ever deleted.
TEST_F(HeldDirectory, NamesThatAreNotTheStoresAreMissingAndNeitherOpenedNorDeleted)
{
    fs::create_directory(dir_.path("held"));
    dir_.writeFile("outside.dat", "keep");
    dir_.writeFile("held/sibling.dat", "keep");
    dir_.writeFile("held/store.dat-journal", "keep");
    dir_.writeFile("held/store.dat", "keep");
    const Held held(dir_.path("held"));
    std::string gone;
    {
        const held_directory_vfs::HeldStore closed(held.fd, "store.dat");
        gone = closed.StoreName();
    }
    const held_directory_vfs::HeldStore store(held.fd, "store.dat");
    const std::string prefix = store.StoreName().substr(0, store.StoreName().size() - std::string("store.dat").size());
    sqlite3_vfs* vfs = sqlite3_vfs_find(held_directory_vfs::Name());
    ASSERT_NE(vfs, nullptr);
    std::vector<char> file(static_cast<size_t>(vfs->szOsFile));

    struct Case {
        const char* what;
        std::string name;
        int openFlags;
    } cases[] = {
        {"a file outside", dir_.path("outside.dat"), SQLITE_OPEN_SUPER_JOURNAL},
        {"another entry in the held directory", prefix + "sibling.dat", SQLITE_OPEN_SUPER_JOURNAL},
        {"the name of a store no longer held", gone, SQLITE_OPEN_MAIN_DB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int exists = -1;
        EXPECT_EQ(SQLITE_OK, vfs->xAccess(vfs, c.name.c_str(), SQLITE_ACCESS_EXISTS, &exists));
        EXPECT_EQ(0, exists);
        EXPECT_EQ(SQLITE_CANTOPEN, vfs->xOpen(vfs, c.name.c_str(), reinterpret_cast<sqlite3_file*>(file.data()),
                                              SQLITE_OPEN_READONLY | c.openFlags, nullptr));
        EXPECT_EQ(SQLITE_IOERR_DELETE, vfs->xDelete(vfs, c.name.c_str(), 0));
    }
    {
        SCOPED_TRACE("the store itself, which SQLite never deletes");
        EXPECT_EQ(SQLITE_IOERR_DELETE, vfs->xDelete(vfs, store.StoreName().c_str(), 0));
    }
    SCOPED_TRACE("the store's journal opened as a super-journal");
    EXPECT_EQ(SQLITE_CANTOPEN,
              vfs->xOpen(vfs, (store.StoreName() + "-journal").c_str(), reinterpret_cast<sqlite3_file*>(file.data()),
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_SUPER_JOURNAL, nullptr));
    EXPECT_EQ("keep", dir_.readFile("outside.dat"));
    EXPECT_EQ("keep", dir_.readFile("held/sibling.dat"));
    EXPECT_EQ("keep", dir_.readFile("held/store.dat-journal"));
    EXPECT_EQ("keep", dir_.readFile("held/store.dat"));
}

// Through the VFS's open, a journal or WAL beside a store is opened when its
// owner could already change the store without it (the store's owner; an
// account the store's mode lets write it; root where only root may write
// the directory) or when the open creates it; any other is not opened at
// all, keeps its bytes, and the store says why. Nothing beside a store is
// opened before the store itself was.
TEST_F(HeldDirectory, AFileBesideTheStoreIsOpenedOnlyWhereItsOwnerCouldChangeTheStore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other accounts";
    using beside_files::Cause;
    const uid_t account = 54321;
    const uid_t other = account + 2;
    const auto open = systemCall<int (*)(const char*, int, int)>("open");
    const Held held(dir_.path());
    struct Case {
        const char* what;
        mode_t directoryMode;
        uid_t storeOwner;
        mode_t storeMode;
        bool planted;
        uid_t owner;  // of the planted file
        mode_t mode;  // of the planted file
        Cause cause;  // kNone: opened
    };
    const Case cases[] = {
        {"none there: created", 0777, account, 0644, false, 0, 0, Cause::kNone},
        {"the store owner's", 0777, account, 0644, true, account, 0644, Cause::kNone},
        {"the store owner's of other bits, where others may write the directory", 0777, account, 0644, true,
         account, 0666, Cause::kModeDiffers},
        {"the store owner's of other bits, where only root may write the directory", 0755, account, 0644, true,
         account, 0666, Cause::kNone},
        {"root's beside root's store", 0777, 0, 0644, true, 0, 0644, Cause::kNone},
        {"another account's beside a store it may only read", 0777, account, 0644, true, other, 0666,
         Cause::kMayNotWriteStore},
        {"another account's beside a store everyone may write", 0777, account, 0666, true, other, 0600,
         Cause::kNone},
        {"another account's beside a store its group may write, not a member", 0777, account, 0664, true, other,
         0666, Cause::kMayNotWriteStore},
        {"root's where others may write the directory", 0777, account, 0666, true, 0, 0666,
         Cause::kRootsBesideOthers},
        {"root's where only root may write the directory", 0755, account, 0644, true, 0, 0600, Cause::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* suffix : {"", "-journal", "-wal"})
            fs::remove(dir_.path(std::string("store.dat") + suffix));
        ASSERT_EQ(::chmod(dir_.path().c_str(), c.directoryMode), 0);
        dir_.writeFile("store.dat", "");
        ASSERT_EQ(::chown(dir_.path("store.dat").c_str(), c.storeOwner, c.storeOwner), 0);
        ASSERT_EQ(::chmod(dir_.path("store.dat").c_str(), c.storeMode), 0);
        const held_directory_vfs::HeldStore store(held.fd, "store.dat");
        errno = 0;
        EXPECT_EQ(-1, open((store.StoreName() + "-journal").c_str(), O_RDWR | O_CREAT, 0644));
        EXPECT_EQ(EACCES, errno);
        beside_files::Refusal refusal;
        ASSERT_TRUE(store.TakeRefusal(&refusal));
        EXPECT_EQ(Cause::kNoStoreOpened, refusal.cause);
        const int storeFd = open(store.StoreName().c_str(), O_RDWR, 0);
        ASSERT_GE(storeFd, 0);
        ::close(storeFd);

        for (const char* suffix : {"-journal", "-wal"}) {
            SCOPED_TRACE(suffix);
            const std::string beside = dir_.path(std::string("store.dat") + suffix);
            if (c.planted) {
                dir_.writeFile(std::string("store.dat") + suffix, "planted");
                ASSERT_EQ(::chown(beside.c_str(), c.owner, c.owner), 0);
                ASSERT_EQ(::chmod(beside.c_str(), c.mode), 0);
            }
            errno = 0;
            const int fd = open((store.StoreName() + suffix).c_str(), O_RDWR | O_CREAT, 0644);
            EXPECT_EQ(c.cause == Cause::kNone, fd >= 0);
            if (fd >= 0)
                ::close(fd);
            else
                EXPECT_EQ(EACCES, errno);
            refusal = beside_files::Refusal();
            EXPECT_EQ(c.cause != Cause::kNone, store.TakeRefusal(&refusal));
            EXPECT_EQ(c.cause, refusal.cause);
            EXPECT_EQ(c.planted ? "planted" : "", dir_.readFile(std::string("store.dat") + suffix));
        }
    }
}

// A file without a name, which the default VFS would create in the system's
// temporary directory, is not opened: a store's temporary storage stays in
// memory.
TEST_F(HeldDirectory, ATemporaryFileIsNotOpened)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(held_directory_vfs::Name());
    ASSERT_NE(vfs, nullptr);
    std::vector<char> file(static_cast<size_t>(vfs->szOsFile));
    for (const int type : {SQLITE_OPEN_TEMP_JOURNAL, SQLITE_OPEN_TEMP_DB, SQLITE_OPEN_SUBJOURNAL, SQLITE_OPEN_TRANSIENT_DB}) {
        SCOPED_TRACE(type);
        int outFlags = 0;
        EXPECT_EQ(SQLITE_CANTOPEN,
                  vfs->xOpen(vfs, nullptr, reinterpret_cast<sqlite3_file*>(file.data()),
                             type | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE, &outFlags));
    }
}

}  // namespace
