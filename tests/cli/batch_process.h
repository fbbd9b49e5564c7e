// Runs the built program as a user runs it, for the command-line tests: a process
// with no display in a private home, its output on pipes, and the files it leaves.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "playback/preview_support.h"
#include "support/support.h"

// Forks the built program with a controlled environment, gathers what it prints through two pipes
// and turns its end into one Result. The fixture's Run chains the whole path: environment for a
// temporary home, a Running, then Wait. Tests that act while the program runs hold a Running
// themselves and follow its child processes by pid. The process starts in Running's constructor,
// but its output is read and its exit status collected only in Wait. The remaining helpers make
// input tones with ffmpeg, read results back with ffprobe and list the files left.
extern char** environ;

namespace cli_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Result {
    // An exit code, or 1000 plus the signal number for a death by signal: SIGKILL (9) gives 1009.
    // It stays -1 until Wait fills it in.
    int code = -1;
    std::string out, err;
};

// The environment of a user with no display, in a private home.
inline std::vector<std::string> Environment(const std::string& home,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // HOME has to go because a new entry is added below: with two of them, a lookup would
        // usually find the inherited one first.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
            name == "HOME" || name == "XDG_CONFIG_HOME")
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    for (const std::string& e : extra) env.push_back(e);
    return env;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unchanged. execve finds the end of the list by the closing null.
inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

inline std::string Program() { return AppDir() + "/varnalo-kesh"; }

// A running program with its standard output and error on pipes of their own.
class Running {
public:
    Running(std::vector<std::string> args, std::vector<std::string> env) {
        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes at
        // 1 and 2 do not inherit the flag and stay open.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        args.insert(args.begin(), Program());
        auto argv = Pointers(args);
        auto envp = Pointers(env);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            execve(argv[0], argv.data(), envp.data());
            // Reached only if execve fails. _exit leaves the test process's exit handlers and
            // buffered output, copied by the fork, alone.
            _exit(127);
        }
        // While the parent held a write end, the reads in Wait would never see end of file.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Running() {
        // code_ is still negative when Wait has not finished, as when an assertion leaves the test
        // early; the program is then killed and reaped here.
        if (pid_ > 0 && code_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    pid_t Pid() const { return pid_; }
    Result Wait(std::chrono::milliseconds deadline = 120s) {
        QElapsedTimer clock;
        clock.start();
        for (bool outOpen = true, errOpen = true; outOpen || errOpen;) {
            if (clock.elapsed() > deadline.count()) {
                kill(pid_, SIGKILL);
                break;
            }
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            // The 100 ms limit brings the loop back to the deadline check even when the program
            // prints nothing.
            if (poll(fds, 2, 100) <= 0) continue;
            char buf[4096];
            // revents also reports a hang-up, so the last read, which returns 0 and closes this
            // side of the loop, still takes place.
            if (outOpen && fds[0].revents) {
                const ssize_t n = read(out_, buf, sizeof buf);
                if (n > 0)
                    result_.out.append(buf, static_cast<size_t>(n));
                else
                    outOpen = false;
            }
            if (errOpen && fds[1].revents) {
                const ssize_t n = read(err_, buf, sizeof buf);
                if (n > 0)
                    result_.err.append(buf, static_cast<size_t>(n));
                else
                    errOpen = false;
            }
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        // A death by a signal is told apart from an exit with a code.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        result_.code = code_;
        return result_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1, code_ = -1;
    Result result_;
};

// A final newline adds no empty line, but empty lines between others are kept: "a\n\nb\n" gives
// "a", "", "b".
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::map<std::string, std::string> Probe(const std::string& file) {
    std::string out;
    RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=codec_name,channels:format=duration", "-of", "default=nw=1", "file:" + file},
        &out);
    std::map<std::string, std::string> values;
    for (const std::string& line : Lines(out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// A failed assertion here returns from Tone only; the calling test is marked as failed but goes
// on.
inline void Tone(const std::string& path, double seconds,
                 const std::vector<std::string>& codec = {}) {
    MakeDirs(fs::path(path).parent_path());
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-v", "error",
        "-f",     "lavfi",    "-i", "sine=frequency=440:duration=" + std::to_string(seconds)};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back("file:" + path);
    std::string out;
    ASSERT_EQ(RunProgram(args, &out), 0) << out;
}

class CommandLineBatch : public ::testing::Test {
protected:
    std::string Home() { return tmp / "home"; }
    void SetUp() override { MakeDirs(Home() + "/Documents"); }
    Result Run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
        return Running(args, Environment(Home(), extra)).Wait();
    }
    TempDir tmp;
};

// The pids of the live processes whose parent is `parent`.
inline std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> children;
    for (const preview_test::ProcInfo& p : preview_test::LiveChildren(parent))
        children.push_back(static_cast<pid_t>(p.pid));
    return children;
}

// A zombie counts as gone: it has ended and merely waits for its parent to reap it.
inline bool Gone(pid_t pid) {
    preview_test::ProcInfo info;
    return !preview_test::ReadProc(pid, info) || info.state == 'Z';
}

// Every regular file below `folder`, as paths relative to it.
inline std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), folder).string());
    return files;
}

}  // namespace cli_test
