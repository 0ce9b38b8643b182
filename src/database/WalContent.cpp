#include "database/WalContent.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/DirectoryEntries.h"

namespace wal_content {

namespace {

constexpr size_t kWalHeaderBytes = 32;
constexpr size_t kFrameHeaderBytes = 24;
constexpr uint32_t kMagic = 0x377f0682;
constexpr uint32_t kFormatVersion = 3007000;

uint32_t bigEndian32(const unsigned char* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

uint32_t littleEndian32(const unsigned char* bytes)
{
    return (static_cast<uint32_t>(bytes[3]) << 24) | (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0];
}

// The WAL's running checksum over a whole number of 8-byte pieces.
struct Checksum {
    bool bigEndian;
    uint32_t first = 0;
    uint32_t second = 0;

    void add(const unsigned char* bytes, size_t length)
    {
        for (size_t i = 0; i + 8 <= length; i += 8) {
            const uint32_t a = bigEndian ? bigEndian32(bytes + i) : littleEndian32(bytes + i);
            const uint32_t b = bigEndian ? bigEndian32(bytes + i + 4) : littleEndian32(bytes + i + 4);
            first += a + second;
            second += b + first;
        }
    }
    bool matches(const unsigned char* stored) const
    {
        return bigEndian32(stored) == first && bigEndian32(stored + 4) == second;
    }
};

// What a read of length bytes at offset came to.
enum class Read { kWhole, kShort, kFailed };

Read readAt(int fd, unsigned char* buffer, size_t length, uint64_t offset)
{
    const long long got = directory_entries::ReadAt(fd, buffer, length, offset);
    if (got < 0)
        return Read::kFailed;
    return static_cast<unsigned long long>(got) == length ? Read::kWhole : Read::kShort;
}

bool validPageSize(uint32_t size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Whether two versions of a page are the same, the first page's fields a
// backup sets for its copy aside.
bool samePage(uint32_t page, const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (page != 1)
        return a == b;
    const std::pair<size_t, size_t> compared[] = {{0, 24}, {28, 40}, {44, 92}, {100, a.size()}};
    for (const auto& range : compared) {
        if (std::memcmp(a.data() + range.first, b.data() + range.first, range.second - range.first) != 0)
            return false;
    }
    return true;
}

// What a WAL's header says.
enum class Header { kEmpty, kOtherVersion, kFailed, kValid };

// Reads and checks a WAL's header; for a valid one, its page size and the
// checksum so far.
Header readHeader(int wal, unsigned char (&header)[kWalHeaderBytes], uint32_t& pageSize, Checksum& checksum)
{
    const Read headerRead = readAt(wal, header, sizeof header, 0);
    if (headerRead != Read::kWhole)
        return headerRead == Read::kShort ? Header::kEmpty : Header::kFailed;  // too short to hold a frame
    const uint32_t magic = bigEndian32(header);
    pageSize = bigEndian32(header + 8);
    if ((magic & ~1u) != kMagic || !validPageSize(pageSize))
        return Header::kEmpty;
    checksum = Checksum{(magic & 1u) != 0};
    checksum.add(header, 24);
    if (!checksum.matches(header + 24))
        return Header::kEmpty;
    // SQLite looks at the version only after the header's checksum, and only
    // in a WAL with more than its header.
    if (bigEndian32(header + 4) != kFormatVersion) {
        unsigned char next;
        const Read beyond = readAt(wal, &next, 1, kWalHeaderBytes);
        return beyond == Read::kShort ? Header::kEmpty : beyond == Read::kWhole ? Header::kOtherVersion : Header::kFailed;
    }
    return Header::kValid;
}

// Whether frame, read at the WAL's offset, is valid after those before it:
// its page number set, the header's salts, and the running checksum.
bool validFrame(const std::vector<unsigned char>& frame, const unsigned char* header, Checksum& checksum)
{
    if (bigEndian32(frame.data()) == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0)
        return false;
    checksum.add(frame.data(), 8);
    checksum.add(frame.data() + kFrameHeaderBytes, frame.size() - kFrameHeaderBytes);
    return checksum.matches(frame.data() + 16);
}

}  // namespace

bool HoldsFrames(int wal)
{
    unsigned char header[kWalHeaderBytes];
    uint32_t pageSize = 0;
    Checksum checksum{false};
    // Only a header SQLite reads as empty holds nothing: one it refuses, or
    // that cannot be read, may.
    if (const Header read = readHeader(wal, header, pageSize, checksum); read != Header::kValid)
        return read != Header::kEmpty;
    std::vector<unsigned char> frame(kFrameHeaderBytes + pageSize);
    const Read frameRead = readAt(wal, frame.data(), frame.size(), kWalHeaderBytes);
    return frameRead == Read::kFailed || (frameRead == Read::kWhole && validFrame(frame, header, checksum));
}

bool StoreHoldsWal(int store, int wal)
{
    unsigned char header[kWalHeaderBytes];
    uint32_t pageSize = 0;
    Checksum checksum{false};
    if (const Header read = readHeader(wal, header, pageSize, checksum); read != Header::kValid)
        return read == Header::kEmpty;

    // The valid frames up to the last commit: each page's latest frame.
    std::vector<std::pair<uint32_t, uint64_t>> frames;  // page, frame's offset
    size_t committed = 0;
    uint32_t pages = 0;  // the database's, after the last commit
    std::vector<unsigned char> frame(kFrameHeaderBytes + pageSize);
    for (uint64_t offset = kWalHeaderBytes;; offset += frame.size()) {
        const Read frameRead = readAt(wal, frame.data(), frame.size(), offset);
        if (frameRead == Read::kFailed)
            return false;
        if (frameRead == Read::kShort)
            break;
        if (!validFrame(frame, header, checksum))
            break;
        frames.emplace_back(bigEndian32(frame.data()), offset);
        if (const uint32_t size = bigEndian32(frame.data() + 4); size != 0) {
            committed = frames.size();
            pages = size;
        }
    }
    if (committed == 0)
        return true;
    frames.resize(committed);

    directory_entries::EntryInfo status;
    if (directory_entries::DescribeOpenFile(store, &status) != 0 ||
        status.size != static_cast<unsigned long long>(pages) * pageSize)
        return false;
    // Sorted by page, then by place in the WAL: the last of each page's run
    // is its latest version.
    std::sort(frames.begin(), frames.end());
    std::vector<unsigned char> logged(pageSize);
    std::vector<unsigned char> stored(pageSize);
    for (size_t i = 0; i < frames.size(); ++i) {
        const uint32_t page = frames[i].first;
        if ((i + 1 < frames.size() && frames[i + 1].first == page) || page > pages)
            continue;
        if (readAt(wal, logged.data(), pageSize, frames[i].second + kFrameHeaderBytes) != Read::kWhole ||
            readAt(store, stored.data(), pageSize, static_cast<uint64_t>(page - 1) * pageSize) != Read::kWhole ||
            !samePage(page, logged, stored))
            return false;
    }
    return true;
}

}  // namespace wal_content
