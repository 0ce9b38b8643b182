#include "database/DataTable.h"

#include "common/TextUtils.h"

namespace {

// Each default-named table takes the next number. Deliberately a plain int:
// tables are made on one thread.
int tableCounter = 0;

std::string TextOrEmpty(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

[[noreturn]] void ThrowColumnMissing(const std::string& columnName)
{
    std::string message;
    AppendFormat(message, "Cannot find the column '%s'", columnName.c_str());
    throw message;
}

}  // namespace

// ---- DataColumnCollection ---------------------------------------------------

void DataColumnCollection::Add(DataColumn column)
{
    if (column.Name().empty()) {
        std::string generated;
        do {
            generated.clear();
            AppendFormat(generated, "Column_%d", nameCounter_++);
        } while (byName_.count(generated) != 0);
        column.SetName(generated);
    }
    // Assigning (not inserting) overwrites an earlier column of the same name.
    byName_[column.Name()] = column;
    columns_.push_back(column);
}

void DataColumnCollection::Add(const char* name, int type)
{
    Add(DataColumn(TextOrEmpty(name), type));
}

void DataColumnCollection::Add(const char* name)
{
    Add(name, ColumnTypeText);
}

DataColumn DataColumnCollection::GetColumn(int index) const
{
    if (index < 0 || index >= Count())
        throw "Array out of index";
    return columns_[static_cast<size_t>(index)];
}

DataColumn DataColumnCollection::GetColumn(const char* name) const
{
    const std::string key = TextOrEmpty(name);
    auto found = byName_.find(key);
    if (found == byName_.end()) {
        std::string message;
        AppendFormat(message, "column %s not found", key.c_str());
        throw message;
    }
    return found->second;
}

int DataColumnCollection::IndexOf(const char* name) const
{
    std::string wanted = TextOrEmpty(name);
    ToUpperInPlace(wanted);
    for (size_t i = 0; i < columns_.size(); ++i) {
        std::string candidate = columns_[i].Name();
        ToUpperInPlace(candidate);
        if (candidate == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

void DataColumnCollection::Clear()
{
    columns_.clear();
    byName_.clear();
}

// ---- DataRow ----------------------------------------------------------------

DataRow::DataRow(DataTable* table, DataColumnCollection* columns)
    : table_(table), columns_(columns)
{
    values_.resize(static_cast<size_t>(Count()));
}

DataRow::DataRow(const DataRow& other)
    : index_(other.index_), table_(other.table_), columns_(other.columns_)
{
    const size_t count = static_cast<size_t>(Count());
    values_.reserve(count);
    for (size_t i = 0; i < count; ++i)
        values_.push_back(i < other.values_.size() ? other.values_[i] : std::string());
}

DataRow& DataRow::operator=(const DataRow& other)
{
    if (this != &other) {
        DataRow copy(other);
        index_ = copy.index_;
        values_.swap(copy.values_);
        table_ = copy.table_;
        columns_ = copy.columns_;
    }
    return *this;
}

int DataRow::Count() const
{
    return columns_ != nullptr ? columns_->Count() : 0;
}

// A row made before later columns were added holds fewer values than its
// collection has columns; such an index is refused like any other outside the
// row instead of reading past its values.
bool DataRow::HoldsIndex(int index) const
{
    return index >= 0 && index < Count() && static_cast<size_t>(index) < values_.size();
}

int DataRow::FindColumn(const std::string& columnName) const
{
    const int index = columns_ != nullptr ? columns_->IndexOf(columnName.c_str()) : -1;
    if (!HoldsIndex(index))
        ThrowColumnMissing(columnName);
    return index;
}

std::string& DataRow::GetValue(int index)
{
    if (!HoldsIndex(index))
        throw "Array out of bound";
    return values_[static_cast<size_t>(index)];
}

const std::string& DataRow::GetValue(int index) const
{
    if (!HoldsIndex(index))
        throw "Array out of bound";
    return values_[static_cast<size_t>(index)];
}

std::string& DataRow::GetValue(const std::string& columnName)
{
    return values_[static_cast<size_t>(FindColumn(columnName))];
}

const std::string& DataRow::GetValue(const std::string& columnName) const
{
    return values_[static_cast<size_t>(FindColumn(columnName))];
}

int DataRow::SetValue(int index, const std::string& columnName, const std::string& value)
{
    const int target = HoldsIndex(index) ? index : FindColumn(columnName);
    values_[static_cast<size_t>(target)] = value;
    return 0;
}

// ---- DataTable --------------------------------------------------------------

DataTable::DataTable() : columns_(new DataColumnCollection(this))
{
    AppendFormat(name_, "Table_%d", tableCounter++);
}

DataTable::DataTable(const char* name)
    : columns_(new DataColumnCollection(this)), name_(TextOrEmpty(name))
{
}

DataTable::~DataTable()
{
    columns_.reset();
    rows_.clear();
}

DataRow DataTable::NewRow()
{
    return DataRow(this, columns_.get());
}

int DataTable::AddRow(DataRow& row)
{
    row.index_ = static_cast<int>(rows_.size());
    rows_.push_back(row);
    return row.index_;
}

void DataTable::AddColumn(const char* name)
{
    columns_->Add(name);
}

void DataTable::AddColumn(const char* name, int type)
{
    columns_->Add(name, type);
}

void DataTable::Clear()
{
    columns_->Clear();
    rows_.clear();
    columnsLoaded_ = false;
}
