// Runs a fuzz target over files, for builds without libFuzzer: every file of
// each directory argument (in name order) and every file argument is handed
// to LLVMFuzzerTestOneInput once. A failed check aborts, so the replay fails
// on the first input that breaks a property. "--list-classes" prints a
// message-family target's table for the seed maker. An empty or missing corpus
// directory is an error too: a replay that runs nothing proves nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

bool runFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that ASan sees any read past its end.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

}  // namespace

// Defined by the message-family targets only.
extern "C" void ravlinFuzzListClasses() __attribute__((weak));

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list-classes") {
        if (ravlinFuzzListClasses == nullptr) return 1;
        ravlinFuzzListClasses();
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-directory-or-file...\n", argv[0]);
        return 2;
    }
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path argument(argv[i]);
        std::error_code failed;
        if (fs::is_directory(argument, failed)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(argument)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& path : files) {
                std::fprintf(stderr, "replay %s\n", path.c_str());
                if (!runFile(path)) return 1;
                ++runs;
            }
        } else {
            if (!runFile(argument)) return 1;
            ++runs;
        }
    }
    if (runs == 0) {
        std::fprintf(stderr, "no input to replay\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", runs);
    return 0;
}
