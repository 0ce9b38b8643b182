#include "database/StoreWorker.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/HeldDirectoryVfs.h"
#include "database/StoreMessages.h"
#include "platform/ConfinedWorker.h"
#include "platform/DirectoryEntries.h"

namespace store_worker {

namespace {

using store_messages::Reader;
using store_messages::Writer;

constexpr int kBusyTimeoutMs = 10000;
constexpr int kStepsBetweenChecks = 1000;
// The SQL of one call: the tool's batch holds an action name from the
// command line, which the system keeps far below this.
constexpr size_t kLargestRequest = 64 * 1024 * 1024;
constexpr size_t kLargestAnswer = 16;
constexpr const char* kListTablesSql = "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;";

const char* const kSuffixes[] = {"", "-journal", "-wal", "-shm"};
// SQLite's lock bytes: a writer holds the shared range exclusively to change
// the file, which a read lock there keeps it from doing.
constexpr long long kSharedLockFirst = 0x40000000LL + 2;
constexpr long long kSharedLockSize = 510;

// The progress handler: stops the statement (SQLITE_INTERRUPT) once the
// steps left for the call are spent.
int stopPastBudget(void* stepsLeft) {
    long long& left = *static_cast<long long*>(stepsLeft);
    left -= kStepsBetweenChecks;
    return left < 0 ? 1 : 0;
}

// The store may grow by a transaction's pages, and its journal up to the
// store's size; anything larger is written by a store that was prepared to.
void limitFileGrowth(int directory, const std::string& name) {
    unsigned long long largest = 0;
    for (const char* suffix : kSuffixes)
        largest = std::max(largest, directory_entries::SizeAt(directory, (name + suffix).c_str()));
    LimitWrittenFileSize(largest + kFileGrowth);
}

struct Call {
    WorkerChannel* channel;
    bool broken = false;  // the connection went away in the middle of a row
};

// Hands a row to the connection and waits for its answer: the caller's row
// callback decides whether the statement goes on.
int sendRow(void* argument, int count, char** values, char** names) {
    Call& call = *static_cast<Call*>(argument);
    std::string answer;
    if (call.channel->Send(store_messages::WriteRow(count, values, names)) != 0 ||
        call.channel->Receive(answer, kLargestAnswer) != 0 || answer.size() != 1 ||
        (answer[0] != store_messages::kGoOn && answer[0] != store_messages::kStop)) {
        call.broken = true;
        return 1;
    }
    return answer[0] == store_messages::kStop ? 1 : 0;
}

class Connection {
public:
    Connection(int directory, const std::string& name) : store_(directory, name) {}
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // SQLite's result and reason.
    int Open(std::string& reason) {
        LimitHeap();
        const int result = sqlite3_open_v2(store_.StoreName().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                           held_directory_vfs::Name());
        if (db_ == nullptr) return result;
        if (result != SQLITE_OK) {
            reason = sqlite3_errmsg(db_);
            return result;
        }
        // The store's schema is not trusted: it may have been planted. Its
        // triggers still run (an administrator's own, pruning old rows,
        // keeps working), within the bounds every call has.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_exec(db_, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
        sqlite3_progress_handler(db_, kStepsBetweenChecks, stopPastBudget, &stepsLeft_);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        return SQLITE_OK;
    }

    // Runs sql, its rows sent when wanted; false when the connection went
    // away meanwhile.
    bool Run(WorkerChannel& channel, const std::string& sql, bool rowsWanted) {
        const bool transactionBefore = sqlite3_get_autocommit(db_) == 0;
        Call call{&channel};
        char* message = nullptr;
        stepsLeft_ = kStepBudget;
        const int result = sqlite3_exec(db_, sql.c_str(), rowsWanted ? sendRow : nullptr, &call, &message);
        std::string reason;
        if (message != nullptr) {
            reason = message;
            sqlite3_free(message);
        }
        // SQLite stops at the failing statement and leaves a transaction the
        // batch began open; on a connection that lives on, the next
        // "BEGIN TRANSACTION;" would then fail and later statements would
        // join the half-done transaction.
        if (result != SQLITE_OK && !transactionBefore && sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
        if (call.broken) return false;
        return channel.Send(Writer(store_messages::kDone).Number(result).Text(reason).Bytes()) == 0;
    }

    // Lists the tables' names in one answer, as long as they come to no
    // more than kMostNames with their allowances.
    bool ListTables(WorkerChannel& channel, size_t mostNames) {
        struct Listing {
            std::vector<std::string> names;
            size_t left;
            bool past = false;
        } listing{{}, mostNames};
        auto collect = [](void* argument, int count, char** values, char**) -> int {
            Listing& into = *static_cast<Listing*>(argument);
            if (count < 1 || values[0] == nullptr) return 0;
            const size_t cost = std::strlen(values[0]) + store_messages::kValueAllowance;
            if (cost > into.left) {
                into.past = true;
                return 1;
            }
            into.left -= cost;
            into.names.emplace_back(values[0]);
            return 0;
        };
        stepsLeft_ = kStepBudget;
        char* message = nullptr;
        int result = sqlite3_exec(db_, kListTablesSql, collect, &listing, &message);
        std::string reason;
        if (message != nullptr) {
            reason = message;
            sqlite3_free(message);
        }
        if (result == SQLITE_ABORT && listing.past) {
            // Stopped at the bound: the list is not taken.
            result = SQLITE_NOMEM;
            reason = sqlite3_errstr(SQLITE_NOMEM);
        }
        if (result != SQLITE_OK) listing.names.clear();
        Writer answer(store_messages::kTableList);
        answer.Number(result).Text(reason);
        store_messages::WriteTexts(answer, listing.names);
        return channel.Send(answer.Bytes()) == 0;
    }

    int Close() {
        const int result = sqlite3_close(db_);
        db_ = nullptr;
        return result;
    }

private:
    held_directory_vfs::HeldStore store_;
    sqlite3* db_ = nullptr;
    long long stepsLeft_ = 0;
};

}  // namespace

void LimitHeap() {
    const sqlite3_int64 current = sqlite3_hard_heap_limit64(-1);
    if (current <= 0 || current > kHeapLimit) sqlite3_hard_heap_limit64(kHeapLimit);
}

void Serve(WorkerChannel& channel, int directory, const std::string& name, size_t mostNames) {
    limitFileGrowth(directory, name);
    // A store root made in this directory before its runs took the owner's
    // powers, and the owner may not write: it becomes the owner's.
    const int adopted = directory_entries::AdoptFileAt(directory, name.c_str(), kSharedLockFirst, kSharedLockSize);
    Connection connection(directory, name);
    std::string reason = adopted != 0 ? sqlite3_errstr(SQLITE_CANTOPEN) : "";
    const int opened = adopted != 0 ? SQLITE_CANTOPEN : connection.Open(reason);
    if (channel.Send(Writer(store_messages::kOpened).Number(opened).Text(reason).Bytes()) != 0 || opened != SQLITE_OK)
        return;
    for (;;) {
        std::string request;
        if (channel.Receive(request, kLargestRequest) != 0) return;
        Reader reader(request);
        char kind = 0;
        if (!reader.Kind(kind)) return;
        if (kind == store_messages::kClose) {
            channel.Send(Writer(store_messages::kClose).Number(connection.Close()).Bytes());
            return;
        }
        if (kind == store_messages::kTables) {
            if (!reader.AtEnd() || !connection.ListTables(channel, mostNames)) return;
            continue;
        }
        int32_t rowsWanted = 0;
        std::string sql;
        if (kind != store_messages::kRun || !reader.Number(rowsWanted) || !reader.Text(sql) || !reader.AtEnd() ||
            !connection.Run(channel, sql, rowsWanted != 0))
            return;
    }
}

}  // namespace store_worker
