// The job plan on real files, as the window and the command line both make it: output
// folders mirror the added folder, names are settled over the whole list, a file listed
// twice is one job, and a listed earlier output is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "conversion/job_plan.h"
#include "core/core_fixture.h"

using namespace vk;
using core_test::TempDir;
using core_test::WriteFile;

namespace {

BatchInputs Inputs(const std::string& dest, const std::vector<std::string>& paths,
                   const std::string& root) {
    BatchInputs in;
    in.codec = {"MP3", "ffmpeg", "-b:a $abrk -ac $ac", "mp3"};
    in.bitrate = 128;
    in.channels = 2;
    in.appfolder = "/opt/vk/";
    in.destfolder = dest;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).stem().string();
        in.files.push_back({name, path, root});
    }
    return in;
}

TEST(PlanBatch, SettlesNamesOverTheListOnDisk) {
    TempDir tmp;
    const std::string m = tmp / "Music/";
    for (const char* name : {"song.flac", "song.mp3", "x.flac", "x.wav", "Live/y.wav"})
        WriteFile(m + name);
    std::filesystem::create_symlink(m + "x.wav", m + "alias.wav");

    // Into the music folder itself.
    const BatchPlan plan = PlanBatch(Inputs(m,
                                            {m + "alias.wav", m + "Live/y.wav", m + "song.flac",
                                             m + "song.mp3", m + "x.flac", m + "x.wav"},
                                            m));
    std::vector<std::string> outputs;
    for (const PlannedJob& job : plan.jobs) outputs.push_back(plan.Output(job));
    // alias.wav comes first, so x.wav is the repeat.
    EXPECT_EQ(outputs, (std::vector<std::string>{m + "alias.mp3", m + "Live/y.mp3", m + "song.mp3",
                                                 m + "x.mp3"}));
    EXPECT_TRUE(plan.jobs[2].settled.listedOutput);  // song.mp3 is kept as it is
    EXPECT_EQ(plan.jobs[1].outputFolder, m + "Live/");
    EXPECT_EQ(plan.jobs[1].subFolder, "Live/");
    int writing = 0;
    EXPECT_EQ(ExistingOutputs(plan, &writing), 0);
    EXPECT_EQ(writing, 3);
    const std::string command = plan.CommandLine(plan.jobs[1]);
    EXPECT_NE(command.find("/opt/vk/tools/dffmpeg.exe"), std::string::npos) << command;
    EXPECT_NE(command.find("-b:a 128k -ac 2"), std::string::npos) << command;
    EXPECT_NE(command.find(m + "Live/y.mp3"), std::string::npos) << command;

    // Into another folder, where one output is there already.
    const std::string out = tmp / "out/";
    WriteFile(out + "x.mp3");
    const BatchPlan other = PlanBatch(Inputs(out, {m + "x.flac", m + "x.wav"}, m));
    ASSERT_EQ(other.jobs.size(), 2u);
    EXPECT_EQ(other.Output(other.jobs[1]), out + "x (2).mp3");
    EXPECT_EQ(ExistingOutputs(other, &writing), 1);
    EXPECT_EQ(writing, 2);
}

TEST(PlanBatch, AnUnknownToolPlansNoCommand) {
    BatchInputs in = Inputs("/o/", {"/m/a.wav"}, "/m/");
    in.codec.tool = "gramophone";
    const BatchPlan plan = PlanBatch(in);
    ASSERT_EQ(plan.jobs.size(), 1u);
    EXPECT_FALSE(plan.command.known);
    EXPECT_EQ(plan.CommandLine(plan.jobs[0]), "");
}

// "--existing update" on real files: the times on disk and the size the output keeps.
TEST(KeepsExistingOutput, UpdatesByTimeAndBySize) {
    namespace fs = std::filesystem;
    const TempDir tmp;
    const std::string source = tmp / "in.flac", output = tmp / "out.mp3";
    const fs::file_time_type now = fs::file_time_type::clock::now();
    auto stamp = [](const std::string& path, fs::file_time_type time) {
        fs::last_write_time(path, time);
    };
    EXPECT_FALSE(KeepsExistingOutput(ExistingAnswer::Update, source, output));  // none yet
    WriteFile(source, "one source");
    WriteFile(output, "converted");
    stamp(source, now - std::chrono::hours(2));
    stamp(output, now - std::chrono::hours(1));
    struct Step {
        const char* what;
        void (*change)(const std::string& source, const std::string& output);
        bool skip, update;
    };
    const Step steps[] = {
        {"older source, no size kept", [](const std::string&, const std::string&) {}, true, true},
        {"source touched after the output",
         [](const std::string& in, const std::string&) {
             fs::last_write_time(in, fs::file_time_type::clock::now());
         },
         true, false},
        {"converted again: the size is kept",
         [](const std::string& in, const std::string& out) {
             WriteFile(out, "converted again");
             RecordSourceOf(in, out);
         },
         true, true},
        // Restored with its old time (a copy that keeps times): only the size tells.
        {"source changed its size, time older",
         [](const std::string& in, const std::string& out) {
             const fs::file_time_type time = fs::last_write_time(out) - std::chrono::hours(3);
             WriteFile(in, "another, longer source");
             fs::last_write_time(in, time);
         },
         true, false},
    };
    for (const Step& step : steps) {
        step.change(source, output);
        EXPECT_EQ(KeepsExistingOutput(ExistingAnswer::Skip, source, output), step.skip)
            << step.what;
        EXPECT_EQ(KeepsExistingOutput(ExistingAnswer::Update, source, output), step.update)
            << step.what;
        EXPECT_FALSE(KeepsExistingOutput(ExistingAnswer::Replace, source, output)) << step.what;
    }
}

}  // namespace

namespace {

TEST(PlanBatch, TracksOfOneFileAreJobsOfTheirOwnThatCutTheirPart) {
    TempDir tmp;
    const std::string m = tmp / "Music/";
    WriteFile(m + "Album.flac");
    BatchInputs in = Inputs(m, {}, m);
    TrackPart one{0, 1000, {{"title", "It's \"one\""}, {"track", "1/3"}}};
    TrackPart two{1000, 2500, {{"title", "Two"}}};
    TrackPart three{2500, -1, {}};
    // The last track is named as its album: its output must not replace the album.
    in.files = {{"01 One", m + "Album.flac", m, one},
                {"02 Two", m + "Album.flac", m, two},
                {"Album", m + "Album.flac", m, three},
                {"02 Two", m + "Album.flac", m, two}};
    in.codec = {"FLAC", "ffmpeg", "-c:a flac", "flac"};
    const BatchPlan plan = PlanBatch(in);
    std::vector<std::string> outputs, commands;
    for (const PlannedJob& job : plan.jobs) {
        outputs.push_back(plan.OutputName(job));
        commands.push_back(plan.CommandLine(job));
    }
    // The track listed twice is one job.
    EXPECT_EQ(outputs, (std::vector<std::string>{"01 One.flac", "02 Two.flac", "Album (2).flac"}));
    ASSERT_EQ(commands.size(), 3u);
    const std::string head = "\"/opt/vk/tools/dffmpeg.exe\" -i \"" + m + "Album.flac\" ";
    EXPECT_EQ(commands[0], head + "-vkrange 0:1000 -metadata \"title=It's \\\"one\\\"\" " +
                               "-metadata \"track=1/3\" -c:a flac \"" + m + "01 One.flac\"");
    EXPECT_EQ(commands[2], head + "-vkrange 2500: -c:a flac \"" + m + "Album (2).flac\"");
}

// The album step takes a converted job's output and the album tag it carries: a CUE
// track's own; none without album gain, for a copy, or without an album tag.
TEST(AlbumTrackOf, TheAlbumTagTheOutputCarries) {
    TempDir tmp;
    const std::string m = tmp / "Music/";
    WriteFile(m + "Live.flac");
    WriteFile(m + "Loose.flac");
    BatchInputs in = Inputs(m + "out/", {}, m);
    in.codec = {"FLAC", "ffmpeg", "-c:a flac", "flac"};
    in.files = {{"01 One", m + "Live.flac", m, TrackPart{0, 1000, {{"album", "Live"}}}},
                {"02 Two", m + "Live.flac", m, TrackPart{1000, -1, {{"title", "Two"}}}},
                {"Loose", m + "Loose.flac", m}};
    struct Case {
        const char* name;
        ReplayGainMode mode;
        bool copy;  // the first job copies its source
        std::vector<std::optional<AlbumTrack>> want;
    };
    const std::string one = m + "out/01 One.flac";
    const Case cases[] = {
        {"album gain", ReplayGainMode::Album, false, {AlbumTrack{one, "Live", 0}, {}, {}}},
        {"track gain only", ReplayGainMode::Track, false, {{}, {}, {}}},
        {"no gain", ReplayGainMode::Off, false, {{}, {}, {}}},
        {"a copy", ReplayGainMode::Album, true, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        in.options.replayGain = c.mode;
        BatchPlan plan = PlanBatch(in);
        ASSERT_EQ(plan.jobs.size(), 3u);
        plan.jobs[0].copy = c.copy;
        for (int job = 0; job < 3; ++job) {
            const std::optional<AlbumTrack> got = AlbumTrackOf(plan, job);
            const std::optional<AlbumTrack>& want = c.want[static_cast<size_t>(job)];
            ASSERT_EQ(got.has_value(), want.has_value()) << job;
            if (!got) continue;
            EXPECT_EQ(got->output, want->output);
            EXPECT_EQ(got->album, want->album);
            EXPECT_EQ(got->job, want->job);
        }
    }
}

}  // namespace

namespace {

// Beside each source: every output goes into its source's own folder, whatever folder
// was added; names clash and files are kept as they would below a destination, an
// output that would be its own source is the "own source" failure, and a template's
// folders are made below the source's folder. The folder that holds all outputs is
// where they are seen together.
TEST(PlanBatch, BesideEachSourceEachOutputGoesIntoItsSourcesFolder) {
    TempDir tmp;
    const std::string m = tmp / "Music/";
    for (const char* name :
         {"a.wav", "Rock/b.flac", "Rock/b.wav", "Jazz/Live/c.mp3", "d.wav", "d.mp3"})
        WriteFile(m + name);
    BatchInputs in = Inputs(tmp / "elsewhere/",
                            {m + "a.wav", m + "Rock/b.flac", m + "Rock/b.wav",
                             m + "Jazz/Live/c.mp3", m + "d.wav", m + "d.mp3"},
                            m);
    in.options.beside = true;
    const BatchPlan plan = PlanBatch(in);
    std::vector<std::string> outputs;
    for (const PlannedJob& job : plan.jobs) outputs.push_back(plan.Output(job));
    EXPECT_EQ(outputs,
              (std::vector<std::string>{m + "a.mp3", m + "Rock/b.mp3", m + "Rock/b (2).mp3",
                                        m + "Jazz/Live/c.mp3", m + "d.mp3"}));
    // Shown in the job grid by name alone: no folder below the source's own.
    EXPECT_EQ(plan.jobs[1].subFolder, "");
    EXPECT_EQ(plan.jobs[1].outputFolder, m + "Rock/");
    EXPECT_TRUE(plan.jobs[3].settled.ownSource);     // c.mp3 would write over itself
    EXPECT_TRUE(plan.jobs[4].settled.listedOutput);  // d.mp3 is listed: kept as it is
    EXPECT_EQ(FolderOfOutputs(plan), m);

    // A template's folders go below each source's folder; {folder} is still the folder
    // below the added one.
    in.options.nameTemplate = "{folder}/{name} x";
    const BatchPlan named = PlanBatch(in);
    EXPECT_EQ(named.Output(named.jobs[1]), m + "Rock/Rock/b x.mp3");
    EXPECT_EQ(named.jobs[1].subFolder, "Rock/");
    EXPECT_EQ(named.Output(named.jobs[0]), m + "a x.mp3");

    // Without it, the same list goes below the destination as ever.
    in.options = {};
    const BatchPlan below = PlanBatch(in);
    EXPECT_EQ(below.Output(below.jobs[1]), tmp / "elsewhere/Rock/b.mp3");
    EXPECT_EQ(FolderOfOutputs(below), tmp / "elsewhere/");
    EXPECT_EQ(FolderOfOutputs(BatchPlan{}), "");
}

}  // namespace
