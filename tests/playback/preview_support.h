// Helpers for preview and shutdown tests: music files the fake player understands,
// the fake player in a test's tools folder, its record, generated WAV files, and a
// script of steps for scenarios whose clicks block in nested waits.
#pragma once

#include <unistd.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/process_lookup.h"
#include "support/support.h"

// Test code speaks the program's names unqualified.
using namespace vk;

namespace preview_test {

// An ID3v1 block with the given title (the other fields empty).
inline std::string Id3v1Block(const std::string& title) {
    std::string block = "TAG" + title.substr(0, 30);
    block.resize(128, '\0');
    return block;
}

// A file the fake player "plays" for `ms` milliseconds, tagged with `title`.
inline void WriteMusicFile(const std::string& path, int ms, const std::string& title) {
    WriteFile(path, "ms=" + std::to_string(ms) + "\n" + std::string(200, 'x') + Id3v1Block(title));
}

// A 16-bit mono WAV file of a sine tone, `seconds` long.
inline void WriteWavFile(const std::string& path, double seconds, int rate = 44100) {
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    const uint32_t dataSize = samples * 2;
    std::string bytes;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    };
    bytes += "RIFF";
    put32(36 + dataSize);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    bytes += "data";
    put32(dataSize);
    for (uint32_t i = 0; i < samples; ++i)
        put16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.0627))));
    WriteFile(path, bytes);
}

// Replaces the app folder's link to the real tools by a folder holding the fake
// player under the name `name`.
inline void InstallFakeTool(const std::string& appFolder,
                            const std::string& name = "dmplayer.exe") {
    namespace fs = std::filesystem;
    const std::string tools = appFolder + "tools";
    if (fs::is_symlink(tools)) fs::remove(tools);
    fs::create_directories(tools);
    fs::copy_file(FakesDir() + "/fakeplayer", tools + "/" + name,
                  fs::copy_options::overwrite_existing);
}

// Live processes under one of the four tool names whose program lies inside `folder`:
// the test's own, not those of anything else that runs tools on this machine.
inline std::vector<int64_t> ToolProcessesIn(const std::string& folder) {
    std::vector<int64_t> found;
    for (const char* name : {"dmplayer.exe", "dmencoder.exe", "dcscript.exe", "dffmpeg.exe"}) {
        for (int64_t pid : FindProcessesByName(name)) {
            char exe[PATH_MAX];
            const std::string link = "/proc/" + std::to_string(pid) + "/exe";
            ssize_t n = readlink(link.c_str(), exe, sizeof exe);
            if (n > 0 && std::string(exe, static_cast<size_t>(n)).rfind(folder, 0) == 0)
                found.push_back(pid);
        }
    }
    return found;
}

// One process as /proc shows it.
struct ProcInfo {
    int64_t pid = 0;
    int64_t ppid = 0;
    char state = '?';
    std::string comm;
    std::string startTime;  // clock ticks after boot: tells a reused pid apart
};

// Reads /proc/PID/stat; false when the process is gone.
inline bool ReadProc(int64_t pid, ProcInfo& info) {
    std::string stat;
    try {
        stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
        return false;
    }
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
        return false;
    info.pid = pid;
    info.comm = stat.substr(open + 1, close - open - 1);
    // After the name: state, ppid, then fields 5 to 22 (start time is field 22).
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        size_t end = stat.find(' ', at);
        if (end == std::string::npos) end = stat.size();
        fields.push_back(stat.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 20) return false;
    info.state = fields[0].empty() ? '?' : fields[0][0];
    info.ppid = std::stoll(fields[1]);
    info.startTime = fields[19];
    return true;
}

// Every live (not zombie) process below `root`, children before grandchildren.
inline std::vector<ProcInfo> Descendants(int64_t root) {
    std::vector<ProcInfo> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcInfo info;
        if (ReadProc(std::stoll(name), info) && info.state != 'Z') all.push_back(info);
    }
    std::vector<ProcInfo> found;
    std::vector<int64_t> parents = {root};
    while (!parents.empty()) {
        std::vector<int64_t> next;
        for (const ProcInfo& p : all) {
            for (int64_t parent : parents) {
                if (p.ppid == parent) {
                    found.push_back(p);
                    next.push_back(p.pid);
                }
            }
        }
        parents = next;
    }
    return found;
}

// The live (not zombie) children of `parent`.
inline std::vector<ProcInfo> LiveChildren(int64_t parent) {
    std::vector<ProcInfo> children;
    for (const ProcInfo& p : Descendants(parent))
        if (p.ppid == parent) children.push_back(p);
    return children;
}

// True while the process recorded in `info` still runs (a zombie has ended).
inline bool StillRuns(const ProcInfo& info) {
    ProcInfo now;
    return ReadProc(info.pid, now) && now.startTime == info.startTime && now.state != 'Z';
}

// The fake player's record: one entry per line.
struct Record {
    std::string path;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string text;
        try {
            text = ReadFile(path);
        } catch (const std::exception&) {
            return lines;
        }
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    // The files started, in order ("start -identify -v FILE" gives FILE).
    std::vector<std::string> Started() const { return With("start -identify -v "); }
    std::vector<std::string> Ended() const { return With("end "); }
    std::vector<std::string> Terminated() const { return With("term "); }
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line.substr(prefix.size()));
        return found;
    }
};

// Steps run from a timer while the test pumps messages. Each step waits for its
// condition, then its action runs from a single-shot timer of its own: an action that
// blocks in a nested wait (a row click while a file plays) does not keep the next
// steps from being checked and run inside that wait.
class Script {
public:
    struct Step {
        std::function<bool()> when;
        std::function<void()> then;
    };

    // `rescue` runs once when the deadline passes with steps left, to unwind the waits.
    Script(std::vector<Step> steps, int deadlineMs, std::function<void()> rescue)
        : steps_(std::move(steps)), deadlineMs_(deadlineMs), rescue_(std::move(rescue)) {
        clock_.start();
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(5);
    }

    // Every action has run and returned (or the deadline has passed and the waits unwound).
    bool Finished() const { return finished_ == steps_.size() || (timedOut_ && unwound_); }
    bool TimedOut() const { return timedOut_; }
    size_t StepsReached() const { return next_; }
    qint64 Elapsed() const { return clock_.elapsed(); }

private:
    void Poll() {
        if (timedOut_) return;
        if (clock_.elapsed() > deadlineMs_) {
            timedOut_ = true;
            poll_.stop();
            QTimer::singleShot(0, [this] {
                if (rescue_) rescue_();
                unwound_ = true;
            });
            return;
        }
        if (next_ >= steps_.size() || !steps_[next_].when()) return;
        auto action = steps_[next_].then;
        ++next_;
        QTimer::singleShot(0, [this, action] {
            if (action) action();
            ++finished_;
        });
    }

    std::vector<Step> steps_;
    int deadlineMs_;
    std::function<void()> rescue_;
    QTimer poll_;
    QElapsedTimer clock_;
    size_t next_ = 0;
    size_t finished_ = 0;
    bool timedOut_ = false;
    bool unwound_ = false;
};

}  // namespace preview_test
