/*
 * Works out bitrates, labels and channel captions from plain values, without touching a control.
 * ChosenBitrate and ChannelRuleStep first settle whether the slider's step or the Options' bitrate
 * counts; the label and caption functions then take their results. Captions serve as the channel
 * state, so "Mono" and "Stereo" must be spelled exactly so.
 */
#include "settings/quality_rules.h"

#include "conversion/copy_rules.h"
#include "platform/posix/strutil.h"

namespace vk {

int ChosenBitrate(int step, int bitrateOption) {
    return bitrateOption > 0 ? bitrateOption : BitrateOf(step);
}

int ChannelRuleStep(int step, int bitrateOption) {
    // An option of 224 exceeds the top step's 192, so step 12 applies and gives stereo even with
    // the slider at 2.
    return bitrateOption > BitrateOf(TopStep) ? TopStep : step;
}

std::string QualityLabel(int step) { return "Quality : " + IntToStr(BitrateOf(step)) + " Kbps"; }

std::string QualityLabel(int step, int writtenBitrate) {
    return BitrateLabel(BitrateOf(step), writtenBitrate);
}

std::string BitrateLabel(int bitrate, int writtenBitrate) {
    if (writtenBitrate <= 0 || writtenBitrate == bitrate)
        return "Quality : " + IntToStr(bitrate) + " Kbps";
    // The label has no room for more: "Quality : 144\u2192160 Kbps", without a size.
    return "Quality : " + IntToStr(bitrate) + "\u2192" + IntToStr(writtenBitrate) + " Kbps";
}

// A CD's worth grows by 7 MB per step of 16 Kbps.
std::string SizeHint(int step) { return BitrateSizeHint(BitrateOf(step)); }

// Multiplies before dividing to lose less to integer rounding: 320 * 7 / 16 = 140.
std::string BitrateSizeHint(int bitrate) { return " (" + IntToStr(bitrate * 7 / 16) + "MB/cd)"; }

std::string ChannelCaptionForStep(int step, const std::string& caption) {
    if (step > FreeChoiceStep) return "Stereo";
    if (step < FreeChoiceStep) return "Mono";
    return caption;
}

bool IsOggFormat(const std::string& formatName) { return Contains(Lower(" " + formatName), "ogg"); }

bool FixedStereoFormat(const CodecDefinition& format) {
    return IsOggFormat(format.name) || IsLosslessFormat(format);
}

std::string ToggledChannelCaption(const std::string& caption) {
    return caption == "Stereo" ? "Mono" : "Stereo";
}

int JobChannels(const CodecDefinition& format, const std::string& caption) {
    // Lossless and lossy formats differ just for captions other than "Mono": 0 here, 2 below.
    if (IsLosslessFormat(format)) return caption == "Mono" ? 1 : SourceChannels;
    return caption == "Mono" ? 1 : 2;
}

}  // namespace vk
