// The codec definitions read from a codecs folder without the window: the command-line
// batch lists and uses the same formats, in the same order, as the format list.
#pragma once

#include <string>
#include <vector>

#include "settings/codec_rules.h"

namespace vk {

// Every definition file of `folder` (*.dll, no hidden files, pipes or devices), in the
// format list's order. Raises the file error of a folder or file that cannot be read.
std::vector<CodecDefinition> ReadCodecDefinitions(const std::string& folder);

}  // namespace vk
