// The batch run on its own, without Qt: real plans of real files, and a scripted engine
// in place of the tools. What each job becomes before, at and after its run, in which
// order jobs start and end, what the journal and the output get, which tracks make an
// album across runs, and what is left when a run is stopped or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conversion/batch_run.h"
#include "core/core_fixture.h"
#include "platform/posix/command_line.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/files.h"
#include "support/wav_bytes.h"

using namespace vk;
using core_test::MakeDirs;
using core_test::TempDir;
using core_test::WriteFile;

namespace fs = std::filesystem;

namespace {

// A mono 16-bit WAV of `samples` silent samples, whose RIFF INFO names its album ("" for
// none): a file that TagLib reads, with an album tag, made without any tool.
std::string Wav(const std::string& album, int samples = 800) {
    return test_wav::MonoWav(8000, std::vector<int16_t>(static_cast<size_t>(samples), 0), album);
}

// How a scripted job's tool runs: the lines it prints, how it ends, what it writes.
struct Script {
    std::vector<std::string> lines;
    RunEnd end;                    // exit 0 unless said
    std::string writes = Wav("");  // the output's bytes when it ends with 0
};

// The engine of these tests. A started job runs until a turn of the wait ends it, the
// oldest first, as its script says; `eachTurn` runs first, as a user's click would.
class FakeEngine final : public JobEngine {
public:
    explicit FakeEngine(int slots) : slots_(slots) {}

    std::map<std::string, Script> scripts;  // by the job's source name
    std::set<int> refusing;                 // jobs whose start fails
    std::function<void(FakeEngine&)> eachTurn;
    std::vector<std::pair<int, std::string>> starts;  // job, its command line's arguments
    std::vector<std::pair<int, CopyOrder>> copies;
    std::vector<int> startOrder;
    size_t mostAtOnce = 0;
    bool closed = false;

    int Slots() const override { return slots_; }
    void Listen(EngineListener* listener) override { listener_ = listener; }
    void Start(int job, const std::string& commandLine) override {
        if (refusing.count(job)) throw std::runtime_error("no such tool");
        const std::vector<std::string> args = SplitCommandLine(commandLine);
        starts.emplace_back(job, commandLine);
        // An album step follows the script "--album-gain" and writes nothing.
        if (args.size() > 1 && args[1] == "--album-gain") return Run({job, args[1], "", false});
        Run({job, args.size() > 2 ? args[2] : "", args.empty() ? "" : args.back(), false});
    }
    void Copy(int job, const CopyOrder& order) override {
        copies.emplace_back(job, order);
        Run({job, order.source, order.output, true});
    }
    bool Interrupt(int job) override { return Stop(job, true); }
    void TerminateAll() override {
        paused_ = false;
        for (const Task& r : std::vector<Task>(running_)) Stop(r.job, false);
    }
    std::vector<EndedJob> Wait() override {
        ++waits;
        if (listener_) listener_->Waiting();
        if (eachTurn) eachTurn(*this);
        // A paused tool does not end by itself.
        if (ended_.empty() && !running_.empty() && !paused_) EndOldest();
        return std::exchange(ended_, {});
    }
    void Pause() override { paused_ = true; }
    void Resume() override { paused_ = false; }
    bool Paused() const override { return paused_; }
    int waits = 0;
    std::vector<int> Running() const override {
        std::vector<int> jobs;
        for (const Task& r : running_) jobs.push_back(r.job);
        std::sort(jobs.begin(), jobs.end());
        return jobs;
    }
    void Close() override { closed = true; }

private:
    struct Task {
        int job;
        std::string source, output;
        bool copy;
    };
    bool paused_ = false;
    void Run(const Task& job) {
        running_.push_back(job);
        startOrder.push_back(job.job);
        mostAtOnce = std::max(mostAtOnce, running_.size());
    }
    bool Stop(int job, bool interrupted) {
        const auto at = std::find_if(running_.begin(), running_.end(),
                                     [job](const Task& r) { return r.job == job; });
        if (at == running_.end()) return false;
        RunEnd end;
        end.exitCode = 255;
        end.interrupted = interrupted;
        end.terminated = !interrupted;
        ended_.push_back({job, ResultOfRun(end)});
        running_.erase(at);
        return true;
    }
    void EndOldest() {
        const Task r = running_.front();
        running_.erase(running_.begin());
        const auto found = scripts.find(fs::path(r.source).filename().string());
        const Script script = found == scripts.end() ? Script{} : found->second;
        for (const std::string& line : script.lines)
            if (listener_) listener_->Read(r.job, line);
        if (script.end.exitCode == 0 && !r.output.empty())
            WriteFile(r.output, r.copy ? ReadFileBytes(r.source) : script.writes);
        ended_.push_back({r.job, ResultOfRun(script.end)});
    }

    const int slots_;
    EngineListener* listener_ = nullptr;
    std::vector<Task> running_;
    std::vector<EndedJob> ended_;
};

// What the driver was told, in order, as short texts: "starting 1", "ended 1 Converted".
class Seen final : public BatchEvents {
public:
    std::vector<std::string> log;
    std::function<bool()> stop;
    std::function<void(int job)> onStarted;
    std::vector<std::pair<int, int>> albumSteps;
    const BatchRun* run = nullptr;
    std::vector<int> endedCounts;  // the progress's ended count at each end

    bool Stopped() override { return stop && stop(); }
    void Starting(int job) override { log.push_back("starting " + std::to_string(job)); }
    void Started(int job) override {
        log.push_back("started " + std::to_string(job));
        if (onStarted) onStarted(job);
    }
    void Read(int job, const std::string& line) override {
        log.push_back("read " + std::to_string(job) + " " + line);
    }
    void Ended(int job, const FileOutcome& o) override {
        log.push_back("ended " + std::to_string(job) + " " + Name(o.status));
        if (run) endedCounts.push_back(run->Progress().EndedCount());
    }
    void AlbumStep(int album, int albums) override { albumSteps.emplace_back(album, albums); }
    void AlbumFailed(int job, const FileOutcome& o) override {
        log.push_back("album failed " + std::to_string(job) + " " + o.reason);
    }
    static std::string Name(JobStatus s) {
        switch (s) {
            case JobStatus::Converted:
                return "Converted";
            case JobStatus::Failed:
                return "Failed";
            case JobStatus::Skipped:
                return "Skipped";
            case JobStatus::Kept:
                return "Kept";
            case JobStatus::NotStarted:
                return "NotStarted";
            case JobStatus::NotAudio:
                return "NotAudio";
        }
        return "?";
    }
    size_t Count(const std::string& prefix) const {
        return static_cast<size_t>(std::count_if(
            log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// A journal kept in memory, whose records go into the driver's log too: the order of
// the two shows that a job's record comes before its end.
class MemoryJournal final : public RunJournal {
public:
    explicit MemoryJournal(std::vector<std::string>& log) : log_(log) {}
    std::set<int> done;
    bool failing = false;
    bool Done(int job) const override { return done.count(job) != 0; }
    void Record(int job, const FileOutcome& o) override {
        if (failing) throw std::runtime_error("the journal cannot be written");
        log_.push_back("journal " + std::to_string(job) + " " + Seen::Name(o.status) + " " +
                       o.reason);
    }

private:
    std::vector<std::string>& log_;
};

// A music folder and a destination on disk, planned as the drivers plan them.
class BatchRunTest : public ::testing::Test {
protected:
    std::string Music() const { return tmp_ / "music/"; }
    std::string Out() const { return tmp_ / "out/"; }

    // The files (below the music folder) as the list, to `ext` files in the destination.
    BatchInputs Inputs(const std::vector<std::string>& names, const std::string& ext = "mp3") {
        BatchInputs in;
        in.codec = {"Test", "ffmpeg", "-b:a $abrk -ac $ac", ext};
        in.appfolder = "/opt/vk/";
        in.destfolder = Out();
        for (const std::string& name : names) {
            if (!fs::exists(Music() + name)) WriteFile(Music() + name, Wav(""));
            in.files.push_back({fs::path(name).stem().string(), Music() + name, Music()});
        }
        return in;
    }

    BatchResult Run(const BatchPlan& plan, FakeEngine& engine, Seen& seen,
                    BatchRunOptions options = {}) {
        if (options.destination.empty()) options.destination = Out();
        options.format = "Test";
        BatchRun run(plan, options, engine, seen);
        seen.run = &run;
        BatchResult result = run.Run();
        seen.run = nullptr;
        EXPECT_TRUE(engine.closed);
        EXPECT_TRUE(engine.Running().empty());
        return result;
    }

    TempDir tmp_;
};

// Before its tool starts, each job is kept, failed or started as the rules say; a job
// that never starts gets no folder of its own and no tool.
TEST_F(BatchRunTest, EachJobIsPreparedAsTheRulesSay) {
    struct Case {
        const char* what;
        ExistingAnswer answer;
        JobStatus status;
        bool started, ownSource;
        std::string reason;  // the start of it
    };
    const std::string blocked = "cannot create the folder " + Out() + "blocked/: ";
    const Case cases[] = {
        {"a source to convert", ExistingAnswer::Skip, JobStatus::Converted, true, false, ""},
        {"its output is there, kept", ExistingAnswer::Skip, JobStatus::Kept, false, false, ""},
        {"its output is there, replaced", ExistingAnswer::Replace, JobStatus::Converted, true,
         false, ""},
        {"a file where its folder would be", ExistingAnswer::Skip, JobStatus::Failed, false, false,
         blocked},
        {"a link made since the plan leads to its source", ExistingAnswer::Skip, JobStatus::Failed,
         false, true, OwnSourceReason},
        {"its output is a listed file", ExistingAnswer::Replace, JobStatus::Kept, false, false, ""},
    };
    const std::vector<std::string> names = {"a.wav",         "there.wav",    "there.wav",
                                            "blocked/b.wav", "linked/c.mp3", "d.wav"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        MakeDirs(Out());
        WriteFile(Out() + "there.mp3", "mine");
        WriteFile(Out() + "blocked", "a file");
        // A listed output: d.mp3 is both listed and what d.wav becomes, in the music
        // folder that is the destination; it is no job of its own.
        BatchInputs in = Inputs({names[i]});
        if (i == 5) {
            in.destfolder = Music();
            WriteFile(Music() + "d.mp3", "an earlier run's");
            in.files.push_back({"d", Music() + "d.mp3", Music()});
        }
        const BatchPlan plan = PlanBatch(in);
        if (i == 4) fs::create_directory_symlink(Music() + "linked", Out() + "linked");
        FakeEngine engine(2);
        Seen seen;
        BatchRunOptions options;
        options.existing = c.answer;
        const BatchResult result = Run(plan, engine, seen, options);
        const FileOutcome& o = result.files.at(0);
        EXPECT_EQ(Seen::Name(o.status), Seen::Name(c.status));
        EXPECT_EQ(o.ownSource, c.ownSource);
        EXPECT_EQ(o.reason.rfind(c.reason, 0), 0u) << o.reason;
        EXPECT_EQ(!engine.starts.empty(), c.started);
        EXPECT_EQ(o.ran, c.started);
        EXPECT_EQ(o.output, plan.Output(plan.jobs.at(0)));
        if (c.started) {
            EXPECT_EQ(ReadFileBytes(o.output), Wav(""));
        }
        EXPECT_EQ(ReadFileBytes(Out() + "there.mp3"),
                  c.answer == ExistingAnswer::Replace && i == 2 ? Wav("") : "mine");
        EXPECT_EQ(seen.Count("starting"), c.started ? 1u : 0u);
        EXPECT_EQ(seen.Count("ended"), plan.jobs.size());
    }
    // The source behind the link was not touched.
    EXPECT_EQ(ReadFileBytes(Music() + "linked/c.mp3"), Wav(""));
}

// Outputs that are their own source by the plan, a format without a tool, and an empty
// output folder.
TEST_F(BatchRunTest, JobsThatCannotRunSayWhyOrEndTheBatch) {
    // Into the music folder itself, to the sources' own format.
    BatchInputs in = Inputs({"a.mp3", "b.wav"});
    in.destfolder = Music();
    const BatchPlan own = PlanBatch(in);
    ASSERT_TRUE(own.jobs[0].settled.ownSource);
    FakeEngine engine(1);
    Seen seen;
    BatchResult result = Run(own, engine, seen);
    EXPECT_TRUE(result.files[0].ownSource);
    EXPECT_EQ(result.files[0].reason, OwnSourceReason);
    EXPECT_EQ(engine.starts.size(), 1u);  // b.wav's only
    EXPECT_EQ(ReadFileBytes(Music() + "a.mp3"), Wav(""));

    // A format whose tool kind builds no command: every job fails with the reason, none
    // gets a folder; a kept one stays kept.
    in = Inputs({"sub/c.wav", "there.wav"});
    in.codec.tool = "gramophone";
    WriteFile(Out() + "there.mp3", "mine");
    FakeEngine none(2);
    Seen seenNone;
    BatchRunOptions skip;
    skip.existing = ExistingAnswer::Skip;
    result = Run(PlanBatch(in), none, seenNone, skip);
    EXPECT_EQ(result.files[0].reason, "the format \"Test\" names no tool this program has");
    EXPECT_EQ(result.files[1].status, JobStatus::Kept);
    EXPECT_EQ(result.tally.failed, 1);
    EXPECT_EQ(result.tally.kept, 1);
    EXPECT_TRUE(none.starts.empty());
    EXPECT_FALSE(fs::exists(Out() + "sub"));

    // An empty output folder raises the error before its tool, after the jobs that run
    // have ended.
    in = Inputs({"d.wav", "e.wav"});
    in.destfolder = "";
    in.files[0].root = Music() + "elsewhere/";  // its folder below the root is kept whole
    BatchPlan empty = PlanBatch(in);
    empty.jobs[1].outputFolder = "";
    FakeEngine two(2);
    Seen seenEmpty;
    BatchRun run(empty, {}, two, seenEmpty);
    EXPECT_THROW(
        {
            try {
                run.Run();
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Unable to create directory");
                throw;
            }
        },
        std::exception);
    EXPECT_EQ(two.starts.size(), 1u);
    EXPECT_TRUE(two.Running().empty());
    EXPECT_TRUE(two.closed);
    EXPECT_EQ(seenEmpty.Count("ended 0"), 1u);
}

// As many jobs at once as the engine has slots, started in row order whatever order
// they end in; a stop starts nothing more, lets the running ones end, and runs no album
// step.
TEST_F(BatchRunTest, JobsStartInRowOrderAtMostSlotsAtOnce) {
    for (const int slots : {1, 3}) {
        SCOPED_TRACE(slots);
        fs::remove_all(Out());
        const BatchPlan plan =
            PlanBatch(Inputs({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav"}));
        FakeEngine engine(slots);
        Seen seen;
        bool stop = false;
        seen.stop = [&] { return stop; };
        seen.onStarted = [&](int job) { stop = job == 4; };
        const BatchResult result = Run(plan, engine, seen);
        EXPECT_EQ(engine.startOrder, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(engine.mostAtOnce, static_cast<size_t>(slots));
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(result.tally.converted, 5);
        EXPECT_EQ(result.tally.notStarted, 2);
        for (const int job : {5, 6})
            EXPECT_EQ(result.files[static_cast<size_t>(job)].status, JobStatus::NotStarted);
        EXPECT_FALSE(fs::exists(Out() + "6.mp3"));
        // Each start is announced, then runs; each end follows its own start.
        for (int job = 0; job < 5; ++job) {
            const auto at = [&](const std::string& what) {
                return std::find(seen.log.begin(), seen.log.end(),
                                 what + " " + std::to_string(job)) -
                       seen.log.begin();
            };
            EXPECT_LT(at("starting"), at("started"));
            EXPECT_LT(at("started"), at("ended"));
        }
    }
}

// Every end comes back as a value: converted, failed with the tool's reason, skipped by
// Skip, stopped with the batch, and a copy; the tally and the progress count them.
TEST_F(BatchRunTest, EveryEndComesBackAsAValue) {
    WriteFile(Music() + "e.copy", "the source's own bytes");
    BatchPlan plan = PlanBatch(Inputs({"a.wav", "b.wav", "c.wav", "e.copy", "f.wav", "g.wav"}));
    plan.jobs[3].copy = true;
    FakeEngine engine(1);
    RunEnd failed;
    failed.exitCode = 1;
    failed.lastLine = "dffmpeg.exe: cannot read audio from b.wav";
    engine.scripts["b.wav"] = {{"  Duration: 00:00:10.00, start: 0.000000", failed.lastLine},
                               failed};
    Seen seen;
    bool stop = false;
    seen.stop = [&] { return stop; };
    seen.onStarted = [&](int job) {
        if (job == 2) engine.Interrupt(2);  // "Skip"
        if (job == 4) {
            stop = true;  // "Back" or Ctrl+C
            engine.TerminateAll();
        }
    };
    const BatchResult result = Run(plan, engine, seen);

    const struct {
        JobStatus status;
        bool ran, copied;
        std::string reason;
    } want[] = {
        {JobStatus::Converted, true, false, ""},
        {JobStatus::Failed, true, false, "cannot read audio from b.wav"},
        {JobStatus::Skipped, true, false, ""},
        {JobStatus::Converted, true, true, ""},
        {JobStatus::Skipped, true, false, ""},
        {JobStatus::NotStarted, false, false, ""},
    };
    ASSERT_EQ(result.files.size(), std::size(want));
    for (size_t job = 0; job < result.files.size(); ++job) {
        SCOPED_TRACE(job);
        const FileOutcome& o = result.files[job];
        EXPECT_EQ(Seen::Name(o.status), Seen::Name(want[job].status));
        EXPECT_EQ(o.ran, want[job].ran);
        EXPECT_EQ(o.copied, want[job].copied);
        EXPECT_EQ(o.reason, want[job].reason);
        EXPECT_GE(o.seconds, 0.0);
        EXPECT_EQ(o.output, plan.Output(plan.jobs[job]));
    }
    EXPECT_TRUE(result.files[2].end.interrupted);
    EXPECT_TRUE(result.files[4].end.terminated);
    EXPECT_EQ(result.tally.jobs, 6);
    EXPECT_EQ(result.tally.converted, 1);
    EXPECT_EQ(result.tally.copied, 1);
    EXPECT_EQ(result.tally.failed, 1);
    EXPECT_EQ(result.tally.skipped, 2);
    EXPECT_EQ(result.tally.notStarted, 1);
    ASSERT_EQ(engine.copies.size(), 1u);
    EXPECT_EQ(engine.copies[0].second.output, Out() + "e.mp3");
    EXPECT_EQ(ReadFileBytes(Out() + "e.mp3"), "the source's own bytes");
    // The tool's lines reach the driver; the skipped job counts as ended, the one the
    // stop ended does not.
    EXPECT_EQ(seen.Count("read 1 "), 2u);
    EXPECT_EQ(seen.endedCounts, (std::vector<int>{1, 2, 3, 4, 4}));
    // The job the stop ended and the one it left out are no failures, and have no
    // output.
    EXPECT_FALSE(fs::exists(Out() + "f.mp3"));
    EXPECT_FALSE(fs::exists(Out() + "g.mp3"));
}

// A start that fails: the job says the error, the jobs that run are stopped and their
// ends handed on, nothing more starts, and the error goes on up.
TEST_F(BatchRunTest, AFailedStartStopsTheOthersAndEndsTheBatch) {
    for (const int slots : {1, 2}) {
        SCOPED_TRACE(slots);
        fs::remove_all(Out());
        const BatchPlan plan = PlanBatch(Inputs({"1.wav", "new/2.wav", "3.wav"}));
        FakeEngine engine(slots);
        engine.refusing = {1};
        Seen seen;
        BatchRun run(plan, {ExistingAnswer::Replace, Out(), "Test", nullptr}, engine, seen);
        EXPECT_THROW(run.Run(), std::runtime_error);
        EXPECT_TRUE(engine.Running().empty());
        EXPECT_TRUE(engine.closed);
        EXPECT_EQ(engine.startOrder, std::vector<int>{0});
        EXPECT_EQ(seen.Count("ended 1 Failed"), 1u);
        EXPECT_EQ(seen.Count("ended 0"), 1u);
        EXPECT_EQ(seen.Count("starting 2"), 0u);
        EXPECT_EQ(run.Tally().failed, 1);
        // One at a time, job 1 ended before; side by side the stop ended it.
        EXPECT_EQ(run.Tally().converted + run.Tally().skipped, 1);
        // The folder made for the job that could not start is gone again.
        EXPECT_FALSE(fs::exists(Out() + "new"));
    }
}

// The journal has every converted, copied or failed job (before the driver hears of
// its end), nothing of kept or skipped ones; a job it has as done is kept; and a
// journal that cannot be written ends the batch.
TEST_F(BatchRunTest, TheJournalHasEachEndBeforeItCounts) {
    WriteFile(Out() + "blocked", "a file");
    const BatchPlan plan = PlanBatch(Inputs({"1.wav", "2.wav", "3.wav", "blocked/4.wav"}));
    FakeEngine engine(2);
    RunEnd failed;
    failed.exitCode = 1;
    failed.lastLine = "it broke";
    engine.scripts["2.wav"] = {{}, failed};
    Seen seen;
    MemoryJournal journal(seen.log);
    journal.done = {2};
    BatchRunOptions options;
    options.journal = &journal;
    Run(plan, engine, seen, options);
    const std::vector<std::string> records = {"journal 0 Converted ", "journal 1 Failed it broke"};
    for (const std::string& record : records) {
        const auto at = std::find(seen.log.begin(), seen.log.end(), record);
        ASSERT_NE(at, seen.log.end()) << record;
        EXPECT_EQ(at[1].rfind("ended " + record.substr(8, 1), 0), 0u) << at[1];
    }
    EXPECT_EQ(seen.Count("ended 2 Kept"), 1u);
    EXPECT_EQ(seen.Count("journal 2"), 0u);
    EXPECT_EQ(seen.Count("journal 3 Failed cannot create the folder"), 1u);
    EXPECT_EQ(engine.starts.size(), 2u);

    fs::remove_all(Out());
    journal.done.clear();
    journal.failing = true;
    FakeEngine again(2);
    Seen seenAgain;
    BatchRun run(plan, options, again, seenAgain);
    EXPECT_THROW(run.Run(), std::runtime_error);
    EXPECT_TRUE(again.Running().empty());
    EXPECT_LE(again.starts.size(), 2u);
}

// A source that holds no audio at all ends with its own status: counted apart, neither
// failed nor skipped, and not in the journal (a later run looks at it again).
TEST_F(BatchRunTest, AFileThatHoldsNoAudioIsCountedApart) {
    const BatchPlan plan = PlanBatch(Inputs({"a.wav", "backup.rar", "c.wav"}));
    FakeEngine engine(2);
    RunEnd none;
    none.exitCode = NotAudioExitCode;
    none.lastLine = "dffmpeg.exe: not audio: ffmpeg knows no audio or media format in it";
    engine.scripts["backup.rar"] = {{none.lastLine}, none};
    Seen seen;
    MemoryJournal journal(seen.log);
    BatchRunOptions options;
    options.journal = &journal;
    const BatchResult result = Run(plan, engine, seen, options);
    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_EQ(Seen::Name(result.files[1].status), "NotAudio");
    EXPECT_EQ(result.files[1].reason, "not audio: ffmpeg knows no audio or media format in it");
    EXPECT_EQ(result.tally.notAudio, 1);
    EXPECT_EQ(result.tally.converted, 2);
    EXPECT_EQ(result.tally.failed, 0);
    EXPECT_EQ(result.tally.skipped, 0);
    EXPECT_EQ(seen.Count("ended 1 NotAudio"), 1u);
    EXPECT_EQ(seen.Count("journal 1"), 0u);
    EXPECT_EQ(CountsOf(result.tally).notAudio, 1);
    EXPECT_FALSE(fs::exists(Out() + "backup.mp3"));
}

// A converted or copied output keeps its source's size, which a later update reads.
TEST_F(BatchRunTest, AWrittenOutputRecordsItsSourceSize) {
    WriteFile(Music() + "b.copy", "copied bytes");
    BatchPlan plan = PlanBatch(Inputs({"a.wav", "b.copy"}));
    plan.jobs[1].copy = true;
    FakeEngine engine(1);
    Seen seen;
    Run(plan, engine, seen);
    const std::optional<int64_t> a = SourceSizeMark(Out() + "a.mp3");
    if (!a) GTEST_SKIP() << "this file system keeps no extended attributes";
    EXPECT_EQ(*a, static_cast<int64_t>(fs::file_size(Music() + "a.wav")));
    EXPECT_EQ(SourceSizeMark(Out() + "b.mp3"), std::optional<int64_t>(12));
}

// Folders the run made are removed when it leaves them empty, however it ends; those
// that were there before stay.
TEST_F(BatchRunTest, NoFolderItMadeIsLeftEmpty) {
    MakeDirs(Out() + "old empty");
    const BatchPlan plan = PlanBatch(Inputs({"done/1.wav", "new/deep/2.wav", "old empty/3.wav"}));
    FakeEngine engine(3);
    engine.eachTurn = [](FakeEngine& e) {
        if (e.Running().size() == 3) e.TerminateAll();
    };
    Seen seen;
    Run(plan, engine, seen);
    EXPECT_FALSE(fs::exists(Out() + "done"));
    EXPECT_FALSE(fs::exists(Out() + "new"));
    EXPECT_TRUE(fs::is_directory(Out() + "old empty"));
}

// The album steps follow the jobs: an album is one output folder and one album tag, and
// its step is given every track of it in the destination, those converted now first,
// then those there already: kept ones, and earlier outputs of this program. A user's
// own file or a listed source is never one of them, nor a file of another format.
TEST_F(BatchRunTest, AnAlbumStepCoversTheAlbumsTracksFromEveryRun) {
    WriteFile(Music() + "A/1.wav", Wav("Blue"));
    WriteFile(Music() + "A/2.wav", Wav("Blue"));
    WriteFile(Music() + "A/3.wav", Wav("Blue"));
    WriteFile(Music() + "A/4.wav", Wav("Red"));
    WriteFile(Music() + "A/5.wav", Wav("Green"));
    WriteFile(Music() + "A/6.wav", Wav("Blue"));
    // In the album's output folder already: track 2 from an earlier run (kept), track 5
    // of an album with nothing new, an earlier output of a track not listed now (it
    // carries the program's mark), the user's own file of the album, and a file of the
    // album in another format.
    WriteFile(Out() + "A/2.wav", Wav("Blue"));
    WriteFile(Out() + "A/5.wav", Wav("Green"));
    WriteFile(Out() + "A/0 earlier.wav", Wav("Blue"));
    const bool marks = MarkSourceSize(Out() + "A/0 earlier.wav", 1000);
    WriteFile(Out() + "A/mine.wav", Wav("Blue"));
    WriteFile(Out() + "A/other.flac", Wav("Blue"));
    BatchInputs in =
        Inputs({"A/1.wav", "A/2.wav", "A/3.wav", "A/4.wav", "A/5.wav", "A/6.wav"}, "wav");
    in.options.replayGain = ReplayGainMode::Album;
    const BatchPlan plan = PlanBatch(in);
    ASSERT_TRUE(plan.albumGain);
    FakeEngine engine(2);
    for (const char* name : {"1.wav", "3.wav", "6.wav"}) engine.scripts[name].writes = Wav("Blue");
    engine.scripts["4.wav"].writes = Wav("Red");
    Seen seen;
    BatchRunOptions options;
    options.existing = ExistingAnswer::Skip;
    const BatchResult result = Run(plan, engine, seen, options);
    EXPECT_EQ(result.files[1].status, JobStatus::Kept);
    EXPECT_EQ(result.files[4].status, JobStatus::Kept);

    // Two albums got a step: Blue and Red; Green had nothing new.
    std::vector<std::vector<std::string>> steps;
    for (const auto& [job, line] : engine.starts)
        if (job >= 6) steps.push_back(SplitCommandLine(line));
    ASSERT_EQ(steps.size(), 2u);
    const std::string a = Out() + "A/";
    std::vector<std::string> blue = {"/opt/vk/tools/dffmpeg.exe", "--album-gain", a + "1.wav",
                                     a + "3.wav", a + "6.wav"};
    if (marks) blue.push_back(a + "0 earlier.wav");
    blue.push_back(a + "2.wav");
    EXPECT_EQ(steps[0], blue);
    EXPECT_EQ(steps[1],
              (std::vector<std::string>{"/opt/vk/tools/dffmpeg.exe", "--album-gain", a + "4.wav"}));
    EXPECT_EQ(seen.albumSteps, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

// In place: the music folder is the destination, and a listed source of the format has
// the album's tag. Its tags are the user's: no album step is given it.
TEST_F(BatchRunTest, AnAlbumStepNeverTakesAListedSource) {
    WriteFile(Music() + "src/1.wav", Wav("Blue"));
    WriteFile(Music() + "2.wav", Wav("Blue"));
    MarkSourceSize(Music() + "2.wav", 5);  // even one an earlier run wrote
    BatchInputs in = Inputs({"src/1.wav", "2.wav"}, "wav");
    in.destfolder = Music();
    in.files[0].root = Music() + "src/";  // its output goes beside the other file
    in.options.replayGain = ReplayGainMode::Album;
    const BatchPlan plan = PlanBatch(in);
    FakeEngine engine(1);
    engine.scripts["1.wav"].writes = Wav("Blue");
    Seen seen;
    const BatchResult result = Run(plan, engine, seen);
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].status, JobStatus::Converted);
    EXPECT_TRUE(result.files[1].ownSource);
    ASSERT_EQ(engine.starts.size(), 2u);
    EXPECT_EQ(
        SplitCommandLine(engine.starts[1].second),
        (std::vector<std::string>{"/opt/vk/tools/dffmpeg.exe", "--album-gain", Music() + "1.wav"}));
    EXPECT_EQ(ReadFileBytes(Music() + "2.wav"), Wav("Blue"));
}

// A failed album step fails the files converted now (the journal says so too); kept
// tracks stay kept. A step that Skip ends fails nothing, and a stop runs no step.
TEST_F(BatchRunTest, AFailedAlbumStepFailsTheTracksConvertedNow) {
    for (const char* name : {"1.wav", "2.wav", "3.wav"}) WriteFile(Music() + name, Wav("Blue"));
    WriteFile(Out() + "3.wav", Wav("Blue"));
    BatchInputs in = Inputs({"1.wav", "2.wav", "3.wav"}, "wav");
    in.options.replayGain = ReplayGainMode::Album;
    const BatchPlan plan = PlanBatch(in);
    struct Case {
        const char* what;
        bool fails, skips, stops;
        int converted, failed;
    };
    const Case cases[] = {
        {"the step fails", true, false, false, 0, 2},
        {"Skip ends the step", false, true, false, 2, 0},
        {"the batch is stopped", false, false, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Out() + "1.wav");
        fs::remove(Out() + "2.wav");
        FakeEngine engine(2);
        for (const char* name : {"1.wav", "2.wav"}) engine.scripts[name].writes = Wav("Blue");
        Seen seen;
        MemoryJournal journal(seen.log);
        bool stop = false;
        seen.stop = [&] { return stop; };
        seen.onStarted = [&](int job) { stop = c.stops && job == 1; };
        engine.eachTurn = [&](FakeEngine& e) {
            if (c.skips && !e.Running().empty() && e.Running().front() == 3) e.Interrupt(3);
        };
        if (c.fails) {
            RunEnd end;
            end.exitCode = 1;
            end.lastLine = "dffmpeg.exe: cannot write the gain tags";
            engine.scripts["--album-gain"] = {{}, end, ""};
        }
        BatchRunOptions options;
        options.existing = ExistingAnswer::Skip;
        options.journal = &journal;
        const BatchResult result = Run(plan, engine, seen, options);
        EXPECT_EQ(result.tally.converted, c.converted);
        EXPECT_EQ(result.tally.failed, c.failed);
        // The stop came before the kept track's turn.
        EXPECT_EQ(result.tally.kept, c.stops ? 0 : 1);
        EXPECT_EQ(seen.albumSteps.size(), c.stops ? 0u : 1u);
        if (c.fails) {
            for (const char* job : {"0", "1"}) {
                EXPECT_EQ(seen.Count(std::string("album failed ") + job +
                                     " album gain failed: cannot write the gain tags"),
                          1u);
                EXPECT_EQ(seen.Count(std::string("journal ") + job +
                                     " Failed album gain failed: cannot write the gain tags"),
                          1u);
            }
        }
        EXPECT_EQ(seen.Count("album failed 2"), 0u);
    }
}

}  // namespace

namespace {

// A pause holds the batch where it is: the running jobs stand still, nothing new
// starts, not even when the last running job is skipped meanwhile, and the time does
// not count; once it goes on, the rest runs as ever. A stop during a pause ends the
// batch without waiting for the pause to end.
TEST_F(BatchRunTest, APauseHoldsEveryJobAndStartsNothingUntilItEnds) {
    const BatchPlan plan = PlanBatch(Inputs({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}));
    FakeEngine engine(2);
    Seen seen;
    BatchRunOptions options;
    options.destination = Out();
    options.format = "Test";
    BatchRun run(plan, options, engine, seen);
    int turn = 0, startsWhenPaused = -1;
    double workedAtPause = 0;
    engine.eachTurn = [&](FakeEngine& e) {
        ++turn;
        if (turn == 1) {
            ASSERT_EQ(e.Running(), (std::vector<int>{0, 1}));
            run.Pause();
            EXPECT_TRUE(run.Paused());
            startsWhenPaused = static_cast<int>(e.startOrder.size());
            workedAtPause = run.WorkedSeconds();
        }
        if (turn == 3) {
            EXPECT_TRUE(e.Interrupt(0));  // Skip while paused
        }
        if (turn == 4) {
            EXPECT_TRUE(e.Interrupt(1));  // the last running one, too
        }
        if (turn == 6) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (turn > 1 && turn < 8) {
            EXPECT_EQ(static_cast<int>(e.startOrder.size()), startsWhenPaused) << turn;
            EXPECT_NEAR(run.WorkedSeconds(), workedAtPause, 0.02) << turn;
        }
        if (turn == 8) run.Resume();
    };
    const BatchResult result = run.Run();
    EXPECT_FALSE(run.Paused());
    EXPECT_GE(turn, 8);
    EXPECT_EQ(engine.startOrder, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(result.tally.skipped, 2);
    EXPECT_EQ(result.tally.converted, 3);
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(engine.Running().empty());

    // Stopped while paused with nothing running: the batch ends at once.
    fs::remove_all(Out());
    FakeEngine again(1);
    Seen stopping;
    bool stop = false;
    stopping.stop = [&] { return stop; };
    BatchRun second(plan, options, again, stopping);
    int turns = 0;
    again.eachTurn = [&](FakeEngine& e) {
        ++turns;
        if (turns == 1) {
            second.Pause();
            e.Interrupt(0);
        }
        if (turns == 3) stop = true;
        ASSERT_LT(turns, 20) << "the stop did not end the paused batch";
    };
    const BatchResult stopped = second.Run();
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(again.Paused());
    EXPECT_EQ(again.startOrder, std::vector<int>{0});
    EXPECT_EQ(stopped.tally.notStarted, 4);
}

}  // namespace

namespace {

// A failed job is listed at the end by its output's name below the destination (its
// sub-folder kept) and why: the tool's reason, or that its output would be its source.
TEST_F(BatchRunTest, AFailureLineNamesTheOutputAndWhy) {
    const BatchPlan plan = PlanBatch(Inputs({"Jazz/Blue.wav", "Red.wav"}));
    FileOutcome failed;
    failed.status = JobStatus::Failed;
    failed.reason = "cannot read audio";
    EXPECT_EQ(FailureLine(plan, 0, failed), "Jazz/Blue.mp3: cannot read audio");
    FileOutcome own = failed;
    own.ownSource = true;
    own.reason.clear();
    EXPECT_EQ(FailureLine(plan, 1, own), std::string("Red.mp3: ") + OwnSourceReason);
    FileOutcome silent = failed;
    silent.reason.clear();
    EXPECT_EQ(FailureLine(plan, 1, silent), "Red.mp3: it could not be converted");
}

}  // namespace
