// The tool output parser: each console line of a tool, applied to the tool log and,
// while converting, to the progress gauge.
#pragma once

#include <string>

namespace vk {

void ParseToolOutput(const std::string& line);

}  // namespace vk
