// The end of a long batch, told to the desktop when the user has turned elsewhere.
#pragma once

#include <cstdint>

namespace vk {

// At the end of a batch: a desktop notification with the counts of the batch, when
// the batch ran longer than the notice threshold and the window is not active.
void NoticeEndOfBatch();

// Test seam: the threshold in milliseconds (negative: the program's own).
void SetBatchNoticeAfterMs(int64_t ms);

}  // namespace vk
