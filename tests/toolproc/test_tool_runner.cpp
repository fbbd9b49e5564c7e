// Running tools from the form: stop and wait, the handlers, closing strays by name.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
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

namespace {

// Watches the events the application handles while a tool runs. The last one seen
// before the tool was marked ended is the event that handled its end: a timer's tick
// there means the wait noticed the end only on its next tick.
class EndEventWatch : public QObject {
public:
    EndEventWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~EndEventWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    EndEventWatch(const EndEventWatch&) = delete;
    EndEventWatch& operator=(const EndEventWatch&) = delete;
    bool EndSeenOnATick() const { return lastWasTimer_; }

protected:
    bool eventFilter(QObject* /*target*/, QEvent* event) override {
        if (app.toolrunning) lastWasTimer_ = event->type() == QEvent::Timer;
        return false;
    }

private:
    bool lastWasTimer_ = false;
};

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
        const pid_t pid = StartStrayTool(tmp.Path(), name, {"pause"});
        EXPECT_GT(pid, 0) << name << " did not start";
        if (pid > 0) spawned.push_back(pid);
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
    EndEventWatch watch;
    StopTool();
    EXPECT_FALSE(app.toolrunning);
    EXPECT_FALSE(form->JvCreateProcess1.Running());
    ASSERT_GT(form->Memo1.Count(), 0);
    EXPECT_EQ(form->Memo1.Lines().back(), "*- *FINISHED* -*");
    EXPECT_TRUE(app.lastend.terminated);
    EXPECT_FALSE(watch.EndSeenOnATick()) << "the stop waited for a tick after the tool ended";
}

TEST_F(ToolRunnerTest, StopToolWithNothingRunningReturnsAtOnce) {
    // Returning at once means handling no event at all: a call queued before the stop
    // is still waiting after it.
    bool queuedCallRan = false;
    QTimer::singleShot(0, [&] { queuedCallRan = true; });
    StopTool();
    EXPECT_FALSE(queuedCallRan);
    EXPECT_EQ(form->Memo1.Count(), 0);
    EXPECT_TRUE(PumpUntil([&] { return queuedCallRan; }, std::chrono::seconds(10)));
}

TEST_F(ToolRunnerTest, EndOfAToolIsHandledAtOnce) {
    // The wait reacts to the end itself, not to its tick.
    Start({"exit:0"});
    EndEventWatch watch;
    WaitWhile(app.toolrunning);
    EXPECT_FALSE(watch.EndSeenOnATick()) << "the end was noticed only on the wait's tick";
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
