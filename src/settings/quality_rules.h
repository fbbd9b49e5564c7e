// The quality and channel rules without the window: low bitrates are mono, high ones
// stereo, an Ogg format always stereo; only at 64 Kbps does the user choose.
#pragma once

#include <string>

namespace vk {

inline constexpr int FreeChoiceStep = 4;

// The bitrate of a quality step (2 to 12): 32 to 192 Kbps.
inline int BitrateOf(int step) { return step << 4; }

// "Quality : 64 Kbps", the label before its size hint.
std::string QualityLabel(int step);
// "Quality : 144 Kbps (written as 160)": the label for a bitrate that the format
// writes as another one; the plain label when it writes the bitrate itself.
std::string QualityLabel(int step, int writtenBitrate);
// " (28MB/cd)": a CD's worth of music at the step's bitrate.
std::string SizeHint(int step);
// The label of a lossless format, whose size the bitrate does not set.
inline constexpr const char* LosslessQualityLabel = "Quality : lossless (no bitrate)";

// The channel-mode caption the step leaves: "Stereo" above the free step, "Mono"
// below it, the caption as it is at the free step.
std::string ChannelCaptionForStep(int step, const std::string& caption);
// Whether a format name holds "ogg" (any letter case): such a format is always stereo.
bool IsOggFormat(const std::string& formatName);
// The channel toggle: "Stereo" becomes "Mono", anything else "Stereo".
std::string ToggledChannelCaption(const std::string& caption);

}  // namespace vk
