// Text files from other programs (CUE sheets) in whatever encoding they were saved:
// brought to UTF-8 for the rest of the program.
#pragma once

#include <string>
#include <vector>

namespace vk {

// True when the bytes are well-formed UTF-8.
bool IsUtf8(const std::string& bytes);

// The text as UTF-8: a UTF-8 or UTF-16 byte order mark is honoured (and dropped), valid
// UTF-8 stays as it is, anything else is taken in the code page uchardet detects
// (CP1251, Shift-JIS, ...), and as Windows-1252 or Latin-1 when that fails.
std::string TextToUtf8(const std::string& bytes);

// The text as UTF-8 in every encoding it may be in, the likeliest first (what
// TextToUtf8 gives). A short legacy text can fool the detector, so one that is not
// UTF-8 also comes as Windows-1252 and Latin-1, the usual code pages of Western sheets;
// the caller picks by what the text names.
std::vector<std::string> TextToUtf8Candidates(const std::string& bytes);

}  // namespace vk
