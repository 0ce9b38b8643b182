// A scratch directory of the fuzzing process, for the targets whose readers
// take a file: each run writes its input there. Removed when the process
// ends normally (a crashing run leaves it in the temporary directory).
#pragma once

#include <cstddef>
#include <string>

#include "support/TempDir.h"

namespace fuzz {

// The native path of name inside the process's scratch directory (created
// on first use).
std::string scratchPath(const std::string& name);

// Writes bytes to path, replacing what was there; creates the directories
// leading to it.
void writeScratchFile(const std::string& path, const char* bytes, size_t size);

using ravlin_test::windowsForm;

}  // namespace fuzz
