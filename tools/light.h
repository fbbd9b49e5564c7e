// The in-process engine of dffmpeg.exe: the common formats decoded with libsndfile and
// encoded with their own libraries (LAME, libvorbisenc, libopusenc, libsndfile for
// FLAC, WAV and AIFF), resampled with libsoxr, tagged with TagLib. Starting ffmpeg costs
// a short file more than its conversion; here a job costs about what its audio does.
// A job takes this path only when every option is one it handles and its source
// decodes here; ffmpeg takes all others.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sound.h"
#include "track.h"

namespace vktools {

enum class LightCodec { Mp3, Vorbis, Opus, Flac, Wav, Aiff };

// What a job asks of the in-process engine, read from ffmpeg's options by their values
// (engine_settings.h).
struct LightJob {
    LightCodec codec = LightCodec::Mp3;
    int bitrate = 0;                // bits per second; 0 for a quality level or lossless
    std::optional<double> quality;  // -q:a
    int channels = 0;               // -ac; 0 keeps the source's
    int rate = 0;                   // -ar; 0 keeps the source's
    int sampleBits = 0;             // -sample_fmt's width (16); 0: the engine's own
    bool covers = false;            // the source's pictures come along (-map 0:v?)
    bool keepDepth = false;         // a 16-bit PCM codec writes 24 bits of a deeper source
    bool floatVolume = false;       // the volume filter works in floating point
    SoundSwitches sound;
    // -metadata KEY=VALUE in their order, over the source's tags; an empty value
    // removes the tag.
    std::vector<std::pair<std::string, std::string>> tags;
};

// The job the options describe; nothing when one of them is not handled here, which
// leaves the job to ffmpeg.
std::optional<LightJob> ReadLightJob(const std::vector<std::string>& options,
                                     const SoundSwitches& sound);

struct LightRequest {
    std::string source, output;
    LightJob job;
    std::optional<Range> range;
    bool verify = false, exact = false;
};

// Converts in-process. Nothing when the source does not decode here, or not whole, or
// the job needs what only ffmpeg does: nothing has been written then (and nothing
// printed unless the source's damage came after its first audio). Else the exit code.
std::optional<int> LightRun(const LightRequest& request);

}  // namespace vktools
