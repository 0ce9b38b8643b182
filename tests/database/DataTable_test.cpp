#include "database/DataTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// The text a lookup throws: fixed texts come as a literal, texts with a name
// in them as a std::string. "" when nothing was thrown.
std::string ThrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const char* text) {
        return std::string("literal:") + text;
    } catch (const std::string& text) {
        return "string:" + text;
    }
    return "";
}

int TableNumber(const DataTable& table)
{
    int number = -1;
    EXPECT_EQ(1, std::sscanf(table.Name(), "Table_%d", &number)) << table.Name();
    return number;
}

// NAME (upper case) and value, in that order.
class TwoColumnTable : public ::testing::Test {
protected:
    TwoColumnTable() : table("T")
    {
        table.AddColumn("NAME");
        table.AddColumn("value", ColumnTypeInteger);
    }
    DataTable table;
};

TEST(DataTableTest, DefaultNamesTakeConsecutiveNumbers)
{
    DataTable first;
    DataTable second;
    DataTable named("Given");
    DataTable third;
    EXPECT_EQ(TableNumber(first) + 1, TableNumber(second));
    EXPECT_EQ(TableNumber(second) + 1, TableNumber(third));
    EXPECT_STREQ("Given", named.Name());
    EXPECT_STREQ("", DataTable(nullptr).Name());
}

TEST(DataTableTest, UnnamedColumnsGetFreeGeneratedNames)
{
    DataTable table("T");
    DataColumnCollection& columns = table.Columns();
    EXPECT_EQ(&table, columns.Owner());
    columns.Add("");
    columns.Add("Column_1");  // taken by name, so the next generated name skips it
    columns.Add(nullptr);
    columns.Add(DataColumn());
    const char* expected[] = {"Column_0", "Column_1", "Column_2", "Column_3"};
    ASSERT_EQ(4, columns.Count());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], columns.GetColumn(i).Name()) << i;

    table.Clear();  // the counter keeps counting
    columns.Add("");
    EXPECT_EQ("Column_4", columns.GetColumn(0).Name());
}

TEST(DataTableTest, ColumnCopiesKeepNameAndTypeButNotSize)
{
    DataColumn wide("WIDE", ColumnTypeVarChar, 50);
    EXPECT_EQ(50, wide.Size());
    DataColumnCollection columns(nullptr);
    columns.Add(wide);

    const DataColumn byIndex = columns.GetColumn(0);
    const DataColumn byName = columns.GetColumn("WIDE");
    for (const DataColumn* column : {&byIndex, &byName}) {
        EXPECT_EQ("WIDE", column->Name());
        EXPECT_EQ(ColumnTypeVarChar, column->Type());
        EXPECT_EQ(DataColumn::kDefaultSize, column->Size());
    }
    DataColumn assigned;
    assigned = wide;
    EXPECT_EQ(DataColumn::kDefaultSize, assigned.Size());
}

TEST_F(TwoColumnTable, LookupsByNameDifferInLetterCase)
{
    struct Case {
        const char* name;
        int indexOf;               // case-insensitive
        const char* getColumnThrows;  // exact name, "" when found
    };
    const Case cases[] = {
        {"NAME", 0, ""},
        {"name", 0, "string:column name not found"},
        {"Value", 1, "string:column Value not found"},
        {"value", 1, ""},
        {"missing", -1, "string:column missing not found"},
        {"", -1, "string:column  not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.indexOf, table.Columns().IndexOf(c.name));
        EXPECT_EQ(c.getColumnThrows, ThrownText([&] { table.Columns().GetColumn(c.name); }));
    }
}

TEST_F(TwoColumnTable, RepeatedNameIsAppendedAndTheLaterOneIsFoundByName)
{
    table.AddColumn("NAME", ColumnTypeBlob);
    ASSERT_EQ(3, table.Columns().Count());
    EXPECT_EQ(ColumnTypeText, table.Columns().GetColumn(0).Type());
    EXPECT_EQ(ColumnTypeBlob, table.Columns().GetColumn("NAME").Type());
    EXPECT_EQ(0, table.Columns().IndexOf("NAME"));
}

TEST_F(TwoColumnTable, OutOfRangeLookupsThrowTheirTexts)
{
    DataRow row = table.NewRow();
    const DataRow& constRow = row;
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* thrown;
    };
    const Case cases[] = {
        {"GetColumn(-1)", [&] { table.Columns().GetColumn(-1); }, "literal:Array out of index"},
        {"GetColumn(Count)", [&] { table.Columns().GetColumn(2); }, "literal:Array out of index"},
        {"GetValue(-1)", [&] { row.GetValue(-1); }, "literal:Array out of bound"},
        {"GetValue(Count)", [&] { row.GetValue(2); }, "literal:Array out of bound"},
        {"const GetValue(Count)", [&] { constRow.GetValue(2); }, "literal:Array out of bound"},
        {"GetValue(name)", [&] { row.GetValue(std::string("other")); },
         "string:Cannot find the column 'other'"},
        {"const GetValue(name)", [&] { constRow.GetValue(std::string("other")); },
         "string:Cannot find the column 'other'"},
        {"SetValue", [&] { row.SetValue(5, "other", "x"); }, "string:Cannot find the column 'other'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.thrown, ThrownText(c.call));
    }
    EXPECT_EQ("", row.GetValue(0));
    EXPECT_EQ("", row.GetValue(1));
}

TEST_F(TwoColumnTable, SetValueFallsBackToTheColumnName)
{
    DataRow row = table.NewRow();
    EXPECT_EQ(0, row.SetValue(0, "value", "by index"));
    EXPECT_EQ(0, row.SetValue(-1, "VALUE", "by name"));
    EXPECT_EQ(0, row.SetValue(7, "name", "by name, any case"));
    EXPECT_EQ("by name, any case", row.GetValue(0));
    EXPECT_EQ("by name", row.GetValue(std::string("Value")));
}

TEST_F(TwoColumnTable, AddedRowsAreNumberedInOrder)
{
    for (int i = 0; i < 3; ++i) {
        DataRow row = table.NewRow();
        EXPECT_EQ(-1, row.Index());
        EXPECT_EQ(2, row.Count());
        row.SetValue(0, "", "row " + std::to_string(i));
        EXPECT_EQ(i, table.AddRow(row));
        EXPECT_EQ(i, row.Index());
    }
    ASSERT_EQ(3u, table.Rows().size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, table.Rows()[i].Index());
        EXPECT_EQ("row " + std::to_string(i), table.Rows()[i].GetValue(0));
    }
}

TEST_F(TwoColumnTable, RowCopyTakesTheCollectionsCurrentWidth)
{
    DataRow row = table.NewRow();
    row.SetValue(1, "", "42");
    table.AddRow(row);
    table.AddColumn("LATER");

    // The stored row was copied before LATER existed; it does not hold it.
    const DataRow& stored = table.Rows()[0];
    EXPECT_EQ(3, stored.Count());
    EXPECT_EQ("literal:Array out of bound", ThrownText([&] { stored.GetValue(2); }));
    EXPECT_EQ("string:Cannot find the column 'LATER'",
              ThrownText([&] { stored.GetValue(std::string("LATER")); }));

    // A copy made now is padded with an empty value.
    const DataRow copy(stored);
    EXPECT_EQ(0, copy.Index());
    EXPECT_EQ("42", copy.GetValue(1));
    EXPECT_EQ("", copy.GetValue(2));

    DataRow cleared = table.NewRow();
    cleared.Clear();
    EXPECT_EQ("literal:Array out of bound", ThrownText([&] { cleared.GetValue(0); }));
}

TEST_F(TwoColumnTable, ClearEmptiesColumnsRowsAndTheLoadedFlag)
{
    DataRow row = table.NewRow();
    table.AddRow(row);
    table.SetColumnsLoaded();
    ASSERT_TRUE(table.ColumnsLoaded());

    table.Clear();
    EXPECT_EQ(0, table.Columns().Count());
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_FALSE(table.ColumnsLoaded());
    EXPECT_EQ("string:column NAME not found", ThrownText([&] { table.Columns().GetColumn("NAME"); }));
}

}  // namespace
