// The quality and channel rules without the window: low bitrates are mono, high ones
// stereo, an Ogg format always stereo; only at 64 Kbps does the user choose. A lossless
// format keeps each file's own channels.
#pragma once

#include <string>

#include "settings/codec_rules.h"

namespace vk {

inline constexpr int FreeChoiceStep = 4;
inline constexpr int TopStep = 12;

// A job's channels: 1, 2, or this for "as the source has them" (a lossless output).
inline constexpr int SourceChannels = 0;

// The bitrate of a quality step (2 to 12): 32 to 192 Kbps.
inline int BitrateOf(int step) { return step << 4; }

// The bitrate a batch is asked for: the Options' bitrate beyond the slider (224, 256,
// 320) where one is set (`bitrateOption` > 0), else the step's.
int ChosenBitrate(int step, int bitrateOption);
// The step whose channel rule applies: a bitrate beyond the slider follows the top
// step's (stereo), as it does on the command line.
int ChannelRuleStep(int step, int bitrateOption);

// "Quality : 64 Kbps", the label before its size hint.
std::string QualityLabel(int step);
// "Quality : 144 Kbps (written as 160)": the label for a bitrate that the format
// writes as another one; the plain label when it writes the bitrate itself.
std::string QualityLabel(int step, int writtenBitrate);
// The same for any bitrate, the slider's or one beyond it: "Quality : 320 Kbps".
std::string BitrateLabel(int bitrate, int writtenBitrate);
// " (28MB/cd)": a CD's worth of music at the step's bitrate.
std::string SizeHint(int step);
// " (140MB/cd)": the same for any bitrate.
std::string BitrateSizeHint(int bitrate);
// The label of a lossless format, whose size the bitrate does not set.
inline constexpr const char* LosslessQualityLabel = "Quality : lossless (no bitrate)";

// The channel-mode caption the step leaves: "Stereo" above the free step, "Mono"
// below it, the caption as it is at the free step.
std::string ChannelCaptionForStep(int step, const std::string& caption);
// Whether a format name holds "ogg" (any letter case): such a format is always stereo.
bool IsOggFormat(const std::string& formatName);
// Whether the channel button of a format always shows "Stereo" and cannot be toggled:
// an Ogg format (always stereo) or a lossless one (each file keeps its channels).
bool FixedStereoFormat(const CodecDefinition& format);
// The channel toggle: "Stereo" becomes "Mono", anything else "Stereo".
std::string ToggledChannelCaption(const std::string& caption);

// The channels of a batch's jobs from the caption the rules left: a lossless format
// keeps each source's (SourceChannels) unless the caption is "Mono", which only the
// command line's --mono leaves with such a format; any other format 1 for "Mono", else 2.
int JobChannels(const CodecDefinition& format, const std::string& caption);

}  // namespace vk
