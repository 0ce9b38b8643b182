#include "Vell/Ravlin/AnalyticsStoreDB.h"

#include <sqlite3.h>

#include <cinttypes>
#include <vector>

#include "common/DateTime.h"
#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "database/OrvDatabase.h"
#include "logging/Logger.h"

using OrvaneLogger::LogError;
using OrvaneLogger::LogInformation;

namespace {

const char* const kTableName = "ANALYTICS";
const char* const kTimeColumn = "ACTIONTIME";
const char* const kActionColumn = "ACTION";
const char* const kSourceFile = "AnalyticsStoreDB";
const char* const kFunction = "AnalyticsStoreDB::StoreAnalytics";

}  // namespace

AnalyticsStoreDB::AnalyticsStoreDB(const std::string& directory) {
    if (directory.empty())
        path = "analytics.dat";
    else
        CombinePath(directory, "analytics.dat", path);
    sqlite3_initialize();
}

std::string getCreateQuery() {
    std::string query;
    AppendFormat(query, "CREATE TABLE IF NOT EXISTS %s(%s INTEGER NOT NULL, %s TEXT NOT NULL, UNIQUE(%s, %s));",
                 kTableName, kTimeColumn, kActionColumn, kTimeColumn, kActionColumn);
    DebugPrintf("Analytics table query %s", query.c_str());
    return query;
}

int AnalyticsStoreDB::StoreAnalytics(std::string* error, std::string action) {
    OrvDatabase database(path);
    LogInformation(kSourceFile, __LINE__, kFunction, "AnalyticsStoreDB::StoreAnalytics Entry");

    std::vector<std::string> tables;
    std::string tablesError;
    int result = database.GetTables(&tables, &tablesError);
    if (result != 0) {
        LogError(kSourceFile, __LINE__, kFunction, "Failed to get tables with error %s", tablesError.c_str());
        error->append(tablesError);
        return result;
    }

    std::string batch = "BEGIN TRANSACTION;";
    bool tableExists = false;
    for (const std::string& name : tables)
        if (name == kTableName) tableExists = true;
    if (!tableExists) {
        LogInformation(kSourceFile, __LINE__, kFunction, "Creating Tables %s", kTableName);
        LogInformation(kSourceFile, __LINE__, kFunction, "getCreateQuery %s", getCreateQuery().c_str());
        batch += getCreateQuery();
    }

    const uint64_t now = static_cast<uint64_t>(DateTime::NowUtc().ToTime64());
    std::string insert;
    AppendFormat(insert, "INSERT OR REPLACE INTO %s(%s, %s) VALUES(%" PRIu64 ", %s);", kTableName, kTimeColumn,
                 kActionColumn, now, OrvDatabase::QuoteText(action).c_str());
    LogInformation(kSourceFile, __LINE__, kFunction, "Insert query %s", insert.c_str());

    AppendFormat(batch, "%s COMMIT TRANSACTION;", insert.c_str());
    LogInformation(kSourceFile, __LINE__, kFunction, "%s", batch.c_str());

    result = database.ExecuteNonQuery(batch.c_str(), error);
    if (result != 0) LogError(kSourceFile, __LINE__, kFunction, "%s", error->c_str());
    return result;
}
