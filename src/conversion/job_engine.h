// What a batch run needs of the engine that runs its jobs, and no more: start a job's
// tool or a copy on a slot of its own, interrupt one, terminate all, and wait for ends.
// The batch engine (processes, workers, copies) is one; a test's scripted engine is
// another.
#pragma once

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

// A job that has ended on its slot, and how.
struct EndedJob {
    int job = -1;
    JobResult result;  // `ran` is set; a failure says why in the tool's words
};

// What happens on the slots while the engine waits, handed on as it happens.
class EngineListener {
public:
    // A console line of the job's tool.
    virtual void Read(int job, const std::string& line) = 0;
    // How far a copy is, in whole percent.
    virtual void Copied(int job, int percent) = 0;
    // Every turn of a wait for an end.
    virtual void Waiting() = 0;
    // A copy that was to be a link ended as a copy of the bytes, for this reason; heard
    // before the job's end.
    virtual void LinkFallback(int job, const std::string& why) = 0;

protected:
    ~EngineListener() = default;
};

class JobEngine {
public:
    virtual ~JobEngine() = default;
    // How many jobs may run at once.
    virtual int Slots() const = 0;
    // Where lines, copy progress and the turns of a wait go; null: nowhere.
    virtual void Listen(EngineListener* listener) = 0;
    // Starts the job's tool on a free slot; raises an error when it cannot start.
    virtual void Start(int job, const std::string& commandLine) = 0;
    // Starts the job's copy on a free slot.
    virtual void Copy(int job, const CopyOrder& order) = 0;
    // Ctrl+C to the job's tool (or stops its copy); false when it does not run.
    virtual bool Interrupt(int job) = 0;
    // Terminates every running tool and copy; their ends follow as usual. A pause ends
    // with it: what was stopped goes on to take its end.
    virtual void TerminateAll() = 0;
    // Stops every running tool and copy where it is, and lets them go on. While paused,
    // Wait waits even with nothing running, until Resume or TerminateAll; a job that is
    // interrupted goes on to take its interrupt; a job started meanwhile runs.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool Paused() const = 0;
    // Returns the jobs that have ended since the last call, waiting (the program stays
    // live) until there is one; nothing when no job runs.
    virtual std::vector<EndedJob> Wait() = 0;
    // The running jobs, oldest (lowest) first.
    virtual std::vector<int> Running() const = 0;
    // The run is over: nothing of it (a worker) outlives it.
    virtual void Close() = 0;
};

}  // namespace vk
