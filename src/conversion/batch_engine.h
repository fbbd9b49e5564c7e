// The batch engine: runs the jobs of a batch in row order, one or several at a time,
// each through a tool runner of its own (or, for a copy, a copier of its own; for a job a worker
// serves, the slot's worker, which lives until the batch ends), hands what happens
// to its driver (the window, or the command line) as it happens, and returns how each job came out.
// It waits by processing messages, so the driver stays live.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/job_rules.h"
#include "platform/posix/file_link.h"

namespace vk {

// A job that puts its source's bytes at its output as they are: no tool starts for it.
struct CopyOrder {
    std::string source, output;
    LinkMode link = LinkMode::Copy;  // a link in place of the copy, where one can be made
};

// The tool a job's command line starts, when a worker of it may run the job (the
// in-process engine's jobs of dffmpeg.exe); nothing for a job that runs a process of
// its own. VK_FORCE_FFMPEG in the environment keeps every job in its own process.
std::optional<std::string> ServingTool(const std::string& commandLine);

class BatchEngine {
public:
    struct Hooks {
        // Before a job's tool starts: nothing to run it, or the job's result when it
        // does not run (kept, or failed before any start); the driver has shown it. May
        // raise an error, which ends the batch.
        std::function<std::optional<JobResult>(int job)> prepare;
        // The job's command line.
        std::function<std::string(int job)> commandLine;
        // What a job copies, when it copies in place of a tool run; nothing for a job
        // whose tool runs. A copy ends as a tool would: converted, failed with its
        // reason, or skipped by Interrupt or TerminateAll.
        std::function<std::optional<CopyOrder>(int job)> copy;
        // How far a copy is, in whole percent.
        std::function<void(int job, int percent)> copied;
        // A copy that was to be a link ended as a copy of the bytes, for this reason;
        // raised before the job's end.
        std::function<void(int job, const std::string& why)> linkFallback;
        std::function<void(int job)> started;
        // A console line of the job's tool.
        std::function<void(int job, const std::string& line)> read;
        // The result of a job whose tool has ended (`end.lastLine` is the last line it
        // printed), or whose start failed (`ran` false; the error then ends the batch).
        std::function<void(int job, const JobResult& result)> ended;
        // True once no further job may start (a stop, "Back", the close).
        std::function<bool()> stopped;
        // A tool has ended, at once, while its end waits to be handed on in turn.
        std::function<void()> toolEnded;
        // Every turn of the wait for a tool's end.
        std::function<void()> waiting;
    };

    BatchEngine(int atOnce, Hooks hooks);
    ~BatchEngine();
    BatchEngine(const BatchEngine&) = delete;
    BatchEngine& operator=(const BatchEngine&) = delete;

    // Runs jobs 0 to `jobs` - 1, one at a time or side by side; returns one result per
    // job when every job that started has ended (those the stop left out are
    // NotStarted). When `prepare` or a start raises an error, the running jobs are
    // stopped, their ends handed on, and the error goes on.
    std::vector<JobResult> Run(int jobs);

    // Interrupts the job's tool (Ctrl+C to its group); false when it does not run.
    bool Interrupt(int job);
    // Terminates every running tool; their ends follow as usual.
    void TerminateAll();
    bool AnyRunning() const;
    // The running jobs, oldest (lowest) first.
    std::vector<int> Running() const;

private:
    struct Slot;
    void Start(int job);
    void Wait();
    void HandleEnds();
    void SlotEnded(Slot& slot, const RunEnd& end);
    void StopAndDrain();
    void CloseWorkers();
    int Busy() const;
    bool AnyEnded() const;

    const int atOnce_;
    Hooks hooks_;
    std::vector<std::unique_ptr<Slot>> slots_;
    bool waiting_ = false;
    std::vector<JobResult> results_;
};

}  // namespace vk
