// Closing the window: settings saved first, nothing new started, no tool left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "conversion/jobs.h"
#include "filelist/file_list.h"
#include "platform/posix/process_lookup.h"
#include "platform/qt/application.h"
#include "playback/preview_support.h"
#include "settings/settings_file.h"
#include "support/form_fixture.h"

using namespace vk;

namespace {
using namespace std::chrono_literals;
using namespace preview_test;
namespace fs = std::filesystem;

class ShutdownTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        for (const char* tool : {"dmplayer.exe", "dffmpeg.exe", "dmencoder.exe", "dcscript.exe"})
            InstallFakeTool(AppFolder(), tool);
        record.path = Temp() / "record.txt";
        setenv("FAKEPLAYER_RECORD", record.path.c_str(), 1);
        unsetenv("FAKEPLAYER_MS");
        unsetenv("FAKEPLAYER_WATCH");
    }

    void TearDown() override {
        for (pid_t pid : strays) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        FormFixture::TearDown();
        unsetenv("FAKEPLAYER_RECORD");
        unsetenv("FAKEPLAYER_MS");
        unsetenv("FAKEPLAYER_WATCH");
    }

    std::string SettingsFile() const { return ConfigDir() + "/" + SettingsFileName; }

    // Lists `count` files, each playing for `ms` milliseconds.
    void List(int count, int ms) {
        for (int i = 0; i < count; ++i) {
            paths.push_back(Temp() / ("music/sub" + std::to_string(i) + "/song.mp3"));
            WriteMusicFile(paths.back(), ms, "Song " + std::to_string(i));
        }
        ScriptFileDialog(true, paths);
        F().button1.Click();
        ASSERT_EQ(app.wizardstep, WizardStep::List);
    }

    // Starts a stray tool process (not started by the program) under `name`.
    pid_t StartStray(const std::string& name) {
        const pid_t pid = StartStrayTool(Temp() / "stray", name, {"sleep:30000"});
        EXPECT_GT(pid, 0) << "the stray " << name << " did not start";
        if (pid > 0) strays.push_back(pid);
        return pid;
    }

    // Reaps a stray; true when it has ended within `deadline`.
    bool StrayEnded(pid_t pid, std::chrono::milliseconds deadline = 2s) {
        pid_t r = 0;
        PumpUntil([&] { return (r = waitpid(pid, nullptr, WNOHANG)) == pid; }, deadline);
        if (r != pid) return false;
        strays.erase(std::find(strays.begin(), strays.end(), pid));
        return true;
    }

    bool NoToolLeft() { return ToolProcessesIn(Temp().Path() + "/").empty(); }

    void RunScript(std::vector<Script::Step> steps, int deadlineMs = 15000) {
        Script script(std::move(steps), deadlineMs, [this] {
            app.stoprequested = true;
            F().button4Click();
        });
        ASSERT_TRUE(PumpUntil([&] { return script.Finished(); }, 60s));
        ASSERT_FALSE(script.TimedOut()) << "stuck before step " << script.StepsReached();
    }

    Record record;
    std::vector<std::string> paths;
    std::vector<pid_t> strays;
};

TEST_F(ShutdownTest, CloseWithNothingRunningClosesAStrayTool) {
    CreateForm();
    F().ShowWindow();
    const pid_t stray = StartStray("dffmpeg.exe");
    F().Close();
    EXPECT_TRUE(StrayEnded(stray));
    EXPECT_FALSE(F().Widget()->isVisible());
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_TRUE(app.stoprequested);
    EXPECT_TRUE(fs::exists(SettingsFile()));
    EXPECT_TRUE(MessageTexts().empty());
}

// Destruction closes strays only while a run is still flagged; after a close none is.
TEST_F(ShutdownTest, DestroyWithNothingRunningLeavesStraysAlone) {
    CreateForm();
    const pid_t stray = StartStray("dmencoder.exe");
    F().FormDestroy();
    EXPECT_FALSE(StrayEnded(stray, 300ms));
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_TRUE(app.stoprequested);
}

TEST_F(ShutdownTest, SettingsAreWrittenTwiceWithTheSameContent) {
    CreateForm();
    F().spSkinTrackBar1.SetValue(7);
    F().Close();
    const std::string first = ReadFile(SettingsFile());
    EXPECT_NE(first.find("Audio:       7\r\n"), std::string::npos) << first;
    fs::remove(SettingsFile());
    F().FormDestroy();
    ASSERT_TRUE(fs::exists(SettingsFile()));
    EXPECT_EQ(ReadFile(SettingsFile()), first);
}

TEST_F(ShutdownTest, CloseDuringAPreviewSavesFirstAndPlaysNothingMore) {
    CreateForm();
    F().ShowWindow();
    List(3, 10000);
    setenv("FAKEPLAYER_WATCH", SettingsFile().c_str(), 1);
    fs::remove(SettingsFile());
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return record.Started().size() == 1; }, 10s));

    F().Close();
    EXPECT_FALSE(app.toolrunning);
    EXPECT_EQ(record.Terminated(), std::vector<std::string>{paths[0]});
    // The player found the settings written when it was told to end.
    EXPECT_EQ(record.With("watch "), std::vector<std::string>{"exists"});
    HandleWaitingEvents();
    EXPECT_EQ(record.Started().size(), 1u);
    EXPECT_TRUE(NoToolLeft());
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_TRUE(app.stoprequested);

    Guard([this] { F().FormDestroy(); });
    HandleWaitingEvents();
    EXPECT_EQ(record.Started().size(), 1u);
    EXPECT_TRUE(NoToolLeft());
    EXPECT_TRUE(MessageTexts().empty());
}

// The close arrives while a row click's call waits further down: when that call
// resumes it starts nothing.
TEST_F(ShutdownTest, CloseWhileARowClickWaitsPlaysNothingMore) {
    CreateForm();
    F().ShowWindow();
    List(3, 10000);
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return record.Started().size() == 1; }, 10s));
    RunScript({
        {[] { return true; }, [&] { F().stringgrid2.ClickRow(2); }},
        {[&] { return record.Started().size() >= 2; }, [&] { F().Close(); }},
    });
    HandleWaitingEvents();
    EXPECT_EQ(record.Started(), (std::vector<std::string>{paths[0], paths[2]}));
    EXPECT_EQ(record.Terminated().size(), 2u);
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(NoToolLeft());
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
}

TEST_F(ShutdownTest, CloseDuringABatchSkipsTheRestWithoutFinished) {
    CreateForm();
    app.jobs = 1;  // one job at a time: the close leaves the later ones unstarted
    F().ShowWindow();
    List(3, 100);
    setenv("FAKEPLAYER_MS", "10000", 1);
    setenv("FAKEPLAYER_WATCH", SettingsFile().c_str(), 1);
    fs::remove(SettingsFile());
    RunScript({
        {[] { return true; }, [&] { F().button2.Click(); }},  // Convert: blocks in the batch
        {[&] { return record.With("start ").size() >= 1; }, [&] { F().Close(); }},
    });
    HandleWaitingEvents();
    EXPECT_EQ(record.With("start ").size(), 1u);
    EXPECT_EQ(record.With("term ").size(), 1u);
    EXPECT_EQ(record.With("watch "), std::vector<std::string>{"exists"});
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(openedFolders.empty());
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(NoToolLeft());
    EXPECT_TRUE(app.stoprequested);
}

// The close arrives while "Convert" waits for the preview to stop: no batch starts.
TEST_F(ShutdownTest, CloseWhileConvertStopsAPreviewStartsNoBatch) {
    CreateForm();
    F().ShowWindow();
    List(2, 10000);
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return record.Started().size() == 1; }, 10s));
    QTimer::singleShot(0, [this] { F().Close(); });
    F().button2.Click();  // Convert: the close is handled inside its stop of the preview
    HandleWaitingEvents();
    EXPECT_EQ(record.Started(), std::vector<std::string>{paths[0]});
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(openedFolders.empty());
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::Source, 0), "");  // no job was built
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(NoToolLeft());
}

// A folder scan that the close interrupts enters no further folder.
TEST_F(ShutdownTest, CloseDuringAFolderScanEntersNoFurtherFolder) {
    CreateForm();
    F().ShowWindow();
    const std::string tree = Temp() / "tree";
    for (int i = 0; i < 20; ++i)
        WriteMusicFile(tree + "/folder" + std::to_string(i) + "/song.mp3", 100, "x");
    ScriptFolderDialog(true, tree);
    QTimer::singleShot(0, [this] { F().Close(); });
    F().button2.Click();  // Select Music Folder
    int listed = 0;
    for (int row = 0; row < F().stringgrid2.RowCount(); ++row)
        if (!F().stringgrid2.Cell(FileColumn::Path, row).empty()) ++listed;
    EXPECT_LE(listed, 1);
    // The close holds for good: the end of the add enters no step.
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_TRUE(app.stoprequested);
    EXPECT_FALSE(F().button3.Visible());
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(NoToolLeft());
    EXPECT_TRUE(fs::exists(SettingsFile()));
}

// The settings cannot be written: the error is shown, and the close still stops the
// tool and closes strays.
TEST_F(ShutdownTest, UnwritableSettingsFolderShowsTheErrorAndClosesAnyway) {
    CreateForm();
    F().ShowWindow();
    List(2, 10000);
    // A file where the configuration folder should be: nothing can be created in it,
    // not even by root.
    fs::remove_all(ConfigDir());
    WriteFile(ConfigDir(), "not a folder");
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return record.Started().size() == 1; }, 10s));
    const pid_t stray = StartStray("dcscript.exe");

    F().Close();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_NE(MessageTexts()[0].find(ConfigDir()), std::string::npos) << MessageTexts()[0];
    EXPECT_FALSE(F().Widget()->isVisible());
    EXPECT_EQ(record.Terminated(), std::vector<std::string>{paths[0]});
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(StrayEnded(stray));
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_TRUE(app.stoprequested);

    // Destruction meets the same error and reports it too.
    Guard([this] { F().FormDestroy(); });
    EXPECT_EQ(MessageTexts().size(), 2u);
    HandleWaitingEvents();
    EXPECT_EQ(record.Started().size(), 1u);
    EXPECT_TRUE(NoToolLeft());
}

// Milliseconds on the system's monotonic clock, the same in every process.
int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The program killed outright (SIGKILL) while a real tool runs: the tool and its
// engine end with it. The program here is a death-test child: a fresh run of this test
// program that builds the window over the real tools, starts the work, waits until the
// engine runs, writes down every process below it and kills itself.
class KilledProgramTest : public FormFixture {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FormFixture::SetUp();
        // The child inherits the report path of the test that starts it.
        setenv("VK_KILLED_REPORT", (Temp() / "report.txt").c_str(), 0);
    }
    void TearDown() override {
        if (!inChild_) unsetenv("VK_KILLED_REPORT");
        FormFixture::TearDown();
    }

    // In the child: `start` begins the work (it may block in a nested wait). A timer
    // watches for `engine` below this process, then reports and kills the program.
    [[noreturn]] void RunUntilKilled(const std::function<void()>& start,
                                     const std::string& engine) {
        inChild_ = true;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const std::vector<ProcInfo> below = Descendants(getpid());
            bool engineRuns = false;
            for (const ProcInfo& p : below) engineRuns = engineRuns || p.comm == engine;
            if (!engineRuns) return;
            std::string report = "temp " + Temp().Path() + "\n";
            report += "killed " + std::to_string(MonotonicMs()) + "\n";
            for (const ProcInfo& p : below)
                report += std::to_string(p.pid) + " " + p.startTime + " " + p.comm + "\n";
            WriteFile(getenv("VK_KILLED_REPORT"), report);
            raise(SIGKILL);
        });
        watch.start(20);
        start();
        PumpUntil([] { return false; }, 30s);
        _exit(3);  // the engine never showed
    }

    // In the test: the processes the child reported all end soon after it, far sooner
    // than the half minute a player would play on by itself.
    void ExpectNothingLeft(const std::string& tool, const std::string& engine) {
        const std::string reportPath = Temp() / "report.txt";
        ASSERT_TRUE(fs::exists(reportPath));
        std::vector<ProcInfo> left;
        bool sawTool = false, sawEngine = false;
        std::string childTemp;
        int64_t killedAt = 0;
        std::istringstream lines(ReadFile(reportPath));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("temp ", 0) == 0) {
                childTemp = line.substr(5);
                continue;
            }
            if (line.rfind("killed ", 0) == 0) {
                killedAt = std::stoll(line.substr(7));
                continue;
            }
            std::istringstream fields(line);
            ProcInfo p;
            fields >> p.pid >> p.startTime >> p.comm;
            sawTool = sawTool || p.comm == tool;
            sawEngine = sawEngine || p.comm == engine;
            left.push_back(p);
        }
        EXPECT_TRUE(sawTool);
        EXPECT_TRUE(sawEngine);
        // Measured from the kill: the death test itself may have waited for a process
        // that kept the child's report pipe open.
        PumpUntil(
            [&] {
                return std::none_of(left.begin(), left.end(),
                                    [](const ProcInfo& p) { return StillRuns(p); });
            },
            20s);
        const int64_t took = MonotonicMs() - killedAt;
        for (const ProcInfo& p : left) EXPECT_FALSE(StillRuns(p)) << p.comm << " " << p.pid;
        EXPECT_GT(killedAt, 0);
        EXPECT_LT(took, 10000);
        // The child's own folders: it never got to clean up.
        if (childTemp.rfind("/tmp/", 0) == 0 && childTemp != Temp().Path()) {
            std::error_code ec;
            fs::remove_all(childTemp, ec);
        }
    }

    // Lists generated WAV files through the file dialog.
    void ListWavFiles(int count, double seconds) {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(Temp() / ("music/track" + std::to_string(i) + ".wav"));
            WriteWavFile(files.back(), seconds);
        }
        ScriptFileDialog(true, files);
        F().button1.Click();
    }

private:
    bool inChild_ = false;
};

TEST_F(KilledProgramTest, DuringAPreviewLeavesNoPlayerOrEngine) {
    EXPECT_EXIT(RunUntilKilled(
                    [this] {
                        CreateForm();
                        ListWavFiles(1, 30);
                        F().button3.Click();
                    },
                    "mplayer"),
                ::testing::KilledBySignal(SIGKILL), "");
    ExpectNothingLeft("dmplayer.exe", "mplayer");
}

TEST_F(KilledProgramTest, DuringAConversionLeavesNoEncoderOrEngine) {
    // On ffmpeg: a tool that converts in-process has no engine to leave behind.
    setenv("VK_FORCE_FFMPEG", "1", 1);
    EXPECT_EXIT(RunUntilKilled(
                    [this] {
                        CreateForm();
                        ListWavFiles(4, 60);
                        F().button2.Click();  // Convert: blocks in the batch
                    },
                    "ffmpeg"),
                ::testing::KilledBySignal(SIGKILL), "");
    unsetenv("VK_FORCE_FFMPEG");
    ExpectNothingLeft("dffmpeg.exe", "ffmpeg");
}

}  // namespace
