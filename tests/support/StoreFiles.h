// What the store tests look at and arrange beside a ravlin run: the state of
// a file held open (to see that a run neither gave, changed nor wrote it,
// whatever became of its name), and the bytes of a file to arrange.
// Header-only.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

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

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace ravlin_test
