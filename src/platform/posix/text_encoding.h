// Text files from other programs (CUE sheets) in whatever encoding they were saved:
// brought to UTF-8 for the rest of the program.
#pragma once

#include <string>

namespace vk {

// True when the bytes are well-formed UTF-8.
bool IsUtf8(const std::string& bytes);

// The text as UTF-8: a UTF-8 or UTF-16 byte order mark is honoured (and dropped), valid
// UTF-8 stays as it is, anything else is taken in the code page uchardet detects
// (CP1251, Shift-JIS, ...), and as Latin-1 when that fails.
std::string TextToUtf8(const std::string& bytes);

}  // namespace vk
