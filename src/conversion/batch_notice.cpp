/*
 * Sends the desktop the counts of a batch that has ended, worked out from the window's batch
 * record, if BatchNoticeDue agrees to the time since its start and the window's state.
 */
#include "conversion/batch_notice.h"

#include <algorithm>

#include "conversion/batch_window.h"
#include "conversion/notice_rules.h"
#include "platform/posix/machine.h"
#include "platform/qt/notify.h"

namespace vk {

namespace {
int64_t noticeAfterMs = -1;
}

void SetBatchNoticeAfterMs(int64_t ms) { noticeAfterMs = ms; }

void NoticeEndOfBatch() {
    const BatchWindow& w = TheBatchWindow();
    const BatchRecord& batch = w.batch;
    const int64_t after = noticeAfterMs < 0 ? BatchNoticeAfterMs : noticeAfterMs;
    if (!BatchNoticeDue(MonotonicMs() - batch.startedms, w.form.Active(), after)) return;
    const int kept = batch.tally.kept;
    const int notAudio = batch.tally.notAudio;
    // What the other counts leave, never below 0: 10 jobs with 1 unconverted and 2 kept give 7.
    const int converted = std::max(0, batch.jobs - batch.unconverted - kept - notAudio);
    DesktopNotify(BatchNoticeTitle, BatchNoticeText(converted, batch.unconverted, kept, notAudio));
}

}  // namespace vk
