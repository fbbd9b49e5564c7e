// A worker: one tool process that stays alive and runs job after job, each given as
// the command line the tool would otherwise be started with. To its user a job looks
// like a run of ConsoleProcess: its console lines (OnRead), then its end (OnTerminate).
// Stopping a job ends the worker; the next job starts a new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/posix/console_line.h"
#include "platform/qt/console_process.h"

namespace vk {

class ToolWorker {
public:
    ToolWorker();
    ~ToolWorker();  // kills a worker that still runs
    ToolWorker(const ToolWorker&) = delete;
    ToolWorker& operator=(const ToolWorker&) = delete;

    // Hands the job to the worker of `tool`, starting one ("TOOL --serve") when none
    // runs or it runs another tool. Raises as ConsoleProcess::Run does when it cannot.
    void Run(const std::string& tool, const std::string& commandLine);
    // Ends the worker as a tool is ended: SIGINT, or SIGTERM then SIGKILL. No-op without
    // a job.
    void Interrupt();
    void Terminate();
    // Stops the worker where it is and lets it go on (its process group, as
    // ConsoleProcess does); no-op without a job.
    void Pause();
    void Resume();
    bool Paused() const { return process_.Paused(); }
    // The worker gets the end of its input and is reaped; a job still running is left
    // without its end.
    void Close();

    bool Running() const { return jobActive_; }  // a job runs
    int64_t ProcessId() const { return process_.ProcessId(); }
    // Of the last (or current) job.
    bool EndedByTerminate() const { return terminated_; }
    bool EndedByInterrupt() const { return interrupted_; }
    int EndSignal() const { return endSignal_; }

    std::function<void(const std::string& line, bool startsOnNewLine)> OnRead;
    // The job's exit code.
    std::function<void(uint32_t exitCode)> OnTerminate;

private:
    void Output(const char* data, size_t size);
    bool ReadGreeting();
    void FeedServed(std::exception_ptr& failure);
    void FeedJob(size_t count, std::exception_ptr& failure);
    void ProcessEnded(uint32_t exitCode);
    void EndJob(uint32_t exitCode);
    void StartWorker(const std::string& tool);

    ConsoleProcess process_;
    std::string tool_;
    bool greeted_ = false;  // the worker's first line has come
    bool serving_ = false;  // and it named its mark: else the tool does not serve
    std::string mark_;
    std::string pending_;  // output not yet handed on: the first line, or a part of an end line
    ConsoleLine line_;     // the current job's console
    bool jobActive_ = false;
    bool interrupted_ = false;
    bool terminated_ = false;
    int endSignal_ = 0;
};

}  // namespace vk
