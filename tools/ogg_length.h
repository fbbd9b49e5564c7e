// The length an Ogg Vorbis or Opus file declares: the granule position of its last
// page, which counts the samples of the stream up to there (for Opus at 48 kHz, its
// pre-skip included). libsndfile decodes a damaged Ogg file up to the damage and ends
// as if the file ended there; this is what it is held against.
#pragma once

#include <optional>
#include <string>

namespace vktools {

// Seconds of audio the file's one logical stream declares; nothing for other files, a
// chained file (several streams one after another), or a file whose pages at its end
// are all damaged.
std::optional<double> OggDeclaredSeconds(const std::string& path);

}  // namespace vktools
