// The tool switches of dffmpeg.exe beyond ffmpeg's own options, which the plan puts
// on a job's command line and which never reach ffmpeg:
//   --keep-depth        a 16-bit PCM codec writes a source of more bits at 24 (AIFF)
//   --max-rate HZ       a source above HZ is resampled (soxr) to it
//   --max-bits N        a source of more than N bits is dithered down to N
//   --replaygain track|album
//                       the output gets ReplayGain 2.0 track gain and peak tags
//                       (album: also an album step later, see --album-gain)
//   --cover-max N       embedded covers larger than N pixels on a side are scaled to
//                       fit (cover_cap.h)
// and a mode of its own: dffmpeg.exe --album-gain FILE... measures the files together
// and writes their album gain and peak.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output_file.h"

namespace vktools {

struct SoundSwitches {
    bool keepDepth = false;
    int maxRate = 0, maxBits = 0;
    std::string replayGain;  // "", "track" or "album"
    int coverMax = 0;        // 0: covers as they are
};

// Takes the switches out of `args`; false, with the reason, for a switch without its
// value or with a wrong one.
bool TakeSoundSwitches(std::vector<std::string>& args, SoundSwitches* switches, std::string* error);

// ffmpeg's options changed for the source: the cap's resampling and dither joined to
// the filter chain, a PCM codec of the depth kept.
std::vector<std::string> ApplySoundSwitches(const std::vector<std::string>& args,
                                            const SoundSwitches& switches,
                                            const std::string& source);

// Loudness of decoded audio as ReplayGain 2.0 measures it (EBU R128), and its peak.
struct Loudness {
    double lufs = 0;  // -HUGE_VAL for silence
    double peak = 0;  // the highest sample, a fraction of full scale
};

// Measures one written file (reached through `inheritFd` while it has no name; -1:
// none), and writes its track gain tags. False, with the reason, when the file could
// not be measured or tagged.
bool WriteTrackGain(const std::string& ffmpeg, const std::string& path, int inheritFd,
                    std::string* error);

// Writes the track gain and peak of loudness measured elsewhere into the file's tags.
bool TagTrackGain(const std::string& path, const Loudness& loudness, std::string* error);

// The album step: the album's files measured together; each gets its album gain and
// peak (and its track gain and peak again, from the same decoding).
int AlbumGain(const std::string& ffmpeg, const std::vector<std::string>& files);

}  // namespace vktools
