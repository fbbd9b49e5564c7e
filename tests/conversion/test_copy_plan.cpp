// The plan with the options on real files and the real tools: what is copied and
// what converted (and at which bitrate), which outputs are checked, and what the
// higher bitrates and VBR levels write.
#include <gtest/gtest.h>

#include <filesystem>

#include "conversion/job_plan.h"
#include "platform/posix/command_line.h"
#include "settings/codec_files.h"
#include "support/locale_and_names.h"
#include "support/support.h"

using namespace vk;

namespace {

// Writes one source file by running ffmpeg on a generated 2 s sine tone of 440 Hz; args hold the
// options for the output and, as the last element, its path. The ASSERT leaves only this helper,
// not the test that called it, so after a failure the test goes on and reports follow-up errors
// too.
void Make(const std::vector<std::string>& args) {
    // "-nostdin" keeps ffmpeg from reading the test runner's input, "-y" from asking before it
    // overwrites a file, and "-v error" keeps the text shown on a failure down to real errors.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v",
                                     "error",  "-y",       "-f",
                                     "lavfi",  "-i",       "sine=frequency=440:duration=2"};
    // ffmpeg applies options to the next file named, so these must come after "-i". The sine
    // source is mono, which is why the rows ask for "-ac 2" when they want a stereo file.
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    ASSERT_EQ(RunProgram(argv, &out), 0) << out;
}

// Looks a format up by its exact name among the definitions in the application's codecs folder.
// They are read anew on each call, so a test may change the copy it gets.
CodecDefinition Format(const std::string& name) {
    for (const CodecDefinition& d : ReadCodecDefinitions(AppDir() + "/codecs"))
        if (d.name == name) return d;
    // ASSERT cannot be used in a function that returns a value. The failure is recorded here and
    // the test goes on with an empty definition.
    ADD_FAILURE() << "no format " << name;
    return {};
}

// Builds a batch of exactly one file with default options; the tests set in.options afterwards.
// Both folders are given with a slash at the end, so dest must be passed that way, as "out/" is
// below.
BatchInputs Inputs(const std::string& format, const std::string& source, const std::string& dest,
                   int bitrate = 128, int channels = 2) {
    BatchInputs in;
    in.codec = Format(format);
    in.bitrate = bitrate;
    in.channels = channels;
    in.appfolder = AppDir() + "/";
    in.destfolder = dest;
    // For /t/in/a.mp3 the entry is the name "a", the full path, and the folder "/t/in/" with its
    // slash put back, since parent_path() drops it.
    in.files.push_back({std::filesystem::path(source).stem().string(), source,
                        std::filesystem::path(source).parent_path().string() + "/"});
    return in;
}

// One row: how to make the source, the settings of the batch, and what the plan must say. The text
// in "what" becomes the test's name through RowName, and GoogleTest needs these names to be unique
// within the suite.
struct Planned {
    const char* what;
    const char* format;
    std::vector<std::string> make;  // ffmpeg options that make the source from a tone
    const char* source;
    int bitrate, channels;
    bool copySame, verify;
    bool copied;
    const char* argsHold;           // in the job's arguments
    // An empty string would be found at position 0 of any text and fail the check, so a control
    // character stands for "nothing is forbidden".
    const char* argsLack = "\x01";  // never in them
    ReplayGainMode gain = ReplayGainMode::Off;
};

// Has no state of its own; it only ties the row type to TEST_P.
class CopyPlanTest : public ::testing::TestWithParam<Planned> {};

// Checks the plan twice: first as text, by fragments of the arguments, then by running the planned
// command and comparing the output with the source.
TEST_P(CopyPlanTest, PlansWhatTheSourceIs) {
    const Planned& p = GetParam();
    TempDir tmp;
    const std::string source = tmp / (std::string("in/") + p.source);
    // ffmpeg does not create missing folders, so this one must exist before Make writes into it.
    MakeDirs(tmp / "in");
    std::vector<std::string> make = p.make;
    make.push_back(source);
    Make(make);
    BatchInputs in = Inputs(p.format, source, tmp / "out/", p.bitrate, p.channels);
    in.options.copySame = p.copySame;
    in.options.verify = p.verify;
    in.options.replayGain = p.gain;
    // The source must be on disk by now: the first two rows differ only in the bitrate their mp3
    // was made with, yet one is planned as a copy and the other as an encode.
    const BatchPlan plan = PlanBatch(in);
    // Fatal, because jobs[0] below would read past the end of an empty list.
    ASSERT_EQ(plan.jobs.size(), 1u);
    // Refers into plan, so plan must stay alive and unchanged while job is used.
    const PlannedJob& job = plan.jobs[0];
    EXPECT_EQ(job.copy, p.copied);
    EXPECT_NE(plan.Args(job).find(p.argsHold), std::string::npos) << plan.Args(job);
    EXPECT_EQ(plan.Args(job).find(p.argsLack), std::string::npos) << plan.Args(job);

    // The job runs as planned: a copy holds the source's bytes.
    MakeDirs(job.outputFolder);
    std::string out;
    ASSERT_EQ(RunProgram(SplitCommandLine(plan.CommandLine(job)), &out), 0) << out;
    // Works in both directions: a copy must equal the source byte for byte, and a converted file
    // must differ from it. Comparing two bools also keeps whole audio files out of the failure
    // message.
    EXPECT_EQ(ReadFile(plan.Output(job)) == ReadFile(source), p.copied);
}

// After the source's name the columns are bitrate, channels, copySame, verify, copied and
// argsHold, then argsLack and gain where a row needs them. The Vorbis rows at 192 only require
// that some bitrate is given and that it is not 192k, because the exact rate depends on the
// source's own. "--verify -map" includes the following option so that it cannot match
// "--verify-exact".
INSTANTIATE_TEST_SUITE_P(
    Table, CopyPlanTest,
    ::testing::Values(Planned{"an mp3 below the bitrate is copied",
                              "MP3",
                              {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "96k"},
                              "a.mp3",
                              128,
                              2,
                              true,
                              false,
                              true,
                              "--copy"},
                      Planned{"an mp3 above it is encoded at the bitrate",
                              "MP3",
                              {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k"},
                              "b.mp3",
                              128,
                              2,
                              true,
                              false,
                              false,
                              "-b:a 128k"},
                      Planned{"a stereo mp3 with Mono chosen is encoded",
                              "MP3",
                              {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "64k"},
                              "c.mp3",
                              64,
                              1,
                              true,
                              false,
                              false,
                              "-ac 1"},
                      Planned{"vorbis into MP3 never above its own bitrate",
                              "MP3",
                              {"-ac", "2", "-c:a", "libvorbis", "-b:a", "96k"},
                              "d.ogg",
                              192,
                              2,
                              true,
                              false,
                              false,
                              "-b:a ",
                              "-b:a 192k"},
                      // A job of its own bitrate keeps the plan's gain switch.
                      Planned{"vorbis into MP3 with track gain",
                              "MP3",
                              {"-ac", "2", "-c:a", "libvorbis", "-b:a", "96k"},
                              "g.ogg",
                              192,
                              2,
                              true,
                              false,
                              false,
                              "--replaygain track",
                              "-b:a 192k",
                              ReplayGainMode::Track},
                      // The format's engine line puts the switch on every job's
                      // command line, one of its own bitrate too; others get none.
                      Planned{"a light format's job of its own bitrate",
                              "MP3",
                              {"-ac", "2", "-c:a", "libvorbis", "-b:a", "96k"},
                              "l.ogg",
                              192,
                              2,
                              true,
                              false,
                              false,
                              "--light"},
                      Planned{"a format without the engine line",
                              "AAC",
                              {"-ac", "2", "-c:a", "pcm_s16le"},
                              "n.wav",
                              128,
                              2,
                              false,
                              false,
                              false,
                              "-c:a aac",
                              "--light"},
                      Planned{"without the option the same mp3 is encoded",
                              "MP3",
                              {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "96k"},
                              "e.mp3",
                              128,
                              2,
                              false,
                              false,
                              false,
                              "-b:a 128k"},
                      Planned{"flac into FLAC is copied",
                              "FLAC",
                              {"-ac", "2", "-c:a", "flac"},
                              "f.flac",
                              128,
                              2,
                              true,
                              false,
                              true,
                              "--copy"},
                      Planned{"wav into FLAC is checked sample by sample",
                              "FLAC",
                              {"-ac", "2"},
                              "g.wav",
                              128,
                              2,
                              false,
                              true,
                              false,
                              "--verify-exact "},
                      Planned{"flac into MP3 is checked by its length",
                              "MP3",
                              {"-ac", "2", "-c:a", "flac"},
                              "h.flac",
                              128,
                              2,
                              false,
                              true,
                              false,
                              "--verify -map"}),
    [](const auto& row) { return RowName(row.param.what); });

// What ffprobe says of the first audio stream: "bit_rate" and the like.
std::string Probe(const std::string& path, const std::string& entry) {
    std::string out;
    // The writer options leave out the section wrappers and the key, so the output is the bare
    // value and a line end, for example "320000", which can be compared as a string once the line
    // end is cut off.
    RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", path},
               &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// One row of chosen quality and its traces in the arguments and the file. A level in vbr goes
// before both bitrates, and a bitrate other than 0 before the slider: slider 64 with bitrate 320
// gives "-b:a 320k", while slider 144 with bitrate 0 is planned from 144.
struct Quality {
    const char* what;
    const char* format;
    int slider;   // 32..192
    int bitrate;  // options.bitrate
    // Optional because 0 is itself a level; empty means that a bitrate is used.
    std::optional<int> vbr;
    const char* argsHold;
    const char* probedBitrate;  // ffprobe's bit_rate; empty: not checked
    const char* headerHolds;    // in the file's first bytes (LAME's "Xing" marks VBR); empty: none
};

class QualityTest : public ::testing::TestWithParam<Quality> {};

// Plans one job, looks for the quality in its arguments, runs it, and then examines the written
// file as far as the row asks.
TEST_P(QualityTest, TheFormatWritesTheChosenQuality) {
    const Quality& q = GetParam();
    TempDir tmp;
    const std::string source = tmp / "in/tone.wav";
    MakeDirs(tmp / "in");
    // The source is a WAV file, which is lossless, so it has no lossy bitrate of its own that
    // could hold the chosen one down.
    Make({"-ac", "2", source});
    BatchInputs in = Inputs(q.format, source, tmp / "out/", q.slider, 2);
    in.options.bitrate = q.bitrate;
    in.options.vbr = q.vbr;
    const BatchPlan plan = PlanBatch(in);
    ASSERT_EQ(plan.jobs.size(), 1u);
    const PlannedJob& job = plan.jobs[0];
    EXPECT_NE(plan.Args(job).find(q.argsHold), std::string::npos) << plan.Args(job);
    MakeDirs(job.outputFolder);
    std::string out;
    ASSERT_EQ(RunProgram(SplitCommandLine(plan.CommandLine(job)), &out), 0) << out;
    // Tests the first character, so an empty string skips the probe. VBR rows for MP3 use this, as
    // their average depends on the audio.
    if (*q.probedBitrate) {
        EXPECT_EQ(Probe(plan.Output(job), "bit_rate"), q.probedBitrate);
    }
    if (*q.headerHolds) {
        // The encoder's header sits in the first MP3 frame, behind any ID3 tag: "Xing" for VBR,
        // "Info" for a constant bitrate. Searching only the first 4096 bytes keeps a chance match
        // in the audio data from counting.
        EXPECT_NE(ReadFile(plan.Output(job)).substr(0, 4096).find(q.headerHolds),
                  std::string::npos);
    }
}

// Chosen values a format does not hold are moved to one it does: 144 becomes 160 and 176 becomes
// 192 for MP3, and level -1 becomes 0 for Ogg Vorbis. The Vorbis rows can expect round numbers
// because ffprobe reports the nominal bitrate from the stream's header, not a measured one. Opus
// takes no VBR level, so its row has level 3 set and still expects the 256k.
INSTANTIATE_TEST_SUITE_P(
    Table, QualityTest,
    ::testing::Values(
        Quality{"MP3 at 320", "MP3", 64, 320, {}, "-b:a 320k", "320000", "Info"},
        Quality{"MP3 at 224", "MP3", 64, 224, {}, "-b:a 224k", "224000", "Info"},
        Quality{"MP3 has no 144: 160", "MP3", 144, 0, {}, "-b:a 160k", "160000", ""},
        Quality{"MP3 has no 176: 192", "MP3", 176, 0, {}, "-b:a 192k", "192000", ""},
        Quality{"LAME's MP3 at 256", "LAME MP3 (mencoder)", 64, 256, {}, "br=256", "256000", ""},
        Quality{"MP3 at V2", "MP3", 128, 0, 2, "-q:a 2", "", "Xing"},
        Quality{"MP3 at V9", "MP3", 128, 0, 9, "-q:a 9", "", "Xing"},
        Quality{"LAME's MP3 at V4", "LAME MP3 (mencoder)", 128, 0, 4, "vbr=2:q=4", "", "Xing"},
        Quality{"Ogg Vorbis at q 8", "Ogg Vorbis", 128, 0, 8, "-q:a 8", "256000", ""},
        Quality{"Ogg Vorbis at q 2", "Ogg Vorbis", 128, 0, 2, "-q:a 2", "96000", ""},
        Quality{"Ogg Vorbis' q -1 is written as q 0", "Ogg Vorbis", 128, 0, -1, "-q:a 0", "64000",
                ""},
        Quality{"Ogg Vorbis at 256", "Ogg Vorbis", 128, 256, {}, "1000*(st(0,256)", "256000", ""},
        Quality{"Opus ignores VBR and takes 256", "Opus", 128, 256, 3, "-b:a 256k", "", ""}),
    [](const auto& row) { return RowName(row.param.what); });

}  // namespace
