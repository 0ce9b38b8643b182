// What the store tests look at and arrange beside a ravlin run: the state of
// a file held open (to see that a run neither gave, changed nor wrote it,
// whatever became of its name), files planted and held open across a run,
// and the bytes of a database to arrange.
// Header-only.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace ravlin_test {

struct FileState {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string bytes;
    bool operator==(const FileState& other) const {
        return owner == other.owner && group == other.group && mode == other.mode && bytes == other.bytes;
    }
};

// The file a descriptor holds open, however its name changed meanwhile.
inline FileState stateOf(int fd) {
    struct stat info;
    EXPECT_EQ(::fstat(fd, &info), 0);
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    EXPECT_EQ(::pread(fd, &bytes[0], bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), bytes};
}

// value as the four big-endian bytes at at, as SQLite's file formats keep
// their numbers.
inline void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// A database (its first page at least, in bytes) that claims pages pages:
// the size in its header, valid as its change counter says, so that SQLite
// believes it over the file's length.
inline void setDatabasePages(std::string& bytes, uint32_t pages) {
    put32(bytes, 28, pages);
    bytes.replace(92, 4, bytes.substr(24, 4));
}

// Files planted beside a store and held open across a run, to see afterwards
// what became of each; closed when this goes. Plant with
// ASSERT_NO_FATAL_FAILURE.
class HeldFiles {
public:
    HeldFiles() = default;
    ~HeldFiles() {
        for (int fd : fds_) ::close(fd);
    }
    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;

    // bytes at path, given to owner with mode, opened with flags.
    void plant(const std::string& path, const std::string& bytes, uid_t owner, mode_t mode, int flags) {
        writeBytes(path, bytes);
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const int fd = ::open(path.c_str(), flags);
        ASSERT_GE(fd, 0);
        paths_.push_back(path);
        fds_.push_back(fd);
        planted_.push_back(stateOf(fd));
    }
    // Root's file that only root may read, a secret past its first pages.
    void plantRootsSecret(const std::string& path) {
        plant(path, std::string(40000, 'r') + "root's secret", 0, 0600, O_RDONLY);
    }

    // Each file is as expected, in the order planted, whatever became of its
    // name.
    void expectStates(const std::vector<FileState>& expected) const {
        ASSERT_EQ(expected.size(), fds_.size());
        for (size_t i = 0; i < fds_.size(); ++i) {
            SCOPED_TRACE(paths_[i]);
            EXPECT_TRUE(stateOf(fds_[i]) == expected[i]);
        }
    }
    // Each file as it was planted: owner, mode and bytes.
    const std::vector<FileState>& planted() const { return planted_; }
    size_t size() const { return fds_.size(); }

private:
    std::vector<std::string> paths_;
    std::vector<int> fds_;
    std::vector<FileState> planted_;
};

}  // namespace ravlin_test
