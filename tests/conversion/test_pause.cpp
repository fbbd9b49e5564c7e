// Pausing a batch in the window, with the real tools: two MP3 jobs on the in-process
// engine's workers and a third waiting. "Pause" stops every tool where it is (state T),
// the gauge says so and its time left stands still, "Skip" still ends a paused job
// and nothing new starts meanwhile; "Resume" lets the tools go on, and the outputs are
// whole. Closing the window during a pause leaves no process and no partial file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/batch.h"
#include "conversion/batch_engine.h"
#include "filelist/file_list.h"
#include "main/wizard.h"
#include "playback/preview_support.h"
#include "support/form_fixture.h"

using namespace vk;

namespace {
using namespace std::chrono_literals;
using namespace preview_test;
namespace fs = std::filesystem;

// The tools the window runs now (the workers and any engine below them).
std::vector<ProcInfo> Tools() {
    std::vector<ProcInfo> tools;
    for (const ProcInfo& p : Descendants(getpid()))
        if (p.comm == "dffmpeg.exe" || p.comm == "ffmpeg") tools.push_back(p);
    return tools;
}

bool AllIn(const std::vector<ProcInfo>& tools, char state) {
    for (const ProcInfo& t : tools) {
        ProcInfo now;
        if (!ReadProc(t.pid, now) || now.startTime != t.startTime) return false;
        if ((now.state == 'T') != (state == 'T')) return false;
    }
    return !tools.empty();
}

// The seconds of audio in a file, as ffprobe reads it; -1 when it cannot.
double Seconds(const std::string& path) {
    std::string out;
    if (RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                    "default=nw=1:nk=1", "file:" + path},
                   &out) != 0)
        return -1;
    try {
        return std::stod(out);
    } catch (const std::exception&) {
        return -1;
    }
}

// Decoded from end to end without an error.
bool DecodesWhole(const std::string& path) {
    std::string out;
    return RunProgram(
               {"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path, "-f", "null", "-"},
               &out) == 0 &&
           out.empty();
}

// True once `span` has passed since `since` (set by an earlier step).
bool After(std::chrono::steady_clock::time_point since, std::chrono::milliseconds span) {
    return since.time_since_epoch().count() != 0 && std::chrono::steady_clock::now() - since > span;
}

class PauseTest : public FormFixture {
protected:
    // Silent songs of `seconds` (small files that take a while to encode), listed.
    void List(int count, int seconds) {
        for (int i = 0; i < count; ++i) {
            const std::string path = Temp() / ("music/song " + std::to_string(i) + ".flac");
            fs::create_directories(fs::path(path).parent_path());
            std::string out;
            ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "anullsrc=r=22050:cl=mono", "-t", std::to_string(seconds), "-c:a",
                                  "flac", "file:" + path},
                                 &out),
                      0)
                << out;
            paths.push_back(path);
        }
        ScriptFileDialog(true, paths);
        F().button1.Click();
        ASSERT_EQ(app.wizardstep, WizardStep::List);
        ASSERT_EQ(F().spSkinComboBox1.Text(), "MP3");
        app.destfolder = Temp() / "out/";
        app.jobs = 2;
    }

    void RunScript(std::vector<Script::Step> steps, int deadlineMs = 90000) {
        Script script(std::move(steps), deadlineMs, [this] { F().Close(); });
        ASSERT_TRUE(PumpUntil([&] { return script.Finished(); }, 150s));
        ASSERT_FALSE(script.TimedOut()) << "stuck before step " << script.StepsReached();
    }
    // Converts the list, pauses once two tools run, and does `then` once both are
    // stopped; the paused tools in `paused`.
    void PauseTwoThen(std::vector<ProcInfo>* paused, const std::function<void()>& then) {
        RunScript({
            {[] { return true; }, [&] { F().button2.Click(); }},
            {[&] { return app.engine && app.engine->Running().size() == 2 && Tools().size() >= 2; },
             [&] {
                 F().pausebutton.Click();
                 *paused = Tools();
             }},
            {[&] { return AllIn(*paused, 'T'); }, then},
        });
    }

    std::vector<std::string> paths;
};

TEST_F(PauseTest, PauseStopsEveryToolSkipStillWorksAndResumeFinishesWholeFiles) {
    CreateForm();
    F().ShowWindow();
    List(3, 3000);
    std::vector<ProcInfo> paused;
    std::string pausedText, textLater;
    size_t toolsAfterSkip = 0;
    int startedWhilePaused = -1;
    bool goneOn = false;
    std::chrono::steady_clock::time_point pausedAt, skippedAt;
    RunScript({
        {[] { return true; }, [&] { F().button2.Click(); }},  // Convert: blocks in the batch
        // Both workers run their jobs.
        {[&] { return app.engine && app.engine->Running().size() == 2 && Tools().size() >= 2; },
         [&] {
             EXPECT_TRUE(F().pausebutton.Visible());
             EXPECT_EQ(F().pausebutton.Caption(), "Pause");
             F().pausebutton.Click();
             paused = Tools();
         }},
        {[&] { return AllIn(paused, 'T'); },
         [&] {
             EXPECT_EQ(F().pausebutton.Caption(), "Resume");
             pausedText = F().spSkinGauge1.Text();
             pausedAt = std::chrono::steady_clock::now();
             EXPECT_EQ(pausedText.rfind("Paused: 0 of 3 files converted", 0), 0u) << pausedText;
         }},
        // A second later the tools still stand and the time left has not run down.
        {[&] { return After(pausedAt, 1200ms); },
         [&] {
             EXPECT_TRUE(AllIn(paused, 'T'));
             textLater = F().spSkinGauge1.Text();
             EXPECT_FALSE(fs::exists(Temp() / "out/song 0.mp3"));
             // Skip the selected job: its paused tool goes on to take the interrupt.
             F().convertgrid.SetRow(0);
             F().button2.Click();
         }},
        {[&] { return app.engine && app.engine->Running().size() == 1; },
         [&] {
             toolsAfterSkip = Tools().size();
             skippedAt = std::chrono::steady_clock::now();
             startedWhilePaused = static_cast<int>(app.engine->Running().front());
         }},
        // Still paused: job 2 waits; then Resume.
        {[&] { return After(skippedAt, 600ms); },
         [&] {
             EXPECT_EQ(app.engine->Running(), std::vector<int>{1}) << "a job started while paused";
             EXPECT_TRUE(BatchPaused());
             F().pausebutton.Click();
             EXPECT_FALSE(BatchPaused());
             EXPECT_EQ(F().pausebutton.Caption(), "Pause");
         }},
        // The tools go on: none of them stands still any longer.
        {[&] {
             const std::vector<ProcInfo> now = Tools();
             return !app.engine || (!now.empty() && AllIn(now, 'R'));
         },
         [&] { goneOn = true; }},
    });
    ASSERT_TRUE(PumpUntil([&] { return !app.engine; }, 120s));
    HandleWaitingEvents();

    ASSERT_GE(paused.size(), 2u);
    EXPECT_TRUE(goneOn);
    EXPECT_EQ(textLater, pausedText) << "the time left ran down while paused";
    EXPECT_EQ(startedWhilePaused, 1);
    EXPECT_GE(toolsAfterSkip, 1u);
    // The skipped file has no output; the others are whole.
    EXPECT_FALSE(fs::exists(Temp() / "out/song 0.mp3"));
    for (const char* name : {"song 1.mp3", "song 2.mp3"}) {
        const std::string out = Temp() / ("out/" + std::string(name));
        EXPECT_NEAR(Seconds(out), 3000, 1.0) << name;
        EXPECT_TRUE(DecodesWhole(out)) << name;
    }
    // The end: Pause gives way to Open Folder.
    EXPECT_FALSE(F().pausebutton.Visible());
    EXPECT_TRUE(F().openfolderbutton.Visible());
    EXPECT_EQ(F().spSkinGauge1.Text().rfind("2 converted, 0 failed, 1 skipped in ", 0), 0u)
        << F().spSkinGauge1.Text();
    EXPECT_TRUE(Tools().empty());
}

TEST_F(PauseTest, ClosingTheWindowDuringAPauseLeavesNoProcessAndNoPartialFile) {
    CreateForm();
    F().ShowWindow();
    List(2, 3000);
    std::vector<ProcInfo> paused;
    PauseTwoThen(&paused, [&] { F().Close(); });
    HandleWaitingEvents();
    EXPECT_FALSE(app.engine);
    for (const ProcInfo& p : paused) {
        ProcInfo now;
        EXPECT_TRUE(PumpUntil(
            [&] {
                return !ReadProc(p.pid, now) || now.startTime != p.startTime || now.state == 'Z';
            },
            5s))
            << p.comm << " " << p.pid << " is left";
    }
    EXPECT_TRUE(Tools().empty());
    int files = 0;
    if (fs::exists(Temp() / "out"))
        for (const auto& e : fs::recursive_directory_iterator(Temp() / "out"))
            files += e.is_regular_file();
    EXPECT_EQ(files, 0) << "a partial output";
    EXPECT_TRUE(MessageTexts().empty());
}

// "Back" during a pause: the paused tools go on to take their stop, the batch ends
// without "Finished", and the list step shows with no tool left and no file written.
TEST_F(PauseTest, BackDuringAPauseEndsTheBatchAtOnce) {
    CreateForm();
    F().ShowWindow();
    List(2, 3000);
    std::vector<ProcInfo> paused;
    PauseTwoThen(&paused, [&] { F().button1.Click(); });  // Back
    ASSERT_TRUE(PumpUntil([&] { return !app.engine; }, 20s));
    HandleWaitingEvents();
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_FALSE(F().pausebutton.Visible());
    EXPECT_TRUE(PumpUntil([&] { return Tools().empty(); }, 5s));
    EXPECT_FALSE(fs::exists(Temp() / "out/song 0.mp3"));
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(app.toolrunning);
}

}  // namespace
