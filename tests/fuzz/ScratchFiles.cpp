/*
 * Keeps one scratch directory per process for file-reading targets: scratchPath names files in it,
 * and writeScratchFile refills them, truncating each time.
 */
#include "fuzz/ScratchFiles.h"

#include <filesystem>
#include <fstream>

#include "fuzz/FuzzSupport.h"

namespace fuzz {

std::string scratchPath(const std::string& name) {
    // A function-local static, so the directory is made on the first call and shared by every
    // later one.
    static const ravlin_test::TempDir directory;
    return directory.path(name);
}

void writeScratchFile(const std::string& path, const char* bytes, size_t size) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes, static_cast<std::streamsize>(size));
    require(file.good(), "cannot write a scratch file", path);
}

}  // namespace fuzz
