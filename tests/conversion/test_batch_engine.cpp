// The batch engine on its own, with the fake console tool: what each job's result says
// when jobs fail, are skipped, kept, converted or left out by a stop, one at a time
// and side by side; and jobs that copy without a tool.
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
    std::vector<JobResult> results;                // what Run returned
    std::vector<std::pair<int, JobResult>> ended;  // the `ended` hook, in order
    std::vector<int> prepared;                     // the `prepare` hook, in order
};

// Job 0 fails with a reason, job 1 is kept, job 2 is skipped by the user while it
// runs, job 3 converts and stops the batch as it starts, jobs 4 and 5 never start.
Seen RunTheBatch(int atOnce) {
    const std::vector<std::string> lines = {
        Tool({"out:dffmpeg.exe: cannot read audio from x.wav\\n", "exit:1"}),
        "",  // kept: never run
        Tool({"pause"}),
        Tool({"out:size=  10kB time=4.00\\r", "exit:0"}),
        Tool({"exit:0"}),
        Tool({"exit:0"}),
    };
    Seen seen;
    bool stop = false;
    BatchEngine* running = nullptr;
    BatchEngine::Hooks h;
    h.prepare = [&](int job) -> std::optional<JobResult> {
        seen.prepared.push_back(job);
        if (job != 1) return std::nullopt;
        JobResult kept;
        kept.status = JobStatus::Kept;
        return kept;
    };
    h.commandLine = [&](int job) { return lines[static_cast<size_t>(job)]; };
    h.started = [&](int job) {
        if (job == 2) {
            EXPECT_TRUE(running->Interrupt(2));  // "Skip"
        }
        if (job == 3) stop = true;  // "Back" while it runs
    };
    h.ended = [&](int job, const JobResult& result) { seen.ended.emplace_back(job, result); };
    h.stopped = [&] { return stop; };
    BatchEngine engine(atOnce, h);
    running = &engine;
    seen.results = engine.Run(static_cast<int>(lines.size()));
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
        // Jobs that ran were handed on as they ended, with the same result; the stop
        // kept jobs 4 and 5 from being prepared at all.
        ASSERT_EQ(seen.ended.size(), 3u);
        for (const auto& [job, result] : seen.ended) {
            EXPECT_TRUE(job == 0 || job == 2 || job == 3) << job;
            EXPECT_EQ(result.status, seen.results[static_cast<size_t>(job)].status);
        }
        EXPECT_EQ(seen.prepared, (std::vector<int>{0, 1, 2, 3}));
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
    BatchEngine::Hooks h;
    h.commandLine = [&](int job) { return lines[static_cast<size_t>(job)]; };
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        BatchEngine engine(atOnce, h);
        const std::vector<JobResult> results = engine.Run(static_cast<int>(lines.size()));
        ASSERT_EQ(results.size(), lines.size());
        EXPECT_EQ(results[0].status, JobStatus::Converted);
        EXPECT_EQ(results[0].notice, "left out A; left out B");
        EXPECT_EQ(results[1].status, JobStatus::Failed);
        EXPECT_EQ(results[1].reason, "cannot write");
        EXPECT_EQ(results[2].notice, "");
        EXPECT_EQ(results[3].notice, "left out D");
    }
}

// A tool killed outright after it put its output in place (between the rename and its
// end) has converted its file; one killed before has failed and leaves nothing behind,
// an earlier output as it was. The disk tells which, whoever killed it.
TEST(BatchEngineTest, AToolKilledAfterItsOutputIsInPlaceHasConvertedItsFile) {
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        TempDir tmp;
        const std::string out = tmp / "out/";
        MakeDirs(out);
        WriteFile(out + "kept.mp3", "an earlier output");
        WriteFile(out + "replaced.mp3", "an earlier output");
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
            std::string output;
            std::vector<std::string> commands;
            JobStatus status;
        } jobs[] = {
            {"new output, then killed",
             out + "new.mp3",
             {"touch:" + out + "new.mp3", "kill:9"},
             JobStatus::Converted},
            {"output replaced, then killed",
             out + "replaced.mp3",
             {"touch:" + out + "replaced.mp3", "kill:9"},
             JobStatus::Converted},
            {"killed before", out + "none.mp3", {"kill:9"}, JobStatus::Failed},
            {"killed before, an earlier output there",
             out + "kept.mp3",
             {"kill:9"},
             JobStatus::Failed},
            // A signal ends no tool that exits: its status counts as ever.
            {"failed on its own",
             out + "failed.mp3",
             {"touch:" + out + "failed.mp3", "exit:1"},
             JobStatus::Failed},
        };
        BatchEngine::Hooks h;
        h.commandLine = [&](int job) { return Tool(jobs[static_cast<size_t>(job)].commands); };
        h.output = [&](int job) { return jobs[static_cast<size_t>(job)].output; };
        BatchEngine engine(atOnce, h);
        const std::vector<JobResult> results = engine.Run(static_cast<int>(std::size(jobs)));
        ASSERT_EQ(results.size(), std::size(jobs));
        for (size_t job = 0; job < results.size(); ++job) {
            SCOPED_TRACE(jobs[job].what);
            EXPECT_EQ(results[job].status, jobs[job].status);
        }
        EXPECT_EQ(results[2].reason, "The tool was stopped by signal 9 (Killed).");
        EXPECT_EQ(ReadFile(out + "kept.mp3"), "an earlier output");
        EXPECT_FALSE(std::filesystem::exists(hidden)) << "the killed writer's file is left";
        EXPECT_FALSE(std::filesystem::exists(out + "none.mp3"));
    }
}

// A start that fails is the job's failure, handed on before the error ends the batch.
TEST(BatchEngineTest, AFailedStartIsAFailureThatEndsTheBatch) {
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE("jobs at once: " + std::to_string(atOnce));
        TempDir temp;
        std::vector<std::pair<int, JobResult>> ended;
        BatchEngine::Hooks h;
        h.commandLine = [&](int job) {
            return job == 0 ? Tool({"exit:0"}) : QuoteArgument(temp / "no-such-tool");
        };
        h.ended = [&](int job, const JobResult& result) { ended.emplace_back(job, result); };
        BatchEngine engine(atOnce, h);
        EXPECT_ANY_THROW(engine.Run(3));
        EXPECT_FALSE(engine.AnyRunning());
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
            // A second batch: stopped while its first copy runs.
            CopyOrder{longOne, tmp / "out/stopped.flac"},
            CopyOrder{tmp / "in/a \"b\" caf\xE9.mp3", tmp / "out/never.mp3"},
        };
        constexpr int kSecond = 4;
        bool stop = false;
        BatchEngine* running = nullptr;
        std::vector<int> percents;
        BatchEngine::Hooks h;
        h.copy = [&](int job) { return orders[static_cast<size_t>(job)]; };
        h.commandLine = [&](int) { return Tool({"exit:0"}); };
        h.copied = [&](int job, int percent) {
            if (job == 0) percents.push_back(percent);
        };
        h.started = [&](int job) {
            if (job == 3) {
                EXPECT_TRUE(running->Interrupt(3));  // "Skip"
            }
        };
        BatchEngine engine(atOnce, h);
        running = &engine;
        std::vector<JobResult> results = engine.Run(kSecond);
        EXPECT_FALSE(engine.AnyRunning());

        // "Back", or Ctrl+C on the command line.
        h.copy = [&](int job) {
            return orders[static_cast<size_t>(kSecond) + static_cast<size_t>(job)];
        };
        h.started = [&](int) {
            stop = true;
            running->TerminateAll();
        };
        h.stopped = [&] { return stop; };
        BatchEngine stopped(atOnce, h);
        running = &stopped;
        for (const JobResult& result : stopped.Run(2)) results.push_back(result);
        EXPECT_FALSE(stopped.AnyRunning());

        ASSERT_EQ(results.size(), orders.size());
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
