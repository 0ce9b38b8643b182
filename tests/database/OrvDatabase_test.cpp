#include "database/OrvDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

// A fresh directory per test. The database layer is handed paths in the
// system's own Windows form ("C:\...\name"), as the tool hands them.
class DatabaseDir : public ::testing::Test {
protected:
    fs::path NativeFile(const std::string& name) const { return dir_.path(name); }
    std::string WindowsFile(const std::string& name) const { return dir_.windows(name); }

    ravlin_test::TempDir dir_;
};

// Reads rows back through a connection of its own.
Rows Query(const std::string& path, const char* sql)
{
    OrvDatabase db(path);
    DataTable table("Check");
    std::string error;
    EXPECT_EQ(0, db.ExecuteQuery(sql, &table, &error)) << error;
    Rows rows;
    for (const DataRow& row : table.Rows()) {
        rows.emplace_back();
        for (int i = 0; i < row.Count(); ++i)
            rows.back().push_back(row.GetValue(i));
    }
    return rows;
}

std::vector<std::string> ColumnNames(const DataTable& table)
{
    std::vector<std::string> names;
    for (int i = 0; i < table.Columns().Count(); ++i)
        names.push_back(table.Columns().GetColumn(i).Name());
    return names;
}

int TableNumber(const DataTable& table)
{
    int number = -1;
    EXPECT_EQ(1, std::sscanf(table.Name(), "Table_%d", &number)) << table.Name();
    return number;
}

TEST_F(DatabaseDir, OpensTheMappedFileOnFirstUse)
{
    OrvDatabase db(WindowsFile("analytics.dat"));
    EXPECT_FALSE(fs::exists(NativeFile("analytics.dat")));

    std::vector<std::string> names;
    std::string error;
    EXPECT_EQ(0, db.GetTables(&names, &error));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ("", error);
    EXPECT_TRUE(fs::exists(NativeFile("analytics.dat")));
    EXPECT_FALSE(fs::exists(WindowsFile("analytics.dat")));  // no file named C:\... in the current directory
}

TEST_F(DatabaseDir, FailedOpenReportsSqlitesReasonAndKeepsNothing)
{
    const std::string path = WindowsFile("missing\\analytics.dat");
    const std::string reason = "unable to open database file";
    struct Case {
        const char* operation;
        int (*run)(OrvDatabase&, std::string*);
        std::string expectedText;  // the caller's text was "earlier;"
    };
    const Case cases[] = {
        {"ExecuteQuery appends",
         [](OrvDatabase& db, std::string* e) {
             DataTable table("T");
             return db.ExecuteQuery("SELECT 1;", &table, e);
         },
         "earlier;" + reason},
        {"ExecuteNonQuery replaces",
         [](OrvDatabase& db, std::string* e) { return db.ExecuteNonQuery("SELECT 1;", e); },
         reason},
        {"Execute replaces",
         [](OrvDatabase& db, std::string* e) { return db.Execute("SELECT 1;", nullptr, nullptr, e); },
         reason},
        {"GetTables replaces",
         [](OrvDatabase& db, std::string* e) {
             std::vector<std::string> names;
             return db.GetTables(&names, e);
         },
         reason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        OrvDatabase db(path);
        std::string error = "earlier;";
        EXPECT_EQ(SQLITE_CANTOPEN, c.run(db, &error));
        EXPECT_EQ(c.expectedText, error);
        // Every call tries the open again: it does not hold a dead connection.
        error = "earlier;";
        EXPECT_EQ(SQLITE_CANTOPEN, c.run(db, &error));
        EXPECT_EQ(c.expectedText, error);
    }
    EXPECT_FALSE(fs::exists(NativeFile("missing")));

    // EnsureOpen and CreateTable let the failure pass as DBError.
    OrvDatabase db(path);
    try {
        db.EnsureOpen();
        ADD_FAILURE() << "EnsureOpen did not throw";
    } catch (const DBError& e) {
        EXPECT_EQ(SQLITE_CANTOPEN, e.Code());
        EXPECT_EQ(reason, e.Message());
    }
    DataTable table("T");
    std::string error;
    EXPECT_THROW(db.CreateTable(&table, &error), DBError);

    // Once the directory exists, the same object opens it.
    fs::create_directory(NativeFile("missing"));
    EXPECT_EQ(0, db.ExecuteNonQuery("CREATE TABLE t(a);", &error)) << error;
    EXPECT_TRUE(fs::exists(NativeFile("missing") / "analytics.dat"));
}

TEST_F(DatabaseDir, FileThatIsNoDatabaseFailsAtTheFirstStatement)
{
    const std::string content = "plain text, not a database file\n";
    std::FILE* file = std::fopen(NativeFile("text.dat").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fputs(content.c_str(), file);
    std::fclose(file);

    OrvDatabase db(WindowsFile("text.dat"));
    std::vector<std::string> names;
    std::string error = "earlier:";
    EXPECT_EQ(SQLITE_NOTADB, db.GetTables(&names, &error));
    EXPECT_EQ("earlier:file is not a database", error);  // SQLite's own failures are appended
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(content.size(), fs::file_size(NativeFile("text.dat")));
}

TEST_F(DatabaseDir, FailedBatchLeavesNoTransactionOpen)
{
    const std::string path = WindowsFile("batch.dat");
    OrvDatabase db(path);
    std::string error = "before:";
    const char* failing =
        "BEGIN TRANSACTION;"
        "CREATE TABLE kept(a);"
        "INSERT INTO kept VALUES(1);"
        "INSERT INTO nosuch VALUES(1);"
        "COMMIT TRANSACTION;";
    EXPECT_EQ(SQLITE_ERROR, db.ExecuteNonQuery(failing, &error));
    EXPECT_EQ("before:no such table: nosuch", error);

    // The same connection starts a new transaction; the failed one left nothing.
    error.clear();
    EXPECT_EQ(0, db.ExecuteNonQuery("BEGIN TRANSACTION;CREATE TABLE other(a);COMMIT TRANSACTION;",
                                    &error))
        << error;
    EXPECT_EQ((Rows{{"other"}}), Query(path, "SELECT name FROM sqlite_master WHERE type = 'table';"));

    // The same holds for the batch that CreateTable writes.
    DataTable table("withRows");
    table.AddColumn("a");
    DataRow row = table.NewRow();
    table.AddRow(row);
    EXPECT_EQ(0, db.ExecuteNonQuery("CREATE TABLE \"withRows\"(a, b);", &error)) << error;
    EXPECT_EQ(SQLITE_ERROR, db.CreateTable(&table, &error));
    EXPECT_EQ(0, db.ExecuteNonQuery("BEGIN TRANSACTION;COMMIT TRANSACTION;", &error)) << error;
}

TEST_F(DatabaseDir, TransactionOpenedByAnEarlierCallIsTheCallers)
{
    const std::string path = WindowsFile("caller.dat");
    OrvDatabase db(path);
    std::string error;
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE t(a);BEGIN TRANSACTION;INSERT INTO t VALUES(1);",
                                    &error))
        << error;
    EXPECT_EQ(SQLITE_ERROR, db.ExecuteNonQuery("INSERT INTO nosuch VALUES(2);", &error));
    EXPECT_EQ(0, db.ExecuteNonQuery("INSERT INTO t VALUES(3);COMMIT TRANSACTION;", &error)) << error;
    EXPECT_EQ((Rows{{"1"}, {"3"}}), Query(path, "SELECT a FROM t ORDER BY a;"));
}

TEST_F(DatabaseDir, TablesAreListedUpperCasedInTheOrderOfTheirStoredNames)
{
    const std::string path = WindowsFile("tables.dat");
    OrvDatabase db(path);
    std::string error;
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE analytics(a);CREATE TABLE Beta(a);"
                                    "CREATE TABLE alpha(a);CREATE TABLE \"grün\"(a);",
                                    &error))
        << error;

    std::vector<std::string> names = {"KEPT"};
    DataTable before;
    EXPECT_EQ(0, db.GetTables(&names, &error));
    DataTable after;
    // Binary order of the stored names: upper-case letters sort first.
    EXPECT_EQ((std::vector<std::string>{"KEPT", "BETA", "ALPHA", "ANALYTICS", "GRÜN"}), names);
    EXPECT_EQ("", error);
    EXPECT_EQ(TableNumber(before) + 2, TableNumber(after));  // the listing takes one number
}

TEST_F(DatabaseDir, QueryFillsColumnsAndRowsAsText)
{
    OrvDatabase db(WindowsFile("query.dat"));
    std::string error;
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE t(id INTEGER, name TEXT, price REAL);"
                                    "INSERT INTO t VALUES(1, 'one', 1.5);"
                                    "INSERT INTO t VALUES(NULL, 'first is NULL', 2);"
                                    "INSERT INTO t VALUES(3, NULL, NULL);",
                                    &error))
        << error;

    DataTable table("Result");
    ASSERT_EQ(0, db.ExecuteQuery("SELECT id, name, price AS cost FROM t ORDER BY rowid;", &table, &error))
        << error;
    EXPECT_TRUE(table.ColumnsLoaded());
    EXPECT_EQ((std::vector<std::string>{"id", "name", "cost"}), ColumnNames(table));
    for (int i = 0; i < table.Columns().Count(); ++i) {
        EXPECT_EQ(ColumnTypeText, table.Columns().GetColumn(i).Type());
        EXPECT_EQ(DataColumn::kDefaultSize, table.Columns().GetColumn(i).Size());
    }
    // The row with NULL in its first column is left out; later NULLs are empty.
    ASSERT_EQ(2u, table.Rows().size());
    EXPECT_EQ(0, table.Rows()[0].Index());
    EXPECT_EQ(1, table.Rows()[1].Index());
    EXPECT_EQ("one", table.Rows()[0].GetValue(std::string("NAME")));
    EXPECT_EQ("1.5", table.Rows()[0].GetValue(2));
    EXPECT_EQ("3", table.Rows()[1].GetValue(0));
    EXPECT_EQ("", table.Rows()[1].GetValue(1));
    EXPECT_EQ("", table.Rows()[1].GetValue(2));

    // A second query into the same table keeps its columns and appends.
    ASSERT_EQ(0, db.ExecuteQuery("SELECT 9 AS other;", &table, &error)) << error;
    EXPECT_EQ((std::vector<std::string>{"id", "name", "cost"}), ColumnNames(table));
    ASSERT_EQ(3u, table.Rows().size());
    EXPECT_EQ("9", table.Rows()[2].GetValue(0));
    EXPECT_EQ("", table.Rows()[2].GetValue(1));
}

TEST_F(DatabaseDir, RowWiderThanTheLoadedColumnsStopsTheQuery)
{
    OrvDatabase db(WindowsFile("wide.dat"));
    DataTable table("Result");
    table.AddColumn("only");
    table.SetColumnsLoaded();
    std::string error;
    EXPECT_EQ(SQLITE_ABORT, db.ExecuteQuery("SELECT 1, 2;", &table, &error));
    EXPECT_EQ("query aborted", error);
    EXPECT_TRUE(table.Rows().empty());
}

TEST_F(DatabaseDir, RowsAreDroppedWithoutATable)
{
    const std::string path = WindowsFile("drop.dat");
    OrvDatabase db(path);
    std::string error;
    EXPECT_EQ(0, db.ExecuteQuery("CREATE TABLE t(a);INSERT INTO t VALUES('x');SELECT a FROM t;",
                                 nullptr, &error))
        << error;
    EXPECT_EQ(0, db.ExecuteNonQuery("SELECT a FROM t;", &error)) << error;
    EXPECT_EQ((Rows{{"x"}}), Query(path, "SELECT a FROM t;"));
}

TEST_F(DatabaseDir, SqliteMessageIsAppendedWithoutSeparator)
{
    OrvDatabase db(WindowsFile("message.dat"));
    struct Case {
        const char* sql;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"SELECT * FROM nosuch;", SQLITE_ERROR, "no such table: nosuch"},
        {"SELEC 1;", SQLITE_ERROR, "near \"SELEC\": syntax error"},
        {"CREATE TABLE IF NOT EXISTS u(a UNIQUE);INSERT OR IGNORE INTO u VALUES(1);"
         "INSERT INTO u VALUES(1);",
         SQLITE_CONSTRAINT, "UNIQUE constraint failed: u.a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        std::string error = "prefix:";
        EXPECT_EQ(c.result, db.ExecuteNonQuery(c.sql, &error));
        EXPECT_EQ(std::string("prefix:") + c.message, error);

        DataTable table("T");
        error = "prefix:";
        EXPECT_EQ(c.result, db.ExecuteQuery(c.sql, &table, &error));
        EXPECT_EQ(std::string("prefix:") + c.message, error);
    }
}

struct Collected {
    int calls = 0;
    std::vector<std::string> values;
};

int Collect(void* argument, int count, char** values, char**)
{
    Collected* collected = static_cast<Collected*>(argument);
    ++collected->calls;
    for (int i = 0; i < count; ++i)
        collected->values.push_back(values[i] != nullptr ? values[i] : "<null>");
    return collected->calls == 2 ? 1 : 0;  // stop after the second row
}

TEST_F(DatabaseDir, ExecuteHandsRowsToTheCallersCallback)
{
    OrvDatabase db(WindowsFile("callback.dat"));
    Collected collected;
    std::string error;
    EXPECT_EQ(SQLITE_ABORT,
              db.Execute("SELECT 1, NULL UNION ALL SELECT 2, 'b' UNION ALL SELECT 3, 'c';", Collect,
                         &collected, &error));
    EXPECT_EQ(2, collected.calls);
    EXPECT_EQ((std::vector<std::string>{"1", "<null>", "2", "b"}), collected.values);
    EXPECT_EQ("query aborted", error);
}

TEST(QuoteTest, QuotesDoubleTheirOwnQuoteCharacter)
{
    struct Case {
        const char* text;
        const char* asText;
        const char* asName;
    };
    const Case cases[] = {
        {"", "''", "\"\""},
        {"plain", "'plain'", "\"plain\""},
        {"it's", "'it''s'", "\"it's\""},
        {"''", "''''''", "\"''\""},
        {"say \"hi\"", "'say \"hi\"'", "\"say \"\"hi\"\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.asText, OrvDatabase::QuoteText(c.text));
        EXPECT_EQ(c.asName, OrvDatabase::QuoteName(c.text));
    }
}

TEST_F(DatabaseDir, QuotedValuesAreStoredUnchanged)
{
    const std::string path = WindowsFile("quoted.dat");
    OrvDatabase db(path);
    std::string error;
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE t(v TEXT);", &error)) << error;
    const std::string values[] = {"it's", "'); DROP TABLE t; --", "\"double\"", "", "grüße ✓"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string sql = "INSERT INTO t VALUES(" + OrvDatabase::QuoteText(value) + ");";
        EXPECT_EQ(0, db.ExecuteNonQuery(sql.c_str(), &error)) << error;
    }
    Rows expected;
    for (const std::string& value : values)
        expected.push_back({value});
    EXPECT_EQ(expected, Query(path, "SELECT v FROM t ORDER BY rowid;"));
}

// Columns of every type code, one with a double quote in its name.
class TypedTable : public DatabaseDir {
protected:
    TypedTable() : table("it's \"typed\"")
    {
        table.AddColumn("text", ColumnTypeText);
        table.Columns().Add(DataColumn("var\"char", ColumnTypeVarChar, 50));
        table.AddColumn("integer", ColumnTypeInteger);
        table.AddColumn("numeric", ColumnTypeNumeric);
        table.AddColumn("datetime", ColumnTypeDateTime);
        table.AddColumn("blob", ColumnTypeBlob);
        table.AddColumn("other", 9);
    }

    void AddRow(const std::vector<std::string>& values)
    {
        DataRow row = table.NewRow();
        for (size_t i = 0; i < values.size(); ++i)
            row.SetValue(static_cast<int>(i), "", values[i]);
        table.AddRow(row);
    }

    DataTable table;
};

TEST_F(TypedTable, CreateTableDeclaresEveryTypeAndInsertsTheRows)
{
    const std::string path = WindowsFile("create.dat");
    OrvDatabase db(path);
    std::string error;
    ASSERT_EQ(0, db.CreateTable(&table, &error)) << error;
    EXPECT_EQ((Rows{{"CREATE TABLE \"it's \"\"typed\"\"\"(\"text\" TEXT,\"var\"\"char\" VARCHAR(20),"
                     "\"integer\" INTEGER,\"numeric\" NUMERIC,\"datetime\" DATETIME,\"blob\" BLOB,"
                     "\"other\" TEXT)"}}),
              Query(path, "SELECT sql FROM sqlite_master WHERE type = 'table';"));
    EXPECT_EQ((Rows{}), Query(path, "SELECT * FROM \"it's \"\"typed\"\"\";"));

    AddRow({"it's", "b", "1", "2.5", "2024-01-01", "x", "y"});
    AddRow({"", "", "", "", "", "", "'); --"});
    ASSERT_EQ(0, db.CreateTable(&table, &error)) << error;
    EXPECT_EQ((Rows{{"it's", "b", "1", "2.5", "2024-01-01", "x", "y"}, {"", "", "", "", "", "", "'); --"}}),
              Query(path, "SELECT * FROM \"it's \"\"typed\"\"\" ORDER BY rowid;"));
}

TEST_F(TypedTable, CreateTableOfAShortRowThrows)
{
    AddRow({"a"});
    table.AddColumn("later");
    OrvDatabase db(WindowsFile("short.dat"));
    std::string error;
    try {
        db.CreateTable(&table, &error);
        ADD_FAILURE() << "CreateTable did not throw";
    } catch (const char* text) {
        EXPECT_STREQ("Array out of bound", text);
    }
}

TEST_F(DatabaseDir, CreateTableWithoutColumnsIsRejectedBySqlite)
{
    OrvDatabase db(WindowsFile("empty.dat"));
    DataTable table("bare");
    DataRow row = table.NewRow();
    table.AddRow(row);
    std::string error;
    EXPECT_EQ(SQLITE_ERROR, db.CreateTable(&table, &error));
    EXPECT_EQ("near \")\": syntax error", error);
}

TEST_F(DatabaseDir, OpenMovesToAnotherFileAndCloseReturnsToTheStoredPath)
{
    const std::string first = WindowsFile("first.dat");
    const std::string second = WindowsFile("second.dat");
    OrvDatabase db(first);
    std::string error;
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE in_first(a);", &error)) << error;

    db.Open(second);
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE in_second(a);", &error)) << error;
    EXPECT_EQ(SQLITE_OK, db.Close());
    EXPECT_EQ(SQLITE_OK, db.Close());

    std::vector<std::string> names;
    ASSERT_EQ(0, db.GetTables(&names, &error)) << error;
    EXPECT_EQ((std::vector<std::string>{"IN_FIRST"}), names);
    EXPECT_EQ((Rows{{"in_second"}}), Query(second, "SELECT name FROM sqlite_master;"));
}

// A second hard link at the store's name or at its journal's may be anybody's
// file anywhere: the file is not used, the statement fails as for a file that
// cannot be opened, and the linked file keeps its contents.
TEST_F(DatabaseDir, AStoreOrJournalWithASecondHardLinkIsNotUsed)
{
    // Begins with a zero byte, as many binary files do: as a journal it is
    // not hot, and a transaction would write its journal into it.
    const std::string othersBytes("\0another file", 13);
    struct Case {
        const char* what;
        const char* linkedName;
    } cases[] = {{"the store", "store.dat"}, {"its journal", "store.dat-journal"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(NativeFile("held"));
        fs::create_directory(NativeFile("held"));
        const std::string store = WindowsFile("held\\store.dat");
        std::string error;
        ASSERT_EQ(0, OrvDatabase(store).ExecuteNonQuery("CREATE TABLE t(a);", &error)) << error;
        if (std::string(c.linkedName) == "store.dat")
            fs::remove(NativeFile("held/store.dat"));
        dir_.writeFile("other", othersBytes);
        fs::create_hard_link(NativeFile("other"), NativeFile("held") / c.linkedName);

        OrvDatabase db(store);
        EXPECT_EQ(SQLITE_CANTOPEN, db.ExecuteNonQuery("CREATE TABLE IF NOT EXISTS t(a); INSERT INTO t VALUES(1);", &error));
        EXPECT_EQ("unable to open database file: " + WindowsFile(std::string("held\\") + c.linkedName) +
                      " is not a regular file with a single link",
                  error);
        EXPECT_TRUE(dir_.readFile("other") == othersBytes);
    }
}

// Every call of the run operations has its own budget of VM steps, far above
// what the tool's statements take (a few hundred): a statement that needs
// more stops with SQLITE_INTERRUPT and its transaction is rolled back. A
// recursive count takes 16 steps a row.
TEST_F(DatabaseDir, EachCallStopsPastItsOwnBudgetOfVmSteps)
{
    const std::string path = WindowsFile("steps.dat");
    OrvDatabase db(path);
    std::string error;
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE t(n);", &error)) << error;
    const std::string counting = "INSERT INTO t SELECT (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                 "LIMIT %d) SELECT count(*) FROM c);";
    auto countTo = [&](int rows) {
        std::string sql = counting;
        sql.replace(sql.find("%d"), 2, std::to_string(rows));
        error.clear();
        return db.ExecuteNonQuery(("BEGIN TRANSACTION;" + sql + "COMMIT TRANSACTION;").c_str(), &error);
    };
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(0, countTo(500 * 1000)) << error;  // 8 million steps
    EXPECT_EQ(SQLITE_INTERRUPT, countTo(700 * 1000));  // 11.2 million
    EXPECT_EQ("interrupted", error);
    EXPECT_EQ((Rows{{"3"}}), Query(path, "SELECT count(*) FROM t;"));
}

// SQLite's heap limit is the whole process's: opening a store sets it to
// 64 MiB, unless a lower one is set already.
TEST_F(DatabaseDir, OpeningLimitsTheHeapUnlessALowerLimitIsSet)
{
    const sqlite3_int64 before = sqlite3_hard_heap_limit64(-1);
    const sqlite3_int64 mib = 1024 * 1024;
    struct Case {
        sqlite3_int64 set;
        sqlite3_int64 expected;
    } cases[] = {{0, 64 * mib}, {1024 * mib, 64 * mib}, {64 * mib + 1, 64 * mib}, {64 * mib, 64 * mib}, {16 * mib, 16 * mib}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        sqlite3_hard_heap_limit64(c.set);
        OrvDatabase db(WindowsFile("heap.dat"));
        db.EnsureOpen();
        EXPECT_EQ(c.expected, sqlite3_hard_heap_limit64(-1));
    }
    sqlite3_hard_heap_limit64(before);
}

// The rows of one call are taken up to a bound, each value counted with an
// allowance: a call whose rows come to more fails, and the connection goes
// on.
TEST_F(DatabaseDir, TheRowsOfOneCallAreTakenUpToABound)
{
    OrvDatabase db(WindowsFile("rows.dat"));
    const std::string rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT %d) ";
    struct Case {
        const char* what;
        int count;
        const char* select;
        int expected;
    } cases[] = {
        {"8 MiB of long values", 128, "SELECT printf('%.*c', 65536, 'a') FROM c;", SQLITE_OK},
        {"24 MiB of long values", 384, "SELECT printf('%.*c', 65536, 'a') FROM c;", SQLITE_NOMEM},
        {"a million short values", 1000 * 1000, "SELECT x FROM c;", SQLITE_NOMEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string sql = rows;
        sql.replace(sql.find("%d"), 2, std::to_string(c.count));
        DataTable table("Rows");
        std::string error;
        EXPECT_EQ(c.expected, db.ExecuteQuery((sql + c.select).c_str(), &table, &error));
        EXPECT_EQ(c.expected == SQLITE_OK ? "" : "out of memory", error);
        if (c.expected == SQLITE_OK) {
            EXPECT_EQ(static_cast<size_t>(c.count), table.Rows().size());
        }
    }
    std::string error;
    EXPECT_EQ(0, db.ExecuteNonQuery("CREATE TABLE t(a);", &error)) << error;
}

}  // namespace

// Several connections of one process over a store in WAL mode: one that
// closes while another still holds the store leaves its descriptor to
// SQLite, which gives it to the next connection instead of opening the store
// again. That connection still knows its store's owner, and uses the WAL.
TEST_F(DatabaseDir, ConnectionsOfOneProcessShareAStoreInWalMode)
{
    const std::string path = WindowsFile("wal.dat");
    std::string error;
    OrvDatabase first(path);
    ASSERT_EQ(0, first.ExecuteNonQuery("PRAGMA journal_mode = WAL; CREATE TABLE T(X); INSERT INTO T VALUES (1);",
                                       &error))
        << error;
    {
        OrvDatabase second(path);
        EXPECT_EQ(0, second.ExecuteNonQuery("INSERT INTO T VALUES (2);", &error)) << error;
    }
    {
        OrvDatabase third(path);
        EXPECT_EQ(0, third.ExecuteNonQuery("INSERT INTO T VALUES (3);", &error)) << error;
    }
    EXPECT_EQ(Query(path, "SELECT X FROM T ORDER BY X"), (Rows{{"1"}, {"2"}, {"3"}}));
}
