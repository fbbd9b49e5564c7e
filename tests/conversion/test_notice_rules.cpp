// When the end of a batch is told to the desktop, and its words.
#include <gtest/gtest.h>

#include "conversion/notice_rules.h"

using namespace vk;

namespace {

// The limit is strict: 10000 ms is not yet due, 10001 ms is. An active window rules the notice out
// however long the batch ran, as the 3600000 ms row shows.
TEST(NoticeRules, OnlyABatchLongerThanTenSecondsEndingInTheBackground) {
    EXPECT_EQ(BatchNoticeAfterMs, 10000);
    const struct {
        int64_t ranMs;
        bool active;
        bool due;
    } cases[] = {
        {10001, false, true}, {60000, false, true}, {10000, false, false},  {500, false, false},
        {0, false, false},    {10001, true, false}, {3600000, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchNoticeDue(c.ranMs, c.active), c.due)
            << c.ranMs << " ms, window " << (c.active ? "active" : "inactive");
    // Another threshold, as the tests of the window use.
    EXPECT_TRUE(BatchNoticeDue(301, false, 300));
    // Strict here too: a run of exactly the given threshold gives no notice.
    EXPECT_FALSE(BatchNoticeDue(300, false, 300));
}

// The converted count alone picks the noun, so 1 gives "file" while 0 gives "files". The failed
// count is written even at zero, but a kept count of zero drops its whole part.
TEST(NoticeRules, TheTextCountsConvertedFailedAndKeptFiles) {
    const struct {
        int converted, failed, kept;
        const char* text;
    } cases[] = {
        {12, 0, 0, "12 files converted, 0 failed."},
        {1, 0, 0, "1 file converted, 0 failed."},
        {0, 3, 0, "0 files converted, 3 failed."},
        {2, 1, 0, "2 files converted, 1 failed."},
        {5, 1, 4, "5 files converted, 1 failed, 4 kept (already there)."},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchNoticeText(c.converted, c.failed, c.kept), c.text);
    // The optional fourth count adds the "not audio" part at the end; passing 0 reads the same as
    // leaving it out.
    EXPECT_EQ(BatchNoticeText(1, 0, 0, 2), "1 file converted, 0 failed, 2 not audio.");
    EXPECT_EQ(BatchNoticeText(1, 1, 3, 0), "1 file converted, 1 failed, 3 kept (already there).");
    EXPECT_STREQ(BatchNoticeTitle, "Finished");
}

}  // namespace
