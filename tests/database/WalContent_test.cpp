// The WAL check against stores and WALs that SQLite itself wrote: it reads
// the valid frames up to the last commit among them, as SQLite does, and
// finds a store that holds them whatever fields of the first page a backup
// set for itself, and no other.
#include "database/WalContent.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/StoreFiles.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::put32;

constexpr size_t kWalHeaderBytes = 32;
constexpr size_t kFrameHeaderBytes = 24;

uint32_t get32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

size_t walPageSize(const std::string& wal)
{
    return get32(wal, 8);
}

size_t frameOffset(const std::string& wal, size_t frame)
{
    return kWalHeaderBytes + frame * (kFrameHeaderBytes + walPageSize(wal));
}

// A frame as its header tells.
struct Frame {
    uint32_t page;
    uint32_t pagesAfterCommit;  // 0: not a commit frame
};

// The frames that carry the header's salts, in order: those SQLite wrote
// since it last started the WAL over, whatever their checksums.
std::vector<Frame> currentFrames(const std::string& wal)
{
    std::vector<Frame> frames;
    for (size_t at = kWalHeaderBytes; at + kFrameHeaderBytes + walPageSize(wal) <= wal.size();
         at += kFrameHeaderBytes + walPageSize(wal)) {
        if (wal.compare(at + 8, 8, wal, 16, 8) != 0)
            break;
        frames.push_back({get32(wal, at), get32(wal, at + 4)});
    }
    return frames;
}

// The WAL's checksum as SQLite's file format documents it: over 32-bit words
// in the byte order the magic's last bit names, two sums carried from the
// header through every frame.
struct Sums {
    bool bigEndian;
    uint32_t first = 0;
    uint32_t second = 0;

    void add(const std::string& bytes, size_t at, size_t length)
    {
        for (size_t i = at; i < at + length; i += 8) {
            first += word(bytes, i) + second;
            second += word(bytes, i + 4) + first;
        }
    }
    uint32_t word(const std::string& bytes, size_t at) const
    {
        if (bigEndian)
            return get32(bytes, at);
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    }
};

// wal with every checksum made anew, the header's and then each whole
// frame's, as SQLite would have written it with the fields the test changed.
std::string resealed(std::string wal)
{
    Sums sums{(get32(wal, 0) & 1) != 0};
    sums.add(wal, 0, 24);
    put32(wal, 24, sums.first);
    put32(wal, 28, sums.second);
    for (size_t frame = 0; frameOffset(wal, frame + 1) <= wal.size(); ++frame) {
        const size_t at = frameOffset(wal, frame);
        sums.add(wal, at, 8);
        sums.add(wal, at + kFrameHeaderBytes, walPageSize(wal));
        put32(wal, at + 16, sums.first);
        put32(wal, at + 20, sums.second);
    }
    return wal;
}

std::string withByteFlipped(std::string bytes, size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
}

// Whether the store holds the WAL, each a file of its own.
bool storeHoldsWal(const std::string& store, const std::string& wal)
{
    const ravlin_test::TempDir dir;
    dir.writeFile("store.db", store);
    dir.writeFile("store.db-wal", wal);
    const int storeFd = ::open(dir.path("store.db").c_str(), O_RDONLY | O_CLOEXEC);
    const int walFd = ::open(dir.path("store.db-wal").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(storeFd, 0);
    EXPECT_GE(walFd, 0);
    const bool holds = wal_content::StoreHoldsWal(storeFd, walFd);
    ::close(storeFd);
    ::close(walFd);
    return holds;
}

// A store and a WAL beside it, and whether the store holds the WAL.
struct WalCase {
    const char* what;
    std::string store;
    std::string wal;
    bool holds;
};

void expectEach(const std::vector<WalCase>& cases)
{
    for (const WalCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storeHoldsWal(c.store, c.wal), c.holds);
    }
}

void exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    sqlite3_free(error);
}

// A database in WAL mode that SQLite checkpoints only when told; the cases
// copy its files at the moments they need.
class WalDatabase {
public:
    explicit WalDatabase(int pageSize)
    {
        EXPECT_EQ(sqlite3_open(dir_.path("store.db").c_str(), &db_), SQLITE_OK);
        Exec("PRAGMA page_size = " + std::to_string(pageSize) +
             "; PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    }
    ~WalDatabase() { sqlite3_close(db_); }
    WalDatabase(const WalDatabase&) = delete;
    WalDatabase& operator=(const WalDatabase&) = delete;

    void Exec(const std::string& sql) { exec(db_, sql); }
    // Copies all the WAL's committed frames into the store's file, which then
    // holds the WAL; the next commit starts the WAL over.
    void Checkpoint()
    {
        int logged = -1;
        int copied = -2;
        EXPECT_EQ(sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_FULL, &logged, &copied), SQLITE_OK);
        EXPECT_EQ(logged, copied);
    }
    std::string Store() const { return dir_.readFile("store.db"); }
    std::string Wal() const { return dir_.readFile("store.db-wal"); }
    sqlite3* Handle() const { return db_; }

private:
    ravlin_test::TempDir dir_;
    sqlite3* db_ = nullptr;
};

// 200 rows over some 25 pages of 4 KiB.
const char* const kRows =
    "CREATE TABLE T(X);"
    "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 200)"
    " INSERT INTO T SELECT printf('%.400c', 'a') FROM N;";

// What the cases compare: the store before the WAL's transactions and after
// a checkpoint of them, and the WAL.
struct Logged {
    std::string before;
    std::string wal;
    std::string after;
};

// kRows checkpointed into the store, then changes committed to the WAL
// alone; killed, when given, is a transaction begun after them that spills
// pages into the WAL (its cache kept small) and is copied with the WAL
// before it is rolled back, as a kill would leave it.
Logged logged(const std::string& changes, const char* killed = nullptr, int pageSize = 4096)
{
    WalDatabase db(pageSize);
    db.Exec(kRows);
    db.Checkpoint();
    Logged result;
    result.before = db.Store();
    db.Exec(changes);
    if (killed != nullptr) {
        db.Exec("PRAGMA cache_size = 10; BEGIN;");
        db.Exec(killed);
    }
    result.wal = db.Wal();
    if (killed != nullptr)
        db.Exec("ROLLBACK;");
    db.Checkpoint();
    result.after = db.Store();
    return result;
}

// Each of its pages and the commit's size differs from the store's.
const char* const kRewriteEveryRow = "UPDATE T SET X = printf('%.400c', 'k');";
const char* const kChangeTheLastRow = "UPDATE T SET X = printf('%.400c', 'z') WHERE rowid = 200;";

size_t lastCommit(const std::vector<Frame>& frames)
{
    size_t last = frames.size();
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].pagesAfterCommit != 0)
            last = i;
    return last;
}

// The store holds what the WAL's committed frames hold, to the last commit
// among them and no further; frames after it, a killed transaction's, are
// not the WAL's.
TEST(StoreHoldsWal, ComparesTheCommittedFramesUpToTheLastCommit)
{
    const Logged committed = logged(kChangeTheLastRow);
    const Logged killedAfterACommit = logged(kChangeTheLastRow, kRewriteEveryRow);
    const Logged killedAlone = logged("", kRewriteEveryRow);
    const Logged firstPageOnly = logged("CREATE VIEW V AS SELECT X FROM T;");
    const Logged bigPages = logged(kChangeTheLastRow, nullptr, 65536);

    // What the cases stand on: the kill left valid frames of pages the store
    // holds otherwise; the last change is to the store's last page, the view
    // to the first alone.
    const std::vector<Frame> afterACommit = currentFrames(killedAfterACommit.wal);
    ASSERT_LT(lastCommit(afterACommit) + 1, afterACommit.size());
    const std::vector<Frame> alone = currentFrames(killedAlone.wal);
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(lastCommit(alone), alone.size());
    const std::vector<Frame> lastRow = currentFrames(committed.wal);
    ASSERT_EQ(lastRow.size(), 1u);
    EXPECT_EQ(lastRow[0].page, committed.after.size() / 4096);
    for (const Frame& frame : currentFrames(firstPageOnly.wal)) EXPECT_EQ(frame.page, 1u);
    ASSERT_EQ(walPageSize(bigPages.wal), 65536u);

    const std::string page(4096, '\0');
    expectEach({
        {"a checkpoint of the WAL", committed.after, committed.wal, true},
        {"the store without the last page's version", committed.before, committed.wal, false},
        {"a store one page short", committed.after.substr(0, committed.after.size() - page.size()),
         committed.wal, false},
        {"a store one page long", committed.after + page, committed.wal, false},
        {"a killed transaction's frames after the last commit", killedAfterACommit.after,
         killedAfterACommit.wal, true},
        {"the store without the commit before a killed transaction", killedAfterACommit.before,
         killedAfterACommit.wal, false},
        {"only a killed transaction's frames", killedAlone.after, killedAlone.wal, true},
        {"a last transaction that changes only the first page", firstPageOnly.after, firstPageOnly.wal, true},
        {"a store whose first page lacks it", firstPageOnly.before, firstPageOnly.wal, false},
        {"64 KiB pages", bigPages.after, bigPages.wal, true},
        {"64 KiB pages, the store without the last commit", bigPages.before, bigPages.wal, false},
    });
}

// A copy of source made by SQLite's backup, onto a new file or onto
// a store whose schema changed before.
std::string backupOf(sqlite3* source, const char* copysSchema)
{
    const ravlin_test::TempDir dir;
    sqlite3* copy = nullptr;
    EXPECT_EQ(sqlite3_open(dir.path("copy.db").c_str(), &copy), SQLITE_OK);
    exec(copy, copysSchema);
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    EXPECT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
    sqlite3_close(copy);
    return dir.readFile("copy.db");
}

// The first page is compared but for the fields a backup sets for itself:
// the change counter (bytes 24-27), the schema cookie (40-43), the
// version-valid-for number and SQLite's version (92-99).
TEST(StoreHoldsWal, ComparesTheFirstPageButTheFieldsABackupSetsForItself)
{
    WalDatabase db(4096);
    db.Exec(kRows);
    db.Checkpoint();
    // The schema changes more than once: the cookie counts past 1, and the
    // first page is in the WAL.
    db.Exec("CREATE VIEW V AS SELECT X FROM T; CREATE INDEX I ON T(X); PRAGMA user_version = 7;");
    const std::string wal = db.Wal();
    ASSERT_NE(currentFrames(wal).size(), 0u);
    const std::string copied = backupOf(db.Handle(), "");
    const std::string copiedOntoChanged = backupOf(db.Handle(), "CREATE TABLE A(X); DROP TABLE A; CREATE TABLE B(X);");
    db.Checkpoint();
    const std::string store = db.Store();
    ASSERT_GT(get32(store, 40), 1u);
    ASSERT_NE(get32(copied, 40), get32(store, 40));
    ASSERT_NE(get32(copiedOntoChanged, 40), 1u);
    ASSERT_NE(get32(copiedOntoChanged, 40), get32(store, 40));

    struct Case {
        const char* what;
        std::string store;
        bool holds;
    };
    const Case cases[] = {
        {"a backup onto a new file", copied, true},
        {"a backup onto a store whose schema changed", copiedOntoChanged, true},
        {"the last byte before the change counter", withByteFlipped(store, 23), false},
        {"the change counter", withByteFlipped(store, 24), true},
        {"the change counter's last byte", withByteFlipped(store, 27), true},
        {"the database's size", withByteFlipped(store, 31), false},
        {"the last byte before the schema cookie", withByteFlipped(store, 39), false},
        {"the schema cookie", withByteFlipped(store, 40), true},
        {"the schema cookie's last byte", withByteFlipped(store, 43), true},
        {"the schema format", withByteFlipped(store, 47), false},
        {"the user version", withByteFlipped(store, 63), false},
        {"the last byte before the version-valid-for number", withByteFlipped(store, 91), false},
        {"the version-valid-for number", withByteFlipped(store, 92), true},
        {"SQLite's version", withByteFlipped(store, 99), true},
        {"the first page's b-tree header", withByteFlipped(store, 100), false},
        {"the schema's text, at the first page's end", withByteFlipped(store, 4095), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storeHoldsWal(c.store, wal), c.holds);
    }
}

// Only frames whose salts and running checksum match are valid: a commit
// torn by a crash, however its page compares, does not hide the version
// committed before it.
TEST(StoreHoldsWal, TheChecksumsAndSaltsDecideWhichFramesCount)
{
    // Two commits of the same page, each a frame of its own: the store
    // holds the second.
    const Logged twice = logged(std::string(kChangeTheLastRow) + "UPDATE T SET X = 'y' WHERE rowid = 200;");
    const std::vector<Frame> frames = currentFrames(twice.wal);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].page, frames[1].page);
    ASSERT_NE(frames[1].pagesAfterCommit, 0u);
    // Without the frames SQLite wrote before it started the WAL over, which
    // a new checksum would make valid but for their salts.
    const std::string wal = twice.wal.substr(0, frameOffset(twice.wal, 2));
    const size_t second = frameOffset(wal, 1);

    std::string bigEndianSums = wal;
    put32(bigEndianSums, 0, get32(wal, 0) | 1);
    bigEndianSums = resealed(bigEndianSums);

    expectEach({
        {"both commits whole", twice.after, wal, true},
        {"the second commit's checksum failing", twice.after, withByteFlipped(wal, second + 16), false},
        {"the second commit's page torn", twice.after, withByteFlipped(wal, second + 100), false},
        {"the second commit's salt another", twice.after, resealed(withByteFlipped(wal, second + 8)), false},
        {"big-endian checksums", twice.after, bigEndianSums, true},
        {"big-endian checksums, the store before", twice.before, bigEndianSums, false},
    });
}

// A WAL that SQLite reads as empty is held by any store; one of another
// format version, which SQLite refuses to open, by none. SQLite looks at the
// version only of a WAL longer than its header whose checksum matches.
TEST(StoreHoldsWal, AWalSQLiteReadsAsEmptyOrRefuses)
{
    const Logged changed = logged(kChangeTheLastRow);
    std::string otherVersion = changed.wal;
    put32(otherVersion, 4, 3007001);
    std::string otherPageSize = changed.wal;
    put32(otherPageSize, 8, 4095);

    expectEach({
        {"an empty file", changed.before, "", true},
        {"a file shorter than the header", changed.before, changed.wal.substr(0, kWalHeaderBytes - 1), true},
        {"another magic", changed.before, resealed(withByteFlipped(changed.wal, 2)), true},
        {"a page size not a power of two", changed.before, resealed(otherPageSize), true},
        {"the header's checksum failing", changed.before, withByteFlipped(changed.wal, 24), true},
        {"another format version", changed.after, resealed(otherVersion), false},
        {"another format version, the header's checksum failing", changed.before, otherVersion, true},
        {"another format version, only the header", changed.before,
         resealed(otherVersion).substr(0, kWalHeaderBytes), true},
        {"another format version, part of a frame", changed.after,
         resealed(otherVersion).substr(0, kWalHeaderBytes + 1), false},
    });
}

}  // namespace
