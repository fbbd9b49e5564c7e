#include "engine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common.h"

namespace vktools {

namespace {
constexpr double kIntGrace = 0.7;   // SIGINT: the engine finishes its file
constexpr double kTermGrace = 0.3;  // SIGTERM: promptly
constexpr double kPipeGrace = 0.5;  // after the engine's end, for its output to close

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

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

[[noreturn]] void ExecChild(const EngineRun& run, pid_t parent, int out, int err, int report) {
    Signals::ResetForChild();
    // The engine never outlives its tool.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (int fd : run.inheritFds)
        if (fd >= 0) fcntl(fd, F_SETFD, 0);
    std::vector<char*> args;
    for (const auto& a : run.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    int code = errno;
    ssize_t ignored = write(report, &code, sizeof code);
    (void)ignored;
    _exit(127);
}
}  // namespace

EngineResult RunEngine(const EngineRun& run) {
    EngineResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, reportPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0 || (!run.mergeStderr && pipe2(errPipe, O_CLOEXEC) != 0) ||
        pipe2(reportPipe, O_CLOEXEC) != 0) {
        result.startError = strerror(errno);
        for (int* p : {outPipe, errPipe, reportPipe}) CloseFd(p[0]), CloseFd(p[1]);
        return result;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        ExecChild(run, parent, outPipe[1], run.mergeStderr ? outPipe[1] : errPipe[1],
                  reportPipe[1]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    CloseFd(reportPipe[1]);
    if (pid < 0) {
        result.startError = strerror(errno);
        CloseFd(outPipe[0]);
        CloseFd(errPipe[0]);
        CloseFd(reportPipe[0]);
        return result;
    }
    int code = 0;
    ssize_t got;
    do got = read(reportPipe[0], &code, sizeof code);
    while (got < 0 && errno == EINTR);
    CloseFd(reportPipe[0]);
    if (got == static_cast<ssize_t>(sizeof code)) {
        waitpid(pid, nullptr, 0);
        result.startError = strerror(code);
        CloseFd(outPipe[0]);
        CloseFd(errPipe[0]);
        return result;
    }
    result.started = true;

    LineSplitter outLines, errLines;
    int outFd = outPipe[0], errFd = errPipe[0];
    int forwarded = 0;
    bool reaped = false;
    double stopDeadline = 0, reapedAt = 0, lastTick = Now();
    for (;;) {
        int stop = Signals::Poll();
        if (stop != 0 && stop != forwarded && !reaped) {
            kill(pid, stop == SIGINT ? SIGINT : SIGTERM);
            double deadline = Now() + (stop == SIGINT ? kIntGrace : kTermGrace);
            stopDeadline = forwarded ? std::min(stopDeadline, deadline) : deadline;
            forwarded = stop;
        }
        if (!reaped) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                reapedAt = Now();
                result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        if (reaped && ((outFd < 0 && errFd < 0) || Now() - reapedAt > kPipeGrace)) break;
        if (forwarded && !reaped && Now() >= stopDeadline) {
            kill(pid, SIGKILL);
            stopDeadline = Now() + 3600;
        }

        pollfd fds[3];
        int count = 0;
        fds[count++] = {Signals::Fd(), POLLIN, 0};
        int outIndex = -1, errIndex = -1;
        if (outFd >= 0) outIndex = count, fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) errIndex = count, fds[count++] = {errFd, POLLIN, 0};
        int timeoutMs = 100;
        if (forwarded && !reaped)
            timeoutMs = std::clamp(static_cast<int>((stopDeadline - Now()) * 1000) + 1, 0, 100);
        if (reaped) timeoutMs = 20;
        // Both pipes closed: the engine is exiting, so look for its end again soon
        // rather than after a full turn.
        if (!reaped && outFd < 0 && errFd < 0) timeoutMs = std::min(timeoutMs, 2);
        if (poll(fds, static_cast<nfds_t>(count), timeoutMs) > 0) {
            if (outIndex >= 0 && fds[outIndex].revents != 0 && !Drain(outFd, outLines, run.onLine))
                CloseFd(outFd);
            if (errIndex >= 0 && fds[errIndex].revents != 0 &&
                !Drain(errFd, errLines, run.onErrLine))
                CloseFd(errFd);
        }
        if (run.onTick && Now() - lastTick >= 0.1) {
            lastTick = Now();
            run.onTick();
        }
    }
    // What was written but not yet read when the engine ended.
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
    result.stopSignal = Signals::Poll();
    return result;
}

}  // namespace vktools
