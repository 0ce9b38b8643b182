#include "database/OrvDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "common/TextUtils.h"
#include "database/StoreMessages.h"
#include "database/StoreWorker.h"
#include "platform/ConfinedWorker.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kUnknownException = " Unknown Exception";
constexpr size_t kLargestAnswer = 64 * 1024;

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

}  // namespace

using store_messages::Reader;
using store_messages::Writer;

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

OrvDatabase::OrvDatabase(const std::string& path) : path_(path) {}

OrvDatabase::~OrvDatabase()
{
    Close();
}

void OrvDatabase::EnsureOpen()
{
    if (worker_ == nullptr)
        StartWorker(path_);
    AwaitOpened();
}

void OrvDatabase::Open(const std::string& path)
{
    Close();
    StartWorker(path);
    AwaitOpened();
}

int OrvDatabase::Close()
{
    int result = SQLITE_OK;
    if (worker_ != nullptr) {
        std::string answer;
        Reader reader(answer);
        char kind = 0;
        int32_t closed = SQLITE_OK;
        if (worker_->Send(Writer(store_messages::kClose).Bytes()) != 0 || (opening_ && !OpenedAnswer().empty()) ||
            worker_->Receive(answer, kLargestAnswer) != 0 || !reader.Kind(kind) || kind != store_messages::kClose ||
            !reader.Number(closed))
            result = SQLITE_INTERRUPT;
        else
            result = closed;
        worker_->Release();
    }
    worker_.reset();
    directory_.reset();
    opening_ = false;
    return result;
}

void OrvDatabase::StartWorker(const std::string& path)
{
    // The tool may run as root in directories a less trusted account owns:
    // the name is reached through trusted links only, and SQLite, which
    // would resolve links by itself, reaches the file and the journal beside
    // it only through the directory so reached, held open (HeldDirectoryVfs),
    // from a worker with that account's powers.
    auto directory = std::make_unique<HeldDirectory>(HeldDirectory::OfFile(path));
    if (directory->Error() != 0)
        throw DBError(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));
    WorkerBounds bounds;
    bounds.addressSpaceGrowth = kWorkerMemory;
    bounds.processorSeconds = kProcessorSeconds;
    bounds.deadline = kConnectionSeconds;
    const std::string name = directory->Name();
    auto worker = std::make_unique<ConfinedWorker>(
        ConfinedWorker::Start(*directory, bounds, [name](WorkerChannel& channel, int held) {
            store_worker::Serve(channel, held, name, kMostRowBytes);
        }));
    if (worker->Error() != 0)
        throw DBError(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));
    worker_ = std::move(worker);
    directory_ = std::move(directory);
    opening_ = true;
}

// The worker's answer to its open; empty when it opened the store. A request
// may have been sent meanwhile: the worker reads it once it has answered.
std::string OrvDatabase::OpenedAnswer()
{
    opening_ = false;
    std::string answer;
    Reader reader(answer);
    char kind = 0;
    int32_t result = SQLITE_CANTOPEN;
    std::string reason;
    if (worker_->Receive(answer, kLargestAnswer) != 0 || !reader.Kind(kind) || kind != store_messages::kOpened ||
        !reader.Number(result) || !reader.Text(reason) || !reader.AtEnd())
        return sqlite3_errstr(SQLITE_CANTOPEN);
    if (result != SQLITE_OK && reason.empty()) {
        // SQLite gave back no connection object at all.
        AppendFormat(reason, "Couldn't create DB Handle failed with Error %d\n", result);
    }
    openedResult_ = result;
    return result == SQLITE_OK ? std::string() : reason;
}

void OrvDatabase::AwaitOpened()
{
    if (!opening_)
        return;
    openedResult_ = SQLITE_CANTOPEN;
    const std::string reason = OpenedAnswer();
    if (reason.empty())
        return;
    const int result = openedResult_;
    worker_.reset();
    directory_.reset();
    throw DBError(result, reason);
}

int OrvDatabase::WorkerFailed(int failure, std::string* error)
{
    worker_.reset();
    directory_.reset();
    const int result = failure == EMSGSIZE ? SQLITE_NOMEM : SQLITE_INTERRUPT;
    error->append(sqlite3_errstr(result));
    return result;
}

// The worker runs the statements; each row it finds comes here for the
// caller's callback, whose answer decides whether the statement goes on.
int OrvDatabase::Exchange(const char* sql, RowCallback callback, void* argument, std::string* error)
{
    // The callback of ExecuteNonQuery takes no row: the worker sends none.
    const bool rowsWanted = callback != nullptr && !(callback == FillTableCallback && argument == nullptr);
    if (const int failed = worker_->Send(Writer(store_messages::kRun).Number(rowsWanted ? 1 : 0).Text(sql).Bytes()))
        return WorkerFailed(failed, error);
    AwaitOpened();
    size_t budget = kMostRowBytes;
    for (;;) {
        std::string answer;
        if (const int failed = worker_->Receive(answer, budget))
            return WorkerFailed(failed, error);
        if (!answer.empty() && answer[0] == store_messages::kRow) {
            store_messages::Row row;
            if (!ReadRow(answer, row) || budget - answer.size() < row.values.size() * store_messages::kValueAllowance)
                return WorkerFailed(EMSGSIZE, error);
            budget -= answer.size() + row.values.size() * store_messages::kValueAllowance;
            std::vector<char*> values(row.values.size());
            std::vector<char*> names(row.names.size());
            for (size_t i = 0; i < values.size(); ++i) {
                values[i] = row.nullValues[i] ? nullptr : &row.values[i][0];
                names[i] = row.nullNames[i] ? nullptr : &row.names[i][0];
            }
            const int stop = callback(argument, static_cast<int>(values.size()), values.data(), names.data());
            const Writer goOn(stop != 0 ? store_messages::kStop : store_messages::kGoOn);
            if (const int failed = worker_->Send(goOn.Bytes()))
                return WorkerFailed(failed, error);
            continue;
        }
        Reader reader(answer);
        char kind = 0;
        int32_t result = 0;
        std::string reason;
        if (!reader.Kind(kind) || kind != store_messages::kDone || !reader.Number(result) || !reader.Text(reason) ||
            !reader.AtEnd())
            return WorkerFailed(EPROTO, error);
        error->append(reason);
        return result;
    }
}

int OrvDatabase::Run(const char* sql, RowCallback callback, void* argument, std::string* error,
                     FailedOpenText failedOpenText)
{
    try {
        if (worker_ == nullptr)
            StartWorker(path_);
        return Exchange(sql, callback, argument, error);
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
        // The listing's table takes a number of the process-wide counter, as
        // it always has, though the names now come without it.
        const DataTable listing;
        if (worker_ == nullptr)
            StartWorker(path_);
        // The worker lists them in one answer, within the bound of one
        // call's rows.
        if (const int failed = worker_->Send(Writer(store_messages::kTables).Bytes()))
            return WorkerFailed(failed, error);
        AwaitOpened();
        std::string answer;
        if (const int failed = worker_->Receive(answer, kMostRowBytes + kLargestAnswer))
            return WorkerFailed(failed, error);
        Reader reader(answer);
        char kind = 0;
        int32_t result = 0;
        std::string reason;
        std::vector<std::string> listed;
        if (!reader.Kind(kind) || kind != store_messages::kTableList || !reader.Number(result) ||
            !reader.Text(reason) || !store_messages::ReadTexts(reader, listed) || !reader.AtEnd())
            return WorkerFailed(EPROTO, error);
        error->append(reason);
        if (result == 0) {
            for (std::string& name : listed) {
                ToUpperInPlace(name);
                names->push_back(std::move(name));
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
