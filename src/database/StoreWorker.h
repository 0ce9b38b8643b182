// The worker side of a connection: the process that holds the SQLite
// connection to a store and runs the connection's SQL (StoreMessages.h), so
// that whatever the store makes SQLite do happens with the powers and within
// the bounds of that process (platform/ConfinedWorker.h), not of the program.
#pragma once

#include <cstddef>
#include <string>

class WorkerChannel;

namespace store_worker {

// The bounds inside the worker, which stop a statement early with SQLite's
// own result, before the worker's process bounds end it:
// - every call runs at most kStepBudget VM steps, then stops with
//   SQLITE_INTERRUPT ("interrupted");
// - SQLite's heap is limited to kHeapLimit (or a lower limit already set),
//   past which an allocation fails with SQLITE_NOMEM ("out of memory");
// - SQLite keeps its temporary storage in memory and opens no file but the
//   store's own (the VFS refuses a temporary file);
// - no file written may grow more than kFileGrowth past the largest of the
//   store's files when the worker starts (SQLITE_FULL past it).
constexpr long long kStepBudget = 10 * 1000 * 1000;
constexpr long long kHeapLimit = 64 * 1024 * 1024;
constexpr unsigned long long kFileGrowth = 64ull * 1024 * 1024;

// Sets SQLite's heap limit to kHeapLimit, unless a lower one is set.
void LimitHeap();

// Opens the store, name in the directory the descriptor holds, answers
// "opened", then serves the connection's messages until it asks to close or
// goes away. The list of tables is answered when the names come to no more
// than mostNames bytes, each counted with store_messages::kValueAllowance;
// a longer one fails with SQLITE_NOMEM ("out of memory").
void Serve(WorkerChannel& channel, int directory, const std::string& name, size_t mostNames);

}  // namespace store_worker
