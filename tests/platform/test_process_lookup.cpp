/*
 * Checks finding and closing processes by name, using copies of a fake tool that run under names
 * made for each test. A test starts a copy through the fixture, which returns once the kernel
 * shows the new name, then calls the lookup or close functions and reads from the reaped child
 * which signal ended it. The processes are children of this program, so an ended one stays a
 * zombie until it is waited for, and the fixture's list holds those that still have to be killed
 * and reaped. Some tests add a mark to a tool's environment that names the program copy owning it,
 * to check that only strays are closed.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/process_lookup.h"
#include "support/support.h"

using namespace vk;

extern char** environ;

namespace {
using namespace std::chrono_literals;

// Process names for the tests: "@" becomes this test program's pid, so that tests
// running side by side (and the real tools) never share a name.
std::string Named(const std::string& pattern) {
    // Only the first "@" is replaced: with pid 4321, "k@-one.exe" becomes "k4321-one.exe".
    std::string name = pattern;
    size_t at = name.find('@');
    if (at != std::string::npos) name.replace(at, 1, std::to_string(getpid()));
    return name;
}

class ProcessLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Readable by everyone, so that a process of another user can run a copy.
        chmod(temp.Path().c_str(), 0755);
    }

    void TearDown() override {
        // Holds only pids that have not been reaped through EndSignal. A reaped pid may already
        // belong to another process, and killing it here could hit a stranger.
        for (pid_t pid : started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Runs the fake tool under `name` with `commands`; returns once its name shows.
    pid_t Start(const std::string& name, const std::vector<std::string>& commands, uid_t uid = 0,
                const std::string& extraEnv = "") {
        const std::string path = temp / name;
        // The kernel takes a process's name from the file it executes, so each name needs a copy
        // of the tool. A second start under the same name reuses the copy.
        if (!std::filesystem::exists(path)) {
            std::filesystem::copy_file(FakesDir() + "/faketool", path);
            chmod(path.c_str(), 0755);
        }
        std::vector<std::string> args = {path};
        args.insert(args.end(), commands.begin(), commands.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // The groups go first and the user last: after setuid the process no longer has the
            // right to change its groups.
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
                _exit(126);
            // putenv keeps the pointer and does not copy the text. That is enough here, as the
            // string lives until execv has taken over the environment.
            if (!extraEnv.empty()) putenv(const_cast<char*>(extraEnv.c_str()));
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Listed before the wait below, so TearDown also ends a process whose name never showed.
        started.push_back(pid);
        // The kernel keeps 15 bytes of a name and the file ends with a line feed. With pid 4321,
        // "k4321-long-name-tool.exe" shows as "k4321-long-name".
        const std::string comm = name.substr(0, 15) + "\n";
        // Between fork and execv the child still carries this program's name, and a lookup in that
        // moment would miss it.
        EXPECT_TRUE(PumpUntil(
            [&] {
                try {
                    return ReadFile("/proc/" + std::to_string(pid) + "/comm") == comm;
                } catch (const std::exception&) {
                    return false;
                }
            },
            5000ms))
            << name;
        return pid;
    }

    // Reaps a child of the test; its signal, or 0 when it exited.
    int EndSignal(pid_t pid, std::chrono::milliseconds deadline = 10000ms) {
        int status = 0;
        pid_t r = 0;
        // With WNOHANG waitpid returns 0 while the child runs and its pid once it is reaped, so
        // this loop never blocks in the call.
        PumpUntil([&] { return (r = waitpid(pid, &status, WNOHANG)) == pid; }, deadline);
        // Still running at the deadline: -1 differs from a signal number and from the 0 of a
        // normal exit.
        if (r != pid) return -1;
        started.erase(std::find(started.begin(), started.end(), pid));
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    // Reaps the child if it has ended, and its status is then gone. Call it only for a process
    // expected to be running, never before EndSignal on one that may have ended.
    bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    TempDir temp;
    std::vector<pid_t> started;
};

using Pids = std::vector<int64_t>;

TEST_F(ProcessLookupTest, NoneOfThatName) {
    // A running tool with a similar name shows that the empty result comes from comparing names.
    Start(Named("k@-other.exe"), {"sleep:10000"});
    EXPECT_EQ(FindProcessesByName(Named("k@-none.exe")), Pids{});
    EXPECT_FALSE(CloseProcessByName(Named("k@-none.exe"), 50));
}

TEST_F(ProcessLookupTest, OneProcessIsFoundAndClosed) {
    const pid_t pid = Start(Named("k@-one.exe"), {"sleep:10000"});
    EXPECT_EQ(FindProcessesByName(Named("k@-one.exe")), Pids{pid});
    EXPECT_TRUE(CloseProcessByName(Named("k@-one.exe"), 50));
    EXPECT_EQ(EndSignal(pid), SIGTERM);
    EXPECT_EQ(FindProcessesByName(Named("k@-one.exe")), Pids{});
}

TEST_F(ProcessLookupTest, TwoProcessesCloseTheLowestPidFirst) {
    pid_t a = Start(Named("k@-two.exe"), {"sleep:10000"});
    pid_t b = Start(Named("k@-two.exe"), {"sleep:10000"});
    // The result is in ascending order of pid. Pids wrap round, so the process started second may
    // have the lower one, hence min and max.
    EXPECT_EQ(FindProcessesByName(Named("k@-two.exe")), (Pids{std::min(a, b), std::max(a, b)}));
    EXPECT_TRUE(CloseProcessByName(Named("k@-two.exe"), 50));
    EXPECT_EQ(EndSignal(std::min(a, b)), SIGTERM);
    // One call closes one process; the other must still run until the second call.
    EXPECT_TRUE(Alive(std::max(a, b)));
    EXPECT_EQ(FindProcessesByName(Named("k@-two.exe")), Pids{std::max(a, b)});
    EXPECT_TRUE(CloseProcessByName(Named("k@-two.exe"), 50));
    EXPECT_EQ(EndSignal(std::max(a, b)), SIGTERM);
}

// Closing strays by name never touches the tools of another copy of the program that
// still runs; those of this copy and orphans of a copy that is gone are closed.
TEST_F(ProcessLookupTest, AnotherRunningCopysToolIsLeftAlone) {
    const std::string name = Named("k@-inst.exe");
    const std::string tool = temp / name;
    std::filesystem::copy_file(FakesDir() + "/faketool", tool);
    chmod(tool.c_str(), 0755);

    // Another copy: this test program again, running the tool through its own runner.
    const std::string pidFile = temp / "theirs.pid";
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=RunnerHelper.DISABLED_StartsAToolAndWaits"};
    std::vector<std::string> env = {"VK_RUNNER_HELPER_PIDFILE=" + pidFile,
                                    "VK_RUNNER_HELPER_TOOL=" + tool, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t other = 0;
    ASSERT_EQ(posix_spawn(&other, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Listed so that the helper is killed even if one of the checks below ends the test early.
    started.push_back(other);
    ASSERT_TRUE(PumpUntil([&] { return access(pidFile.c_str(), F_OK) == 0; }, 10000ms));
    const pid_t theirs = static_cast<pid_t>(std::stol(ReadFile(pidFile)));

    // A copy that has ended: its pid is free again.
    const pid_t gone = fork();
    // Once this child has been reaped no process has its pid, so a mark with that pid names an
    // owner that does not exist.
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const pid_t orphan =
        Start(name, {"sleep:10000"}, 0, "VARNALO_KESH_INSTANCE=" + std::to_string(gone) + ":1");
    // Carries this program's own mark. The user id 0 stands for no change of user.
    const pid_t ours = Start(name, {"sleep:10000"}, 0, InstanceVariable());

    EXPECT_TRUE(BelongsToOtherInstance(theirs));
    EXPECT_FALSE(BelongsToOtherInstance(orphan));
    EXPECT_FALSE(BelongsToOtherInstance(ours));
    // Two strays run under this name, the orphan and this copy's own tool, so two calls succeed.
    // The third finds nothing to close although the other copy's tool still runs under the same
    // name.
    EXPECT_TRUE(CloseStrayProcessByName(name, 50));
    EXPECT_TRUE(CloseStrayProcessByName(name, 50));
    EXPECT_FALSE(CloseStrayProcessByName(name, 50));
    EXPECT_EQ(EndSignal(orphan), SIGTERM);
    EXPECT_EQ(EndSignal(ours), SIGTERM);
    EXPECT_EQ(FindProcessesByName(name), Pids{theirs});
    kill(other, SIGKILL);  // its tool goes with it
}

// Start time of a live process (field 22 of /proc/PID/stat), as the instance mark holds it.
std::string StartTimeOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself contain blanks and parentheses, so counting starts after
    // the last one, at the blank before field 3. Each of the 19 steps moves to the next blank,
    // which ends at the one before field 22.
    size_t at = stat.rfind(')') + 1;
    for (int field = 3; field < 22; ++field) at = stat.find(' ', at + 1);
    return stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// Another copy starts its tools again and again while this copy closes strays: a tool
// caught in the middle of its start, when its new name shows but its environment does
// not yet, is still the other copy's.
TEST_F(ProcessLookupTest, AnotherCopysToolIsLeftAloneWhileItStarts) {
    const std::string name = Named("k@-exec.exe");
    const std::string tool = temp / name;
    std::filesystem::copy_file(FakesDir() + "/faketool", tool);
    chmod(tool.c_str(), 0755);
    // The mark must name a live process with its true start time, otherwise the tools would count
    // as orphans and closing them would be right.
    const pid_t owner = Start(Named("k@-owner.exe"), {"sleep:30000"});
    std::string mark = "VARNALO_KESH_INSTANCE=" + std::to_string(owner) + ":" + StartTimeOf(owner);

    // Atomic because the starter thread writes them while the main thread reads.
    std::atomic<bool> done{false};
    std::atomic<int> runs{0}, killed{0};
    std::thread starter([&] {
        std::string path = tool, command = "exit:0";
        char* argv[] = {path.data(), command.data(), nullptr};
        char* envp[] = {mark.data(), nullptr};
        // Some hundred starts, at least forty however slow starting is (sanitized
        // builds on a busy machine).
        const auto end = std::chrono::steady_clock::now() + 3s;
        // Stops at 300 starts, or after three seconds once 40 are done.
        while (runs < 300 && (runs < 40 || std::chrono::steady_clock::now() < end)) {
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp) != 0) break;
            int status = 0;
            // The thread reaps its own children, so they never enter the fixture's list, which is
            // not guarded against use from two threads.
            waitpid(pid, &status, 0);
            ++runs;
            if (WIFSIGNALED(status)) ++killed;
        }
        done = true;
    });
    int closed = 0;
    while (!done)
        if (CloseStrayProcessByName(name, 50)) ++closed;
    starter.join();
    // The loop above also ends when a spawn fails. With too few starts the two zeros below would
    // prove nothing.
    EXPECT_GE(runs, 20);
    EXPECT_EQ(killed, 0) << "of " << runs << " starts";
    EXPECT_EQ(closed, 0);

    // A tool started with no environment at all carries no mark: it is a stray.
    std::string path = tool, command = "sleep:10000";
    char* argv[] = {path.data(), command.data(), nullptr};
    // An environment with just the closing null, so the tool has nothing that could name an owner.
    char* none[] = {nullptr};
    pid_t bare = 0;
    ASSERT_EQ(posix_spawn(&bare, argv[0], nullptr, nullptr, argv, none), 0);
    started.push_back(bare);
    // Waits for the new name to show; until then a close could not find the process. The tools
    // started by the thread are all reaped, so this is the only match.
    ASSERT_TRUE(PumpUntil([&] { return FindProcessesByName(name) == Pids{bare}; }, 5000ms));
    EXPECT_TRUE(CloseStrayProcessByName(name, 50));
    EXPECT_EQ(EndSignal(bare), SIGTERM);
}

// The name a tool runs under, the name asked for and whether the lookup must match them.
struct NameCase {
    const char* name;
    std::string processName;
    std::string lookedFor;
    bool found;
};

class ProcessNameTest : public ProcessLookupTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProcessNameTest, ComparesNamesAsTheToolLookupDoes) {
    const pid_t pid = Start(GetParam().processName, {"sleep:10000"});
    EXPECT_EQ(FindProcessesByName(GetParam().lookedFor), GetParam().found ? Pids{pid} : Pids{});
}

// Letters A to Z match in either case, but the UTF-8 bytes c3 89 and c3 a9, a capital and a small
// accented e, stay different. The long name is found although the kernel shows only its first 15
// bytes, so the name asked for is cut the same way before comparing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessNameTest,
    ::testing::Values(NameCase{"SameCase", Named("k@-same.exe"), Named("k@-same.exe"), true},
                      NameCase{"OtherCase", Named("K@-CaSe.EXE"), Named("k@-case.exe"), true},
                      NameCase{"OtherCaseAsked", Named("k@-ask.exe"), Named("K@-ASK.EXE"), true},
                      NameCase{"OnlyAsciiLettersFold", Named("k@-\xc3\x89.exe"),
                               Named("k@-\xc3\xa9.exe"), false},
                      NameCase{"DifferentName", Named("k@-diff.exe"), Named("k@-difg.exe"), false},
                      NameCase{"PrefixIsNotEnough", Named("k@-pre.exe"), Named("k@-pre"), false},
                      NameCase{"LongNameCutLikeTheKernel", Named("k@-long-name-tool.exe"),
                               Named("k@-long-name-tool.exe"), true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ProcessLookupTest, OwnProcessIsNeverFound) {
    std::string comm = ReadFile("/proc/self/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    EXPECT_FALSE(comm.empty());
    const Pids found = FindProcessesByName(comm);
    // Counts only this program's pid, because another copy of the test program running at the same
    // time may rightly be found under that name.
    EXPECT_EQ(std::count(found.begin(), found.end(), static_cast<int64_t>(getpid())), 0);
}

TEST_F(ProcessLookupTest, EndedButUnreapedProcessIsNotFound) {
    const pid_t pid = Start(Named("k@-zombie"), {"await:" + (temp / "go")});
    // The tool waits for this file, so it cannot end before Start has seen its name.
    WriteFile(temp / "go", "");
    // Not reaped: it stays a zombie until waited for.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
            return status.find("\nState:\tZ") != std::string::npos;
        },
        5000ms));
    EXPECT_EQ(FindProcessesByName(Named("k@-zombie")), Pids{});
    EXPECT_FALSE(CloseProcessByName(Named("k@-zombie"), 50));
    // It ended by itself, so the close attempt sent no signal that decided its end.
    EXPECT_EQ(EndSignal(pid), 0);
}

// Commands for the tool and the signal that must end it. The last command has to be the one that
// keeps it running.
struct CloseCase {
    const char* name;
    std::vector<std::string> commands;
    int endSignal;
};

class ProcessCloseTest : public ProcessLookupTest,
                         public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ProcessCloseTest, SigtermThenSigkillAfterTheGrace) {
    // The tool says when its signal settings are in place.
    std::vector<std::string> commands = GetParam().commands;
    // Inserted before the last command: after the signal settings, so the file proves they are in
    // place, and before the sleep, so it appears at once.
    commands.insert(commands.end() - 1, "touch:" + (temp / "ready"));
    const pid_t pid = Start(Named("k@-close.exe"), commands);
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(temp / "ready"); }, 5000ms));
    EXPECT_TRUE(CloseProcessByName(Named("K@-CLOSE.EXE"), 50));
    // Ended by the close's signal, so before the tool's own end ten seconds later.
    EXPECT_EQ(EndSignal(pid), GetParam().endSignal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessCloseTest,
    ::testing::Values(CloseCase{"Obeys", {"sleep:10000"}, SIGTERM},
                      CloseCase{"IgnoresSigterm", {"sigterm:ignore", "sleep:10000"}, SIGKILL}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ProcessLookupTest, ProcessOfAnotherUserIsLeftAlone) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    const uid_t nobody = 65534;
    // Runs the same tool under the same name, so only the user tells it apart from the one started
    // later.
    const pid_t theirs = Start(Named("k@-user.exe"), {"sleep:10000"}, nobody);
    EXPECT_EQ(FindProcessesByName(Named("k@-user.exe")), Pids{});
    EXPECT_FALSE(CloseProcessByName(Named("k@-user.exe"), 50));

    const pid_t ours = Start(Named("k@-user.exe"), {"sleep:10000"});
    EXPECT_EQ(FindProcessesByName(Named("k@-user.exe")), Pids{ours});
    EXPECT_TRUE(CloseProcessByName(Named("k@-user.exe"), 50));
    EXPECT_EQ(EndSignal(ours), SIGTERM);
    // Both processes had the name that was closed, and the one of the other user must have been
    // passed over.
    EXPECT_TRUE(Alive(theirs));
}
}  // namespace
