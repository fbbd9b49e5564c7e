// What lossless outputs, the hi-res cap and ReplayGain mean for a job, without the
// window or the tools: which formats are lossless, when a source is resampled, the
// switches the plan gives the tool, and the gain figures the tool writes.
#pragma once

#include <string>
#include <vector>

#include "settings/codec_rules.h"
#include "settings/options_rules.h"

namespace vk {

struct BatchCounts;

// Whether a codec's argument template writes lossless audio (FLAC, ALAC, WavPack, PCM):
// the bitrate does not apply to it and the hi-res cap does.
bool IsLosslessCodec(const std::string& code);

// What every output of a format keeps, from its definition: lossless audio (its codec),
// ReplayGain tags (a tool that measures what it wrote, into a file whose tags hold
// gains) and the source's cover (a file that holds a picture, reached by it).
struct FormatFacts {
    bool lossless = false;
    bool replayGain = false;
    bool cover = false;
    bool operator==(const FormatFacts&) const = default;
};
FormatFacts FactsOf(const CodecDefinition& format);

// What the cap does to one source: the rate and depth it is written with, 0 where the
// source's own stays. A source at or below the cap is never touched, nor one whose
// rate or depth is unknown (0); a source above the rate cap of the 44.1 kHz family
// (88.2, 176.4 kHz) goes to 44.1 kHz when the cap allows it, the others to the cap.
struct CapDecision {
    int rate = 0;
    int bits = 0;
    bool operator==(const CapDecision&) const = default;
};
CapDecision CapFor(int sourceRate, int sourceBits, int maxRate, int maxBits);

// The tool switches that carry the options to a job of a format whose template is
// `code` (" --max-rate 48000 --max-bits 16 --replaygain track"); empty when none
// applies. The cap is for lossless formats only.
std::string SoundSwitches(const BatchOptions& options, const std::string& code);

// The tool switch of the cover cap (" --cover-max 600") for a format that keeps the
// source's covers: a template that maps its pictures ("-map 0:v?") or writes Vorbis
// comments, and the MP3s of mencoder's tool; empty otherwise or without a cap.
std::string CoverSwitch(const BatchOptions& options, const std::string& tool,
                        const std::string& code);

// ReplayGain 2.0: the gain that brings a loudness (LUFS) to -18 LUFS, in dB.
double ReplayGainDb(double lufs);
// "-7.52 dB", as taggers write the gain.
std::string GainText(double db);
// "0.988525", the peak as a fraction of full scale.
std::string PeakText(double peak);
// Opus's R128 gain: Q7.8 fixed point relative to -23 LUFS, within a 16-bit integer.
int R128Gain(double lufs);

// Silence (and audio too quiet to measure) has no loudness: no gain tag is written.
bool HasLoudness(double lufs);

// The album steps after a batch with album gain. An album is the files of one output
// folder with one album tag: the tracks converted now and those there already (kept,
// or converted in an earlier run), so that its gain is measured over all of its tracks.
// Only an album with a track converted now gets a step; files without an album tag
// belong to none. Each album's outputs are those converted now, in batch order, then
// those there already (`there`, job -1), in their order; its jobs are those converted
// now. The albums come in the order of their first file.
struct AlbumTrack {
    std::string output;
    std::string album;  // the album tag the output carries
    int job = -1;
};
struct Album {
    std::vector<std::string> outputs;
    std::vector<int> jobs;
    bool operator==(const Album&) const = default;
};
std::vector<Album> AlbumsOf(const std::vector<AlbumTrack>& converted,
                            const std::vector<AlbumTrack>& there = {});
// The tool's command line that measures an album's outputs together and writes the
// album gain into each.
std::string AlbumGainCommand(const std::string& appfolder, const std::vector<std::string>& outputs);
// While the album steps run: "12 of 12 files converted, album gain 1 of 3".
std::string AlbumStepHint(const BatchCounts& counts, int album, int albums);
// Why the files of an album whose step failed are failed.
std::string AlbumStepFailure(const std::string& reason);

}  // namespace vk
