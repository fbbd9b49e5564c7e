// The quality label and the channel rules, without a window.
#include <gtest/gtest.h>

#include "settings/quality_rules.h"

using namespace vk;

namespace {

// Calls the quality and channel rules directly with steps, captions and names, so a wrong rule
// shows up here apart from any event or form trouble. The label and the size hint come from
// separate functions, joined here into the text the form shows.
TEST(QualityLabel, EveryStepShowsItsBitrateAndSizeHint) {
    const char* const labels[] = {
        "Quality : 32 Kbps (14MB/cd)",  "Quality : 48 Kbps (21MB/cd)",
        "Quality : 64 Kbps (28MB/cd)",  "Quality : 80 Kbps (35MB/cd)",
        "Quality : 96 Kbps (42MB/cd)",  "Quality : 112 Kbps (49MB/cd)",
        "Quality : 128 Kbps (56MB/cd)", "Quality : 144 Kbps (63MB/cd)",
        "Quality : 160 Kbps (70MB/cd)", "Quality : 176 Kbps (77MB/cd)",
        "Quality : 192 Kbps (84MB/cd)",
    };
    for (int step = 2; step <= 12; ++step)
        EXPECT_EQ(QualityLabel(step) + SizeHint(step), labels[step - 2]) << step;
}

// The second argument is the bitrate that gets written. The arrow appears only if it differs from
// the step's own: step 8 is 128 already, and 0 stands for no other bitrate.
TEST(QualityLabel, SaysWhichBitrateTheFormatWritesInstead) {
    EXPECT_EQ(QualityLabel(9, 160), "Quality : 144\u2192160 Kbps");
    EXPECT_EQ(QualityLabel(11, 192), "Quality : 176\u2192192 Kbps");
    EXPECT_EQ(QualityLabel(8, 128), "Quality : 128 Kbps");
    EXPECT_EQ(QualityLabel(9, 0), "Quality : 144 Kbps");
}

TEST(ChannelCaptionForStep, MonoBelowStereoAboveFreeAtFour) {
    struct Case {
        int step;
        const char* before;
        const char* after;
    };
    // Steps 2 and 3 force Mono, 5 and 12 force Stereo, and 4 returns the caption it was given.
    const Case cases[] = {
        {2, "Stereo", "Mono"},   {3, "Joint", "Mono"},  {4, "Mono", "Mono"},
        {4, "Stereo", "Stereo"}, {4, "Joint", "Joint"}, {5, "Mono", "Stereo"},
        {12, "Joint", "Stereo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelCaptionForStep(c.step, c.before), c.after) << c.step << " " << c.before;
    EXPECT_EQ(ToggledChannelCaption("Stereo"), "Mono");
    EXPECT_EQ(ToggledChannelCaption("Mono"), "Stereo");
    EXPECT_EQ(ToggledChannelCaption("Joint"), "Stereo");
}

TEST(IsOggFormat, AnywhereInTheNameAnyCase) {
    EXPECT_TRUE(IsOggFormat("Ogg Vorbis"));
    EXPECT_TRUE(IsOggFormat("Vorbis in oGG"));
    // The letters count inside a longer word too.
    EXPECT_TRUE(IsOggFormat("BOGGLE"));
    EXPECT_FALSE(IsOggFormat("Opus"));
    EXPECT_FALSE(IsOggFormat(""));
}

}  // namespace
