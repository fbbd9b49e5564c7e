#include "platform/posix/process_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

namespace vk {

namespace {
// The kernel keeps a process name of at most 15 bytes.
constexpr size_t kCommLength = 15;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// A small /proc file in one read; empty when it cannot be read (the process is gone).
std::string ReadProcFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

struct ProcessInfo {
    bool alive = false;  // exists and is not a zombie
    long realUid = -1;
    std::string startTime;  // tells a reused pid from the process we saw
};

ProcessInfo ReadProcessInfo(int64_t pid) {
    ProcessInfo info;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string status = ReadProcFile(dir + "/status");
    if (status.empty()) return info;
    char state = '?';
    size_t at = status.find("\nState:");
    if (at != std::string::npos) {
        size_t p = status.find_first_not_of(" \t", at + 7);
        if (p != std::string::npos) state = status[p];
    }
    at = status.find("\nUid:");
    if (at != std::string::npos) info.realUid = std::strtol(status.c_str() + at + 5, nullptr, 10);
    info.alive = state != 'Z' && state != 'X';
    // Field 22 of stat; the name (field 2) may hold spaces and parentheses, so count
    // from the last ')'.
    std::string stat = ReadProcFile(dir + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        size_t p = close + 1;
        for (int field = 3; field <= 22 && p < stat.size(); ++field) {
            size_t start = stat.find_first_not_of(' ', p);
            if (start == std::string::npos) break;
            size_t end = stat.find(' ', start);
            if (end == std::string::npos) end = stat.size();
            if (field == 22) info.startTime = stat.substr(start, end - start);
            p = end;
        }
    }
    return info;
}

bool IsSameProcess(int64_t pid, const std::string& startTime) {
    ProcessInfo now = ReadProcessInfo(pid);
    return now.alive && now.startTime == startTime;
}

constexpr const char* kInstanceVariable = "VARNALO_KESH_INSTANCE=";

// The environment of a live process, or nothing once it has ended. A process in the
// middle of exec shows its new name before its new environment, and one that is ending
// has none: an empty read is tried again until an environment shows or the process
// has ended. The wait is long enough for an exec that a busy machine holds up; only a
// process started with no environment at all waits it out.
std::optional<std::string> EnvironmentOf(int64_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    std::string environ = ReadProcFile(path);
    if (!environ.empty()) return environ;
    // Only an empty read needs to know the process again.
    const std::string startTime = ReadProcessInfo(pid).startTime;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (int attempt = 0;; ++attempt) {
        if (startTime.empty() || !IsSameProcess(pid, startTime)) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200 << std::min(attempt, 4)));
        environ = ReadProcFile(path);
        if (!environ.empty()) return environ;
    }
    return std::string();  // started with an empty environment: no mark
}

// The instance mark in an environment, if any.
std::string InstanceMarkIn(const std::string& environ) {
    const std::string key = kInstanceVariable;
    size_t start = 0;
    while (start < environ.size()) {
        size_t end = environ.find('\0', start);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(start, key.size(), key) == 0)
            return environ.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return "";
}

// Whether `mark` ("pid:start time") names a live process other than this one.
bool MarksOtherLiveInstance(const std::string& mark) {
    const size_t colon = mark.find(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    const long long pid = std::strtoll(mark.c_str(), &end, 10);
    if (pid <= 0 || end != mark.c_str() + colon || pid == getpid()) return false;
    return IsSameProcess(pid, mark.substr(colon + 1));
}
}  // namespace

std::string InstanceMark() {
    static const std::string mark =
        std::to_string(getpid()) + ":" + ReadProcessInfo(getpid()).startTime;
    return mark;
}

std::string InstanceVariable() { return kInstanceVariable + InstanceMark(); }

bool BelongsToOtherInstance(int64_t pid) {
    const std::optional<std::string> environ = EnvironmentOf(pid);
    return environ && MarksOtherLiveInstance(InstanceMarkIn(*environ));
}

std::vector<int64_t> FindProcessesByName(const std::string& name) {
    std::vector<int64_t> found;
    const std::string wanted = name.substr(0, kCommLength);
    const long uid = static_cast<long>(getuid());
    const int64_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        std::string comm = ReadProcFile("/proc/" + std::to_string(pid) + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (!SameName(comm, wanted)) continue;
        ProcessInfo info = ReadProcessInfo(pid);
        if (!info.alive || info.realUid != uid) continue;
        found.push_back(pid);
    }
    closedir(proc);
    std::sort(found.begin(), found.end());
    return found;
}

namespace {
void CloseProcess(pid_t pid, int graceMs) {
    const std::string startTime = ReadProcessInfo(pid).startTime;
    if (startTime.empty()) return;  // ended in the meantime
    kill(pid, SIGTERM);
    // A child of ours stays a zombie until it is reaped, so "ended" is read from
    // /proc, not from kill(pid, 0).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (IsSameProcess(pid, startTime)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
}  // namespace

bool CloseProcessByName(const std::string& name, int graceMs) {
    std::vector<int64_t> found = FindProcessesByName(name);
    if (found.empty()) return false;
    CloseProcess(static_cast<pid_t>(found.front()), graceMs);
    return true;
}

bool CloseStrayProcessByName(const std::string& name, int graceMs) {
    for (int64_t pid : FindProcessesByName(name)) {
        const std::optional<std::string> environ = EnvironmentOf(pid);
        if (!environ || MarksOtherLiveInstance(InstanceMarkIn(*environ))) continue;
        CloseProcess(static_cast<pid_t>(pid), graceMs);
        return true;
    }
    return false;
}

}  // namespace vk
