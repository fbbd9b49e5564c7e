// A track of an album kept as one file: the part of the source ("-vkrange START:END",
// in samples) and the picture that goes into each of its tracks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vktools {

struct Range {
    long long start = 0, end = -1;  // end -1: to the end of the source
};

// Takes "-vkrange START:END" out of the options (END empty for the end); false for a
// malformed one.
bool TakeRange(std::vector<std::string>& options, std::optional<Range>& range);

// Whether a track begins at or past the end of the source's `seconds` of audio at `rate`.
bool BeginsPastEnd(const Range& range, int rate, double seconds);
// Why a track cannot be cut from its source: it begins past the end (above). Empty when
// it begins before the end.
std::string TrackPastEnd(const Range& range, int rate, double seconds);

// The sample rate the source declares; 0 when TagLib cannot tell.
int SampleRateOf(const std::string& source);

// Whether the source holds a picture of its own (FLAC, WavPack, APE, MP3, MP4, Ogg).
bool HasOwnPicture(const std::string& source);

// A "cover.jpg" or "folder.jpg" (in any case) beside the source; empty when there is
// none. Albums ripped to one file often keep their cover so.
std::string PictureBeside(const std::string& source);

}  // namespace vktools
