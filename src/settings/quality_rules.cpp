#include "settings/quality_rules.h"

#include "platform/posix/strutil.h"

namespace vk {

std::string QualityLabel(int step) { return "Quality : " + IntToStr(BitrateOf(step)) + " Kbps"; }

std::string QualityLabel(int step, int writtenBitrate) {
    if (writtenBitrate <= 0 || writtenBitrate == BitrateOf(step)) return QualityLabel(step);
    // The label has no room for more: "Quality : 144\u2192160 Kbps", without a size.
    return "Quality : " + IntToStr(BitrateOf(step)) + "\u2192" + IntToStr(writtenBitrate) + " Kbps";
}

// A CD's worth grows by 7 MB per step of 16 Kbps.
std::string SizeHint(int step) { return " (" + IntToStr(step * 7) + "MB/cd)"; }

std::string ChannelCaptionForStep(int step, const std::string& caption) {
    if (step > FreeChoiceStep) return "Stereo";
    if (step < FreeChoiceStep) return "Mono";
    return caption;
}

bool IsOggFormat(const std::string& formatName) { return Contains(Lower(" " + formatName), "ogg"); }

std::string ToggledChannelCaption(const std::string& caption) {
    return caption == "Stereo" ? "Mono" : "Stereo";
}

}  // namespace vk
