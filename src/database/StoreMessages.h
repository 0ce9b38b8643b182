// The messages between a connection (OrvDatabase) and the worker process
// that holds its SQLite connection (StoreWorker.h). Each message is one kind
// byte followed by its fields: numbers as 4 bytes, texts as a length and
// their bytes, a text that may be SQL NULL with a flag byte before it.
//
//   connection -> worker            worker -> connection
//   'X' run: rows wanted, SQL        'O' opened: result, reason
//   'C' row taken, go on             'R' row: count, then name and value each
//   'S' row taken, stop              'D' done: result, reason
//   'Q' close                        'Q' closed: result
//   'T' list the tables              'L' tables: result, reason, names
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace store_messages {

enum Kind : char {
    kRun = 'X',
    kGoOn = 'C',
    kStop = 'S',
    kClose = 'Q',
    kOpened = 'O',
    kRow = 'R',
    kDone = 'D',
    kTables = 'T',
    kTableList = 'L',
};

// What a value of a row, or a table's name, costs the connection beyond its
// bytes (the DataTable's strings), so that many short values are bounded.
constexpr size_t kValueAllowance = 128;

// A message written field by field.
class Writer {
public:
    explicit Writer(Kind kind) : bytes_(1, static_cast<char>(kind)) {}
    Writer& Number(int32_t value);
    Writer& Text(const std::string& text);
    // A null pointer is written as SQL NULL.
    Writer& Nullable(const char* text);
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// A message read field by field. Every reader returns false, and the reader
// stays failed, when the message ends early or holds a wrong field.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool Kind(char& kind);
    bool Number(int32_t& value);
    bool Text(std::string& text);
    bool Nullable(std::string& text, bool& isNull);
    // True when every byte was read and no read failed.
    bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

private:
    bool Take(size_t count, const char*& data);

    const std::string& bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// One result row as the worker sends it: values (null for SQL NULL) and
// column names, as sqlite3_exec hands them to a row callback.
struct Row {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<char> nullNames;
    std::vector<char> nullValues;
};

std::string WriteRow(int count, char** values, char** names);

// A list of texts: their count, then each text.
void WriteTexts(Writer& writer, const std::vector<std::string>& texts);
bool ReadTexts(Reader& reader, std::vector<std::string>& texts);
// False for a malformed row.
bool ReadRow(const std::string& bytes, Row& row);

}  // namespace store_messages
