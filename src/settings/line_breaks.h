// Line breaks of text files that are read as text.
#pragma once

#include <string>

// Every CR or LF that is not part of a CR LF pair becomes a CR LF pair; CR LF pairs
// stay as they are.
std::string AdjustLineBreaks(const std::string& text);
