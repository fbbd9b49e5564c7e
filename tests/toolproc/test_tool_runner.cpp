// Running tools from the form: stop and wait, the handlers, closing strays by name.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "main/main_window.h"
#include "platform/posix/command_line.h"
#include "platform/posix/process_lookup.h"
#include "platform/qt/application.h"
#include "support/support.h"
#include "toolproc/tool_runner.h"

using namespace vk;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class ToolRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
    }
    void TearDown() override {
        if (form->JvCreateProcess1.Running()) form->JvCreateProcess1.Terminate();
        WaitWhile(app.toolrunning);
        for (pid_t pid : spawned) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        Form1 = nullptr;
        app.wizardstep = WizardStep::StartUp;
        app.toolrunning = false;
    }
    void Start(const std::vector<std::string>& args) {
        std::string line = QuoteArgument(FakesDir() + "/faketool");
        for (const auto& a : args) line += " " + QuoteArgument(a);
        form->JvCreateProcess1.CommandLine = line;
        app.toolrunning = true;
        form->JvCreateProcess1.Run();
    }
    // Starts a copy of the fake tool under `name`, outside the runner.
    pid_t SpawnNamed(const std::string& name) {
        std::string path = tmp / name;
        if (!std::filesystem::exists(path))
            std::filesystem::copy_file(FakesDir() + "/faketool", path);
        const char* argv[] = {path.c_str(), "pause", nullptr};
        pid_t pid = 0;
        // Left over by this program, so that no other test program closes it.
        MarkedEnvironment env;
        EXPECT_EQ(
            posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), env.data()),
            0);
        spawned.push_back(pid);
        // Wait until the process runs under its own name.
        PumpUntil([&] { return !FindProcessesByName(name).empty(); }, std::chrono::seconds(5));
        return pid;
    }
    bool Alive(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }

    TempDir tmp;
    std::unique_ptr<TForm1> form;
    std::vector<pid_t> spawned;
};

TEST_F(ToolRunnerTest, StopToolReturnsOnceTheEndHasBeenHandled) {
    Start({"out:working\n", "pause"});
    auto begin = Clock::now();
    StopTool();
    auto took = Clock::now() - begin;
    EXPECT_FALSE(app.toolrunning);
    EXPECT_FALSE(form->JvCreateProcess1.Running());
    ASSERT_GT(form->Memo1.Count(), 0);
    EXPECT_EQ(form->Memo1.Lines().back(), "*- *FINISHED* -*");
    EXPECT_TRUE(app.lastend.terminated);
    EXPECT_LT(took, std::chrono::seconds(1));
}

TEST_F(ToolRunnerTest, StopToolWithNothingRunningReturnsAtOnce) {
    auto begin = Clock::now();
    StopTool();
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(50));
    EXPECT_EQ(form->Memo1.Count(), 0);
}

TEST_F(ToolRunnerTest, EndOfAToolIsHandledAtOnce) {
    // The wait reacts to the end itself, not to a 100 ms tick.
    Start({"exit:0"});
    auto begin = Clock::now();
    WaitWhile(app.toolrunning);
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(90));
    EXPECT_EQ(app.lastend.exitCode, 0u);
}

TEST_F(ToolRunnerTest, OutputMovesTheGaugeDuringAConversion) {
    app.wizardstep = WizardStep::Convert;
    form->spSkinGauge1.SetValue(0);
    Start({"err:  Duration: 00:01:40.00, start: 0.000000\n", "sleep:20",
           "err:size=     1kB time=50.00 bitrate= 1kbits/s\r", "sleep:20", "exit:3"});
    WaitWhile(app.toolrunning);
    EXPECT_EQ(form->spSkinGauge1.Max(), 100);
    EXPECT_EQ(form->spSkinGauge1.Value(), 50);
    EXPECT_EQ(app.lastend.exitCode, 3u);
    EXPECT_FALSE(app.lastend.interrupted);
}

TEST_F(ToolRunnerTest, KillToolProcessesClosesTheFirstOfEachName) {
    KillToolProcesses();  // none running: nothing happens

    pid_t first = SpawnNamed("dffmpeg.exe");
    pid_t second = SpawnNamed("dffmpeg.exe");
    pid_t player = SpawnNamed("dmplayer.exe");
    pid_t other = SpawnNamed("dffmpeg.exe.bak");
    ASSERT_LT(first, second);  // pids rise here; the lower one is found first
    KillToolProcesses();
    EXPECT_TRUE(
        PumpUntil([&] { return !Alive(first) && !Alive(player); }, std::chrono::seconds(2)));
    EXPECT_TRUE(Alive(second));
    EXPECT_TRUE(Alive(other));
    KillToolProcesses();
    EXPECT_TRUE(PumpUntil([&] { return !Alive(second); }, std::chrono::seconds(2)));
    EXPECT_TRUE(Alive(other));
}

TEST_F(ToolRunnerTest, StopVariantClosesStraysWhileItWaits) {
    pid_t stray = SpawnNamed("dcscript.exe");
    const std::string ready = tmp / "ready";
    Start({"sigterm:ignore", "touch:" + ready, "pause"});
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(5)));
    StopToolKillingStrays();
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(PumpUntil([&] { return !Alive(stray); }, std::chrono::seconds(2)));
}

}  // namespace
