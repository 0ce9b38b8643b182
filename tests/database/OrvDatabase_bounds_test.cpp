// The bounds every connection holds, whichever other connections are open:
// its own watchdog, SQLite's reasons passed on cut short, the VFS's names of
// stores that nothing can guess, and the growth of the store's files and the
// bytes written to them, set by the store alone.
#include "database/OrvDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/HeldDirectoryVfs.h"
#include "platform/TrustedWalk.h"
#include "support/TempDir.h"

namespace {

// A statement whose one step compares texts at the cost of their product,
// which no count of VM steps sees: ended only by the watchdog.
const char* const kWorkInsideOneStep =
    "SELECT instr(printf('%.*c', 2000000, 'a'), printf('%.*c', 1000000, 'a') || 'b');";

// A connection opened while another is open has a watchdog of its own, which
// still watches after the first connection is closed.
TEST(ConnectionBounds, ASecondConnectionIsWatchedAfterTheFirstCloses)
{
    ravlin_test::TempDir dir;
    EXPECT_EXIT(
        {
            // Guards the death test against the old shape, an unwatched
            // connection that would run on for minutes.
            ::alarm(60);
            OrvDatabase::EndAtBound("ended\n", 7, std::chrono::steady_clock::now());
            std::optional<OrvDatabase> first;
            first.emplace(dir.windows("first.dat"));
            first->EnsureOpen();
            OrvDatabase second(dir.windows("second.dat"));
            second.EnsureOpen();
            first.reset();
            std::string error;
            second.ExecuteNonQuery(kWorkInsideOneStep, &error);
            _exit(0);
        },
        ::testing::ExitedWithCode(7), "^ended\n$");
}

// SQLite's reason reaches the caller cut to its bound, before a character
// rather than inside one, with "..." where it was cut.
TEST(ConnectionBounds, AReasonIsCutToItsBound)
{
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* what;
        std::string reason;
        std::string expected;
    };
    const Case cases[] = {
        {"a short reason", "no such table: X", "no such table: X"},
        {"a reason of the bound's length", std::string(kMostReasonBytes, 'n'), std::string(kMostReasonBytes, 'n')},
        {"a reason one byte longer", std::string(kMostReasonBytes + 1, 'n'),
         std::string(kMostReasonBytes, 'n') + "..."},
        {"a character across the bound", std::string(kMostReasonBytes - 1, 'n') + euro,
         std::string(kMostReasonBytes - 1, 'n') + "..."},
        {"24 MB of control characters", std::string(24 * 1000 * 1000, '\x01'),
         std::string(kMostReasonBytes, '\x01') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "before ";
        AppendReason(c.reason.c_str(), text);
        EXPECT_EQ(text, "before " + c.expected);
        EXPECT_EQ(DBError(1, c.reason).Message(), c.expected);
    }
}

// A statement's reason quoting the schema at length comes back cut.
TEST(ConnectionBounds, AStatementsReasonComesBackCut)
{
    ravlin_test::TempDir dir;
    OrvDatabase db(dir.windows("store.dat"));
    std::string error;
    const std::string name(100000, 'x');
    EXPECT_NE(db.ExecuteNonQuery(("SELECT * FROM \"" + name + "\";").c_str(), &error), 0);
    EXPECT_EQ(error, "no such table: " + std::string(kMostReasonBytes - 15, 'x') + "...");
}

// Every store's name holds a random part of its own: two stores of the same
// file differ past the VFS's running number.
TEST(ConnectionBounds, EveryStoresNameHasARandomPartOfItsOwn)
{
    ravlin_test::TempDir dir;
    const HeldDirectory held = HeldDirectory::OfFile(dir.windows("store.dat"));
    ASSERT_EQ(held.Error(), 0);
    held_directory_vfs::Name();
    const held_directory_vfs::HeldStore first(held.Descriptor(), held.Name());
    const held_directory_vfs::HeldStore second(held.Descriptor(), held.Name());
    // "/<prefix>/<number>-<random>/<name>"
    auto randomPart = [](const std::string& storeName) {
        const size_t dash = storeName.find('-', storeName.find('/', 1));
        return storeName.substr(dash + 1, storeName.rfind('/') - dash - 1);
    };
    EXPECT_EQ(randomPart(first.StoreName()).size(), 16u) << first.StoreName();
    EXPECT_NE(randomPart(first.StoreName()), randomPart(second.StoreName()));
}

// A connection through the VFS to store.dat in dir, and the VFS's own files
// of it, written and cut directly.
class BoundedStore {
public:
    BoundedStore(const ravlin_test::TempDir& dir, unsigned long long copying = 0)
        : held_(HeldDirectory::OfFile(dir.windows("store.dat"))),
          store_(held_.Descriptor(), held_.Name(), copying)
    {
        EXPECT_EQ(sqlite3_open_v2(store_.StoreName().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  held_directory_vfs::Name()),
                  SQLITE_OK);
    }
    ~BoundedStore() { sqlite3_close(db_); }
    BoundedStore(const BoundedStore&) = delete;
    BoundedStore& operator=(const BoundedStore&) = delete;

    sqlite3* Handle() const { return db_; }
    // The store's file; its journal or WAL (open only while SQLite uses it).
    sqlite3_file* File() const { return pointer(SQLITE_FCNTL_FILE_POINTER); }
    sqlite3_file* Journal() const { return pointer(SQLITE_FCNTL_JOURNAL_POINTER); }

    static int Write(sqlite3_file* file, sqlite3_int64 offset, int amount)
    {
        static const std::string bytes(kChunk, 'x');
        return file->pMethods->xWrite(file, bytes.data(), amount, offset);
    }
    static int Truncate(sqlite3_file* file, sqlite3_int64 size) { return file->pMethods->xTruncate(file, size); }
    static int SizeHint(sqlite3_file* file, sqlite3_int64 size)
    {
        return file->pMethods->xFileControl(file, SQLITE_FCNTL_SIZE_HINT, &size);
    }

    // The most written at once here: the default VFS writes a page at a
    // time, and no more than 128 KiB.
    static constexpr int kChunk = 64 << 10;

private:
    sqlite3_file* pointer(int operation) const
    {
        sqlite3_file* file = nullptr;
        EXPECT_EQ(sqlite3_file_control(db_, "main", operation, &file), SQLITE_OK);
        return file;
    }

    HeldDirectory held_;
    held_directory_vfs::HeldStore store_;
    sqlite3* db_ = nullptr;
};

// A file of size bytes at path, none of them on the disk.
void sparseFile(const std::string& path, off_t size)
{
    ravlin_test::writeBytes(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

constexpr sqlite3_int64 kGrowth = static_cast<sqlite3_int64>(held_directory_vfs::kFileGrowth);

// Writes to file, already having written that many bytes through the
// store's files, up to most in all: every byte up to it is written, and not
// one more.
void expectWritesUpTo(sqlite3_file* file, unsigned long long written, unsigned long long most)
{
    while (written < most) {
        const int amount = static_cast<int>(std::min<unsigned long long>(BoundedStore::kChunk, most - written));
        ASSERT_EQ(BoundedStore::Write(file, 0, amount), SQLITE_OK) << written;
        written += static_cast<unsigned long long>(amount);
    }
    EXPECT_EQ(BoundedStore::Write(file, 0, 1), SQLITE_FULL);
}

// A store past 1 GiB: its file grows kFileGrowth past its size at the open,
// to the byte; a write that straddles the bound, a truncation or a size hint
// past it fails as on a full disk.
TEST(StoreFileBounds, AStoresFileGrowsToItsBoundAndNoByteFurther)
{
    ravlin_test::TempDir dir;
    const sqlite3_int64 size = (1ll << 30) + 12345;
    sparseFile(dir.path("store.dat"), size);
    const BoundedStore store(dir);
    sqlite3_file* file = store.File();
    ASSERT_NE(file, nullptr);
    const sqlite3_int64 bound = size + kGrowth;
    struct Case {
        const char* what;
        std::function<int()> act;
        int result;
    };
    const Case cases[] = {
        {"a write past the size at the open", [&] { return BoundedStore::Write(file, size + 1000, 4096); }, SQLITE_OK},
        {"a write ending at the bound", [&] { return BoundedStore::Write(file, bound - 1, 1); }, SQLITE_OK},
        {"a write one byte past it", [&] { return BoundedStore::Write(file, bound, 1); }, SQLITE_FULL},
        {"a write straddling it", [&] { return BoundedStore::Write(file, bound - 1, 2); }, SQLITE_FULL},
        {"a truncation to the bound", [&] { return BoundedStore::Truncate(file, bound); }, SQLITE_OK},
        {"a truncation one byte past it", [&] { return BoundedStore::Truncate(file, bound + 1); }, SQLITE_FULL},
        {"a size hint one byte past it", [&] { return BoundedStore::SizeHint(file, bound + 1); }, SQLITE_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.act(), c.result);
    }
    struct stat info;
    ASSERT_EQ(::stat(dir.path("store.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, bound);
}

// A WAL planted beside the store, 16 GiB of nothing: it may grow past its
// own size, and the store's file no further than past its own; the store's
// files take no more than a small store's.
TEST(StoreFileBounds, APlantedWalRaisesNoBoundButItsOwn)
{
    ravlin_test::TempDir dir;
    {
        const BoundedStore made(dir);
        ASSERT_EQ(sqlite3_exec(made.Handle(), "PRAGMA journal_mode = WAL; CREATE TABLE T(X);", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
    }
    const sqlite3_int64 wal = 16ll << 30;
    sparseFile(dir.path("store.dat-wal"), wal);
    struct stat info;
    ASSERT_EQ(::stat(dir.path("store.dat").c_str(), &info), 0);
    const sqlite3_int64 size = info.st_size;

    const BoundedStore store(dir);
    ASSERT_EQ(sqlite3_exec(store.Handle(), "SELECT * FROM T;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_file* walFile = store.Journal();
    ASSERT_NE(walFile, nullptr);
    EXPECT_EQ(BoundedStore::Write(walFile, wal + kGrowth - 1, 1), SQLITE_OK);
    EXPECT_EQ(BoundedStore::Write(walFile, wal + kGrowth, 1), SQLITE_FULL);
    EXPECT_EQ(BoundedStore::Write(store.File(), size + kGrowth - 1, 1), SQLITE_OK);
    EXPECT_EQ(BoundedStore::Write(store.File(), size + kGrowth, 1), SQLITE_FULL);
    EXPECT_EQ(BoundedStore::Write(store.File(), wal, 1), SQLITE_FULL);
    // The store's files take 4 GiB in all, the least there is.
    expectWritesUpTo(store.File(), 2, held_directory_vfs::kLeastBytesWritten);
}

// The store's files take in all four times what the store holds at the
// open, to the byte; a copy of a store may grow by as much as it copies, and
// write its share.
TEST(StoreFileBounds, TheBytesWrittenGrowWithTheStore)
{
    struct Case {
        const char* what;
        off_t storeBytes;
        unsigned long long copying;
    };
    const Case cases[] = {
        {"a store of 1.25 GiB", 5ll << 28, 0},
        {"a copy of 1.25 GiB", 0, 5ull << 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ravlin_test::TempDir dir;
        sparseFile(dir.path("store.dat"), c.storeBytes);
        const BoundedStore store(dir, c.copying);
        sqlite3_file* file = store.File();
        ASSERT_NE(file, nullptr);
        const sqlite3_int64 bound = c.storeBytes + kGrowth + static_cast<sqlite3_int64>(c.copying);
        EXPECT_EQ(BoundedStore::Write(file, bound, 1), SQLITE_FULL);
        EXPECT_EQ(BoundedStore::Write(file, bound - 1, 1), SQLITE_OK);
        expectWritesUpTo(file, 1, 5ull << 30);
    }
}

// Writes past the end of the store's file and cuts it back again, until all
// but room of the store's share of writes is taken.
void takeAllBut(sqlite3_file* file, unsigned long long room)
{
    sqlite3_int64 size = 0;
    ASSERT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
    const unsigned long long taken = held_directory_vfs::kLeastBytesWritten - room;
    unsigned long long written = 0;
    while (written < taken) {
        const int amount = static_cast<int>(std::min<unsigned long long>(BoundedStore::kChunk, taken - written));
        ASSERT_EQ(BoundedStore::Write(file, size, amount), SQLITE_OK);
        written += static_cast<unsigned long long>(amount);
    }
    ASSERT_EQ(BoundedStore::Truncate(file, size), SQLITE_OK);
}

// A store in dir holding the row 'old', and beside it the hot journal of a
// run whose commit ran out of its share of writes after its journal was
// written (its first page of the store refused, and so the pages it would
// roll back).
void leaveHotJournal(const ravlin_test::TempDir& dir)
{
    {
        const BoundedStore made(dir);
        ASSERT_EQ(sqlite3_exec(made.Handle(),
                               "PRAGMA journal_mode = DELETE; CREATE TABLE T(X); INSERT INTO T VALUES ('old');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    const BoundedStore failing(dir);
    ASSERT_EQ(sqlite3_exec(failing.Handle(), "SELECT * FROM T;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Room for the journal of two pages: its header, the pages and their
    // numbers and sums.
    ASSERT_NO_FATAL_FAILURE(takeAllBut(failing.File(), 10 << 10));
    EXPECT_EQ(sqlite3_exec(failing.Handle(), "INSERT INTO T VALUES ('failed');", nullptr, nullptr, nullptr),
              SQLITE_FULL);
    struct stat journal;
    ASSERT_EQ(::stat(dir.path("store.dat-journal").c_str(), &journal), 0);
    EXPECT_GT(journal.st_size, 0);
}

// The next run rolls the journal back and records: the rows are 'old' and
// 'next', and the journal is gone.
void expectRolledBackAndRecorded(const BoundedStore& next, const ravlin_test::TempDir& dir)
{
    EXPECT_EQ(sqlite3_exec(next.Handle(), "INSERT INTO T VALUES ('next');", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(next.Handle(), "SELECT group_concat(X, ',') FROM T;", -1, &rows, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))), "old,next");
    sqlite3_finalize(rows);
    EXPECT_NE(::access(dir.path("store.dat-journal").c_str(), F_OK), 0);
}

// A run whose commit runs out of its share of writes leaves a hot journal,
// which the next run rolls back within its own bounds: it records, and the
// earlier rows are intact.
TEST(StoreFileBounds, AJournalLeftAtTheWrittenBoundIsRolledBackByTheNextRun)
{
    ravlin_test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(leaveHotJournal(dir));
    const BoundedStore next(dir);
    expectRolledBackAndRecorded(next, dir);
}

// A write the bound refused takes none of the store's share: a smaller one
// that fits is still written, and so are a rollback's and a commit's after
// it. Were it counted, every later write would be refused.
TEST(StoreFileBounds, AWriteRefusedAtTheBoundTakesNoneOfIt)
{
    ravlin_test::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(leaveHotJournal(dir));
    const BoundedStore next(dir);
    sqlite3_file* file = next.File();
    ASSERT_NE(file, nullptr);
    sqlite3_int64 size = 0;
    ASSERT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
    ASSERT_NO_FATAL_FAILURE(takeAllBut(file, BoundedStore::kChunk - 1));
    EXPECT_EQ(BoundedStore::Write(file, size, BoundedStore::kChunk), SQLITE_FULL);
    EXPECT_EQ(BoundedStore::Write(file, size, 4096), SQLITE_OK);
    ASSERT_EQ(BoundedStore::Truncate(file, size), SQLITE_OK);
    expectRolledBackAndRecorded(next, dir);
}

}  // namespace
