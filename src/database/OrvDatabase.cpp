#include "database/OrvDatabase.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "common/SystemErrorText.h"
#include "common/TextUtils.h"
#include "database/HeldDirectoryVfs.h"
#include "database/StoreAdoption.h"
#include "database/StoreConnection.h"
#include "database/StorePowers.h"
#include "platform/Confinement.h"
#include "platform/TrustedWalk.h"
#include "platform/VisibleText.h"
#include "platform/Watchdog.h"

namespace {

constexpr int kBusyTimeoutMs = 10000;
// The bounds of the tool's statements, which a store planted with triggers of
// its own could otherwise make run and grow for ever. The tool's own create
// and insert take a few hundred VM steps and well under a MiB.
constexpr int kStepsBetweenChecks = 1000;
constexpr long long kStepBudget = 10 * 1000 * 1000;
constexpr sqlite3_int64 kHeapLimit = 64 * 1024 * 1024;
constexpr const char* kUnknownException = " Unknown Exception";
constexpr const char* kListTablesSql =
    "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;";

// What the watchdogs say when they end the program, and from when the run's
// time counts (unset: from each connection's open).
std::mutex endMutex;
std::string endWords = "interrupted\n";
int endCode = 3;
std::optional<std::chrono::steady_clock::time_point> runStart;

// The process's bounds, while any connection is open.
std::mutex boundsMutex;
std::weak_ptr<ProcessBounds> sharedBounds;

std::shared_ptr<ProcessBounds> processBounds()
{
    const std::lock_guard<std::mutex> lock(boundsMutex);
    std::shared_ptr<ProcessBounds> bounds = sharedBounds.lock();
    if (bounds == nullptr) {
        bounds = std::make_shared<ProcessBounds>(OrvDatabase::kAddressSpaceGrowth);
        sharedBounds = bounds;
    }
    return bounds;
}

// The time some work gets for bytes, at perGiB.
std::chrono::milliseconds forBytes(std::chrono::seconds perGiB, unsigned long long bytes)
{
    const long double gibibytes = static_cast<long double>(bytes) / (1ull << 30);
    return std::chrono::milliseconds(static_cast<long long>(gibibytes * perGiB.count() * 1000));
}

// A watchdog for the connection, armed: the run's time, and longer by
// longerWall, and processor time from now; throws DBError when the system
// refuses it, since a store opened unwatched could hold the run for ever.
std::unique_ptr<Watchdog> armedWatchdog(std::chrono::milliseconds processor, std::chrono::milliseconds longerWall)
{
    std::unique_ptr<Watchdog> watchdog;
    {
        const std::lock_guard<std::mutex> lock(endMutex);
        const auto start = runStart.value_or(std::chrono::steady_clock::now());
        watchdog = std::make_unique<Watchdog>(start + OrvDatabase::kRunSeconds + longerWall, processor, endWords,
                                              endCode);
    }
    if (watchdog->Error() != 0) {
        std::string reason = "unable to watch the time of the database's work: ";
        errnoText(watchdog->Error(), reason);
        throw DBError(SQLITE_CANTOPEN, reason);
    }
    return watchdog;
}

// A failed open whose reason is SQLite's text for its result code.
[[noreturn]] void failOpen(int code)
{
    throw DBError(code, sqlite3_errstr(code));
}

// A call the thread could not take the account's powers for.
[[noreturn]] void failWithoutPowers(const FileAccount& account)
{
    throw DBError(SQLITE_CANTOPEN, std::string(sqlite3_errstr(SQLITE_CANTOPEN)) + ": the thread could not take user " +
                                       std::to_string(account.user) + "'s powers over the store's files");
}

// Where a file of the store was refused, the text says which and why after
// SQLite's reason: the file's name as the program knows the store's path.
void appendCause(const std::string& storePath, const beside_files::Refusal& refusal, std::string& text)
{
    if (refusal.cause == beside_files::Cause::kNone)
        return;
    const size_t separator = storePath.find_last_of("\\/");
    const std::string directory = separator == std::string::npos ? "" : storePath.substr(0, separator + 1);
    text += ": " + beside_files::Explain(refusal, directory + refusal.name);
}

// The caller's row callback, within the bound of one call's rows.
struct BoundedRows {
    RowCallback callback;
    void* argument;
    size_t left;
    bool past;
};

int TakeRowWithinBound(void* argument, int count, char** values, char** columnNames)
{
    BoundedRows& rows = *static_cast<BoundedRows*>(argument);
    size_t cost = 0;
    for (int i = 0; i < count; ++i)
        cost += OrvDatabase::kValueAllowance + (values != nullptr && values[i] != nullptr ? std::strlen(values[i]) : 0);
    if (cost > rows.left) {
        rows.past = true;
        return 1;
    }
    rows.left -= cost;
    return rows.callback(rows.argument, count, values, columnNames);
}

std::string Quote(const std::string& text, char quote)
{
    std::string quoted(1, quote);
    for (char c : text) {
        quoted += c;
        if (c == quote)
            quoted += quote;
    }
    quoted += quote;
    return quoted;
}

// The declared type of a column in CREATE TABLE.
std::string TypeWord(const DataColumn& column)
{
    switch (column.Type()) {
    case ColumnTypeVarChar: {
        std::string word;
        AppendFormat(word, "VARCHAR(%d)", column.Size());
        return word;
    }
    case ColumnTypeInteger:
        return "INTEGER";
    case ColumnTypeNumeric:
        return "NUMERIC";
    case ColumnTypeDateTime:
        return "DATETIME";
    case ColumnTypeBlob:
        return "BLOB";
    default:
        return "TEXT";
    }
}

// The progress handler: stops the statement (SQLITE_INTERRUPT) once the
// steps left for the call are spent.
int StopPastBudget(void* stepsLeft)
{
    long long& left = *static_cast<long long*>(stepsLeft);
    left -= kStepsBetweenChecks;
    return left < 0 ? 1 : 0;
}

// The heap limit is the whole process's: a lower one already set is kept.
void LimitHeap()
{
    const sqlite3_int64 current = sqlite3_hard_heap_limit64(-1);
    if (current <= 0 || current > kHeapLimit)
        sqlite3_hard_heap_limit64(kHeapLimit);
}

}  // namespace

int FillTableCallback(void* tableArgument, int count, char** values, char** columnNames)
{
    DataTable* table = static_cast<DataTable*>(tableArgument);
    if (table == nullptr || values == nullptr || count <= 0 || values[0] == nullptr)
        return 0;
    // Nothing may unwind through SQLite's C frames: a row that does not fit
    // stops the statement instead (sqlite3_exec then returns SQLITE_ABORT).
    try {
        if (!table->ColumnsLoaded()) {
            for (int i = 0; i < count; ++i)
                table->AddColumn(columnNames != nullptr ? columnNames[i] : nullptr);
            table->SetColumnsLoaded();
        }
        DataRow row = table->NewRow();
        for (int i = 0; i < count; ++i) {
            const char* name = columnNames != nullptr ? columnNames[i] : nullptr;
            row.SetValue(i, name != nullptr ? name : "", values[i] != nullptr ? values[i] : "");
        }
        table->AddRow(row);
        return 0;
    } catch (...) {
        return 1;
    }
}

void AppendReason(const char* reason, std::string& text)
{
    // Only what may be quoted is looked at: a reason may quote megabytes.
    text += QuotedPrefix(std::string_view(reason, ::strnlen(reason, kMostReasonBytes + 1)), kMostReasonBytes);
}

DBError::DBError(int code, const std::string& message) : code_(code)
{
    AppendReason(message.c_str(), message_);
}

OrvDatabase::OrvDatabase(const std::string& path) : path_(path) {}

OrvDatabase::~OrvDatabase()
{
    Close();
    if (db_ != nullptr) {
        // Not closed (the account's powers could not be taken): the
        // connection is left open until the process ends, its files as after
        // a crash, and the store's name and directory it reaches them by
        // with it.
        (void)store_.release();
        (void)directory_.release();
    }
}

void OrvDatabase::EnsureOpen()
{
    if (db_ == nullptr)
        OpenFile(path_);
}

void OrvDatabase::Open(const std::string& path)
{
    Close();
    if (db_ != nullptr)
        failOpen(SQLITE_CANTOPEN);
    OpenFile(path);
}

int OrvDatabase::Close()
{
    int result = SQLITE_OK;
    if (db_ != nullptr) {
        // Closing may roll back, checkpoint and remove the journal, the WAL
        // and the shared memory: as the account too. A thread that could not
        // take the account's powers may still have root's, so SQLite is not
        // let near the files: the connection stays open, as after any call
        // that fails so, and a later Close tries again.
        const ActingAs acting(*account_);
        if (!acting.Acting())
            return SQLITE_CANTOPEN;
        result = sqlite3_close(db_);
    }
    db_ = nullptr;
    store_.reset();
    directory_.reset();
    account_.reset();
    bounds_.reset();
    watchdog_.reset();
    return result;
}

void OrvDatabase::EndAtBound(const std::string& lastWords, int exitCode,
                             std::chrono::steady_clock::time_point runStarted)
{
    const std::lock_guard<std::mutex> lock(endMutex);
    endWords = lastWords;
    endCode = exitCode;
    runStart = runStarted;
}

void OrvDatabase::OpenFile(const std::string& path)
{
    // The tool may run as root in directories a less trusted account owns or
    // may write: the name is reached through trusted links only, and SQLite,
    // which would resolve links by itself, reaches the file and the files
    // beside it only through the directory so reached, held open
    // (HeldDirectoryVfs), with the powers AccountOwning judges on that
    // directory and the store.
    auto directory = std::make_unique<HeldDirectory>(HeldDirectory::OfFile(path));
    if (directory->Error() != 0)
        failOpen(SQLITE_CANTOPEN);
    auto account = std::make_unique<StoreAccount>(AccountOwning(*directory));
    std::unique_ptr<Watchdog> watchdog = armedWatchdog(kProcessorSeconds, std::chrono::milliseconds(0));
    std::shared_ptr<ProcessBounds> bounds = processBounds();
    LimitHeap();
    // A store root made here before its runs took the owner's powers, which
    // the owner may not write, becomes the owner's. Its copy gets time in
    // proportion to the bytes it copies, on top of the run's; the run's own
    // work after it has its own processor time again.
    std::chrono::milliseconds adoptionWall(0);
    bool adopting = false;
    const auto widenBudget = [&](unsigned long long bytes) {
        adoptionWall = forBytes(kAdoptionWallPerGiB, bytes);
        watchdog = armedWatchdog(kProcessorSeconds + forBytes(kAdoptionProcessorPerGiB, bytes), adoptionWall);
        adopting = true;
    };
    beside_files::Refusal refusal;
    const int adopted = store_adoption::AdoptRootsStore(*directory, *account, kBusyTimeoutMs, widenBudget, &refusal);
    if (adopted != SQLITE_OK) {
        std::string reason = sqlite3_errstr(adopted);
        appendCause(path, refusal, reason);
        throw DBError(adopted, reason);
    }
    if (adopting)
        watchdog = armedWatchdog(kProcessorSeconds, adoptionWall);
    const ActingAs acting(*account);
    if (!acting.Acting())
        failWithoutPowers(*account);
    auto store = std::make_unique<held_directory_vfs::HeldStore>(directory->Descriptor(), directory->Name());
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(store->StoreName().c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                       held_directory_vfs::Name());
    if (handle == nullptr) {
        std::string message;
        AppendFormat(message, "Couldn't create DB Handle failed with Error %d\n", result);
        throw DBError(result, message);
    }
    // SQLite hands back a connection also when the open failed; it could only
    // ever fail with SQLITE_MISUSE and no message, so it is closed here and
    // the open's own reason reported instead, with the cause of a refused
    // file.
    if (result != SQLITE_OK) {
        std::string reason = sqlite3_errmsg(handle);
        sqlite3_close(handle);
        causeOfRefusal(*store, refusal, path, directory->Name(), reason);
        throw DBError(result, reason);
    }
    // The store's schema is not trusted: it may have been planted. Its
    // triggers still run (an administrator's own, pruning old rows, keeps
    // working), within the bounds every statement of the tool has.
    DistrustStoreSchema(handle, kBusyTimeoutMs);
    sqlite3_exec(handle, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
    sqlite3_progress_handler(handle, kStepsBetweenChecks, StopPastBudget, &stepsLeft_);
    db_ = handle;
    openedPath_ = path;
    adoptionKept_ = refusal;
    store_ = std::move(store);
    directory_ = std::move(directory);
    account_ = std::move(account);
    bounds_ = std::move(bounds);
    watchdog_ = std::move(watchdog);
}

void OrvDatabase::causeOfRefusal(const held_directory_vfs::HeldStore& store,
                                 const beside_files::Refusal& kept, const std::string& path,
                                 const std::string& storeName, std::string& text)
{
    beside_files::Refusal refusal;
    if (!store.TakeRefusal(&refusal))
        return;
    // Root's WAL or shared memory the adoption kept beside the store is
    // refused by the rule (SQLite meets the WAL first, though the shared
    // memory may be why it stays); why it was kept says more.
    const bool keptRoots =
        kept.cause != beside_files::Cause::kNone && refusal.cause == beside_files::Cause::kRootsBesideOthers &&
        (refusal.name == kept.name || refusal.name == beside_files::NameBeside(storeName, beside_files::Beside::kWal));
    appendCause(path, keptRoots ? kept : refusal, text);
}

int OrvDatabase::Run(const char* sql, RowCallback callback, void* argument, std::string* error,
                     FailedOpenText failedOpenText)
{
    try {
        EnsureOpen();
        const ActingAs acting(*account_);
        if (!acting.Acting())
            failWithoutPowers(*account_);
        beside_files::Refusal earlier;
        store_->TakeRefusal(&earlier);
        const bool transactionBefore = sqlite3_get_autocommit(db_) == 0;
        char* message = nullptr;
        stepsLeft_ = kStepBudget;
        BoundedRows rows{callback, argument, kMostRowBytes, false};
        int result = sqlite3_exec(db_, sql, callback != nullptr ? TakeRowWithinBound : nullptr, &rows, &message);
        if (result == SQLITE_OK)
            return 0;
        std::string reason;
        if (rows.past) {
            // The statement was stopped at the bound of one call's rows.
            result = SQLITE_NOMEM;
            reason = sqlite3_errstr(result);
        } else if (message != nullptr) {
            reason = message;
        }
        sqlite3_free(message);
        causeOfRefusal(*store_, adoptionKept_, openedPath_, directory_->Name(), reason);
        AppendReason(reason.c_str(), *error);
        // SQLite stops at the failing statement and leaves a transaction the
        // batch began open; on a connection that lives on, the next
        // "BEGIN TRANSACTION;" would then fail and later statements would
        // join the half-done transaction.
        if (!transactionBefore && sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
        return result;
    } catch (const DBError& e) {
        if (failedOpenText == FailedOpenText::Append)
            error->append(e.Message());
        else
            *error = e.Message();
        return e.Code();
    } catch (...) {
        if (failedOpenText == FailedOpenText::Append)
            error->append(kUnknownException);
        else
            *error = kUnknownException;
        return 1;
    }
}

int OrvDatabase::ExecuteQuery(const char* sql, DataTable* table, std::string* error)
{
    return Run(sql, FillTableCallback, table, error, FailedOpenText::Append);
}

int OrvDatabase::ExecuteNonQuery(const char* sql, std::string* error)
{
    return Run(sql, FillTableCallback, nullptr, error, FailedOpenText::Replace);
}

int OrvDatabase::Execute(const char* sql, RowCallback callback, void* argument, std::string* error)
{
    return Run(sql, callback, argument, error, FailedOpenText::Replace);
}

int OrvDatabase::GetTables(std::vector<std::string>* names, std::string* error)
{
    try {
        DataTable listing;
        EnsureOpen();
        const int result = ExecuteQuery(kListTablesSql, &listing, error);
        if (result == 0) {
            for (const DataRow& row : listing.Rows()) {
                std::string name = row.GetValue(0);
                ToUpperInPlace(name);
                names->push_back(name);
            }
        }
        return result;
    } catch (const DBError& e) {
        *error = e.Message();
        return e.Code();
    } catch (...) {
        *error = kUnknownException;
        return 1;
    }
}

int OrvDatabase::CreateTable(DataTable* table, std::string* error)
{
    const DataColumnCollection& columns = table->Columns();
    const int columnCount = columns.Count();
    const std::string tableName = QuoteName(table->Name());

    std::string sql = "CREATE TABLE IF NOT EXISTS " + tableName + "(";
    for (int i = 0; i < columnCount; ++i) {
        const DataColumn column = columns.GetColumn(i);
        if (i > 0)
            sql += ",";
        sql += QuoteName(column.Name()) + " " + TypeWord(column);
    }
    sql += ");";

    bool inserted = false;
    if (columnCount > 0) {
        for (const DataRow& row : table->Rows()) {
            sql += "INSERT INTO " + tableName + " VALUES(";
            for (int i = 0; i < columnCount; ++i) {
                if (i > 0)
                    sql += ",";
                sql += QuoteText(row.GetValue(i));
            }
            sql += ");";
            inserted = true;
        }
    }
    if (inserted)
        sql = "BEGIN TRANSACTION;" + sql + "COMMIT TRANSACTION;";

    DataTable result;
    EnsureOpen();
    return ExecuteQuery(sql.c_str(), &result, error);
}

std::string OrvDatabase::QuoteText(const std::string& text)
{
    return Quote(text, '\'');
}

std::string OrvDatabase::QuoteName(const std::string& name)
{
    return Quote(name, '"');
}
