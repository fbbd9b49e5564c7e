// The command-line batch: "varnalo-kesh --convert [OPTIONS] PATH..." converts without
// the window, through the same codec definitions, job plan, tools and batch engine.
#pragma once

#include <string>
#include <vector>

namespace vk {

// Runs it (WantsCommandLineBatch tells when); returns the exit code. Needs no display: no window
// and no toolkit platform.
int RunCommandLineBatch(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace vk
