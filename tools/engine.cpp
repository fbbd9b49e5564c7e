#include "engine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common.h"
#include "platform/posix/error.h"

namespace vktools {

namespace {
constexpr double kIntGrace = 0.7;   // SIGINT: the engine finishes its file
constexpr double kTermGrace = 0.3;  // SIGTERM: promptly
constexpr double kPipeGrace = 0.5;  // after the engine's end, for its output to close

// Reads what is there; false at the end of the stream.
bool Drain(int fd, LineSplitter& splitter, const std::function<void(const std::string&)>& onLine) {
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    std::vector<std::string> lines;
    if (n <= 0)
        splitter.Finish(&lines);
    else
        splitter.Feed(buffer, static_cast<size_t>(n), &lines);
    if (onLine)
        for (const auto& line : lines) onLine(line);
    return n > 0;
}

// An engine from its start to its end: stop signals passed on with their grace, its
// exit reaped, its two pipes read until both close or a while after it ended.
struct EngineWatch {
    EngineWatch(const EngineRun& engineRun, EngineResult& engineResult, pid_t engine, int out,
                int err)
        : run(engineRun), result(engineResult), pid(engine), outFd(out), errFd(err) {}

    const EngineRun& run;
    EngineResult& result;
    pid_t pid;
    int outFd, errFd;
    LineSplitter outLines, errLines;
    int forwarded = 0;
    bool reaped = false;
    double stopDeadline = 0, reapedAt = 0, lastTick = Now();

    void PassOnStop() {
        const int stop = Signals::Poll();
        if (stop == 0 || stop == forwarded || reaped) return;
        kill(pid, stop == SIGINT ? SIGINT : SIGTERM);
        const double deadline = Now() + (stop == SIGINT ? kIntGrace : kTermGrace);
        stopDeadline = forwarded ? std::min(stopDeadline, deadline) : deadline;
        forwarded = stop;
    }

    void Reap() {
        if (reaped) return;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return;
        reaped = true;
        reapedAt = Now();
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool Ended() const {
        return reaped && ((outFd < 0 && errFd < 0) || Now() - reapedAt > kPipeGrace);
    }

    // An engine still there when its grace is over.
    void KillLate() {
        if (!forwarded || reaped || Now() < stopDeadline) return;
        kill(pid, SIGKILL);
        stopDeadline = Now() + 3600;
    }

    int PollTimeoutMs() const {
        int timeoutMs = 100;
        if (forwarded && !reaped)
            timeoutMs = std::clamp(static_cast<int>((stopDeadline - Now()) * 1000) + 1, 0, 100);
        if (reaped) timeoutMs = 20;
        // Both pipes closed: the engine is exiting, so look for its end again soon
        // rather than after a full turn.
        if (!reaped && outFd < 0 && errFd < 0) timeoutMs = std::min(timeoutMs, 2);
        return timeoutMs;
    }

    // Waits for output or a signal, and reads what came.
    void ReadPipes() {
        pollfd fds[3];
        int count = 0;
        fds[count++] = {Signals::Fd(), POLLIN, 0};
        int outIndex = -1, errIndex = -1;
        if (outFd >= 0) outIndex = count, fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) errIndex = count, fds[count++] = {errFd, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(count), PollTimeoutMs()) <= 0) return;
        if (outIndex >= 0 && fds[outIndex].revents != 0 && !Drain(outFd, outLines, run.onLine))
            CloseFd(outFd);
        if (errIndex >= 0 && fds[errIndex].revents != 0 && !Drain(errFd, errLines, run.onErrLine))
            CloseFd(errFd);
    }

    void Tick() {
        if (!run.onTick || Now() - lastTick < 0.1) return;
        lastTick = Now();
        run.onTick();
    }

    // What was written but not yet read when the engine ended.
    void ReadRest() {
        std::vector<std::string> rest;
        outLines.Finish(&rest);
        if (run.onLine)
            for (const auto& line : rest) run.onLine(line);
        rest.clear();
        errLines.Finish(&rest);
        if (run.onErrLine)
            for (const auto& line : rest) run.onErrLine(line);
        CloseFd(outFd);
        CloseFd(errFd);
    }
};

}  // namespace

EngineResult RunEngine(const EngineRun& run) {
    EngineResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0 || (!run.mergeStderr && pipe2(errPipe, O_CLOEXEC) != 0)) {
        result.startError = vk::SystemErrorText(errno);
        for (int* p : {outPipe, errPipe}) CloseFd(p[0]), CloseFd(p[1]);
        return result;
    }
    // No shell, standard input empty, and the engine dies with its tool.
    vk::SpawnOptions options;
    options.stdoutFd = outPipe[1];
    options.stderrFd = run.mergeStderr ? outPipe[1] : errPipe[1];
    options.keepFds = run.inheritFds;
    const pid_t pid = vk::SpawnProcess(run.argv, vk::CurrentEnvironment(), options);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    if (pid < 0) {
        result.startError = vk::SystemErrorText(-pid);
        CloseFd(outPipe[0]);
        CloseFd(errPipe[0]);
        return result;
    }
    result.started = true;

    EngineWatch watch(run, result, pid, outPipe[0], errPipe[0]);
    for (;;) {
        watch.PassOnStop();
        watch.Reap();
        if (watch.Ended()) break;
        watch.KillLate();
        watch.ReadPipes();
        watch.Tick();
    }
    watch.ReadRest();
    result.stopSignal = Signals::Poll();
    return result;
}

}  // namespace vktools
