// Ctrl+Z and fg on a terminal, under a shell's job control: the command-line batch and
// its tools (two jobs on the in-process engine's workers) stop together and go on
// together; the live line says the batch is paused, and the files come out whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace cli_test;
using preview_test::ProcInfo;
using preview_test::ReadProc;

char StateOf(pid_t pid) {
    ProcInfo info;
    return ReadProc(pid, info) ? info.state : '?';
}

// The program's tools: its children named as the tool.
std::vector<pid_t> ToolsOf(pid_t program) {
    std::vector<pid_t> tools;
    for (const ProcInfo& p : preview_test::LiveChildren(program))
        if (p.comm == "dffmpeg.exe") tools.push_back(static_cast<pid_t>(p.pid));
    return tools;
}

bool AllStopped(const std::vector<pid_t>& pids, bool stopped) {
    for (pid_t pid : pids)
        if ((StateOf(pid) == 'T') != stopped) return false;
    return !pids.empty();
}

// Silent songs that take a few seconds to encode, from small files.
void Silence(const std::string& path, int seconds) {
    MakeDirs(fs::path(path).parent_path());
    std::string out;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "anullsrc=r=22050:cl=mono", "-t", std::to_string(seconds), "-c:a", "flac",
                          "file:" + path},
                         &out),
              0)
        << out;
}

double Seconds(const std::string& path) {
    const std::string duration = Probe(path)["duration"];
    return duration.empty() ? -1 : std::stod(duration);
}

// A terminal's session with a stand-in for the shell, which starts the program as a
// job of its own in the foreground and waits for it as a shell does; the terminal's
// other end is `master`. The stand-in's pid.
pid_t StartUnderAShell(std::vector<std::string>& args, std::vector<std::string>& env, int& master) {
    const pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
    if (shell != 0) return shell;
    const pid_t job = fork();
    if (job == 0) {
        signal(SIGTTOU, SIG_IGN);
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        auto argv = Pointers(args);
        auto envp = Pointers(env);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(job, job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED | WCONTINUED) == job &&
           !(WIFEXITED(status) || WIFSIGNALED(status))) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
}

TEST_F(CommandLineBatch, CtrlZStopsTheToolsWithTheProgramAndFgLetsThemGoOn) {
    const std::string m = tmp / "music/";
    Silence(m + "a.flac", 3000);
    Silence(m + "b.flac", 3000);
    const std::string out = tmp / "out";
    std::vector<std::string> args = {Program(), "--convert", "--jobs", "2", "--dest", out, m};
    std::vector<std::string> env = Environment(Home());
    int master = -1;
    const pid_t shell = StartUnderAShell(args, env, master);
    ASSERT_GT(shell, 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string terminal;
    const auto read = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            terminal.append(buf, static_cast<size_t>(n));
    };
    pid_t program = -1;
    std::vector<pid_t> tools;
    ASSERT_TRUE(PumpUntil(
        [&] {
            read();
            const std::vector<pid_t> children = Children(shell);
            if (children.empty()) return false;
            program = children.front();
            tools = ToolsOf(program);
            return tools.size() == 2 && terminal.find("\r[0/2] ") != std::string::npos;
        },
        20s))
        << terminal;

    // Ctrl+Z, as typed.
    ASSERT_EQ(write(master, "\x1a", 1), 1);
    EXPECT_TRUE(PumpUntil(
        [&] {
            read();
            return StateOf(program) == 'T' && AllStopped(tools, true);
        },
        10s))
        << "program " << StateOf(program) << ", tools " << StateOf(tools[0]) << StateOf(tools[1]);
    read();
    EXPECT_NE(terminal.find("paused"), std::string::npos) << terminal;
    // They stay stopped: nothing is written meanwhile.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(AllStopped(tools, true));
    EXPECT_FALSE(fs::exists(out + "/a.mp3"));

    // fg: the shell lets the job go on; the program lets its tools go on.
    ASSERT_EQ(kill(-program, SIGCONT), 0);
    EXPECT_TRUE(PumpUntil(
        [&] {
            read();
            return StateOf(program) != 'T' && AllStopped(tools, false);
        },
        10s))
        << "program " << StateOf(program);

    int status = -1;
    EXPECT_TRUE(PumpUntil(
        [&] {
            read();
            return waitpid(shell, &status, WNOHANG) == shell;
        },
        60s));
    read();
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << terminal;
    EXPECT_EQ(WEXITSTATUS(status), 0) << terminal;
    EXPECT_NE(terminal.find("2 converted, 0 failed, 0 skipped (already there) in "),
              std::string::npos)
        << terminal;
    for (const char* name : {"a.mp3", "b.mp3"}) {
        EXPECT_NEAR(Seconds(out + "/" + name), 3000, 1.0) << name;
        std::string decoded;
        EXPECT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + out + "/" + name,
                              "-f", "null", "-"},
                             &decoded),
                  0);
        EXPECT_EQ(decoded, "") << name;
    }
    for (pid_t tool : tools) EXPECT_TRUE(Gone(tool)) << tool;
}

}  // namespace
