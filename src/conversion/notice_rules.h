// When the end of a batch is told to the desktop, and in which words.
#pragma once

#include <cstdint>
#include <string>

namespace vk {

// A batch that ran longer than this is worth a desktop notification at its end, if the
// user has turned to another window meanwhile.
inline constexpr int64_t BatchNoticeAfterMs = 10000;

// Whether a batch that ran `ranMs` ends with a notification: longer than `afterMs`
// and the window not active.
bool BatchNoticeDue(int64_t ranMs, bool windowActive, int64_t afterMs = BatchNoticeAfterMs);

// The notification's headline and text: how many files were converted and how many
// failed (the tool failed, or the user skipped them); files kept because they were in
// the destination already are named only when there are some.
inline constexpr const char* BatchNoticeTitle = "Finished";
std::string BatchNoticeText(int converted, int failed, int kept, int notAudio = 0);

}  // namespace vk
