// The cap for embedded covers (--cover-max): in a written file, every picture larger
// than the cap on either side is scaled to fit, aspect kept, and stored as a JPEG of
// quality 90 under its own type; smaller pictures stay byte for byte. Works on the
// pictures of MP3 and AIFF (ID3v2), FLAC (picture blocks), Ogg Vorbis and Opus
// (METADATA_BLOCK_PICTURE) and MP4 (covr); other kinds keep no pictures here.
#pragma once

#include <string>

namespace vktools {

// False, with the reason, when a picture had to be scaled and could not be, or the
// file could not be rewritten: the output must not be kept.
bool CapCovers(const std::string& path, int maxPixels, std::string* error);

}  // namespace vktools
