// The batch engine: the slots a batch run feeds, one or several, each with a tool runner
// of its own (or, for a copy, a copier of its own; for a job a worker serves, the slot's
// worker, which lives until the batch ends). It hands what happens on them to the run as
// it happens, and waits by processing messages, so the driver stays live.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/job_engine.h"

namespace vk {

// The tool a job's command line starts, when a worker of it may run the job (the
// in-process engine's jobs of dffmpeg.exe); nothing for a job that runs a process of
// its own. VK_FORCE_FFMPEG in the environment keeps every job in its own process.
std::optional<std::string> ServingTool(const std::string& commandLine);

class BatchEngine : public JobEngine {
public:
    explicit BatchEngine(int atOnce);
    ~BatchEngine() override;
    BatchEngine(const BatchEngine&) = delete;
    BatchEngine& operator=(const BatchEngine&) = delete;

    int Slots() const override { return atOnce_; }
    void Listen(EngineListener* listener) override { listener_ = listener; }
    void Start(int job, const std::string& commandLine) override;
    void Copy(int job, const CopyOrder& order) override;
    bool Interrupt(int job) override;
    void TerminateAll() override;
    void Pause() override;
    void Resume() override;
    bool Paused() const override { return paused_; }
    std::vector<EndedJob> Wait() override;
    std::vector<int> Running() const override;
    void Close() override;

    bool AnyRunning() const;
    // A tool has ended, at once, while its end waits to be handed on in turn.
    std::function<void()> OnToolEnded;

private:
    struct Slot;
    Slot& FreeSlot();
    void SlotEnded(Slot& slot, const RunEnd& end);
    bool AnyEnded() const;

    const int atOnce_;
    EngineListener* listener_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
    bool waiting_ = false;
    bool paused_ = false;
};

}  // namespace vk
