// The batch engine: runs the jobs of a batch in row order, several at a time, each
// through a tool runner of its own, and hands what happens to its driver (the window,
// or the command line). It waits by processing messages, so the driver stays live.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/job_rules.h"

namespace vk {

class ConsoleProcess;

class BatchEngine {
public:
    struct Hooks {
        // Before a job's tool starts: true to run it, false to pass it over (the driver
        // has dealt with it). May raise an error, which ends the batch.
        std::function<bool(int job)> prepare;
        // The job's command line.
        std::function<std::string(int job)> commandLine;
        std::function<void(int job)> started;
        // A console line of the job's tool.
        std::function<void(int job, const std::string& line)> read;
        // The job's tool has ended; `end.lastLine` is the last line it printed.
        std::function<void(int job, const RunEnd& end)> ended;
        // True once no further job may start (a stop, "Back", the close).
        std::function<bool()> stopped;
        // A tool has ended, at once, while its end waits to be handed on in turn.
        std::function<void()> toolEnded;
    };

    BatchEngine(int atOnce, Hooks hooks);
    ~BatchEngine();
    BatchEngine(const BatchEngine&) = delete;
    BatchEngine& operator=(const BatchEngine&) = delete;

    // Runs jobs 0 to `jobs` - 1; returns when every job that started has ended. When
    // `prepare` or a start raises an error, the running jobs are stopped, their ends
    // handed on, and the error goes on.
    void Run(int jobs);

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
    void HandleEnds();
    void StopAndDrain();
    int Busy() const;
    bool AnyEnded() const;

    const int atOnce_;
    Hooks hooks_;
    std::vector<std::unique_ptr<Slot>> slots_;
    bool waiting_ = false;
};

}  // namespace vk
