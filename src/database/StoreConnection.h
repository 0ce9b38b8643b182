// What every connection of the database layer to a store sets before its
// first statement. The store may have been planted with a schema of its own:
// the connection is defensive (SQLITE_DBCONFIG_DEFENSIVE) and trusts no
// function in the schema that SQLite does not hold innocuous
// (SQLITE_DBCONFIG_TRUSTED_SCHEMA off); other processes on the store are
// waited for up to busyTimeoutMs.
#pragma once

#include <sqlite3.h>

inline void DistrustStoreSchema(sqlite3* db, int busyTimeoutMs)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(db, busyTimeoutMs);
}
