#include "conversion/batch_engine.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "conversion/batch_rules.h"
#include "platform/posix/command_line.h"
#include "platform/qt/application.h"
#include "platform/qt/console_process.h"
#include "platform/qt/file_copier.h"
#include "platform/qt/tool_worker.h"
#include "toolproc/output_rules.h"

namespace vk {

std::optional<std::string> ServingTool(const std::string& commandLine) {
    if (std::getenv("VK_FORCE_FFMPEG")) return std::nullopt;
    // The size check below also keeps the later search valid: with four words the range from the
    // fourth word to the one before the last is empty, so nothing is served.
    const std::vector<std::string> args = SplitCommandLine(commandLine);
    // TOOL -i SOURCE OPTIONS... OUTPUT, as the tool reads its command line.
    if (args.size() < 4 || args[1] != "-i") return std::nullopt;
    // Only the name after the last slash counts, and it must match in full: "/opt/dffmpeg.exe"
    // passes, "/opt/mydffmpeg.exe" does not.
    const std::string& tool = args.front();
    const size_t slash = tool.rfind('/');
    if (tool.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                     "dffmpeg.exe") != 0)
        return std::nullopt;
    // The switch counts among the options, not as the source or the output.
    if (std::find(args.begin() + 3, args.end() - 1, "--light") == args.end() - 1)
        return std::nullopt;
    return tool;
}

struct BatchEngine::Slot {
    ConsoleProcess runner;
    ToolWorker worker;
    FileCopier copier;
    int job = -1;  // -1: free
    bool ended = false;
    RunEnd end;
    std::string lastLine;
    std::vector<std::string> notes;
    bool noteOpen = false;  // the last note came from the console line read last
};

BatchEngine::BatchEngine(int atOnce) : atOnce_(std::max(1, atOnce)) {
    for (int k = 0; k < atOnce_; ++k) {
        slots_.push_back(std::make_unique<Slot>());
        Slot* slot = slots_.back().get();
        slot->runner.OnRead = [this, slot](const std::string& line, bool startsOnNewLine) {
            // A console line comes again as it grows: what it noted before is replaced.
            if (!startsOnNewLine && slot->noteOpen) slot->notes.pop_back();
            slot->noteOpen = false;
            // A note is no reason of a failure.
            if (std::optional<std::string> note = ToolNote(line)) {
                slot->notes.push_back(*note);
                slot->noteOpen = true;
            } else if (!line.empty() && !TellsProgress(line)) {
                slot->lastLine = line;
            }
            if (listener_ && slot->job >= 0) listener_->Read(slot->job, line);
        };
        slot->runner.OnTerminate = [this, slot](uint32_t code) {
            SlotEnded(*slot,
                      {code, slot->runner.EndedByInterrupt(), slot->runner.EndedByTerminate(),
                       slot->lastLine, slot->runner.EndSignal()});
        };
        slot->worker.OnRead = slot->runner.OnRead;
        slot->worker.OnTerminate = [this, slot](uint32_t code) {
            SlotEnded(*slot,
                      {code, slot->worker.EndedByInterrupt(), slot->worker.EndedByTerminate(),
                       slot->lastLine, slot->worker.EndSignal()});
        };
        slot->copier.OnProgress = [this, slot](int percent) {
            if (listener_ && slot->job >= 0) listener_->Copied(slot->job, percent);
        };
        // A copy ends as a tool would: 0 when the output is there, else 1 with why.
        slot->copier.OnEnd = [this, slot](bool copied, const std::string& error) {
            if (listener_ && slot->job >= 0 && !slot->copier.LinkFallback().empty())
                listener_->LinkFallback(slot->job, slot->copier.LinkFallback());
            SlotEnded(*slot, {copied ? 0U : 1U, slot->copier.EndedByInterrupt(),
                              slot->copier.EndedByTerminate(), error, 0});
        };
    }
}

// A tool, a worker's job or a copy has ended: the wait returns to hand on the end.
void BatchEngine::SlotEnded(Slot& slot, const RunEnd& end) {
    slot.end = end;
    slot.end.notes = std::move(slot.notes);
    slot.notes.clear();
    slot.noteOpen = false;
    slot.ended = true;
    waiting_ = false;
    if (OnToolEnded) OnToolEnded();
}

// Defined here, where Slot is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
BatchEngine::~BatchEngine() = default;

BatchEngine::Slot& BatchEngine::FreeSlot() {
    const auto free = std::find_if(slots_.begin(), slots_.end(),
                                   [](const std::unique_ptr<Slot>& s) { return s->job < 0; });
    if (free == slots_.end()) throw std::logic_error("no free slot for a job");
    Slot& slot = **free;
    slot.ended = false;
    slot.lastLine.clear();
    slot.notes.clear();
    slot.noteOpen = false;
    return slot;
}

void BatchEngine::Start(int job, const std::string& commandLine) {
    Slot& slot = FreeSlot();
    // A failed start raises its error before the job counts as running.
    if (const std::optional<std::string> served = ServingTool(commandLine)) {
        slot.worker.Run(*served, commandLine);
    } else {
        slot.runner.CommandLine = commandLine;
        slot.runner.Run();
    }
    slot.job = job;
}

void BatchEngine::Copy(int job, const CopyOrder& order) {
    Slot& slot = FreeSlot();
    slot.copier.Run(order.source, order.output, order.link);
    slot.job = job;
}

// The batch is over: no worker outlives it.
void BatchEngine::Close() {
    for (const auto& slot : slots_) slot->worker.Close();
}

std::vector<EndedJob> BatchEngine::Wait() {
    const bool busy = std::any_of(slots_.begin(), slots_.end(),
                                  [](const std::unique_ptr<Slot>& s) { return s->job >= 0; });
    // A pause is waited out even with nothing running: no end can come while the tools
    // are stopped, and the run starts nothing until it is over.
    if ((busy || paused_) && !AnyEnded()) {
        waiting_ = true;
        WaitWhile(waiting_, [this] {
            if (listener_) listener_->Waiting();
        });
    }
    std::vector<EndedJob> ended;
    for (const auto& slot : slots_) {
        if (slot->job < 0 || !slot->ended) continue;
        ended.push_back({slot->job, ResultOfRun(slot->end)});
        slot->job = -1;
        slot->ended = false;
    }
    std::sort(ended.begin(), ended.end(),
              [](const EndedJob& a, const EndedJob& b) { return a.job < b.job; });
    return ended;
}

bool BatchEngine::AnyEnded() const {
    for (const auto& slot : slots_)
        if (slot->job >= 0 && slot->ended) return true;
    return false;
}

bool BatchEngine::Interrupt(int job) {
    for (const auto& slot : slots_) {
        if (slot->job != job) continue;
        if (slot->copier.Running()) {
            slot->copier.Interrupt();
            return true;
        }
        if (slot->runner.Running()) {
            slot->runner.Interrupt();
            return true;
        }
        if (slot->worker.Running()) {
            slot->worker.Interrupt();
            return true;
        }
    }
    return false;
}

void BatchEngine::TerminateAll() {
    paused_ = false;
    waiting_ = false;
    for (const auto& slot : slots_) {
        if (slot->runner.Running()) slot->runner.Terminate();
        if (slot->worker.Running()) slot->worker.Terminate();
        if (slot->copier.Running()) slot->copier.Terminate();
    }
}

void BatchEngine::Pause() {
    paused_ = true;
    for (const auto& slot : slots_) {
        slot->runner.Pause();
        slot->worker.Pause();
        slot->copier.Pause();
    }
}

void BatchEngine::Resume() {
    if (!paused_) return;
    paused_ = false;
    waiting_ = false;  // a wait that only waited out the pause is over
    for (const auto& slot : slots_) {
        slot->runner.Resume();
        slot->worker.Resume();
        slot->copier.Resume();
    }
}

// Asks the runners, workers and copiers themselves, whereas Running goes by the slots' job and end
// marks.
bool BatchEngine::AnyRunning() const {
    for (const auto& slot : slots_)
        if (slot->runner.Running() || slot->worker.Running() || slot->copier.Running()) return true;
    return false;
}

std::vector<int> BatchEngine::Running() const {
    std::vector<int> jobs;
    for (const auto& slot : slots_)
        if (slot->job >= 0 && !slot->ended) jobs.push_back(slot->job);
    // Slots are reused, so their order is not job order: the first may hold job 2 while the second
    // still holds job 1.
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

}  // namespace vk
