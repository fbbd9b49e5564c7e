// The batch engine under the batch run, with the fake console tool: what each job's
// result says when jobs fail, are skipped, kept, converted or left out by a stop, one at
// a time and side by side; and jobs that copy without a tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/batch_engine.h"
#include "conversion/line_batch.h"
#include "platform/posix/command_line.h"
#include "support/support.h"

using namespace vk;

namespace {

std::string Tool(const std::vector<std::string>& commands) {
    std::string line = QuoteArgument(FakesDir() + "/faketool");
    for (const std::string& c : commands) line += " " + QuoteArgument(c);
    return line;
}

// What a driver saw of one batch.
struct Seen {
    std::vector<JobResult> results;                  // what the run handed back
    std::vector<std::pair<int, FileOutcome>> ended;  // the ends, in order
    std::vector<int> named;                          // every job an event named
};

// Job 0 fails with a reason, job 1 is kept, job 2 is skipped by the user while it
// runs, job 3 converts and stops the batch as it starts, jobs 4 and 5 never start.
Seen RunTheBatch(int atOnce) {
    const std::vector<std::string> lines = {
        Tool({"out:dffmpeg.exe: cannot read audio from x.wav\\n", "exit:1"}),
        Tool({"exit:0"}),  // kept: never run
        Tool({"pause"}),
        Tool({"out:size=  10kB time=4.00\\r", "exit:0"}),
        Tool({"exit:0"}),
        Tool({"exit:0"}),
    };
    TempDir tmp;
    WriteFile(tmp / "out/1.mp3", "there already");
    const BatchPlan plan = line_batch::PlanOf(tmp.Path(), static_cast<int>(lines.size()));
    EXPECT_EQ(plan.Output(plan.jobs[1]), tmp / "out/1.mp3");
    Seen seen;
    bool stop = false;
    BatchEngine engine(atOnce);
    line_batch::LineBatch driver;
    driver.started = [&](int job) {
        if (job == 2) {
            EXPECT_TRUE(engine.Interrupt(2));  // "Skip"
        }
        if (job == 3) stop = true;  // "Back" while it runs
    };
    driver.stopped = [&] { return stop; };
    const BatchResult result =
        line_batch::RunLines(plan, engine, lines, driver, {}, ExistingAnswer::Skip);
    for (const FileOutcome& o : result.files) seen.results.push_back(line_batch::ResultOf(o));
    seen.ended = driver.ended;
    seen.named = driver.events;
    EXPECT_FALSE(engine.AnyRunning());
    return seen;
}

TEST(BatchEngineTest, EachJobComesBackAsItsResult) {
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        const Seen seen = RunTheBatch(atOnce);
        const struct {
            JobStatus status;
            std::string reason;
            bool ran, interrupted;
        } expected[] = {
            {JobStatus::Failed, "cannot read audio from x.wav", true, false},
            {JobStatus::Kept, "", false, false},
            {JobStatus::Skipped, "", true, true},
            {JobStatus::Converted, "", true, false},
            {JobStatus::NotStarted, "", false, false},
            {JobStatus::NotStarted, "", false, false},
        };
        ASSERT_EQ(seen.results.size(), std::size(expected));
        for (size_t job = 0; job < seen.results.size(); ++job) {
            SCOPED_TRACE("job " + std::to_string(job));
            const JobResult& r = seen.results[job];
            EXPECT_EQ(r.status, expected[job].status);
            EXPECT_EQ(r.reason, expected[job].reason);
            EXPECT_EQ(r.ran, expected[job].ran);
            EXPECT_EQ(r.end.interrupted, expected[job].interrupted);
            EXPECT_FALSE(r.end.terminated);
        }
        EXPECT_EQ(seen.results[0].end.exitCode, 1u);
        EXPECT_EQ(seen.results[3].end.exitCode, 0u);
        // Jobs were handed on as they ended, with the same result; the stop kept jobs
        // 4 and 5 from being looked at at all.
        ASSERT_EQ(seen.ended.size(), 4u);
        for (const auto& [job, outcome] : seen.ended) {
            EXPECT_TRUE(job >= 0 && job <= 3) << job;
            EXPECT_EQ(outcome.status, seen.results[static_cast<size_t>(job)].status);
        }
        for (const int job : seen.named) EXPECT_LE(job, 3);
        EXPECT_EQ(CountOf(seen.results, JobStatus::NotStarted), 2);
    }
}

// What a tool notes of a job goes with the job when it converts, and is never the
// reason of a failure.
TEST(BatchEngineTest, AToolsNotesGoWithItsConvertedJob) {
    const std::vector<std::string> lines = {
        Tool({"out:dffmpeg.exe: note: left out A\\ndffmpeg.exe: note: left out B\\n", "exit:0"}),
        Tool({"out:dffmpeg.exe: cannot write\\ndffmpeg.exe: note: left out C\\n", "exit:1"}),
        Tool({"exit:0"}),
        // A note that reaches the program in two pieces is one note.
        Tool({"out:dffmpeg.exe: note: left", "sleep:50", "out: out D\\n", "exit:0"}),
    };
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        TempDir tmp;
        const BatchPlan plan = line_batch::PlanOf(tmp.Path(), static_cast<int>(lines.size()));
        BatchEngine engine(atOnce);
        line_batch::LineBatch driver;
        const std::vector<FileOutcome> files =
            line_batch::RunLines(plan, engine, lines, driver).files;
        ASSERT_EQ(files.size(), lines.size());
        EXPECT_EQ(files[0].status, JobStatus::Converted);
        EXPECT_EQ(files[0].notice, "left out A; left out B");
        EXPECT_EQ(files[1].status, JobStatus::Failed);
        EXPECT_EQ(files[1].reason, "cannot write");
        EXPECT_EQ(files[2].notice, "");
        EXPECT_EQ(files[3].notice, "left out D");
    }
}

// A tool killed outright after it put its output in place (between the rename and its
// end) has converted its file; one killed before has failed and leaves nothing behind,
// an earlier output as it was. The disk tells which.
TEST(BatchEngineTest, AToolKilledAfterItsOutputIsInPlaceHasConvertedItsFile) {
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        TempDir tmp;
        const std::string out = tmp / "out/";
        WriteFile(out + "1.mp3", "an earlier output");
        WriteFile(out + "3.mp3", "an earlier output");
        // What a writer that was killed before its rename left: a hidden file named for its
        // process, which no longer runs.
        const pid_t gone = fork();
        if (gone == 0) _exit(0);
        ASSERT_GT(gone, 0);
        ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
        const std::string hidden = out + ".vk-" + std::to_string(gone) + "-abc123.mp3";
        WriteFile(hidden, "half");
        const struct {
            const char* what;
            std::vector<std::string> commands;
            JobStatus status;
        } jobs[] = {
            {"new output, then killed", {"touch:" + out + "0.mp3", "kill:9"}, JobStatus::Converted},
            {"output replaced, then killed",
             {"touch:" + out + "1.mp3", "kill:9"},
             JobStatus::Converted},
            {"killed before", {"kill:9"}, JobStatus::Failed},
            {"killed before, an earlier output there", {"kill:9"}, JobStatus::Failed},
            // A signal ends no tool that exits: its status counts as ever.
            {"failed on its own", {"touch:" + out + "4.mp3", "exit:1"}, JobStatus::Failed},
        };
        std::vector<std::string> lines;
        for (const auto& job : jobs) lines.push_back(Tool(job.commands));
        const BatchPlan plan = line_batch::PlanOf(tmp.Path(), static_cast<int>(lines.size()));
        BatchEngine engine(atOnce);
        line_batch::LineBatch driver;
        const std::vector<FileOutcome> files =
            line_batch::RunLines(plan, engine, lines, driver).files;
        ASSERT_EQ(files.size(), std::size(jobs));
        for (size_t job = 0; job < files.size(); ++job) {
            SCOPED_TRACE(jobs[job].what);
            EXPECT_EQ(files[job].status, jobs[job].status);
        }
        EXPECT_EQ(files[2].reason, "The tool was stopped by signal 9 (Killed).");
        EXPECT_EQ(ReadFile(out + "3.mp3"), "an earlier output");
        EXPECT_FALSE(std::filesystem::exists(hidden)) << "the killed writer's file is left";
        EXPECT_FALSE(std::filesystem::exists(out + "2.mp3"));
    }
}

// A start that fails is the job's failure, handed on before the error ends the batch.
TEST(BatchEngineTest, AFailedStartIsAFailureThatEndsTheBatch) {
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        TempDir temp;
        const std::vector<std::string> lines = {Tool({"exit:0"}),
                                                QuoteArgument(temp / "no-such-tool"),
                                                QuoteArgument(temp / "no-such-tool")};
        BatchEngine engine(atOnce);
        line_batch::LineBatch driver;
        EXPECT_ANY_THROW(
            line_batch::RunLines(line_batch::PlanOf(temp.Path(), 3), engine, lines, driver));
        EXPECT_FALSE(engine.AnyRunning());
        const auto& ended = driver.ended;
        ASSERT_EQ(ended.size(), 2u);  // job 2 never started
        const auto failed =
            std::find_if(ended.begin(), ended.end(), [](const auto& e) { return e.first == 1; });
        ASSERT_NE(failed, ended.end());
        EXPECT_EQ(failed->second.status, JobStatus::Failed);
        EXPECT_FALSE(failed->second.ran);
        EXPECT_FALSE(failed->second.reason.empty());
    }
}

// Copies run without a tool, beside tool jobs, and end as a tool's job would: copied,
// failed with the reason, or skipped by Skip or by the stop with nothing left behind.
TEST(BatchEngineTest, ACopyEndsAsAToolsJobWould) {
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        TempDir tmp;
        std::string bytes(3 << 20, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 / 5);
        WriteFile(tmp / "in/a \"b\" caf\xE9.mp3", bytes);
        // Long enough that a stop at its start always comes before its end: its bytes
        // are read as zeros, a few pieces at most.
        const std::string longOne = tmp / "in/long.flac";
        WriteFile(longOne, "");
        ASSERT_EQ(::truncate(longOne.c_str(), int64_t{4} << 30), 0);
        MakeDirs(tmp / "out");
        const std::vector<std::optional<CopyOrder>> orders = {
            CopyOrder{tmp / "in/a \"b\" caf\xE9.mp3", tmp / "out/a \"b\" caf\xE9.mp3"},
            std::nullopt,  // a tool's job
            CopyOrder{tmp / "in/gone.mp3", tmp / "out/gone.mp3"},
            CopyOrder{longOne, tmp / "out/skipped.flac"},
        };
        // A second batch: stopped while its first copy runs.
        const std::vector<std::optional<CopyOrder>> second = {
            CopyOrder{longOne, tmp / "out/stopped.flac"},
            CopyOrder{tmp / "in/a \"b\" caf\xE9.mp3", tmp / "out/never.mp3"},
        };
        const std::vector<std::string> lines = {"", Tool({"exit:0"})};
        bool stop = false;
        std::vector<int> percents;
        BatchEngine engine(atOnce);
        line_batch::LineBatch driver;
        driver.copied = [&](int job, int percent) {
            if (job == 0) percents.push_back(percent);
        };
        driver.started = [&](int job) {
            if (job == 3) {
                EXPECT_TRUE(engine.Interrupt(3));  // "Skip"
            }
        };
        std::vector<JobResult> results;
        for (const FileOutcome& o :
             line_batch::RunLines(line_batch::PlanOf(tmp / "plan", 4, orders), engine, lines,
                                  driver, orders)
                 .files)
            results.push_back(line_batch::ResultOf(o));
        EXPECT_FALSE(engine.AnyRunning());

        // "Back", or Ctrl+C on the command line.
        BatchEngine stopped(atOnce);
        line_batch::LineBatch stopping;
        stopping.started = [&](int) {
            stop = true;
            stopped.TerminateAll();
        };
        stopping.stopped = [&] { return stop; };
        for (const FileOutcome& o :
             line_batch::RunLines(line_batch::PlanOf(tmp / "plan2", 2, second), stopped, {},
                                  stopping, second)
                 .files)
            results.push_back(line_batch::ResultOf(o));
        EXPECT_FALSE(stopped.AnyRunning());

        ASSERT_EQ(results.size(), orders.size() + second.size());
        EXPECT_EQ(results[0].status, JobStatus::Converted);
        EXPECT_EQ(results[1].status, JobStatus::Converted);
        EXPECT_EQ(results[2].status, JobStatus::Failed);
        EXPECT_EQ(results[2].reason, "cannot read the source file " + tmp / "in/gone.mp3" +
                                         ": No such file or directory");
        EXPECT_EQ(results[3].status, JobStatus::Skipped);
        EXPECT_TRUE(results[3].end.interrupted);
        EXPECT_EQ(results[4].status, JobStatus::Skipped);
        EXPECT_TRUE(results[4].end.terminated);
        EXPECT_EQ(results[5].status, JobStatus::NotStarted);
        for (size_t job = 0; job < 5; ++job) EXPECT_TRUE(results[job].ran) << job;

        EXPECT_EQ(ReadFile(tmp / "out/a \"b\" caf\xE9.mp3"), bytes);
        // The copies that did not end whole left nothing, hidden files included.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp / "out"))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"a \"b\" caf\xE9.mp3"});
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);
    }
}

}  // namespace
