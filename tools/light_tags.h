// Tags and the cover of the in-process engine's outputs, copied from the source with
// TagLib under the names ffmpeg gives them in each kind of file; the corrections for
// players (tags.h) follow as after ffmpeg.
#pragma once

#include <string>

#include "light.h"

namespace vktools {

// Copies the source's tags, and with `covers` its first picture where the output's
// kind holds it, into the written file at `path`. False when the file could not be
// rewritten.
bool CopyTags(const std::string& source, const std::string& path, LightCodec codec, bool covers);

}  // namespace vktools
