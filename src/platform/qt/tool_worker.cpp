#include "platform/qt/tool_worker.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "platform/posix/command_line.h"
#include "platform/posix/error.h"

namespace vk {

namespace {
// An idle worker ends at once when its input ends; one that does not is killed after this.
constexpr auto kCloseGrace = std::chrono::milliseconds(500);
// The worker's own lines: its first, and the one after each job.
const std::string kGreeting = std::string(1, '\x1e') + "serve ";
const std::string kJobEnd = std::string(1, '\x1e') + "job-end ";

// How many bytes at the end of `text` are the start of `head`.
size_t PartOfHeadAtEnd(const std::string& text, const std::string& head) {
    size_t keep = std::min(text.size(), head.size() - 1);
    while (keep > 0 && text.compare(text.size() - keep, keep, head, 0, keep) != 0) --keep;
    return keep;
}

std::string StartErrorText(int code) {
    return "System Error.  Code: " + std::to_string(code) + ".\n" + SystemErrorText(code);
}
}  // namespace

ToolWorker::ToolWorker() {
    process_.OpenInput = true;
    process_.OnOutput = [this](const char* data, size_t size) { Output(data, size); };
    process_.OnTerminate = [this](uint32_t exitCode) { ProcessEnded(exitCode); };
}

ToolWorker::~ToolWorker() { Close(); }

void ToolWorker::StartWorker(const std::string& tool) {
    tool_ = tool;
    greeted_ = serving_ = false;
    mark_.clear();
    pending_.clear();
    process_.CommandLine = QuoteArgument(tool) + " --serve";
    process_.Run();
}

void ToolWorker::Run(const std::string& tool, const std::string& commandLine) {
    if (jobActive_) throw Error("Cannot perform this operation when process is running");
    // The job's line goes as one record ended by a NUL: a NUL inside cannot be passed
    // on, as exec could not pass it either.
    if (commandLine.find('\0') != std::string::npos) throw Error(StartErrorText(EINVAL));
    interrupted_ = terminated_ = false;
    endSignal_ = 0;
    if (process_.Running() && tool != tool_) Close();
    for (int attempt = 0;; ++attempt) {
        if (!process_.Running()) StartWorker(tool);
        const int error = process_.WriteInput(commandLine + '\0');
        if (error == 0) break;
        // The worker went away between two jobs: a new one takes the job.
        process_.Close(std::chrono::milliseconds(0));
        if (attempt > 0) throw Error(StartErrorText(error));
    }
    line_.Reset();
    jobActive_ = true;
}

void ToolWorker::Interrupt() {
    if (!jobActive_ || !process_.Running()) return;
    interrupted_ = true;
    process_.Interrupt();
}

void ToolWorker::Terminate() {
    if (!jobActive_ || !process_.Running()) return;
    terminated_ = true;
    process_.Terminate();
}

void ToolWorker::Pause() {
    if (jobActive_) process_.Pause();
}

void ToolWorker::Resume() { process_.Resume(); }

void ToolWorker::Close() {
    jobActive_ = false;
    if (process_.Running()) process_.Close(kCloseGrace);
    pending_.clear();
}

void ToolWorker::Output(const char* data, size_t size) {
    pending_.append(data, size);
    if (!ReadGreeting()) return;
    std::exception_ptr failure;
    if (serving_)
        FeedServed(failure);
    else
        // Not a worker: its output is the job's, and its exit the job's end.
        FeedJob(pending_.size(), failure);
    if (failure) std::rethrow_exception(failure);
}

// The first line names the mark; false until it has come whole.
bool ToolWorker::ReadGreeting() {
    if (greeted_) return true;
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    greeted_ = true;
    if (pending_.compare(0, kGreeting.size(), kGreeting) == 0 && end > kGreeting.size()) {
        serving_ = true;
        mark_ = pending_.substr(kGreeting.size(), end - kGreeting.size());
        pending_.erase(0, end + 1);
    }
    return true;
}

// The job's lines up to each end line, which ends the job.
void ToolWorker::FeedServed(std::exception_ptr& failure) {
    const std::string head = kJobEnd + mark_ + " ";
    for (;;) {
        const size_t at = pending_.find(head);
        if (at == std::string::npos) {
            // What may begin an end line waits for the rest.
            FeedJob(pending_.size() - PartOfHeadAtEnd(pending_, head), failure);
            return;
        }
        FeedJob(at, failure);
        const size_t end = pending_.find('\n');
        if (end == std::string::npos) return;
        const auto code = static_cast<uint32_t>(
            std::strtoul(pending_.substr(head.size(), end - head.size()).c_str(), nullptr, 10));
        pending_.erase(0, end + 1);
        if (jobActive_) EndJob(code);
    }
}

// The first `count` bytes waiting go to the job's lines; with no job they are dropped.
void ToolWorker::FeedJob(size_t count, std::exception_ptr& failure) {
    if (count == 0) return;
    const std::string bytes = pending_.substr(0, count);
    pending_.erase(0, count);
    if (!jobActive_) return;
    line_.Feed(bytes.data(), bytes.size(), [&](const std::string& line, bool startsOnNewLine) {
        if (!OnRead) return;
        try {
            OnRead(line, startsOnNewLine);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    });
}

void ToolWorker::ProcessEnded(uint32_t exitCode) {
    // A worker that ends in a job ends that job, as its own process would have.
    if (jobActive_) {
        if (!pending_.empty()) line_.Feed(pending_.data(), pending_.size(), OnRead);
        endSignal_ = process_.EndSignal();
        EndJob(exitCode);
    }
    pending_.clear();
}

void ToolWorker::EndJob(uint32_t exitCode) {
    line_.Flush(OnRead);
    line_.Reset();
    jobActive_ = false;
    if (OnTerminate) OnTerminate(exitCode);
}

}  // namespace vk
