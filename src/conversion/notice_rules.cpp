/*
 * Decides whether a finished batch is announced and words the summary of its counts.
 */
#include "conversion/notice_rules.h"

#include "platform/posix/strutil.h"

namespace vk {

bool BatchNoticeDue(int64_t ranMs, bool windowActive, int64_t afterMs) {
    // The limit itself is not enough: a run of exactly `afterMs` gives no notice.
    return !windowActive && ranMs > afterMs;
}

std::string BatchNoticeText(int converted, int failed, int kept, int notAudio) {
    std::string text = IntToStr(converted) + (converted == 1 ? " file" : " files") +
                       " converted, " + IntToStr(failed) + " failed";
    if (kept > 0) text += ", " + IntToStr(kept) + " kept (already there)";
    if (notAudio > 0) text += ", " + IntToStr(notAudio) + " not audio";
    return text + ".";
}

}  // namespace vk
