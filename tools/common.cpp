/*
 * Prints the tools' messages, finds and shapes paths, and turns stop signals into a value that
 * callers poll. PrintError and PrintNote go through PrintLine and carry the name last given to
 * SetProgramName. The signal functions share one descriptor and one remembered stop signal:
 * Install has to run before Poll can learn of anything, and Stop only repeats what earlier Poll
 * calls found.
 */
#include "common.h"
#include "platform/posix/error.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/machine.h"

namespace vktools {

namespace {
std::string programName = "tool";
int signalFd = -1;
std::atomic<int> stopSignal{0};
}  // namespace

void SetProgramName(const std::string& name) { programName = name; }
const std::string& ProgramName() { return programName; }

void PrintLine(const std::string& line) { vk::WriteOut(STDOUT_FILENO, line + "\n"); }

void PrintError(const std::string& message) { PrintLine(programName + ": " + message); }

void PrintNote(const std::string& message) { PrintLine(programName + ": note: " + message); }

std::optional<std::string> FindEngine(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is inclusive so that an empty last entry still counts: "/bin:" has 5 characters,
    // the second round starts at 5 and yields "", which means the current folder.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st;
        // A folder can carry the execute bit too, so access alone would accept one.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::string FfmpegUrl(const std::string& path) { return "file:" + path; }

std::string PlainPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return "./" + path;
}

std::string DirName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& path) {
    std::string name = BaseName(path);
    size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".profile" gives "", "a.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

std::string CheckReadable(const std::string& path) {
    // Only a regular file ends: an engine would wait for ever on a pipe, a socket or a
    // device. The type is checked before the open, which may itself wait or act on a
    // device, and again on what was opened.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return vk::SystemErrorText(errno);
    if (S_ISDIR(st.st_mode)) return vk::SystemErrorText(EISDIR);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // O_NONBLOCK keeps the open from waiting if a pipe took the file's place after the stat.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return vk::SystemErrorText(errno);
    std::string reason;
    if (fstat(fd, &st) != 0)
        reason = vk::SystemErrorText(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "not a regular file";
    close(fd);
    return reason;
}

bool Signals::Install() {
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, sig);
    // Blocked signals stay pending for the signalfd; unblocked, their default action would run
    // instead.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // The tool must not outlive the program that started it: its death is a SIGTERM.
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before the prctl call triggers no signal, but it shows as a changed
    // parent id. An id of 1 from the start is accepted.
    return parent == 1 || getppid() == parent;
}

int Signals::Fd() { return signalFd; }

int Signals::Poll() {
    if (signalFd < 0) return stopSignal;
    signalfd_siginfo info;
    // The descriptor does not block, so the loop ends once it is drained. SIGCHLD is consumed
    // without effect.
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGINT && stopSignal == 0) stopSignal = SIGINT;
        if (sig == SIGTERM || sig == SIGHUP) stopSignal = SIGTERM;
    }
    return stopSignal;
}

int Signals::Stop() { return stopSignal; }

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int StoppedExitCode(int engineStatus, int stop) {
    // Status 0 with SIGINT (2) gives 130, with SIGTERM (15) 143.
    return engineStatus != 0 ? engineStatus : 128 + stop;
}

}  // namespace vktools
