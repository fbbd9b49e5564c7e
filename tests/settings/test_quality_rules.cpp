// The quality label and the channel rules, without a window.
#include <gtest/gtest.h>

#include "settings/quality_rules.h"

using namespace vk;

namespace {

// Checks the functions behind the quality label and the channel button with plain values and no
// form. A step and the Options' bitrate give the chosen bitrate, from which the label and the size
// hint are built. The same pair gives a rule step, which together with the current caption decides
// the next one. The format's definition then settles whether the button is fixed at Stereo and how
// many channels a job gets.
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

// The second argument is the bitrate the format really writes. It is shown after an arrow only
// when it differs from the step's own: step 9 is 144, so 160 appears, while 128 at step 8 and 0
// add nothing.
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
    // Step 4 returns the caption it was given, even one that is neither Mono nor Stereo; the other
    // steps ignore it.
    const Case cases[] = {
        {2, "Stereo", "Mono"},   {3, "Joint", "Mono"},  {4, "Mono", "Mono"},
        {4, "Stereo", "Stereo"}, {4, "Joint", "Joint"}, {5, "Mono", "Stereo"},
        {12, "Joint", "Stereo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelCaptionForStep(c.step, c.before), c.after) << c.step << " " << c.before;
    // Only "Stereo" turns to Mono. Any other caption goes to Stereo, so "Joint" is not kept by a
    // toggle.
    EXPECT_EQ(ToggledChannelCaption("Stereo"), "Mono");
    EXPECT_EQ(ToggledChannelCaption("Mono"), "Stereo");
    EXPECT_EQ(ToggledChannelCaption("Joint"), "Stereo");
}

TEST(QualityLabel, ABitrateBeyondTheSliderShowsItselfAndItsSize) {
    const struct {
        int step, option;
        const char* label;
    } cases[] = {
        {4, 320, "Quality : 320 Kbps (140MB/cd)"}, {4, 256, "Quality : 256 Kbps (112MB/cd)"},
        {2, 224, "Quality : 224 Kbps (98MB/cd)"},  {12, 0, "Quality : 192 Kbps (84MB/cd)"},
        {4, 0, "Quality : 64 Kbps (28MB/cd)"},
    };
    for (const auto& c : cases) {
        // An option of 0 leaves the choice to the slider, so step 12 gives 192; an option of 320
        // wins over step 4's 64. Passing the result as both arguments below means the format holds
        // it, so no arrow appears.
        const int bitrate = ChosenBitrate(c.step, c.option);
        EXPECT_EQ(BitrateLabel(bitrate, bitrate) + BitrateSizeHint(bitrate), c.label);
    }
    // A format that cannot hold it says what it writes instead.
    EXPECT_EQ(BitrateLabel(320, 192), "Quality : 320\u2192192 Kbps");
}

// An option above the slider's top of 192 counts as a stereo step whatever the slider says, so 224
// at step 2 turns Mono into Stereo. An option of 192 is not beyond it, so step 4 still keeps Mono.
TEST(ChannelRuleStep, ABitrateBeyondTheSliderIsStereoAsTheTopStep) {
    const struct {
        int step, option;
        const char* before;
        const char* after;
    } cases[] = {
        {4, 320, "Mono", "Stereo"}, {2, 224, "Mono", "Stereo"}, {4, 256, "Stereo", "Stereo"},
        {4, 0, "Mono", "Mono"},     {3, 0, "Stereo", "Mono"},   {4, 192, "Mono", "Mono"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChannelCaptionForStep(ChannelRuleStep(c.step, c.option), c.before), c.after)
            << c.step << " " << c.option << " " << c.before;
}

// Each kind of format with its channel button and what its jobs get.
TEST(JobChannels, ALosslessFormatKeepsEachFilesOwnUnlessMonoIsAsked) {
    const struct {
        CodecDefinition format;
        bool fixedStereo;
        // The jobs' channel count for a Mono caption, and for Stereo or any other caption such as
        // "Joint".
        int monoJobs, stereoJobs;
    } cases[] = {
        {{"FLAC", "ffmpeg", "-map 0:a:0 -c:a flac -ac $ac", "flac"}, true, 1, SourceChannels},
        {{"ALAC", "ffmpeg", "-c:v copy -c:a alac -ac $ac", "m4a"}, true, 1, SourceChannels},
        {{"AIFF", "ffmpeg", "-c:a pcm_s16be --keep-depth -ac $ac", "aiff"},
         true,
         1,
         SourceChannels},
        {{"WavPack", "ffmpeg", "-vn -c:a wavpack -ac $ac", "wv"}, true, 1, SourceChannels},
        {{"WAV", "ffmpeg", "-vn -c:a pcm_s16le -ac $ac", "wav"}, true, 1, SourceChannels},
        {{"MP3", "ffmpeg", "-c:a libmp3lame -b:a $abrk -ac $ac", "mp3"}, false, 1, 2},
        {{"AAC", "ffmpeg", "-c:a aac -b:a $abrk -ac $ac", "m4a"}, false, 1, 2},
        {{"Ogg Vorbis", "ffmpeg", "-vn -c:a libvorbis -ac $ac", "ogg"}, true, 1, 2},
        {{"LAME", "mencoder", "-oac mp3lame -lameopts cbr:br=$abr", "mp3"}, false, 1, 2},
        {{"WMA", "wencoder", "-profile $abr", "wma"}, false, 1, 2},
        // A format whose definition names no encoder it knows is no lossless one.
        {{"Plain WAV", "ffmpeg", "", "wav"}, false, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.name);
        // A fixed button does not imply the source's channels: Ogg Vorbis is fixed too, yet its
        // stereo jobs get 2. The encoder in the code text decides what is lossless, not the
        // extension: ALAC and AAC are both m4a, and a wav with empty code is treated as lossy.
        EXPECT_EQ(FixedStereoFormat(c.format), c.fixedStereo);
        // Mono gives one channel even for formats whose button is fixed at Stereo.
        EXPECT_EQ(JobChannels(c.format, "Mono"), c.monoJobs);
        EXPECT_EQ(JobChannels(c.format, "Stereo"), c.stereoJobs);
        EXPECT_EQ(JobChannels(c.format, "Joint"), c.stereoJobs);
    }
}

// The match is a plain substring test, not a word test, so "BOGGLE" counts because of its "OGG".
TEST(IsOggFormat, AnywhereInTheNameAnyCase) {
    EXPECT_TRUE(IsOggFormat("Ogg Vorbis"));
    EXPECT_TRUE(IsOggFormat("Vorbis in oGG"));
    EXPECT_TRUE(IsOggFormat("BOGGLE"));
    EXPECT_FALSE(IsOggFormat("Opus"));
    EXPECT_FALSE(IsOggFormat(""));
}

}  // namespace
