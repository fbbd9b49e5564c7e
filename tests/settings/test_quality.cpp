// The quality track bar, the channel-mode button and the format list.
#include <gtest/gtest.h>

#include "platform/qt/application.h"
#include "settings/codec_fixture.h"
#include "settings/settings_file.h"
#include "settings/window_options.h"

using namespace vk;

namespace {

// Drives a created form and checks that the quality label, the channel button and the format list
// agree. Moving the bar, picking another format or clicking the button makes the form apply the
// channel rule to the caption and rewrite the label from the step, the selected format and the
// bitrate in WindowOptions(). The fixtures differ in their definitions: the first gives only tool
// and extension, so the step's own bitrate is shown, while the others name an encoder, which can
// change the label or fix the channels. Definitions are set before CreateForm, and tests then pick
// formats by list index.
class QualityTest : public CodecFixture {
protected:
    void SetUp() override {
        CodecFixture::SetUp();
        // Tests select these by position, 0 for the MP3 and 1 and 2 for the two Ogg names, so a
        // definition added here must not shift them.
        UseCodecs({{"Alpha MP3", "tool=ffmpeg\r\next=mp3\r\n"},
                   {"Ogg Vorbis", "tool=ffmpeg\r\next=ogg\r\n"},
                   {"Vorbis in oGG", "tool=ffmpeg\r\next=ogg\r\n"}});
        CreateForm();
        // The streamed front() is evaluated only when the assertion fails, which is when there is
        // at least one message. A fatal failure in SetUp also keeps the test body from running on
        // a half-built form.
        ASSERT_TRUE(messages.empty()) << messages.front().second;
        ASSERT_EQ(F().spSkinComboBox1.Text(), "Alpha MP3");
    }

    std::string Label() { return F().spSkinLabel2.Caption(); }
    std::string Mode() { return F().spSkinButton1.Caption(); }
    // Moves the bar as code does; the bar raises its change event when the value changes.
    void MoveTo(int step) { F().spSkinTrackBar1.SetValue(step); }
    // An index of -1 selects no format, which the failure test relies on.
    void SelectFormat(int index) { F().spSkinComboBox1.SetItemIndex(index); }
};

// Indexed by step - 2, as the bar starts at 2. The bitrate is 16 times the step and the hint is
// 7/16 of the bitrate: step 9 gives 144 Kbps and 144 * 7 / 16 = 63MB.
const char* const kLabels[] = {
    "Quality : 32 Kbps (14MB/cd)",  "Quality : 48 Kbps (21MB/cd)",  "Quality : 64 Kbps (28MB/cd)",
    "Quality : 80 Kbps (35MB/cd)",  "Quality : 96 Kbps (42MB/cd)",  "Quality : 112 Kbps (49MB/cd)",
    "Quality : 128 Kbps (56MB/cd)", "Quality : 144 Kbps (63MB/cd)", "Quality : 160 Kbps (70MB/cd)",
    "Quality : 176 Kbps (77MB/cd)", "Quality : 192 Kbps (84MB/cd)",
};

TEST_F(QualityTest, EveryStepShowsItsBitrateAndSizeHint) {
    for (int step = 2; step <= 12; ++step) {
        SCOPED_TRACE(step);
        // The handler runs on the bar's own change event, whichever way it moves.
        MoveTo(step == 2 ? 12 : 2);
        MoveTo(step);
        EXPECT_EQ(Label(), kLabels[step - 2]);
    }
    EXPECT_TRUE(messages.empty());
}

// Formats whose definitions say which codec they write.
class WrittenBitrateTest : public CodecFixture {
protected:
    void SetUp() override {
        CodecFixture::SetUp();
        // The encoder named in code= is what lets the label tell a bitrate the format cannot hold.
        // The first fixture's MP3 has no code line and shows a plain 144 Kbps.
        UseCodecs({{"MP3", "tool=ffmpeg\r\ncode=-c:a libmp3lame -b:a $abrk\r\next=mp3\r\n"},
                   {"Opus", "tool=ffmpeg\r\ncode=-c:a libopus -b:a $abrk\r\next=opus\r\n"}});
        CreateForm();
        ASSERT_TRUE(messages.empty()) << messages.front().second;
        ASSERT_EQ(F().spSkinComboBox1.Text(), "MP3");
    }
    std::string Label() { return F().spSkinLabel2.Caption(); }
    void MoveTo(int step) { F().spSkinTrackBar1.SetValue(step); }
    void SelectFormat(int index) { F().spSkinComboBox1.SetItemIndex(index); }
};

// Step 9 is 144 Kbps, which the MP3 definition writes as 160 and the Opus one keeps. When the two
// bitrates differ the label shows both and drops the size hint; at step 10 the MP3 holds 160
// itself and the hint is back.
TEST_F(WrittenBitrateTest, AStepTheFormatCannotHoldSaysWhatIsWritten) {
    const struct {
        int format, step;
        const char* label;
    } cases[] = {
        {0, 9, "Quality : 144\u2192160 Kbps"},
        {0, 11, "Quality : 176\u2192192 Kbps"},
        {0, 10, "Quality : 160 Kbps (70MB/cd)"},
        {1, 9, "Quality : 144 Kbps (63MB/cd)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SelectFormat(c.format);
        // Going through another step first makes the next move a real change of value, so the
        // change event comes even if the bar already stood at the wanted step.
        MoveTo(c.step == 2 ? 12 : 2);
        MoveTo(c.step);
        EXPECT_EQ(Label(), c.label);
    }
}

// A lossless format says that the bitrate does not apply, and keeps each file's own
// channels: its button shows "Stereo" at every step, as an Ogg format's does, and a
// click cannot make it mono. The lossy formats keep their captions and rules.
class LosslessQualityTest : public CodecFixture {};

TEST_F(LosslessQualityTest, LabelSaysTheBitrateDoesNotApplyAndTheChannelsStay) {
    UseCodecs({{"Alpha MP3", "tool=ffmpeg\r\ncode=-c:a libmp3lame -b:a $abrk\r\next=mp3\r\n"},
               {"Beta FLAC", "tool=ffmpeg\r\ncode=-c:a flac -ac $ac\r\next=flac\r\n"},
               {"Gamma WAV", "tool=ffmpeg\r\ncode=-c:a pcm_s16le -ac $ac\r\next=wav\r\n"},
               {"Delta ALAC", "tool=ffmpeg\r\ncode=-c:v copy -c:a alac -ac $ac\r\next=m4a\r\n"}});
    CreateForm();
    ASSERT_TRUE(messages.empty()) << messages.front().second;
    for (int step = 2; step <= 12; ++step) {
        SCOPED_TRACE(step);
        F().spSkinComboBox1.SetItemIndex(0);
        F().spSkinTrackBar1.SetValue(step);
        // Put back to Mono so that Stereo above step 4 is the handler's work and not a caption
        // left by the lossless formats of the round before.
        F().spSkinButton1.SetCaption("Mono");
        // Called directly because the bar already stands at the step and setting the same value
        // again would raise no change event.
        F().spSkinTrackBar1Change();
        EXPECT_EQ(F().spSkinButton1.Caption(), step > 4 ? "Stereo" : "Mono");
        for (int lossless : {1, 2, 3}) {
            F().spSkinComboBox1.SetItemIndex(lossless);
            EXPECT_EQ(F().spSkinLabel2.Caption(), "Quality : lossless (no bitrate)");
            EXPECT_EQ(F().spSkinButton1.Caption(), "Stereo");
            // Step 4 is the telling round: there a click would turn a lossy format's Stereo into
            // Mono.
            F().spSkinButton1.Click();
            EXPECT_EQ(F().spSkinButton1.Caption(), "Stereo") << "a click made it mono";
        }
    }
    EXPECT_TRUE(messages.empty());
}

// The Options' bitrate beyond the slider is what the label shows and what sets the
// channels: stereo, as the slider's top steps; without it the slider's rules return.
TEST_F(WrittenBitrateTest, TheOptionsBitrateBeyondTheSliderIsShownAndStereo) {
    const struct {
        int format, option;
        const char* label;
    } cases[] = {
        {0, 320, "Quality : 320 Kbps (140MB/cd)"},
        {0, 256, "Quality : 256 Kbps (112MB/cd)"},
        {1, 224, "Quality : 224 Kbps (98MB/cd)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SelectFormat(c.format);
        MoveTo(4);
        F().spSkinButton1.SetCaption("Mono");
        WindowOptions().options.bitrate = c.option;
        // Changing the option does not move the bar, so the handler has to be run by hand before
        // the label and the caption can follow it.
        F().spSkinTrackBar1Change();
        EXPECT_EQ(Label(), c.label);
        EXPECT_EQ(F().spSkinButton1.Caption(), "Stereo");
        F().spSkinButton1.Click();
        EXPECT_EQ(F().spSkinButton1.Caption(), "Stereo") << "a click made it mono";
        // By the slider's own rule step 2 would show 32 Kbps and Mono, so an unchanged label and
        // Stereo prove that the option still decides.
        MoveTo(2);
        EXPECT_EQ(Label(), c.label) << "the slider is not what the batch uses";
        EXPECT_EQ(F().spSkinButton1.Caption(), "Stereo");
        // The options are shared state outside the form. They are reset before the next move so
        // that its change event already sees no option, and so that the next case does not start
        // with this one's bitrate.
        WindowOptions() = {};
        MoveTo(4);
        EXPECT_EQ(Label(), kLabels[2]);
        // With the option gone, step 4 has kept the Stereo it found, and the button toggles again.
        F().spSkinButton1.Click();
        EXPECT_EQ(F().spSkinButton1.Caption(), "Mono");
    }
    EXPECT_TRUE(messages.empty());
}

// Steps 2 and 3 force Mono, 5 and above force Stereo, and 4 keeps whatever caption it finds, even
// "Joint".
TEST_F(QualityTest, ChannelModeFollowsTheStep) {
    struct Case {
        int step;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {2, "Mono", "Mono"},    {2, "Stereo", "Mono"},   {3, "Stereo", "Mono"},
        {3, "Mono", "Mono"},    {4, "Mono", "Mono"},     {4, "Stereo", "Stereo"},
        {4, "Joint", "Joint"},  {5, "Mono", "Stereo"},   {5, "Stereo", "Stereo"},
        {12, "Mono", "Stereo"}, {12, "Joint", "Stereo"}, {3, "Joint", "Mono"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + c.before);
        MoveTo(c.step);
        // Set after the move, because the move runs the rule too and would overwrite it. For step
        // 12 with "Mono", the move gives Stereo, this line puts Mono back, and the direct call
        // must turn it to Stereo again.
        F().spSkinButton1.SetCaption(c.before);
        F().spSkinTrackBar1Change();
        EXPECT_EQ(Mode(), c.after);
        EXPECT_EQ(Label(), kLabels[c.step - 2]);
    }
}

// A caption other than "Stereo" toggles to Stereo, so "Joint" becomes Stereo on the first click
// and Mono on the second. Away from step 4 a click leaves the caption the step demands.
TEST_F(QualityTest, TogglingWorksOnlyAtStepFour) {
    struct Case {
        int step;
        const char* start;
        const char* firstClick;
        const char* secondClick;
    };
    const Case cases[] = {
        {3, "Mono", "Mono", "Mono"},
        {4, "Mono", "Stereo", "Mono"},
        {4, "Stereo", "Mono", "Stereo"},
        {9, "Stereo", "Stereo", "Stereo"},
        // A caption restored from the settings file stays until the first click.
        {4, "Joint", "Stereo", "Mono"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + c.start);
        MoveTo(c.step);
        F().spSkinButton1.SetCaption(c.start);
        F().spSkinButton1.Click();
        EXPECT_EQ(Mode(), c.firstClick);
        EXPECT_EQ(Label(), kLabels[c.step - 2]);
        F().spSkinButton1.Click();
        EXPECT_EQ(Mode(), c.secondClick);
    }
    EXPECT_TRUE(messages.empty());
}

// Step 4 has no caption of its own, so the result depends on the path: 5 to 4 stays Stereo, 3 to 4
// stays Mono.
TEST_F(QualityTest, MovingOntoStepFourKeepsTheModeOfTheSideItCameFrom) {
    MoveTo(5);
    ASSERT_EQ(Mode(), "Stereo");
    MoveTo(4);
    EXPECT_EQ(Mode(), "Stereo");
    EXPECT_EQ(Label(), kLabels[2]);
    MoveTo(3);
    ASSERT_EQ(Mode(), "Mono");
    MoveTo(4);
    EXPECT_EQ(Mode(), "Mono");
    EXPECT_EQ(Label(), kLabels[2]);
}

TEST_F(QualityTest, AnOggFormatIsStereoAtEveryStep) {
    for (int format : {1, 2}) {
        SCOPED_TRACE(F().spSkinComboBox1.Item(format));
        MoveTo(2);
        // In the second round the first Ogg format is still selected and holds the caption at
        // Stereo. Going back to the MP3 at step 2 gives Mono, so the Stereo checked next comes
        // from the new selection.
        SelectFormat(0);
        ASSERT_EQ(Mode(), "Mono");
        SelectFormat(format);  // the change event applies the rule at once
        EXPECT_EQ(Mode(), "Stereo");
        for (int step = 3; step <= 12; ++step) {
            SCOPED_TRACE(step);
            MoveTo(step);
            EXPECT_EQ(Mode(), "Stereo");
            EXPECT_EQ(Label(), kLabels[step - 2]);
            F().spSkinButton1.Click();
            EXPECT_EQ(Mode(), "Stereo");
        }
    }
}

// The Ogg rule replaces the caption and the earlier Mono is not remembered. Back on the MP3, step
// 4 keeps the Stereo it finds until a click changes it.
TEST_F(QualityTest, LeavingAnOggFormatAtStepFourKeepsStereoUntilToggled) {
    MoveTo(4);
    ASSERT_EQ(Mode(), "Mono");
    SelectFormat(1);
    EXPECT_EQ(Mode(), "Stereo");
    SelectFormat(0);
    EXPECT_EQ(Mode(), "Stereo");
    F().spSkinButton1.Click();
    EXPECT_EQ(Mode(), "Mono");
}

TEST_F(QualityTest, NoSelectedFormatFailsAfterTheChannelRule) {
    // Selecting none changes the shown text, so the handler runs and fails.
    Guard([this] { SelectFormat(-1); });
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"List index out of bounds (-1)"});
    messages.clear();

    // Starting from Stereo, the Mono found below shows that the channel rule had run before the
    // handler failed.
    F().spSkinButton1.SetCaption("Stereo");
    Guard([this] { MoveTo(3); });
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_EQ(Mode(), "Mono");
    // The bitrate is there but the size hint is not: the failure comes between the two.
    EXPECT_EQ(Label(), "Quality : 48 Kbps");

    // A user's click goes through the error boundary as well.
    Guard([this] { MoveTo(4); });
    // Drops the message of the move, so the one checked below is the click's own. The caption is
    // still Mono from step 3, and the click makes it Stereo before failing.
    messages.clear();
    F().spSkinButton1.Click();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_EQ(Mode(), "Stereo");
    EXPECT_EQ(Label(), "Quality : 64 Kbps");
}

// Values outside 2 to 12 are pulled to the nearest end, 40 to 12 and -3 to 2, and the label
// follows the value kept, not the one asked for.
TEST_F(QualityTest, TheBarStaysWithinItsSteps) {
    MoveTo(40);
    EXPECT_EQ(F().spSkinTrackBar1.Value(), 12);
    EXPECT_EQ(Label(), kLabels[10]);
    MoveTo(-3);
    EXPECT_EQ(F().spSkinTrackBar1.Value(), 2);
    EXPECT_EQ(Label(), kLabels[0]);
}

}  // namespace
