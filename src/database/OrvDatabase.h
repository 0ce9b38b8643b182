// One SQLite 3 connection to one database file, opened on first use.
//
// SQL texts, one statement or a whole batch, run through sqlite3_exec; result
// rows are collected as text into a DataTable. Failures come back as the
// SQLite result code (0 is success) with SQLite's reason put into the caller's
// error text; only a failure to open the file travels as DBError, and the run
// operations and GetTables catch it themselves.
//
// The file may lie in a directory another account owns, or may write, and
// may have been prepared there. So when the program runs as root, every
// SQLite call of the connection reaches files with the powers of the account
// that AccountOwning (StorePowers.h) judges on the directory and the store:
// the directory's owner when that is another account; the store's owner,
// where root's directory lets others put files in it and the store is
// another account's; root's own powers where only root may write the
// directory, or where the store is root's (or not there yet). A failure to
// take those powers fails the call (SQLITE_CANTOPEN, "unable to open
// database file"); one to give them back ends the process (ActingAs). Which
// files beside the store SQLite uses is decided by the rule of BesideFiles.h,
// whoever's powers the call has; a failure that comes of a file the rule
// refused, or the system refused, says which file and why after SQLite's
// reason ("unable to open database file: <file> is user 1001's, who may not
// write the store (user 1002's, mode 0644)").
//
// The connection holds bounds that hold whatever one step of SQLite does:
// while it is open the process maps at most kAddressSpaceGrowth more than
// before; the store's files stay within bounds that grow with the store
// (HeldDirectoryVfs.h: each file kFileGrowth past its size at its open, and
// four times the store in writes; past them a write fails with SQLITE_FULL,
// "database or disk is full"); and the connection's own watchdog ends the
// program, with the text and exit code EndAtBound gave, once kRunSeconds
// have passed since the run started (EndAtBound; else since the connection
// opened) or the thread that opened it has used kProcessorSeconds of
// processor time since. An adoption of root's store (StoreAdoption.h) gets
// kAdoptionProcessorPerGiB and kAdoptionWallPerGiB more for each GiB it
// copies; the statements after it have kProcessorSeconds of their own, and
// the run's time stays the longer by the adoption's share. What the
// connection had begun is then rolled back by the next one, as after a
// crash. Every connection is watched so, also one opened while another is
// open, whichever closes first; a connection whose watchdog the system
// refuses (no timer left to the process) is not opened. The rows of one call
// are taken up to kMostRowBytes, each value counted with kValueAllowance
// more; past that the call fails with SQLITE_NOMEM ("out of memory").
// SQLite's reasons are passed on cut to kMostReasonBytes.
//
// One object serves one thread at a time (the connection is SQLite's
// serialized mode; the layer takes no lock), the thread that opened it.
// Other processes on the same file are waited for up to the busy timeout of
// 10 seconds.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "database/BesideFiles.h"
#include "database/DataTable.h"

struct sqlite3;
class HeldDirectory;
class ProcessBounds;
class Watchdog;
struct StoreAccount;
namespace held_directory_vfs {
class HeldStore;
}

// The most of a reason of SQLite's (its message may quote the store's own
// text, a name of its schema, at any length) that the layer passes on, in
// bytes: a longer one is cut before a character at most this long and "..."
// follows.
constexpr size_t kMostReasonBytes = 1024;

// Appends reason to text, cut to kMostReasonBytes (the bytes before a NUL).
void AppendReason(const char* reason, std::string& text);

// A failed open of the database file. Thrown and caught by value.
class DBError {
public:
    // message is cut as AppendReason cuts it.
    DBError(int code, const std::string& message);

    // SQLite's reason for the failed open (for example "unable to open
    // database file"), or "Couldn't create DB Handle failed with Error <code>\n"
    // when SQLite gave back no connection object at all.
    const std::string& Message() const { return message_; }
    // SQLite's result code of the open.
    int Code() const { return code_; }

private:
    std::string message_;
    int code_;
};

// The row callback of sqlite3_exec: called once per result row with the
// callback argument, the number of columns, the values (null for SQL NULL)
// and the column names. A non-zero return stops the statement with
// SQLITE_ABORT.
typedef int (*RowCallback)(void* argument, int count, char** values, char** columnNames);

class OrvDatabase {
public:
    // Stores the path (Windows form; mapped to the file system when opened).
    // Opens nothing.
    explicit OrvDatabase(const std::string& path);
    virtual ~OrvDatabase();
    OrvDatabase(const OrvDatabase&) = delete;
    OrvDatabase& operator=(const OrvDatabase&) = delete;

    // Opens the stored path when no connection is held: read-write, the file
    // created when missing, busy timeout 10000 ms. A symbolic link on the way
    // to the file or at its name is followed only when it belongs to the
    // effective user or to root (the platform's trusted walk); any other
    // link, or one that appears at the name after that walk, fails the open
    // with SQLITE_CANTOPEN. The directory the walk reached is held while the
    // connection lives, and SQLite opens the file and the files beside it
    // (its journal, a WAL) only in that directory, whatever is renamed or
    // linked above it meanwhile, and only as regular files with a single
    // link (see HeldDirectoryVfs.h) that the rule of BesideFiles.h trusts;
    // anything else there fails the open, or the statement that needs the
    // journal, with SQLITE_CANTOPEN ("unable to open database file: " and
    // which file and why).
    //
    // The store may have been planted with a schema of its own: the
    // connection is defensive (SQLITE_DBCONFIG_DEFENSIVE) and trusts no
    // function in the schema that SQLite does not hold innocuous
    // (SQLITE_DBCONFIG_TRUSTED_SCHEMA off). Its triggers run, within the
    // connection's bounds above and those that hold for each call of the run
    // operations below: 10 million VM steps (counted in thousands), after
    // which the statement stops with SQLITE_INTERRUPT ("interrupted"), and
    // SQLite's heap limit for the process, 64 MiB (or a lower one already
    // set), past which an allocation fails with SQLITE_NOMEM ("out of
    // memory"). Temporary storage stays in memory: SQLite opens no file but
    // the store's own. A store that root made (before runs took the
    // account's powers) in the directory of the account whose powers the
    // connection has becomes the account's first, when the program runs as
    // root and the account may read it (database/StoreAdoption.h): a hot
    // journal or WAL it holds is honoured, and a writer holding the store is
    // waited for up to the busy timeout (then SQLITE_BUSY, "database is
    // locked"); the connection's watchdog gives the copy time in proportion
    // to its bytes, and the statements after it their own. A run of any
    // other account never takes a store.
    // Throws DBError when it cannot open, also when the connection's
    // watchdog cannot be armed ("unable to watch the time of the database's
    // work: " and the system's reason); nothing is held then, so the next
    // call tries again.
    void EnsureOpen();
    // Closes a held connection, then opens path the same way. The stored path
    // does not change. Throws DBError, also when the held connection is not
    // closed (SQLITE_CANTOPEN, below); it is then still held.
    void Open(const std::string& path);
    // Closes the connection and ends its bounds; returns sqlite3_close's
    // result. Where the thread cannot take the account's powers, nothing is
    // done with root's: SQLite, closing, would roll back, checkpoint and
    // remove the store's files, so the connection is not closed. Close then
    // returns SQLITE_CANTOPEN, as every other call fails then, and the
    // connection stays open with its bounds, its files as they were; a later
    // Close tries again. One the destructor cannot close is left open, unused,
    // until the process ends; the next connection takes up its files as after
    // a crash.
    int Close();

    // What the watchdog of every connection opened later writes to standard
    // error, the code the program then exits with ("interrupted\n" and 3
    // unless set), and when the run started (by std::chrono::steady_clock),
    // from which the wall time of those connections counts (unless set, from
    // each one's open).
    static void EndAtBound(const std::string& lastWords, int exitCode,
                           std::chrono::steady_clock::time_point runStarted);

    static constexpr std::chrono::seconds kRunSeconds{18};
    static constexpr std::chrono::seconds kProcessorSeconds{5};
    // An adoption's copy costs well under a second of processor time a GiB
    // (about 4 under the sanitizers), and writes the whole store once more.
    static constexpr std::chrono::seconds kAdoptionProcessorPerGiB{10};
    static constexpr std::chrono::seconds kAdoptionWallPerGiB{30};
    static constexpr unsigned long long kAddressSpaceGrowth = 128ull * 1024 * 1024;
    static constexpr size_t kMostRowBytes = 16 * 1024 * 1024;
    static constexpr size_t kValueAllowance = 128;

    // The run operations. error must not be null. Each returns SQLite's
    // result code. On a failure SQLite's message is appended to *error (no
    // separator); a failed open puts the DBError's message into *error
    // (ExecuteQuery appends it, the others replace the text) and returns its
    // code; any other exception gives " Unknown Exception" the same way and 1.
    //
    // When a failing batch has begun a transaction that is still open, it is
    // rolled back, so the connection is left without a half-done
    // transaction. A transaction that was already open before the call is
    // the caller's and is left alone.

    // Runs sql and appends every result row to table (which may be null:
    // rows are then dropped). The first row defines the table's columns
    // unless it has them already; a row whose first value is NULL is left out
    // and a later NULL value is held as an empty text.
    int ExecuteQuery(const char* sql, DataTable* table, std::string* error);
    // Runs sql; result rows are dropped.
    int ExecuteNonQuery(const char* sql, std::string* error);
    // Runs sql with the caller's row callback and argument. The callback
    // runs inside SQLite and must not throw.
    int Execute(const char* sql, RowCallback callback, void* argument, std::string* error);

    // Appends the names of the database's tables, upper-cased, sorted by
    // their stored names. SQLite's message is appended to *error as by
    // ExecuteQuery; a failed open or another exception replaces *error.
    int GetTables(std::vector<std::string>* names, std::string* error);

    // Creates a table of the DataTable's name and columns when it is missing
    // and inserts the DataTable's rows, in one transaction when there are
    // rows. Unlike the run operations it lets exceptions pass (DBError, and
    // "Array out of bound" for a row with fewer values than columns).
    int CreateTable(DataTable* table, std::string* error);

    // text as an SQL string literal: 'text' with every ' doubled.
    static std::string QuoteText(const std::string& text);
    // name as an SQL identifier: "name" with every " doubled.
    static std::string QuoteName(const std::string& name);

private:
    enum class FailedOpenText { Append, Replace };

    int Run(const char* sql, RowCallback callback, void* argument, std::string* error,
            FailedOpenText failedOpenText);
    void OpenFile(const std::string& path);
    // Appends to text why the store's VFS refused a file since the call
    // began, if it did (SQLite gets past no refusal: each fails the call);
    // kept: why the adoption kept root's WAL and shared memory beside
    // storeName (the store's entry), said in place of the rule's verdict on
    // them.
    static void causeOfRefusal(const held_directory_vfs::HeldStore& store,
                               const beside_files::Refusal& kept, const std::string& path,
                               const std::string& storeName, std::string& text);

    std::string path_;
    sqlite3* db_ = nullptr;  // owned; null while closed
    std::unique_ptr<HeldDirectory> directory_;  // the file's, while db_ is open
    std::unique_ptr<held_directory_vfs::HeldStore> store_;  // the file in directory_, while db_ is open
    std::unique_ptr<StoreAccount> account_;  // whose powers db_'s calls have
    std::string openedPath_;  // db_'s file
    beside_files::Refusal adoptionKept_;  // root's file the adoption left beside db_'s, and why
    std::shared_ptr<ProcessBounds> bounds_;  // shared by the connections open at once
    std::unique_ptr<Watchdog> watchdog_;  // this connection's own
    long long stepsLeft_ = 0;  // of the current call's budget of VM steps
};

// The row callback of ExecuteQuery; table is the DataTable to fill (or null).
// Returns 0, or 1 (stopping the statement) when a row does not fit a table
// whose columns came from an earlier result.
int FillTableCallback(void* table, int count, char** values, char** columnNames);
