// Lossless formats, the hi-res cap, the tool switches and the gain figures.
#include <gtest/gtest.h>

#include <cmath>

#include "conversion/job_plan.h"
#include "conversion/sound_rules.h"
#include "platform/posix/command_line.h"

using namespace vk;

namespace {

// The audio encoder must match as a whole name, so "flacx" does not pass for flac, and a "-c:v
// copy" ahead of it does not count. Both pcm_ encoders here are lossless whatever their sample
// format. A template with no such option, or an empty one, is lossy.
TEST(IsLosslessCodec, ByTheEncoderOfTheTemplate) {
    struct Case {
        const char* code;
        bool lossless;
    };
    const Case cases[] = {
        {"-map 0:a:0 -c:a flac -ac $ac", true},
        {"-c:v copy -c:a alac -ac $ac", true},
        {"-vn -c:a wavpack -ac $ac", true},
        {"-c:a pcm_s16be --keep-depth -write_id3v2 1", true},
        {"-vn -c:a pcm_s16le -ac $ac", true},
        {"-c:v copy -c:a aac -b:a $abrk", false},
        {"-c:a libmp3lame -b:a $abrk", false},
        {"-c:a flacx", false},
        {"-oac mp3lame -lameopts cbr:br=$abr", false},
        {"-c:a libopus -b:a $abrk", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLosslessCodec(c.code), c.lossless) << c.code;
}

// The result is the rate and the depth to convert to, where 0 means leave that one alone. In the
// arguments a 0 means no cap, or a source value that is not known. The two are decided separately,
// so a file can be resampled without a change of depth and the other way round.
TEST(CapFor, ResamplesAndDithersOnlyAboveTheCap) {
    struct Case {
        int rate, bits, maxRate, maxBits;
        CapDecision want;
    };
    // A rate above the cap drops to one of its own family where that fits: 88200 / 2 and 176400 /
    // 4 both give 44100, although the cap would allow 48000. 192000 under a cap of 44100 has to
    // leave its family and lands on 44100.
    const Case cases[] = {
        {96000, 24, 48000, 16, {48000, 16}},
        {88200, 24, 48000, 16, {44100, 16}},  // the 44.1 kHz family halves
        {176400, 24, 48000, 0, {44100, 0}},
        {192000, 24, 44100, 24, {44100, 0}},  // 24 bits at a 24-bit cap stay
        {88200, 16, 44100, 16, {44100, 0}},
        {48000, 16, 48000, 16, {0, 0}},   // at the cap: untouched
        {44100, 16, 48000, 16, {0, 0}},   // below: never up-converted
        {44100, 24, 48000, 16, {0, 16}},  // only the depth
        {44100, 32, 48000, 24, {0, 24}},
        {96000, 24, 0, 0, {0, 0}},  // no cap
        {0, 0, 48000, 16, {0, 0}},  // unknown (a lossy source): nothing
        {22050, 0, 44100, 16, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapFor(c.rate, c.bits, c.maxRate, c.maxBits), c.want)
            << c.rate << "/" << c.bits << " at most " << c.maxRate << "/" << c.maxBits;
}

// Each switch starts with a space, so the text can be appended straight to a template, and default
// options add nothing. The cap depends on the codec being lossless, while the gain switch goes to
// lossy ones as well. The cap comes before the gain.
TEST(SoundSwitches, CapForLosslessOnlyGainsForAll) {
    BatchOptions capped;
    capped.maxRate = 48000;
    capped.maxBits = 16;
    BatchOptions gains;
    gains.replayGain = ReplayGainMode::Album;
    BatchOptions both = capped;
    both.replayGain = ReplayGainMode::Track;
    EXPECT_EQ(SoundSwitches(BatchOptions{}, "-c:a flac"), "");
    EXPECT_EQ(SoundSwitches(capped, "-c:a flac"), " --max-rate 48000 --max-bits 16");
    EXPECT_EQ(SoundSwitches(capped, "-c:a libmp3lame -b:a $abrk"), "");
    EXPECT_EQ(SoundSwitches(gains, "-c:a libmp3lame"), " --replaygain album");
    EXPECT_EQ(SoundSwitches(both, "-c:a alac"),
              " --max-rate 48000 --max-bits 16 --replaygain track");
}

TEST(SoundSwitches, ReachTheJobsCommandLineOfFfmpegFormatsOnly) {
    BatchInputs in;
    in.codec = {"FLAC", "ffmpeg", "-c:a flac -ac $ac $vm2", "flac"};
    in.appfolder = "/app/";
    in.destfolder = "/out/";
    in.files = {{"a", "/music/a.wav", "/music/"}};
    in.options.maxRate = 44100;
    in.options.replayGain = ReplayGainMode::Track;
    BatchPlan plan = PlanBatch(in);
    ASSERT_EQ(plan.jobs.size(), 1u);
    // The space at the end of the searched text shows that the switches stand before further
    // arguments, not at the end of the command.
    EXPECT_NE(
        plan.CommandLine(plan.jobs[0]).find("-c:a flac -ac 2 --max-rate 44100 --replaygain track "),
        std::string::npos)
        << plan.CommandLine(plan.jobs[0]);
    // The options still ask for a gain here; only the tool has changed, and that alone keeps the
    // switch out.
    in.codec = {"WMA", "wencoder", "-profile $abr -mode $vm3", "wma"};
    plan = PlanBatch(in);
    EXPECT_EQ(plan.CommandLine(plan.jobs[0]).find("--replaygain"), std::string::npos);
    in.options = {};
    in.codec = {"FLAC", "ffmpeg", "-c:a flac -ac $ac $vm2", "flac"};
    plan = PlanBatch(in);
    // Searching for a bare "--" covers every switch at once, which works because no path or
    // template in this test contains one.
    EXPECT_EQ(plan.CommandLine(plan.jobs[0]).find("--"), std::string::npos);
}

// ReplayGain is -18 minus the loudness, in dB. The R128 figure is (-23 minus the loudness) times
// 256, rounded to a whole number: -21.95 gives -1.05 * 256 = -268.8, so -269. It is held within 16
// signed bits: -200 would give 45312 and becomes 32767.
TEST(Gains, ReplayGainAndR128Figures) {
    struct Case {
        double lufs;
        const char* gain;
        int r128;
    };
    const Case cases[] = {
        {-18.0, "+0.00 dB", -1280}, {-23.0, "+5.00 dB", 0},        {-10.85, "-7.15 dB", -3110},
        {-21.95, "+3.95 dB", -269}, {-200.0, "+182.00 dB", 32767}, {40.0, "-58.00 dB", -16128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GainText(ReplayGainDb(c.lufs)), c.gain) << c.lufs;
        EXPECT_EQ(R128Gain(c.lufs), c.r128) << c.lufs;
    }
    EXPECT_EQ(PeakText(0.64212), "0.642120");
    EXPECT_TRUE(HasLoudness(-60.0));
    EXPECT_FALSE(HasLoudness(-HUGE_VAL));
    // The bound itself is out: exactly -70 counts as having no loudness, like minus infinity and
    // NaN.
    EXPECT_FALSE(HasLoudness(-70.0));
    EXPECT_FALSE(HasLoudness(std::nan("")));
}

// The tag is compared with its case, so "blue" is not "Blue", and a subfolder is a folder of its
// own. A track without a tag joins no album.
TEST(AlbumsOf, OneFolderAndOneAlbumTagMakeAnAlbum) {
    const std::vector<AlbumTrack> tracks = {
        {"/out/A/1.flac", "Blue", 0},   {"/out/A/2.flac", "Blue", 1}, {"/out/A/3.flac", "Red", 2},
        {"/out/B/1.flac", "Blue", 4},   {"/out/A/4.flac", "", 5},     {"/out/A/5.flac", "Blue", 6},
        {"/out/A/x/6.flac", "Blue", 7}, {"/out/A/7.flac", "blue", 9},
    };
    // Albums come in the order of their first track, and members need not be neighbours: 5.flac
    // joins 1 and 2 after other albums have begun. The numbers beside the paths are those given
    // with the tracks, in the same order.
    const std::vector<Album> want = {
        {{"/out/A/1.flac", "/out/A/2.flac", "/out/A/5.flac"}, {0, 1, 6}},
        {{"/out/A/3.flac"}, {2}},
        {{"/out/B/1.flac"}, {4}},
        {{"/out/A/x/6.flac"}, {7}},
        {{"/out/A/7.flac"}, {9}},
    };
    EXPECT_EQ(AlbumsOf(tracks), want);
    EXPECT_EQ(AlbumGainCommand("/app/", {"/out/a b.flac", "/out/-c.flac"}),
              QuoteArgument("/app/tools/dffmpeg.exe") + " --album-gain " +
                  QuoteArgument("/out/a b.flac") + " " + QuoteArgument("/out/-c.flac"));
}

// Tracks there already (kept, or converted in an earlier run) belong to the album of the
// tracks converted now in their folder with their tag; they make no album of their own,
// and a track is never measured twice.
TEST(AlbumsOf, TracksThereAlreadyJoinTheAlbumsOfTracksConvertedNow) {
    const std::vector<AlbumTrack> converted = {
        {"/out/A/3.flac", "Blue", 2},
        {"/out/A/9.flac", "Red", 5},
    };
    const std::vector<AlbumTrack> there = {
        {"/out/A/1.flac", "Blue", -1},  {"/out/A/2.flac", "Blue", -1},
        {"/out/A/4.flac", "Green", -1},  // no track of it was converted now
        {"/out/B/1.flac", "Blue", -1},   // another folder
        {"/out/A/5.flac", "blue", -1},   // another tag
        {"/out/A/3.flac", "Blue", -1},   // converted now already
        {"/out/A/8.flac", "Red", -1},
    };
    // Tracks already there follow the converted ones in the file list, but their -1 is not put
    // among the numbers, so that list can be shorter than the files.
    const std::vector<Album> want = {
        {{"/out/A/3.flac", "/out/A/1.flac", "/out/A/2.flac"}, {2}},
        {{"/out/A/9.flac", "/out/A/8.flac"}, {5}},
    };
    EXPECT_EQ(AlbumsOf(converted, there), want);
    EXPECT_TRUE(AlbumsOf({}, there).empty());
}

}  // namespace
