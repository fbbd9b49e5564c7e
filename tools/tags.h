// Tags as players read them. ffmpeg writes every tag under its own names, which is not
// always where players look; the written file is corrected in place before it gets
// its name:
//   - MP3: the comment goes into a COMM frame (language "eng", no description), not a
//     TXXX frame; a total kept apart (TXXX TRACKTOTAL) joins the number in TRCK "5/12".
//   - Vorbis comments (Ogg Vorbis, Opus, FLAC): "5/12" becomes TRACKNUMBER=5 and
//     TRACKTOTAL=12, DISCNUMBER and DISCTOTAL alike; a comment keeps the name COMMENT
//     where the source had it so (ffmpeg writes DESCRIPTION).
//   - MP4: the track and disc numbers get the totals the source keeps apart.
//   - Ogg Vorbis and Opus: the source's cover (JPEG or PNG), which the Ogg muxer takes
//     as no stream, goes in as a METADATA_BLOCK_PICTURE comment.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "output_file.h"

namespace TagLib::FLAC {
class Picture;
}

namespace vktools {

// A front cover from JPEG or PNG bytes, with the size and depth its header gives
// (0 where the header cannot be read); nothing for other pictures.
std::unique_ptr<TagLib::FLAC::Picture> FrontCover(const std::string& image);

// A source's cover picture, as ffmpeg describes its inputs:
// "[info]   Stream #0:1: Video: mjpeg (Baseline), ..., 90k tbn (attached pic)".
struct CoverStream {
    std::string map;    // the stream for "-map" ("0:1")
    std::string codec;  // "mjpeg", "png", ...
    std::string file;   // the file that holds it; empty: the source
};
// Nothing for other lines.
std::optional<CoverStream> AttachedPicture(const std::string& line);

// The kind of a written file, from its first bytes: the name it has while it is being
// written may be anything.
enum class WrittenKind { Other, Mp3, Flac, Vorbis, Opus, Aiff, Mp4 };
WrittenKind WrittenKindOf(const std::string& path);

// Corrects the tags of the file the engine wrote at `path` (see above); `cover`, when
// given, is the source's picture stream. Files of other kinds stay as they are. False,
// with the reason, when the file could not be rewritten and must not be kept.
bool TagsForPlayers(const std::string& ffmpeg, const std::string& source,
                    const std::optional<CoverStream>& cover, const PrivateDir& dir,
                    const std::string& path, std::string* error);

}  // namespace vktools
