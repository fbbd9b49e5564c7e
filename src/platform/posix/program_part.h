// Parts of the program kept in shared objects of their own, loaded when first needed.
#pragma once

#include <string>

namespace vk {

// The entry of a program part: the program's own arguments in, an exit code out.
using ProgramPartEntry = int (*)(int argc, char** argv);

// Loads the shared object `path` and returns its function `entry`; nullptr, with the
// loader's reason in `error`, when either is missing.
ProgramPartEntry LoadProgramPart(const std::string& path, const char* entry, std::string* error);

}  // namespace vk
