// Tags and the cover of the in-process engine's outputs, copied from the source with
// TagLib under the names ffmpeg gives them in each kind of file; the corrections for
// players (tags.h) follow as after ffmpeg.
#pragma once

#include <functional>
#include <string>

#include "light.h"

namespace vktools {

// Copies the source's tags, with the job's own (-metadata) over them, and with covers
// its first picture where the output's kind holds it, into the written file at `path`;
// an ID3v2 tag also names the `encoder`. Without a picture of its own the source's
// `pictureFile` (a JPEG; empty for none) stands in. `reserve` gets the bytes the tags
// may add before they are written, and may refuse them. False when the file could not
// be rewritten.
bool CopyTags(const std::string& source, const std::string& path, const LightJob& job,
              const std::string& encoder, const std::string& pictureFile,
              const std::function<bool(long long)>& reserve);

}  // namespace vktools
