// In-memory result tables: query results held as UTF-8 text, one value per
// column, nothing converted to numbers.
//
// Failed lookups throw a message text and change nothing: the fixed texts
// ("Array out of index", "Array out of bound") as a `const char*` literal, the
// texts that carry a name ("column %s not found", "Cannot find the column
// '%s'") as a `std::string`, so the text outlives the function that built it.
//
// A table, its columns and its rows serve one thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class DataTable;
class DataColumnCollection;

// The column type codes. Only OrvDatabase::CreateTable reads them, to choose
// the declared type of a column.
enum ColumnType {
    ColumnTypeText = 0,
    ColumnTypeVarChar = 1,  // variable-length text of the column's size
    ColumnTypeInteger = 2,
    ColumnTypeNumeric = 3,
    ColumnTypeDateTime = 4,
    ColumnTypeBlob = 5,
};

// A column: name, type code and size (the length of a ColumnTypeVarChar
// column).
//
// Surprise: a copy carries the name and the type but NOT the size, which is
// reset to the default 20. Every column read back from a collection is such a
// copy and therefore has the size 20.
class DataColumn {
public:
    static constexpr int kDefaultSize = 20;

    DataColumn() = default;
    explicit DataColumn(const std::string& name, int type = ColumnTypeText, int size = kDefaultSize)
        : name_(name), type_(type), size_(size) {}
    DataColumn(const DataColumn& other) : name_(other.name_), type_(other.type_) {}
    DataColumn& operator=(const DataColumn& other)
    {
        name_ = other.name_;
        type_ = other.type_;
        size_ = kDefaultSize;
        return *this;
    }

    const std::string& Name() const { return name_; }
    int Type() const { return type_; }
    int Size() const { return size_; }
    void SetName(const std::string& name) { name_ = name; }
    void SetType(int type) { type_ = type; }
    void SetSize(int size) { size_ = size; }

private:
    std::string name_;
    int type_ = ColumnTypeText;
    int size_ = kDefaultSize;
};

// The columns of one table, in the order they were added, with a second index
// by exact (case-sensitive) name. Names need not be unique; the index by name
// then holds the column added last.
class DataColumnCollection {
public:
    explicit DataColumnCollection(DataTable* owner) : owner_(owner) {}
    virtual ~DataColumnCollection() = default;
    DataColumnCollection(const DataColumnCollection&) = delete;
    DataColumnCollection& operator=(const DataColumnCollection&) = delete;

    // Adds the column. A column without a name gets the first free generated
    // name "Column_<n>" (n counts up over the collection's whole life, also
    // across Clear). A null name counts as empty.
    void Add(DataColumn column);
    void Add(const char* name, int type);
    void Add(const char* name);

    // A copy of the column at index; throws "Array out of index" outside
    // [0, Count()).
    DataColumn GetColumn(int index) const;
    // A copy of the column of exactly that name; throws
    // "column <name> not found".
    DataColumn GetColumn(const char* name) const;

    // Position of the first column whose name equals name when both are
    // upper-cased (so "name" finds "NAME"); -1 when none does.
    int IndexOf(const char* name) const;

    int Count() const { return static_cast<int>(columns_.size()); }

    // Removes every column; the counter of generated names keeps counting.
    void Clear();

    DataTable* Owner() const { return owner_; }

private:
    std::vector<DataColumn> columns_;
    std::map<std::string, DataColumn> byName_;
    DataTable* owner_;  // not owned
    int nameCounter_ = 0;
};

// One row: a text per column of the table it was made for. The row points to
// its table and that table's columns and must not outlive them.
class DataRow {
public:
    DataRow(DataTable* table, DataColumnCollection* columns);
    // The copy has exactly as many values as the collection has columns now:
    // the other row's values in order, empty texts where it has fewer.
    DataRow(const DataRow& other);
    DataRow& operator=(const DataRow& other);

    // The value at index; throws "Array out of bound" when the index is not a
    // column of the row.
    std::string& GetValue(int index);
    const std::string& GetValue(int index) const;
    // The value of the column found by DataColumnCollection::IndexOf (letter
    // case ignored); throws "Cannot find the column '<name>'".
    std::string& GetValue(const std::string& columnName);
    const std::string& GetValue(const std::string& columnName) const;

    // Sets the value at index when that is a column of the row, otherwise at
    // the column of that name; throws "Cannot find the column '<name>'" when
    // neither is. Returns 0.
    int SetValue(int index, const std::string& columnName, const std::string& value);

    int Index() const { return index_; }
    // The column count of the row's collection.
    int Count() const;
    // Removes every value.
    void Clear() { values_.clear(); }

private:
    friend class DataTable;

    bool HoldsIndex(int index) const;
    int FindColumn(const std::string& columnName) const;

    int index_ = -1;
    std::vector<std::string> values_;
    DataTable* table_;               // not owned
    DataColumnCollection* columns_;  // not owned
};

// A table: its own column collection and a list of rows.
class DataTable {
public:
    // Named "Table_<n>" with the next number of the process-wide table counter
    // (not synchronised: the tables are made on one thread).
    DataTable();
    // A null name counts as empty.
    explicit DataTable(const char* name);
    virtual ~DataTable();
    DataTable(const DataTable&) = delete;
    DataTable& operator=(const DataTable&) = delete;

    // A row bound to this table, index -1, one empty value per column.
    DataRow NewRow();
    // Sets row's index to the current row count, appends a copy of it and
    // returns that index.
    int AddRow(DataRow& row);

    void AddColumn(const char* name);
    void AddColumn(const char* name, int type);

    // Removes every column and row and clears ColumnsLoaded, so the next query
    // result defines the columns again.
    void Clear();

    const char* Name() const { return name_.c_str(); }
    DataColumnCollection& Columns() { return *columns_; }
    const DataColumnCollection& Columns() const { return *columns_; }
    std::vector<DataRow>& Rows() { return rows_; }
    const std::vector<DataRow>& Rows() const { return rows_; }

    // Whether the columns of a query result have been added (set by the row
    // callback of OrvDatabase::ExecuteQuery).
    bool ColumnsLoaded() const { return columnsLoaded_; }
    void SetColumnsLoaded() { columnsLoaded_ = true; }

private:
    std::unique_ptr<DataColumnCollection> columns_;
    std::vector<DataRow> rows_;
    std::string name_;
    bool columnsLoaded_ = false;
};
