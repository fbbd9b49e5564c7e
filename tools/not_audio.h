// A source that holds no audio at all: a backup archive or a text file whose name the
// folder scan takes for music, a picture, a film without sound.
#pragma once

#include <optional>
#include <string>

namespace vktools {

// When the engine could read no audio from `source` and its content is no audio at all
// (ffprobe recognises no media format in its bytes, or the media it recognises hold no
// audio stream), says so in the tool's last line and returns the tool's exit code for
// it; nothing for any other source, a damaged file of a known format among them.
std::optional<int> NotAudio(const std::string& source);

}  // namespace vktools
