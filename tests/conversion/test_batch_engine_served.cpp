// The batch engine with workers: jobs of the in-process engine go to one tool process
// per slot that runs job after job. Each is held against the same batch run as before,
// a process per job (the same tool under another name, which no worker serves): the
// same results, reasons and outputs, also when a job is skipped, the batch stopped or
// the worker killed mid-job; and no tool process outlives the batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/batch_engine.h"
#include "conversion/line_batch.h"
#include "platform/posix/command_line.h"
#include "playback/preview_support.h"
#include "support/support.h"

using namespace vk;
using namespace std::chrono_literals;

namespace {

std::string WorkerTool() { return AppDir() + "/tools/dffmpeg.exe"; }

// The tool under another name: the same program, run as a process per job.
std::string OwnProcessTool(const TempDir& temp) {
    const std::string link = temp / "tool-copy";
    if (!std::filesystem::exists(link)) std::filesystem::create_symlink(WorkerTool(), link);
    return link;
}

std::string OggJob(const std::string& tool, const std::string& source, const std::string& output) {
    return QuoteArgument(tool) + " -i " + QuoteArgument(source) +
           " -vn -c:a libvorbis -b:a 128000 -ac 2 -ar 44100 --light " + QuoteArgument(output);
}

std::string MakeWav(const std::string& path, double seconds, int rate = 44100) {
    std::string out;
    EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                              ":duration=" + std::to_string(seconds),
                          "-ac", "2", "-c:a", "pcm_s16le", path},
                         &out),
              0)
        << out;
    return path;
}

std::string Decoded(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + path, "-f", "s32le",
                          "-c:a", "pcm_s32le", "-"},
                         &out),
              0)
        << path;
    return out;
}

// The live tool processes this test started, under either name.
std::vector<preview_test::ProcInfo> LiveTools() {
    std::vector<preview_test::ProcInfo> tools;
    for (const auto& p : preview_test::LiveChildren(getpid()))
        if (p.comm == "dffmpeg.exe" || p.comm == "tool-copy") tools.push_back(p);
    return tools;
}

struct Batch {
    std::vector<JobResult> results;
    std::set<int64_t> toolPids;  // the tool processes seen as jobs started
    std::vector<int64_t> pidOfJob;
};

// Runs `lines` `atOnce` at a time. `onRead` sees every line of every job.
Batch RunBatch(const std::vector<std::string>& lines, int atOnce,
               const std::function<void(BatchEngine&, int, const std::string&)>& onRead = {},
               const std::function<bool()>& stopped = {}) {
    Batch batch;
    batch.pidOfJob.assign(lines.size(), 0);
    TempDir plans;
    BatchEngine e(atOnce);
    line_batch::LineBatch driver;
    driver.started = [&](int job) {
        // One look: a tool may end between two.
        const std::vector<preview_test::ProcInfo> live = LiveTools();
        for (const auto& p : live) batch.toolPids.insert(p.pid);
        if (atOnce == 1 && live.size() == 1)
            batch.pidOfJob[static_cast<size_t>(job)] = live.front().pid;
    };
    driver.read = [&](int job, const std::string& line) {
        if (onRead) onRead(e, job, line);
    };
    driver.stopped = stopped;
    const BatchResult result = line_batch::RunLines(
        line_batch::PlanOf(plans.Path(), static_cast<int>(lines.size())), e, lines, driver);
    for (const FileOutcome& o : result.files) batch.results.push_back(line_batch::ResultOf(o));
    EXPECT_FALSE(e.AnyRunning());
    // Every worker has had the end of its input and is reaped when the batch returns.
    EXPECT_TRUE(LiveTools().empty()) << LiveTools().size() << " tool processes left";
    return batch;
}

void ExpectSameResults(const std::vector<JobResult>& served, const std::vector<JobResult>& own) {
    ASSERT_EQ(served.size(), own.size());
    for (size_t i = 0; i < served.size(); ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        EXPECT_EQ(served[i].status, own[i].status);
        EXPECT_EQ(served[i].reason, own[i].reason);
        EXPECT_EQ(served[i].ran, own[i].ran);
        EXPECT_EQ(served[i].end.exitCode, own[i].end.exitCode);
        EXPECT_EQ(served[i].end.interrupted, own[i].end.interrupted);
        EXPECT_EQ(served[i].end.terminated, own[i].end.terminated);
        EXPECT_EQ(served[i].end.signal, own[i].end.signal);
        EXPECT_EQ(served[i].end.lastLine, own[i].end.lastLine);
    }
}

TEST(BatchEngineServed, WhichJobsAWorkerServes) {
    const std::string tool = WorkerTool();
    const struct {
        std::string line;
        bool served;
    } cases[] = {
        {OggJob(tool, "/a/in.wav", "/b/out.ogg"), true},
        {OggJob("/elsewhere/dffmpeg.exe", "/a/in.wav", "/b/out.ogg"), true},
        // Not the in-process engine's job, or not its tool.
        {QuoteArgument(tool) + " -i /a/in.wav -c:a aac /b/out.m4a", false},
        {OggJob(AppDir() + "/tools/dmencoder.exe", "/a/in.wav", "/b/out.ogg"), false},
        {OggJob(tool + "-copy", "/a/in.wav", "/b/out.ogg"), false},
        // The switch's text as the source or the output is no switch.
        {QuoteArgument(tool) + " -i --light -c:a libvorbis /b/out.ogg", false},
        {QuoteArgument(tool) + " -i /a/in.wav -c:a libvorbis --light", false},
        {QuoteArgument(tool) + " --album-gain /b/1.mp3 /b/2.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ServingTool(c.line).has_value(), c.served);
        if (c.served) {
            EXPECT_EQ(*ServingTool(c.line), SplitCommandLine(c.line).front());
        }
    }
    // The benchmark's comparison with ffmpeg keeps a process per job.
    ASSERT_EQ(setenv("VK_FORCE_FFMPEG", "1", 1), 0);
    EXPECT_FALSE(ServingTool(cases[0].line).has_value());
    unsetenv("VK_FORCE_FFMPEG");
}

// Many short jobs, one of which cannot be read, two at a time.
TEST(BatchEngineServed, ManyJobsComeOutAsAProcessEachMakesThem) {
    TempDir temp;
    const int kJobs = 14, kBad = 5;
    std::vector<std::string> served, own;
    for (int i = 0; i < kJobs; ++i) {
        std::string source = temp / ("clip" + std::to_string(i) + ".wav");
        // A WAV cut to its header fails; one that holds no audio at all would have a
        // status of its own.
        MakeWav(source, 0.5 + 0.1 * i);
        if (i == kBad) WriteFile(source, ReadFile(source).substr(0, 44));
        const std::string name = "/out" + std::to_string(i) + ".ogg";
        served.push_back(OggJob(WorkerTool(), source, temp / "served" + name));
        own.push_back(OggJob(OwnProcessTool(temp), source, temp / "own" + name));
    }
    MakeDirs(temp / "served");
    MakeDirs(temp / "own");
    const Batch a = RunBatch(served, 2);
    const Batch b = RunBatch(own, 2);
    ExpectSameResults(a.results, b.results);
    EXPECT_EQ(a.results[kBad].status, JobStatus::Failed);
    EXPECT_EQ(a.results[kBad + 1].status, JobStatus::Converted);
    // Two workers ran the 14 jobs.
    EXPECT_GE(a.toolPids.size(), 1u);
    EXPECT_LE(a.toolPids.size(), 2u);
    for (int i = 0; i < kJobs; ++i) {
        if (i == kBad) continue;
        SCOPED_TRACE("job " + std::to_string(i));
        const std::string name = "/out" + std::to_string(i) + ".ogg";
        EXPECT_TRUE(Decoded(temp / "served" + name) == Decoded(temp / "own" + name))
            << "the decoded audio differs";
        EXPECT_EQ(ProbedTags(temp / "served" + name), ProbedTags(temp / "own" + name));
    }
}

// Job 1 was stopped or killed mid-file: it has no output; job 2 did not start when the
// batch was stopped, else it converted, in a new worker when served.
void ExpectStoppedJobOutcome(const Batch& batch, const std::string& folder, bool batchStopped,
                             bool served) {
    EXPECT_NE(batch.results[1].status, JobStatus::Converted);
    EXPECT_FALSE(std::filesystem::exists(folder + "/1.ogg"));
    if (batchStopped) {
        EXPECT_EQ(batch.results[2].status, JobStatus::NotStarted);
        return;
    }
    EXPECT_EQ(batch.results[2].status, JobStatus::Converted);
    if (served) {
        EXPECT_EQ(batch.pidOfJob[0], batch.pidOfJob[1]);
        EXPECT_NE(batch.pidOfJob[2], batch.pidOfJob[1]) << "the stopped worker served on";
    }
}

// A job stopped or killed mid-file ends as the same job in its own process ends; the
// next job gets a new worker.
TEST(BatchEngineServed, AStoppedOrKilledWorkerEndsItsJobAsItsOwnProcess) {
    TempDir temp;
    const std::string clip = MakeWav(temp / "clip.wav", 1);
    // Long enough to be stopped mid-file.
    const std::string longSource = MakeWav(temp / "long.wav", 1200, 22050);
    enum class Act { Skip, StopTheBatch, KillTheTool };
    for (const Act act : {Act::Skip, Act::StopTheBatch, Act::KillTheTool}) {
        SCOPED_TRACE("act " + std::to_string(static_cast<int>(act)));
        std::vector<JobResult> results[2];
        for (const bool serve : {true, false}) {
            const std::string tool = serve ? WorkerTool() : OwnProcessTool(temp);
            const std::string folder =
                temp / (std::to_string(static_cast<int>(act)) + (serve ? "served" : "own"));
            MakeDirs(folder);
            const std::vector<std::string> lines = {OggJob(tool, clip, folder + "/0.ogg"),
                                                    OggJob(tool, longSource, folder + "/1.ogg"),
                                                    OggJob(tool, clip, folder + "/2.ogg")};
            bool acted = false, stop = false;
            const Batch batch = RunBatch(
                lines, 1,
                [&](BatchEngine& engine, int job, const std::string& line) {
                    if (job != 1 || acted || line.find("time=") == std::string::npos) return;
                    acted = true;
                    if (act == Act::Skip) {
                        EXPECT_TRUE(engine.Interrupt(1));
                    } else if (act == Act::StopTheBatch) {
                        stop = true;
                        engine.TerminateAll();
                    } else {
                        ASSERT_EQ(LiveTools().size(), 1u);
                        kill(static_cast<pid_t>(LiveTools().front().pid), SIGKILL);
                    }
                },
                [&] { return stop; });
            ASSERT_TRUE(acted);
            results[serve ? 0 : 1] = batch.results;
            ExpectStoppedJobOutcome(batch, folder, act == Act::StopTheBatch, serve);
        }
        ExpectSameResults(results[0], results[1]);
    }
}

// A batch that ends by an error leaves no worker behind.
TEST(BatchEngineServed, NoWorkerOutlivesABatchEndedByAnError) {
    TempDir temp;
    const std::string clip = MakeWav(temp / "clip.wav", 1);
    std::vector<std::string> lines;
    for (int job = 0; job < 6; ++job)
        lines.push_back(OggJob(WorkerTool(), clip, temp / ("out" + std::to_string(job) + ".ogg")));
    BatchPlan plan = line_batch::PlanOf(temp / "plan", 6);
    plan.jobs[3].outputFolder = "";  // the batch ends here
    std::set<int64_t> workers;
    BatchEngine engine(2);
    line_batch::LineBatch driver;
    driver.started = [&](int) {
        for (const auto& p : LiveTools()) workers.insert(p.pid);
    };
    EXPECT_THROW(line_batch::RunLines(plan, engine, lines, driver), std::runtime_error);
    EXPECT_FALSE(workers.empty());
    EXPECT_TRUE(LiveTools().empty());
    for (const int64_t pid : workers) EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0) << pid;
}

}  // namespace
