#include "conversion/batch_engine.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "platform/posix/command_line.h"
#include "platform/qt/application.h"
#include "platform/qt/console_process.h"
#include "platform/qt/file_copier.h"
#include "platform/qt/tool_worker.h"
#include "toolproc/output_rules.h"

namespace vk {

std::optional<std::string> ServingTool(const std::string& commandLine) {
    if (std::getenv("VK_FORCE_FFMPEG")) return std::nullopt;
    const std::vector<std::string> args = SplitCommandLine(commandLine);
    // TOOL -i SOURCE OPTIONS... OUTPUT, as the tool reads its command line.
    if (args.size() < 4 || args[1] != "-i") return std::nullopt;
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
};

BatchEngine::BatchEngine(int atOnce, Hooks hooks)
    : atOnce_(std::max(1, atOnce)), hooks_(std::move(hooks)) {
    for (int k = 0; k < atOnce_; ++k) {
        slots_.push_back(std::make_unique<Slot>());
        Slot* slot = slots_.back().get();
        slot->runner.OnRead = [this, slot](const std::string& line, bool) {
            if (!line.empty() && !TellsProgress(line)) slot->lastLine = line;
            if (hooks_.read && slot->job >= 0) hooks_.read(slot->job, line);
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
            if (hooks_.copied && slot->job >= 0) hooks_.copied(slot->job, percent);
        };
        // A copy ends as a tool would: 0 when the output is there, else 1 with why.
        slot->copier.OnEnd = [this, slot](bool copied, const std::string& error) {
            if (hooks_.linkFallback && slot->job >= 0 && !slot->copier.LinkFallback().empty())
                hooks_.linkFallback(slot->job, slot->copier.LinkFallback());
            SlotEnded(*slot, {copied ? 0U : 1U, slot->copier.EndedByInterrupt(),
                              slot->copier.EndedByTerminate(), error, 0});
        };
    }
}

// A tool, a worker's job or a copy has ended: the wait returns to hand on the end.
void BatchEngine::SlotEnded(Slot& slot, const RunEnd& end) {
    slot.end = end;
    slot.ended = true;
    waiting_ = false;
    if (hooks_.toolEnded) hooks_.toolEnded();
}

BatchEngine::~BatchEngine() = default;

int BatchEngine::Busy() const {
    int busy = 0;
    for (const auto& slot : slots_) busy += slot->job >= 0 ? 1 : 0;
    return busy;
}

std::vector<JobResult> BatchEngine::Run(int jobs) {
    results_.assign(static_cast<size_t>(std::max(0, jobs)), JobResult{});
    int next = 0;
    try {
        for (;;) {
            while (Busy() < atOnce_ && next < jobs && !(hooks_.stopped && hooks_.stopped()))
                Start(next++);
            if (Busy() == 0) break;
            if (!AnyEnded()) Wait();
            HandleEnds();
        }
    } catch (...) {
        // Nothing new starts; the jobs already running are stopped first.
        StopAndDrain();
        CloseWorkers();
        throw;
    }
    CloseWorkers();
    return results_;
}

// The batch is over: no worker outlives it.
void BatchEngine::CloseWorkers() {
    for (const auto& slot : slots_) slot->worker.Close();
}

void BatchEngine::Wait() {
    waiting_ = true;
    WaitWhile(waiting_, hooks_.waiting);
}

void BatchEngine::Start(int job) {
    if (hooks_.prepare) {
        if (std::optional<JobResult> passed = hooks_.prepare(job)) {
            results_[static_cast<size_t>(job)] = std::move(*passed);
            return;
        }
    }
    auto free = std::find_if(slots_.begin(), slots_.end(),
                             [](const std::unique_ptr<Slot>& s) { return s->job < 0; });
    Slot& slot = **free;
    const std::optional<CopyOrder> order = hooks_.copy ? hooks_.copy(job) : std::nullopt;
    const std::string commandLine = order ? std::string() : hooks_.commandLine(job);
    const std::optional<std::string> served = order ? std::nullopt : ServingTool(commandLine);
    slot.ended = false;
    slot.lastLine.clear();
    try {
        // A failed start raises its error before the job counts as running.
        if (order) {
            slot.copier.Run(order->source, order->output, order->link);
        } else if (served) {
            slot.worker.Run(*served, commandLine);
        } else {
            slot.runner.CommandLine = commandLine;
            slot.runner.Run();
        }
    } catch (const std::exception& e) {
        JobResult& failed = results_[static_cast<size_t>(job)];
        failed.status = JobStatus::Failed;
        failed.reason = e.what();
        if (hooks_.ended) hooks_.ended(job, failed);
        throw;
    }
    slot.job = job;
    if (hooks_.started) hooks_.started(job);
}

void BatchEngine::HandleEnds() {
    for (const auto& slot : slots_) {
        if (slot->job < 0 || !slot->ended) continue;
        const int job = slot->job;
        slot->job = -1;
        slot->ended = false;
        JobResult& result = results_[static_cast<size_t>(job)];
        result = ResultOfRun(slot->end);
        if (hooks_.ended) hooks_.ended(job, result);
    }
}

bool BatchEngine::AnyEnded() const {
    for (const auto& slot : slots_)
        if (slot->job >= 0 && slot->ended) return true;
    return false;
}

void BatchEngine::StopAndDrain() {
    TerminateAll();
    while (Busy() > 0) {
        if (!AnyEnded()) Wait();
        HandleEnds();
    }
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
    for (const auto& slot : slots_) {
        if (slot->runner.Running()) slot->runner.Terminate();
        if (slot->worker.Running()) slot->worker.Terminate();
        if (slot->copier.Running()) slot->copier.Terminate();
    }
}

bool BatchEngine::AnyRunning() const {
    for (const auto& slot : slots_)
        if (slot->runner.Running() || slot->worker.Running() || slot->copier.Running()) return true;
    return false;
}

std::vector<int> BatchEngine::Running() const {
    std::vector<int> jobs;
    for (const auto& slot : slots_)
        if (slot->job >= 0 && !slot->ended) jobs.push_back(slot->job);
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

}  // namespace vk
