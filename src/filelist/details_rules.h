// The details panel's lines from a file's real tags: an ID3v1-only file keeps the
// ID3v1 lines exactly; any other file TagLib reads shows its title, artist, album and
// comment in Unicode, with its length, format and bitrate. Reading starts no tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filelist/cue_rules.h"
#include "filelist/id3v1.h"
#include "filelist/source_tags.h"

namespace vk {

// Whether the file holds a tag other than ID3v1 (ID3v2, APE, Vorbis comments, MP4,
// ASF, RIFF INFO) with something in it.
bool HasTagBeyondId3v1(const std::string& path);

// The lines from what TagLib read: the four fields, then "Length: 3:25", "Format:
// FLAC, 44.1 kHz, 24 bit, stereo", "Bitrate: 1411 Kbps" (each only when known), then
// the size.
std::vector<std::string> TagDetailLines(const SourceTags& tags, int64_t bytes);

// The panel's lines for a track of a sheet: the album file's tags with the sheet's over
// them (see TrackPartOf), the track's length (that of its part), the album file's format
// and bitrate, and last which file it is a track of with that file's size ("Track 3 of
// Album.flac (312.45 MB)"), never the whole file's size as the track's.
std::vector<std::string> TrackDetailLines(const SourceTags& album, const TrackPart& part,
                                          const std::string& fileName, int64_t bytes);
std::vector<std::string> TrackDetailLines(const std::string& path, const TrackPart& part,
                                          int64_t bytes);

// The panel's lines for a file whose ID3v1 block is `id3v1`.
std::vector<std::string> FileDetailLines(const std::string& path, const Id3v1Tag& id3v1,
                                         int64_t bytes);

}  // namespace vk
