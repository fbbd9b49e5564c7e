// Batches of given command lines through the batch run and the real batch engine, for
// the engine's tests: the plan's jobs are files in a temporary folder, and as each job
// starts, the engine is handed the test's own command line (or copy) for it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/batch_engine.h"
#include "conversion/batch_run.h"
#include "support/support.h"

namespace line_batch {

using namespace vk;

// The real engine, with each job's command line (or copy) swapped for the test's own.
class LinesEngine final : public JobEngine {
public:
    LinesEngine(BatchEngine& engine, std::vector<std::string> lines,
                std::vector<std::optional<CopyOrder>> copies)
        : engine_(engine), lines_(std::move(lines)), copies_(std::move(copies)) {}
    int Slots() const override { return engine_.Slots(); }
    void Listen(EngineListener* listener) override { engine_.Listen(listener); }
    void Start(int job, const std::string& commandLine) override {
        const size_t at = static_cast<size_t>(job);
        engine_.Start(job, at < lines_.size() ? lines_[at] : commandLine);
    }
    void Copy(int job, const CopyOrder& order) override {
        const size_t at = static_cast<size_t>(job);
        engine_.Copy(job, at < copies_.size() && copies_[at] ? *copies_[at] : order);
    }
    bool Interrupt(int job) override { return engine_.Interrupt(job); }
    void TerminateAll() override { engine_.TerminateAll(); }
    void Pause() override { engine_.Pause(); }
    void Resume() override { engine_.Resume(); }
    bool Paused() const override { return engine_.Paused(); }
    std::vector<EndedJob> Wait() override { return engine_.Wait(); }
    std::vector<int> Running() const override { return engine_.Running(); }
    void Close() override { engine_.Close(); }

private:
    BatchEngine& engine_;
    const std::vector<std::string> lines_;
    const std::vector<std::optional<CopyOrder>> copies_;
};

// What the driver of such a batch does and sees.
class LineBatch final : public BatchEvents {
public:
    std::function<void(int job)> started;
    std::function<void(int job, const std::string& line)> read;
    std::function<void(int job, int percent)> copied;
    std::function<bool()> stopped;
    std::vector<std::pair<int, FileOutcome>> ended;  // in order
    std::vector<int> events;                         // every job an event named, in order

    bool Stopped() override { return stopped && stopped(); }
    void Starting(int job) override { events.push_back(job); }
    void Started(int job) override {
        if (started) started(job);
    }
    void Read(int job, const std::string& line) override {
        if (read) read(job, line);
    }
    void Copied(int job, int percent) override {
        if (copied) copied(job, percent);
    }
    void Ended(int job, const FileOutcome& outcome) override {
        events.push_back(job);
        ended.emplace_back(job, outcome);
    }
};

// A plan of `count` jobs in `folder`: sources in/0.wav, in/1.wav ... (made empty),
// outputs out/0.mp3 ...; the jobs in `copies` copy.
inline BatchPlan PlanOf(const std::string& folder, int count,
                        const std::vector<std::optional<CopyOrder>>& copies = {}) {
    BatchInputs in;
    in.codec = {"Test", "ffmpeg", "-b:a $abrk", "mp3"};
    in.appfolder = AppDir() + "/";
    in.destfolder = folder + "/out/";
    for (int job = 0; job < count; ++job) {
        const std::string name = std::to_string(job);
        WriteFile(folder + "/in/" + name + ".wav", "");
        in.files.push_back({name, folder + "/in/" + name + ".wav", folder + "/in/"});
    }
    BatchPlan plan = PlanBatch(in);
    for (size_t job = 0; job < copies.size() && job < plan.jobs.size(); ++job)
        plan.jobs[job].copy = copies[job].has_value();
    return plan;
}

// How the job came out, as the engine's own result would say it.
inline JobResult ResultOf(const FileOutcome& outcome) {
    JobResult result;
    result.status = outcome.status;
    result.reason = outcome.reason;
    result.ran = outcome.ran;
    result.end = outcome.end;
    return result;
}

// Runs the plan over `engine`, the jobs' command lines and copies swapped for `lines`
// and `copies`.
inline BatchResult RunLines(const BatchPlan& plan, BatchEngine& engine,
                            const std::vector<std::string>& lines, LineBatch& driver,
                            const std::vector<std::optional<CopyOrder>>& copies = {},
                            ExistingAnswer existing = ExistingAnswer::Replace) {
    LinesEngine swapped(engine, lines, copies);
    BatchRunOptions options;
    options.existing = existing;
    options.format = "Test";
    BatchRun run(plan, options, swapped, driver);
    return run.Run();
}

}  // namespace line_batch
