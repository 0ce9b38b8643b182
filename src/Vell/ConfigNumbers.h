// Numbers of the installation's configuration files, read as the C library's
// "%u", "%hu" and "%d" conversions read them (leading white space, an optional
// sign, digits; whatever follows the digits is ignored) but never wrapped: a
// minus sign on an unsigned number and a number beyond the type's range are
// refused instead of turning into some other value.
#pragma once

#include <cstdint>
#include <string>

namespace config_numbers {

// The digits at text[pos...] into value; false without a digit or when the
// number exceeds limit.
inline bool readDigits(const std::string& text, size_t pos, uint64_t limit, uint64_t& value)
{
    value = 0;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        if (value > limit)
            return false;
        ++pos;
    }
    return pos > start;
}

inline size_t skipSpace(const std::string& text)
{
    size_t pos = 0;
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\v' || text[pos] == '\f' ||
            text[pos] == '\r'))
        ++pos;
    return pos;
}

// An unsigned number up to limit.
inline bool readUnsigned(const std::string& text, uint64_t limit, uint64_t& value)
{
    size_t pos = skipSpace(text);
    if (pos < text.size() && text[pos] == '+')
        ++pos;
    return readDigits(text, pos, limit, value);
}

inline bool readUInt32(const std::string& text, uint32_t& value)
{
    uint64_t v = 0;
    if (!readUnsigned(text, UINT32_MAX, v))
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

inline bool readUInt16(const std::string& text, uint16_t& value)
{
    uint64_t v = 0;
    if (!readUnsigned(text, UINT16_MAX, v))
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

inline bool readInt32(const std::string& text, int32_t& value)
{
    size_t pos = skipSpace(text);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    uint64_t v = 0;
    if (!readDigits(text, pos, negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX), v))
        return false;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

}  // namespace config_numbers
