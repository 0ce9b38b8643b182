/*
 * Encodes and decodes the byte messages between a connection and its store worker. A Writer
 * appends the kind byte and then each field. A Reader walks the same bytes with a cursor, and the
 * first short or malformed field fails it for good. Fields must be read in the order they were
 * written. Rows carry a count and then a nullable name and value per column, and text lists carry
 * a count and then each text.
 */
#include "database/StoreMessages.h"

#include <cstring>

namespace store_messages {

// Copies the value's bytes as they lie in memory, so both ends must share a byte order; 5 becomes
// 05 00 00 00 on a little-endian host.
Writer& Writer::Number(int32_t value) {
    char field[sizeof value];
    std::memcpy(field, &value, sizeof value);
    bytes_.append(field, sizeof value);
    return *this;
}

// "ab" becomes its length 2 as a Number, then the two raw bytes.
Writer& Writer::Text(const std::string& text) {
    Number(static_cast<int32_t>(text.size()));
    bytes_ += text;
    return *this;
}

// NULL is the single byte 0 with nothing after it; any other text is byte 1 followed by the text.
Writer& Writer::Nullable(const char* text) {
    bytes_ += text == nullptr ? '\0' : '\1';
    if (text != nullptr) Text(text);
    return *this;
}

bool Reader::Take(size_t count, const char*& data) {
    // Comparing against the bytes left, not at_ + count, keeps a huge count from overflowing;
    // clearing ok_ makes every later read fail too.
    if (!ok_ || bytes_.size() - at_ < count) return ok_ = false;
    data = bytes_.data() + at_;
    at_ += count;
    return true;
}

bool Reader::Kind(char& kind) {
    const char* data = nullptr;
    if (!Take(1, data)) return false;
    kind = *data;
    return true;
}

bool Reader::Number(int32_t& value) {
    const char* data = nullptr;
    if (!Take(sizeof value, data)) return false;
    std::memcpy(&value, data, sizeof value);
    return true;
}

bool Reader::Text(std::string& text) {
    int32_t length = 0;
    const char* data = nullptr;
    // A negative length is refused before the cast, which would turn it into a huge count.
    if (!Number(length) || length < 0 || !Take(static_cast<size_t>(length), data)) return ok_ = false;
    text.assign(data, static_cast<size_t>(length));
    return true;
}

bool Reader::Nullable(std::string& text, bool& isNull) {
    char flag = 0;
    if (!Kind(flag) || (flag != '\0' && flag != '\1')) return ok_ = false;
    isNull = flag == '\0';
    text.clear();
    return isNull || Text(text);
}

std::string WriteRow(int count, char** values, char** names) {
    Writer writer(kRow);
    writer.Number(count);
    for (int i = 0; i < count; ++i) {
        // A null names or values array writes every entry of it as NULL.
        writer.Nullable(names != nullptr ? names[i] : nullptr);
        writer.Nullable(values != nullptr ? values[i] : nullptr);
    }
    return writer.Bytes();
}

bool ReadRow(const std::string& bytes, Row& row) {
    Reader reader(bytes);
    char kind = 0;
    int32_t count = 0;
    // Each column takes at least two bytes, so a count larger than the
    // message cannot make the vectors grow past it.
    if (!reader.Kind(kind) || kind != kRow || !reader.Number(count) || count < 0 ||
        static_cast<size_t>(count) > bytes.size() / 2)
        return false;
    const size_t columns = static_cast<size_t>(count);
    // Resizing all four vectors to the count drops the columns of any earlier row read into the
    // same Row.
    row.names.assign(columns, std::string());
    row.values.assign(columns, std::string());
    row.nullNames.assign(columns, 0);
    row.nullValues.assign(columns, 0);
    for (size_t i = 0; i < columns; ++i) {
        bool nullName = false;
        bool nullValue = false;
        if (!reader.Nullable(row.names[i], nullName) || !reader.Nullable(row.values[i], nullValue)) return false;
        row.nullNames[i] = nullName;
        row.nullValues[i] = nullValue;
    }
    // Bytes left after the last column make the row malformed.
    return reader.AtEnd();
}

void WriteTexts(Writer& writer, const std::vector<std::string>& texts) {
    writer.Number(static_cast<int32_t>(texts.size()));
    for (const std::string& text : texts) writer.Text(text);
}

bool ReadTexts(Reader& reader, std::vector<std::string>& texts) {
    int32_t count = 0;
    if (!reader.Number(count) || count < 0) return false;
    texts.clear();
    // Each text is added only once its bytes are read, so a count larger than the message ends in
    // false at the message's end.
    for (int32_t i = 0; i < count; ++i) {
        std::string text;
        if (!reader.Text(text)) return false;
        texts.push_back(std::move(text));
    }
    return true;
}

}  // namespace store_messages
