// Which codec an output format writes, which bitrates and VBR levels it can hold, and
// when a source is copied as it is instead of being decoded and encoded again.
#pragma once

#include <optional>
#include <string>

#include "settings/codec_rules.h"

namespace vk {

// What a format's definition writes: "mp3", "vorbis", "opus", "flac", "aac", "alac",
// "pcm_s16le", "mp2", "ac3", "wma", "wavpack", ...; empty when it cannot be told.
struct TargetCodec {
    std::string codec;
    std::string container;  // see ContainerOf
    bool lossless = false;
    int bits = 0;  // the sample size a lossless codec always writes; 0: the source's
};
TargetCodec TargetCodecOf(const CodecDefinition& definition);
// Whether a format writes lossless audio (FLAC, ALAC, WavPack, WAV, AIFF): the bitrate
// does not apply to it, and its files keep their sources' channels. The one place
// that tells.
bool IsLosslessFormat(const CodecDefinition& definition);

// The file kind behind an extension, as far as a byte copy cares: "mp3", "ogg" (also
// .oga and .opus), "flac", "mp4" (.m4a, .m4b, .mp4), "riff" (.wav, .wave), ...; the
// extension itself for others.
std::string ContainerOf(const std::string& ext);

// The bitrate a format writes for a chosen one: the chosen one where the format holds
// it, else the next higher it holds, else its highest (MP3 has no 144: 160).
int WrittenBitrate(const std::string& codec, int bitrate);
// The highest bitrate the format holds at or below `bitrate` (at least its lowest).
int BitrateAtMost(const std::string& codec, int bitrate);

// Whether a format writes VBR levels, and the range of them: LAME V0..V9 for MP3,
// q 0..10 for Vorbis (ffmpeg's libvorbis takes no -1).
bool TakesVbr(const std::string& codec);
int ClampVbr(const std::string& codec, int level);
// A format's VBR template ("vbr=" line) with its level filled in ($vbr, first only).
std::string VbrTemplate(const std::string& vbrTemplate, int level);
// About the bitrate a VBR level gives (Kbps, stereo at 44.1 kHz); 0 for other formats.
int NominalVbrBitrate(const std::string& codec, int level);

// What a source is, as its own file says (ReadSourceTags).
struct SourceAudio {
    std::string codec;  // ReadSourceTags' names: "MP3", "Vorbis", "FLAC", "WAV", ...
    std::string ext;    // the file name's extension, without its dot
    int bitrate = 0;    // Kbps; 0: unknown
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    bool lossless = false;
};

// The target codec's name for a source codec ("MP3" -> "mp3", "WAV" -> "pcm_s16le" for
// 16-bit integer PCM); empty for unknown ones.
std::string SourceCodecName(const SourceAudio& source);

// Whether a source's codec is a lossy one: MP3 (MPEG audio of any layer), AAC, Vorbis,
// Opus, WMA (not WMA Lossless), AC3. Told by what the file holds, not by its name.
bool IsLossySource(const SourceAudio& source);
// The extension a copy of a source keeps: its own, or its codec's where its name has
// none ("m4a" for AAC, "ogg" for Vorbis, ...).
std::string CopyExtension(const SourceAudio& source);

// What the job does with one source.
struct JobChoice {
    bool copy = false;  // the source's bytes become the output
    int bitrate = 0;    // the bitrate to write when converting
    std::optional<int> vbr;
    bool ownExtension = false;  // a copy that keeps its source's extension (CopyExtension)
};

// The choice for one source when a batch copies sources that are already what it
// writes (copySame), or lossy sources whose output would be lossy (lossyCopy: such a
// copy keeps its own extension, whatever its bitrate and channels). A copy of the first kind needs
// the same codec in the same kind of file, no more channels than the batch writes, and a lossy
// source at or below the bitrate (or the VBR level's bitrate), a lossless one within the caps (0:
// none). A lossy source that is converted is never written above its own bitrate.
struct CopyRequest {
    TargetCodec target;
    int bitrate = 0;   // as written (see WrittenBitrate)
    int channels = 2;  // 0: each source keeps its own
    std::optional<int> vbr;
    int maxRate = 0, maxBits = 0;
    bool copySame = true;
    bool lossyCopy = false;
};
JobChoice ChooseJob(const CopyRequest& request, const std::optional<SourceAudio>& source);

// Whether a written output can be held against its source sample by sample: lossless
// from lossless with the same channels (`channels` 0: the source's own) and no smaller
// sample size.
bool SampleExactOutput(const TargetCodec& target, int channels, const SourceAudio& source,
                       int maxRate, int maxBits);

}  // namespace vk
