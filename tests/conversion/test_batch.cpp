// The batch run through the "Convert" click, with fake encoders in the app folder:
// each job's source file is the script its fake tool follows (fakeencoder.cpp).
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "conversion/batch.h"
#include "conversion/batch_engine.h"
#include "conversion/conversion_fixture.h"
#include "conversion/jobs.h"
#include "conversion/sound_rules.h"
#include "filelist/cue_rules.h"
#include "filelist/file_list.h"
#include "main/wizard.h"
#include "platform/posix/files.h"
#include "platform/posix/machine.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "playback/preview_support.h"
#include "settings/window_options.h"
#include "support/input.h"
#include "support/locale_and_names.h"
#include "toolproc/tool_runner.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {

const char* const kTemplate = "-vn -b:a $abrk -ac $ac -af volume=$vol/256 $vm2";
const std::vector<std::string> kArgs = {"-vn", "-b:a", "128k", "-ac", "2", "-af", "volume=256/256"};

class BatchTest : public ConversionFixture {
protected:
    void SetUp() override {
        ConversionFixture::SetUp();
        // The app folder's tools are fake encoders.
        const std::string tools = AppFolder() + "tools";
        fs::remove(tools);
        MakeDirs(tools);
        for (const char* name : {"dffmpeg.exe", "dmencoder.exe", "dcscript.exe"})
            fs::create_symlink(FakesDir() + "/fakeencoder", tools + "/" + name);
        WriteFile(tools + "/wmcmd.vbs", "' script\n");
        recordDir_ = Temp() / "record";
        MakeDirs(recordDir_);
        setenv("VK_FAKE_RECORD", recordDir_.c_str(), 1);
        go_ = Temp() / "go";

        CreateForm();
        // One job at a time, as a "Jobs: 1" line in the settings asks; the tests of
        // jobs side by side say how many they want.
        app.jobs = 1;
        music_ = Temp() / "music/";
        app.destfolder = Temp() / "out/";
        SetFormat("ffmpeg", kTemplate, "mp3");
        SetQuality(8, "Stereo");
    }
    void TearDown() override {
        driver_.stop();
        unsetenv("VK_FAKE_RECORD");
        ConversionFixture::TearDown();
    }

    // Writes a source file under the music folder whose content is its tool's script.
    std::string Source(const std::string& relative, const std::vector<std::string>& script) {
        std::string text;
        for (const std::string& line : script) text += line + "\n";
        WriteFile(music_ + relative, text);
        return music_ + relative;
    }
    // A script that waits for the test's go-ahead, reports a length of 10 s and a
    // progress of 4 s, and writes its output.
    std::vector<std::string> Steered(const std::string& last = "exit:0") {
        return {"await:" + go_, "out:  Duration: 00:00:10.00, start: 0.000000\\n",
                "out:size=  10kB time=4.00 bitrate= 1.0kbits/s\\r", "output:converted", last};
    }
    // One go-ahead for one tool. Tools side by side all wait for the same file and the
    // first to see it takes it: a go-ahead that none has taken yet is waited for before
    // the next is given, or two would be one and a tool would wait for ever.
    void Go() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::exists(go_) && std::chrono::steady_clock::now() < end) usleep(1000);
        WriteFile(go_, "");
    }

    // The argument lists the fake tools received, in order.
    std::vector<std::vector<std::string>> Records() const {
        std::vector<std::vector<std::string>> records;
        for (int n = 1;; ++n) {
            const std::string path = recordDir_ + "/" + std::to_string(n);
            if (!fs::exists(path)) break;
            const std::string bytes = ReadFile(path);
            std::vector<std::string> args;
            size_t start = 0;
            for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
                args.push_back(bytes.substr(start, end - start));
            records.push_back(args);
        }
        return records;
    }
    int Started() const { return static_cast<int>(Records().size()); }

    // Runs `action` once for each job whose tool has started (1, 2, ...), inside the
    // batch's own wait, as a user's click would arrive. A batch that hangs is stopped
    // and fails the test.
    void OnEachStart(const std::function<void(int job)>& action) {
        clock_.start();
        handled_ = 0;
        QObject::disconnect(&driver_, nullptr, nullptr, nullptr);
        QObject::connect(&driver_, &QTimer::timeout, [this, action] {
            if (clock_.elapsed() > 20000) {
                driver_.stop();
                ADD_FAILURE() << "the batch did not end";
                app.stoprequested = true;
                TerminateRunningTools();
                return;
            }
            if (Started() > handled_) action(++handled_);
        });
        driver_.start(2);
    }

    // The "Convert" click in step 2.
    void Convert() {
        ShowListStep();
        F().button2.Click();
        driver_.stop();
    }

    std::vector<std::string> Expected(const std::string& tool, const std::string& src,
                                      const std::string& out) {
        std::vector<std::string> args = {AppFolder() + "tools/" + tool, "-i", src};
        args.insert(args.end(), kArgs.begin(), kArgs.end());
        args.push_back(out);
        return args;
    }

    std::string recordDir_, go_, music_;
    int handled_ = 0;
    QTimer driver_;
    QElapsedTimer clock_;
};

TEST_F(BatchTest, JobsRunInTurnWithTheGaugeAndTheirCommandLines) {
    const std::string one = Source("a/one.wav", Steered());
    const std::string two = Source("b/c/two.wav", Steered());
    const std::string three = Source("three.wav", Steered());
    SetFiles({{one, music_}, {two, music_}, {three, music_}});
    const std::string out = app.destfolder;
    WriteFile(out + "a/keep.txt", "mine");

    // What the window shows when each tool has started, and when each row is selected.
    struct Seen {
        int row, gauge, max;
        bool running;
    };
    std::vector<Seen> starts, selections;
    F().convertgrid.OnClick = [&] {
        selections.push_back({F().convertgrid.Row(), F().spSkinGauge1.Value(),
                              F().spSkinGauge1.Max(), app.toolrunning});
    };
    OnEachStart([&](int) {
        starts.push_back({F().convertgrid.Row(), F().spSkinGauge1.Value(), F().spSkinGauge1.Max(),
                          app.toolrunning});
        Go();
    });
    Convert();

    ASSERT_EQ(starts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(starts[i].row, i);
        EXPECT_EQ(starts[i].gauge, 0);
        EXPECT_TRUE(starts[i].running);
    }
    // Rows 1 and 2 are selected while the gauge still shows the previous job full.
    ASSERT_EQ(selections.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(selections[i].row, i + 1);
        EXPECT_EQ(selections[i].gauge, 10);
        EXPECT_EQ(selections[i].max, 10);
    }
    EXPECT_EQ(F().convertgrid.Row(), 2);
    EXPECT_EQ(F().spSkinGauge1.Value(), 10);
    EXPECT_EQ(F().spSkinGauge1.Max(), 10);

    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], Expected("dffmpeg.exe", one, out + "a/one.mp3"));
    EXPECT_EQ(records[1], Expected("dffmpeg.exe", two, out + "b/c/two.mp3"));
    EXPECT_EQ(records[2], Expected("dffmpeg.exe", three, out + "three.mp3"));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(records[r], ArgumentsOf(r));

    EXPECT_EQ(ReadFile(out + "a/one.mp3"), "converted");
    EXPECT_EQ(ReadFile(out + "b/c/two.mp3"), "converted");
    EXPECT_EQ(ReadFile(out + "three.mp3"), "converted");
    EXPECT_EQ(ReadFile(out + "a/keep.txt"), "mine");  // an existing folder is used as it is

    // A clean batch: every row marked done, the folder opened, then "Finished" alone.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(F().convertgrid.RowColor(r), DoneColor);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(DoneMark) + "a/one.mp3");
    EXPECT_EQ(openedFolders, std::vector<std::string>{out});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Varnalo Kesh");
    EXPECT_EQ(messages[0].second, "Finished");
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_TRUE(F().convertgrid.Visible());
    EXPECT_FALSE(app.toolrunning);
    const auto& log = F().Memo1.Lines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "*- *FINISHED* -*"), 3);

    // "Skip" after the batch does nothing.
    F().button2.Click();
    EXPECT_EQ(Started(), 3);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
}

TEST_F(BatchTest, EachToolKindReceivesItsCommandLine) {
    const std::string src = Source("sub dir/-x \"q\" caf\xE9.wav", {});
    const std::string out = app.destfolder + "sub dir/-x \"q\" caf\xE9.ogg";
    const std::string tools = AppFolder() + "tools/";
    const struct {
        const char* tool;
        std::vector<std::string> argv;
    } kinds[] = {
        {"FFmpeg", {tools + "dffmpeg.exe", "-i", src, "-q", "128", "-ac", "1", out}},
        {"mencoder", {tools + "dmencoder.exe", src, "-q", "128", "-ac", "1", "-o", out}},
        {"wencoder",
         {tools + "dcscript.exe", tools + "wmcmd.vbs", "-input", src, "-q", "128_44_1", "-ac",
          "$ac", "-output", out}},
    };
    SetFiles({{src, music_}});
    int runs = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.tool);
        SetFormat(k.tool, "-q $abr -ac $ac", "ogg");
        SetQuality(8, "Mono");
        messages.clear();
        Convert();
        const auto records = Records();
        ASSERT_EQ(static_cast<int>(records.size()), ++runs);
        EXPECT_EQ(records.back(), k.argv);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
        F().button1.Click();  // Back, for the next format
    }
}

TEST_F(BatchTest, SkipDuringTheSecondJobGoesOnWithTheThird) {
    SetFiles({{Source("1.wav", Steered()), music_},
              {Source("2.wav", Steered()), music_},
              {Source("3.wav", Steered()), music_}});
    bool skipReturnedAtOnce = false;
    OnEachStart([&](int job) {
        if (job != 2) return Go();
        F().button2.Click();  // "Skip", while the tool waits for its go-ahead
        // Skip does not wait for the tool's end.
        skipReturnedAtOnce = app.toolrunning && F().convertgrid.Row() == 1;
    });
    Convert();

    EXPECT_TRUE(skipReturnedAtOnce);
    EXPECT_EQ(Started(), 3);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(DoneMark) + "1.mp3");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), std::string(SkippedMark) + "2.mp3");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 2), std::string(DoneMark) + "3.mp3");
    EXPECT_EQ(F().convertgrid.RowColor(1), SkippedColor);
    EXPECT_EQ(F().convertgrid.RowColor(2), DoneColor);
    EXPECT_TRUE(fs::exists(app.destfolder + "3.mp3"));
    EXPECT_EQ(F().convertgrid.Row(), 2);
    EXPECT_EQ(F().spSkinGauge1.Value(), F().spSkinGauge1.Max());
    EXPECT_EQ(openedFolders, std::vector<std::string>{app.destfolder});
    EXPECT_EQ(
        MessageTexts(),
        std::vector<std::string>{
            "Finished\n1 of 3 files could not be converted.\nPoint at a marked row to see why."});
}

// However a batch ends in step 3 (its last job, a Skip of it, a tool that cannot
// start), "Skip" has no file left: it is disabled, as "Stop" is when nothing plays,
// while "Back" stays enabled and the list step enables "Convert" again. During the
// batch Skip is enabled.
TEST_F(BatchTest, AfterTheBatchSkipIsDisabledUntilTheListStep) {
    struct Case {
        const char* what;
        int atOnce;
        bool skipLast;
        bool noTool;
    };
    const Case cases[] = {
        {"one at a time", 1, false, false},
        {"side by side", 3, false, false},
        {"the last job skipped", 1, true, false},
        {"a tool that cannot start", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.jobs = c.atOnce;
        if (c.noTool) fs::remove(AppFolder() + "tools/dffmpeg.exe");
        // Each case counts its own tools' starts.
        fs::remove_all(recordDir_);
        MakeDirs(recordDir_);
        SetFiles({{Source("1.wav", Steered()), music_}, {Source("2.wav", Steered()), music_}});
        fs::remove_all(app.destfolder);
        bool enabledWhileRunning = true;
        OnEachStart([&](int job) {
            enabledWhileRunning = enabledWhileRunning && F().button2.Enabled();
            if (c.skipLast && job == 2) return F().button2.Click();
            Go();
        });
        Convert();
        EXPECT_TRUE(enabledWhileRunning);
        EXPECT_EQ(app.wizardstep, WizardStep::Convert);
        EXPECT_EQ(F().button2.Caption(), "Skip");
        EXPECT_TRUE(F().button2.Visible());
        EXPECT_FALSE(F().button2.Enabled()) << "Skip is still enabled with no file to skip";
        EXPECT_TRUE(F().button1.Enabled());
        EXPECT_EQ(F().button1.Caption(), "Back");
        F().button1.Click();  // Back
        EXPECT_EQ(app.wizardstep, WizardStep::List);
        EXPECT_EQ(F().button2.Caption(), "Convert");
        EXPECT_TRUE(F().button2.Enabled());
        fs::remove(go_);
    }
}

TEST_F(BatchTest, BackDuringTheFirstJobEndsTheWholeBatch) {
    SetFiles({{Source("a/1.wav", Steered()), music_},
              {Source("b/2.wav", Steered()), music_},
              {Source("c/3.wav", Steered()), music_}});
    OnEachStart([&](int) { F().button1.Click(); });  // "Back"
    Convert();

    EXPECT_EQ(Started(), 1);
    EXPECT_FALSE(app.toolrunning);
    EXPECT_FALSE(app.stoprequested);
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_EQ(F().button2.Caption(), "Convert");
    EXPECT_TRUE(F().stringgrid2.Visible());
    EXPECT_FALSE(F().convertgrid.Visible());
    EXPECT_FALSE(fs::exists(app.destfolder + "b"));  // the later jobs did not begin
    EXPECT_TRUE(openedFolders.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(F().stringgrid2.RowCount(), 3);  // the file list survives

    // Converting again runs the whole list (this fake tool wrote its output before it
    // was stopped, so the question comes first).
    OnEachStart([&](int) { Go(); });
    ScriptQuestion(0);
    F().button2.Click();
    EXPECT_EQ(Started(), 4);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
    EXPECT_EQ(openedFolders.size(), 1u);
}

TEST_F(BatchTest, ClosingTheWindowDuringABatchSkipsTheRest) {
    SetFiles({{Source("a/1.wav", Steered()), music_},
              {Source("b/2.wav", Steered()), music_},
              {Source("c/3.wav", Steered()), music_}});
    OnEachStart([&](int) { F().FormClose(); });
    Convert();

    EXPECT_EQ(Started(), 1);
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(app.stoprequested);  // left set for good
    EXPECT_FALSE(fs::exists(app.destfolder + "b"));
    EXPECT_FALSE(fs::exists(app.destfolder + "c"));
    EXPECT_TRUE(openedFolders.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(BatchTest, EmptyOutputFolderStopsTheBatchBeforeItsTool) {
    // A file lying in its source root while the destination is empty.
    app.destfolder = "";
    SetFiles({{Source("1.wav", {}), music_}, {Source("sub/2.wav", {}), music_}});
    Convert();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Unable to create directory"});
    EXPECT_EQ(Started(), 0);
    EXPECT_FALSE(app.toolrunning);
    EXPECT_FALSE(fs::exists(CurrentDir() + "/sub"));  // the second job's folder, made relative
    EXPECT_TRUE(openedFolders.empty());

    // The empty file list gives one job without an output folder.
    app.destfolder = Temp() / "out/";
    SetFiles({{"", ""}});
    messages.clear();
    Convert();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Unable to create directory"});
    EXPECT_EQ(Started(), 0);
    EXPECT_TRUE(openedFolders.empty());
}

// A format whose tool kind builds no command (a damaged definition file): the window
// says why, as the command line does, every row is marked failed with that reason,
// and the batch ends with "Finished", one job at a time and side by side alike.
TEST_F(BatchTest, AFormatNamingNoToolFailsEveryRowWithItsReason) {
    SetFormats({{"Broken MP3", "ffmpeg2", kTemplate, "mp3"}});
    const std::string reason = "the format \"Broken MP3\" names no tool this program has";
    for (const int atOnce : {1, 3}) {
        SCOPED_TRACE(atOnce);
        app.jobs = atOnce;
        SetFiles({{Source("a/1.wav", {}), music_}, {Source("b/2.wav", {}), music_}});
        messages.clear();
        openedFolders.clear();
        Convert();
        EXPECT_EQ(MessageTexts(),
                  (std::vector<std::string>{reason,
                                            "Finished\n2 of 2 files could not be converted.\n"
                                            "Point at a marked row to see why."}));
        EXPECT_EQ(Started(), 0);
        EXPECT_FALSE(app.toolrunning);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0),
                  std::string(FailedMark) + "a/1.mp3");
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1),
                  std::string(FailedMark) + "b/2.mp3");
        for (int row : {0, 1}) {
            EXPECT_EQ(F().convertgrid.RowHint(row), reason) << row;
            EXPECT_EQ(F().convertgrid.RowColor(row), FailedColor) << row;
        }
        EXPECT_FALSE(fs::exists(app.destfolder + "a"));  // no folder for a job that cannot run
        EXPECT_EQ(openedFolders, std::vector<std::string>{app.destfolder});
        F().button1.Click();  // Back
    }
}

// A tool that cannot start (here: missing) fails its row with the system's reason, and
// that error ends the batch: no later job starts, "Finished" is not said. One job at a
// time and side by side alike.
TEST_F(BatchTest, AToolThatCannotStartFailsItsRowAndEndsTheBatch) {
    fs::remove(AppFolder() + "tools/dffmpeg.exe");
    for (const int atOnce : {1, 3}) {
        SCOPED_TRACE(atOnce);
        app.jobs = atOnce;
        SetFiles({{Source("1.wav", {}), music_}, {Source("2.wav", {}), music_}});
        messages.clear();
        openedFolders.clear();
        Convert();
        const std::vector<std::string> shown = MessageTexts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].empty());
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0),
                  std::string(FailedMark) + "1.mp3");
        EXPECT_EQ(F().convertgrid.RowHint(0), shown[0]);
        EXPECT_EQ(F().convertgrid.RowColor(0), FailedColor);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), "2.mp3");
        EXPECT_EQ(F().convertgrid.Row(), 0);
        EXPECT_FALSE(app.toolrunning);
        EXPECT_EQ(app.engine, nullptr);
        EXPECT_EQ(Started(), 0);
        EXPECT_TRUE(openedFolders.empty());
        F().button1.Click();  // Back
    }
}

TEST_F(BatchTest, FailedJobsAreMarkedAndCounted) {
    SetFiles({{Source("1.wav", {"output:ok"}), music_},
              {Source("2.wav", {"out:cannot encode\\n", "exit:3"}), music_},
              {Source("3.wav", {"output:ok"}), music_},
              {Source("4.wav", {"kill:15"}), music_},  // a signal it did not get from us
              // A tool that left a tag out notes it, and went through.
              {Source("5.wav", {"out:dffmpeg.exe: note: left out the tag BIG\\n", "output:ok"}),
               music_}});
    F().ShowWindow();
    Convert();

    EXPECT_EQ(Started(), 5);
    const struct {
        const char* name;
        int color;
    } rows[] = {{"[done] 1.mp3", DoneColor},
                {"[failed] 2.mp3", FailedColor},
                {"[done] 3.mp3", DoneColor},
                {"[failed] 4.mp3", FailedColor},
                {"[done] 5.mp3", DoneColor}};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, r), rows[r].name);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Number, r), RowNumberText(r + 1));
        EXPECT_EQ(F().convertgrid.RowColor(r), rows[r].color);
    }
    // Pointing at a failed row says why: the tool's last line, or the signal that ended it.
    EXPECT_EQ(F().convertgrid.RowHint(1), "cannot encode");
    EXPECT_EQ(F().convertgrid.RowHint(3), "The tool was stopped by signal 15 (Terminated).");
    EXPECT_EQ(F().convertgrid.RowHint(0), "");
    // Pointing at a converted row says what its tool left out.
    EXPECT_EQ(F().convertgrid.RowHint(4), "left out the tag BIG");
    const auto* view = static_cast<QTableView*>(F().convertgrid.Widget());
    EXPECT_EQ(view->model()->data(view->model()->index(1, 1), Qt::ToolTipRole).toString(),
              QString("cannot encode"));
    EXPECT_EQ(openedFolders, std::vector<std::string>{app.destfolder});
    EXPECT_EQ(
        MessageTexts(),
        std::vector<std::string>{
            "Finished\n2 of 5 files could not be converted.\nPoint at a marked row to see why."});

    // The colour shows: the failed row's text is drawn red, the others' is not.
    const QImage image = F().convertgrid.Widget()->grab().toImage();
    const int rowHeight = 18;
    auto hasRed = [&](int row) {
        for (int y = row * rowHeight + 2; y < (row + 1) * rowHeight - 2; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 110 && c.blue() < 110) return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(1));
    EXPECT_FALSE(hasRed(0));
    EXPECT_FALSE(hasRed(2));
}

// The end of a batch, after "Finished": its summary where the gauge was, "Open Folder"
// in the place of "Pause" (it opens the destination as the end did), Skip disabled, and
// each failed file with why in a list under the job grid, which makes room for it. The
// next step puts all of it away; a batch without failures shows no list.
TEST_F(BatchTest, TheEndShowsTheSummaryOpenFolderAndEveryFailureWithWhy) {
    SetFiles({{Source("1.wav", {"output:ok"}), music_},
              {Source("Live/2.wav", {"out:dffmpeg.exe: cannot encode this\\n", "exit:3"}), music_},
              {Source("3.wav", {"output:ok"}), music_},
              {Source("4.wav", {"exit:1"}), music_}});
    F().ShowWindow();
    Convert();

    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(SummaryCounts(F().spSkinGauge1.Text()), "2 converted, 2 failed, 0 skipped");
    EXPECT_EQ(F().spSkinGauge1.Hint(), F().spSkinGauge1.Text());
    EXPECT_FALSE(F().button2.Enabled());
    EXPECT_FALSE(F().pausebutton.Visible());
    ASSERT_TRUE(F().openfolderbutton.Visible());
    EXPECT_TRUE(F().openfolderbutton.Enabled());
    // In the place of Pause, right of Skip, in its size.
    EXPECT_EQ(F().openfolderbutton.Left(), 324);
    EXPECT_EQ(F().openfolderbutton.Top(), 336);
    EXPECT_EQ(F().openfolderbutton.Width(), 154);
    EXPECT_EQ(F().openfolderbutton.Height(), 56);
    ASSERT_EQ(openedFolders, std::vector<std::string>{app.destfolder});
    F().openfolderbutton.Click();
    EXPECT_EQ(openedFolders, (std::vector<std::string>{app.destfolder, app.destfolder}));

    // The failures, in view without pointing at anything.
    ASSERT_TRUE(F().failurelist.Visible());
    EXPECT_EQ(F().failurelist.Items(),
              (std::vector<std::string>{"Live/2.mp3: cannot encode this",
                                        "4.mp3: The tool ended with exit status 1."}));
    EXPECT_EQ(F().failurelist.Top(), 224);
    EXPECT_EQ(F().failurelist.Width(), 634);
    EXPECT_EQ(F().convertgrid.Top() + F().convertgrid.Height() + 4, F().failurelist.Top());
    EXPECT_EQ(F().failurelist.Top() + F().failurelist.Height() + 8, F().spSkinGauge1.Top());

    // Back: the list step shows none of it; the next batch has no failures and no list.
    F().button1.Click();
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_FALSE(F().failurelist.Visible());
    EXPECT_FALSE(F().openfolderbutton.Visible());
    EXPECT_EQ(F().convertgrid.Height(), 292);
    SetFiles({{Source("5.wav", {"output:ok"}), music_}});
    messages.clear();
    Convert();
    EXPECT_EQ(SummaryCounts(F().spSkinGauge1.Text()), "1 converted, 0 failed, 0 skipped");
    EXPECT_FALSE(F().failurelist.Visible());
    EXPECT_EQ(F().convertgrid.Height(), 292);
    EXPECT_TRUE(F().openfolderbutton.Visible());
}

// With album gain, the albums' steps follow the jobs: one tool run per album (an
// output folder and an album tag), its failure failing the album's files with the reason.
class AlbumStepTest : public BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        WindowOptions().options.replayGain = ReplayGainMode::Album;
    }
    void TearDown() override {
        WindowOptions() = {};
        BatchTest::TearDown();
    }
    // A file row whose album tag comes with it, as a CUE sheet's track's does.
    void SetAlbumFiles(const std::vector<std::pair<std::string, std::string>>& sourcesAndAlbums) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& [source, album] : sourcesAndAlbums) files.emplace_back(source, music_);
        SetFiles(files);
        for (size_t i = 0; i < sourcesAndAlbums.size(); ++i) {
            if (sourcesAndAlbums[i].second.empty()) continue;
            TrackPart part;
            part.tags = {{"album", sourcesAndAlbums[i].second}};
            F().stringgrid2.SetCell(FileColumn::Part, static_cast<int>(i), PartText(part));
        }
    }
    std::string OutputOfRow(int row) { return F().convertgrid.Cell(JobColumn::Output, row); }
};

TEST_F(AlbumStepTest, EachAlbumGetsOneStepAndAFailedStepFailsItsFiles) {
    // Each job's output is the script its album's step follows (the fake reads the
    // album's first file).
    const std::vector<std::string> measured = {"output:out:album gain -1.00 dB\\n"};
    const std::vector<std::string> unwritable = {
        "output:err:dffmpeg.exe: cannot write the gain tags\\n", "append:exit:1"};
    SetAlbumFiles({{Source("a/1.wav", measured), "Blue"},
                   {Source("b/2.wav", unwritable), "Blue"},
                   {Source("a/3.wav", {"output:x"}), "Blue"},
                   {Source("b/4.wav", {"output:x"}), "Blue"},
                   {Source("a/5.wav", {"output:x"}), ""},
                   {Source("a/6.wav", measured), "Red"}});
    F().ShowWindow();
    Convert();

    const auto records = Records();
    ASSERT_EQ(records.size(), 6u + 3u);
    const std::string tool = AppFolder() + "tools/dffmpeg.exe";
    using Args = std::vector<std::string>;
    // The albums in the order of their first file; a file without album tag is in none.
    EXPECT_EQ(records[6], (Args{tool, "--album-gain", OutputOfRow(0), OutputOfRow(2)}));
    EXPECT_EQ(records[7], (Args{tool, "--album-gain", OutputOfRow(1), OutputOfRow(3)}));
    EXPECT_EQ(records[8], (Args{tool, "--album-gain", OutputOfRow(5)}));
    // Every job was asked for the album mode's track gain.
    for (size_t job = 0; job < 6; ++job) {
        ASSERT_GE(records[job].size(), 2u);
        EXPECT_EQ(Args(records[job].end() - 3, records[job].end() - 1),
                  (Args{"--replaygain", "album"}))
            << job;
    }

    const std::string reason = "album gain failed: cannot write the gain tags";
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        const bool failed = row == 1 || row == 3;
        const std::string name = F().convertgrid.Cell(JobColumn::OutputName, row);
        EXPECT_EQ(name.rfind(failed ? FailedMark : DoneMark, 0), 0u) << name;
        EXPECT_EQ(name.find(DoneMark, 1), std::string::npos) << name;
        EXPECT_EQ(F().convertgrid.RowColor(row), failed ? FailedColor : DoneColor);
        EXPECT_EQ(F().convertgrid.RowHint(row), failed ? reason : "");
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{FinishedText(2, 6)});
    BatchCounts counts;
    counts.jobs = 6;
    counts.converted = 4;
    counts.failed = 2;
    // The summary where the gauge was.
    EXPECT_EQ(SummaryCounts(F().spSkinGauge1.Text()), "4 converted, 2 failed, 0 skipped");
    // The log has each step and what its tool said.
    const std::vector<std::string>& log = F().Memo1.Lines();
    BatchCounts done = counts;
    done.converted = 6;
    done.failed = 0;
    // The third step begins after the second failed.
    const std::string steps[] = {AlbumStepHint(done, 1, 3), AlbumStepHint(done, 2, 3),
                                 AlbumStepHint(counts, 3, 3)};
    for (const std::string& step : steps)
        EXPECT_NE(std::find(log.begin(), log.end(), step), log.end()) << step;
    EXPECT_EQ(std::count(log.begin(), log.end(), "album gain -1.00 dB"), 2);
    EXPECT_FALSE(app.toolrunning);
}

// "Back" or the close during the last job: the albums are not all written, and no
// album step runs.
TEST_F(AlbumStepTest, AStoppedBatchRunsNoAlbumStep) {
    const std::pair<const char*, std::function<void(TForm1&)>> stops[] = {
        {"Back", [](TForm1& f) { f.button1.Click(); }},
        {"close", [](TForm1& f) { f.FormClose(); }},
    };
    for (const auto& entry : stops) {
        // A lambda cannot take a structured binding before C++20's later compilers.
        const auto& stop = entry.second;
        SCOPED_TRACE(entry.first);
        fs::remove_all(recordDir_);
        MakeDirs(recordDir_);
        fs::remove_all(app.destfolder);
        const std::vector<std::string> script = Steered();
        SetAlbumFiles({{Source("a/1.wav", script), "Blue"},
                       {Source("a/2.wav", script), "Blue"},
                       {Source("a/3.wav", script), "Blue"}});
        OnEachStart([&](int job) {
            if (job < 3) return Go();
            stop(F());
        });
        Convert();
        EXPECT_EQ(Started(), 3);
        EXPECT_FALSE(app.toolrunning);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(BatchTest, AJobWhoseOutputIsItsSourceNeverStarts) {
    // The destination reaches the music folder through a link, and another file's
    // output is a hard link to its source.
    const std::string linked = Temp() / "linked";
    fs::create_directory_symlink(Temp() / "music", linked);
    app.destfolder = linked + "/";
    SetFormat("ffmpeg", kTemplate, "wav");
    const std::string one = Source("a/one.wav", {"output:overwritten"});
    const std::string other = Temp() / "other/";
    WriteFile(other + "two.wav", "output:new\n");
    WriteFile(other + "sub/three.wav", "output:overwritten\n");
    MakeDirs(music_ + "sub");
    fs::create_hard_link(other + "sub/three.wav", music_ + "sub/three.wav");
    SetFiles({{one, music_}, {other + "two.wav", other}, {other + "sub/three.wav", other}});
    Convert();

    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][2], other + "two.wav");
    EXPECT_EQ(ReadFile(music_ + "two.wav"), "new");
    EXPECT_EQ(ReadFile(one), "output:overwritten\n");
    EXPECT_EQ(ReadFile(other + "sub/three.wav"), "output:overwritten\n");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0),
              std::string(SameAsSourceMark) + "a/one.wav");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), std::string(DoneMark) + "two.wav");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 2),
              std::string(SameAsSourceMark) + "sub/three.wav");
    EXPECT_EQ(F().convertgrid.RowColor(0), FailedColor);
    EXPECT_EQ(F().convertgrid.Row(), 2);
    EXPECT_EQ(F().spSkinGauge1.Value(), F().spSkinGauge1.Max());
    EXPECT_EQ(
        MessageTexts(),
        std::vector<std::string>{
            "Finished\n2 of 3 files could not be converted.\nPoint at a marked row to see why."});
}

// Several jobs at once, each through its own runner. Each job's tool waits for a
// go-ahead file of its own, so the test decides when which job ends.
class SideBySideTest : public BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        app.jobs = 3;
    }
    std::string GoFile(int job) { return Temp() / ("go-" + std::to_string(job)); }
    void Release(int job) { WriteFile(GoFile(job), ""); }
    // A job that waits for its go-ahead, reports 10 s with 4 s done, and writes its output.
    std::vector<std::string> Waiting(int job, const std::string& last = "exit:0") {
        return {"await:" + GoFile(job), "out:  Duration: 00:00:10.00, start: 0.000000\\n",
                "out:size=  10kB time=4.00 bitrate= 1.0kbits/s\\r", "output:converted", last};
    }
    // The tools running now: children of this test program that have not ended.
    static int LiveTools() { return static_cast<int>(preview_test::LiveChildren(getpid()).size()); }
    // Calls `tick` every few milliseconds inside the batch's waits until the batch ends.
    void Drive(const std::function<void()>& tick) {
        clock_.start();
        QObject::disconnect(&driver_, nullptr, nullptr, nullptr);
        QObject::connect(&driver_, &QTimer::timeout, [this, tick] {
            if (clock_.elapsed() > 20000) {
                driver_.stop();
                ADD_FAILURE() << "the batch did not end";
                for (int j = 1; j <= 20; ++j) Release(j);
                return;
            }
            tick();
        });
        driver_.start(2);
    }
    std::vector<std::pair<std::string, std::string>> SevenFiles() {
        std::vector<std::pair<std::string, std::string>> files;
        for (int j = 1; j <= 7; ++j)
            files.push_back({Source(std::to_string(j) + ".wav", Waiting(j)), music_});
        return files;
    }
};

TEST_F(SideBySideTest, SevenJobsThreeAtATimeInRowOrder) {
    SetFiles(SevenFiles());
    int mostLive = 0, released = 0;
    std::vector<int> selectedWhileRunning, startOrder;
    bool runningRowsShown = true;
    Drive([&] {
        mostLive = std::max(mostLive, LiveTools());
        const std::vector<int> running = app.engine ? app.engine->Running() : std::vector<int>{};
        std::vector<int> fresh;
        for (const int row : running)
            if (std::find(startOrder.begin(), startOrder.end(), row) == startOrder.end())
                fresh.push_back(row);
        std::sort(fresh.begin(), fresh.end());
        startOrder.insert(startOrder.end(), fresh.begin(), fresh.end());
        const int started = Started();
        // Rows that run show it.
        for (const int row : running)
            if (F().convertgrid.RowColor(row) != RunningColor) runningRowsShown = false;
        // The jobs end out of order: the second before the first, and so on.
        const int order[] = {2, 1, 3, 5, 4, 6, 7};
        if (released < 7 && started >= std::min(7, released + 3) && started > 0) {
            const int job = order[released];
            if (job <= started) {
                selectedWhileRunning.push_back(F().convertgrid.Row());
                Release(job);
                ++released;
            }
        }
    });
    Convert();

    EXPECT_EQ(Started(), 7);
    // Started in row order: every row first seen running comes after those seen before.
    ASSERT_EQ(startOrder.size(), 7u);
    for (int j = 0; j < 7; ++j) EXPECT_EQ(startOrder[j], j);
    EXPECT_EQ(mostLive, 3);
    EXPECT_TRUE(runningRowsShown);
    // The selected row is the oldest job still running: row 0 until job 1 ends.
    ASSERT_GE(selectedWhileRunning.size(), 3u);
    EXPECT_EQ(selectedWhileRunning[0], 0);  // job 2 released while 1, 2, 3 ran
    EXPECT_EQ(selectedWhileRunning[1], 0);  // job 1 released while 1, 3, 4 ran
    EXPECT_EQ(selectedWhileRunning[2], 2);  // then job 3 is the oldest
    // The end comes once, after the last job.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
    EXPECT_EQ(openedFolders, std::vector<std::string>{app.destfolder});
    for (int r = 0; r < 7; ++r) EXPECT_EQ(F().convertgrid.RowColor(r), DoneColor) << r;
    EXPECT_EQ(F().spSkinGauge1.Value(), F().spSkinGauge1.Max());
    EXPECT_EQ(SummaryCounts(F().spSkinGauge1.Hint()), "7 converted, 0 failed, 0 skipped");
    EXPECT_FALSE(app.toolrunning);
    EXPECT_EQ(app.engine, nullptr);
}

TEST_F(SideBySideTest, SkipEndsTheOldestAndTheOthersGoOn) {
    SetFiles({{Source("1.wav", Waiting(1)), music_},
              {Source("2.wav", Waiting(2)), music_},
              {Source("3.wav", Waiting(3)), music_}});
    bool skipped = false;
    Drive([&] {
        if (!skipped && Started() == 3 && LiveTools() == 3) {
            skipped = true;
            F().button2.Click();  // "Skip": row 0 is selected
            Release(2);
            Release(3);
        }
    });
    Convert();
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(SkippedMark) + "1.mp3");
    EXPECT_EQ(F().convertgrid.RowHint(0), SkippedHint);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), std::string(DoneMark) + "2.mp3");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 2), std::string(DoneMark) + "3.mp3");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished\n1 of 3 files could not be "
                                                       "converted.\nPoint at a marked row to see "
                                                       "why."});
}

// Skip ends the selected row's job. When the user has selected a row whose job has
// ended or has not started yet, it ends the oldest running job instead.
struct SkipCase {
    const char* what;
    bool firstEnds;  // the first job ends before the click
    int selected;
    int skipped;
};

class SkipSelectedTest : public SideBySideTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipSelectedTest, EndsTheSelectedRunningRowOrElseTheOldestRunning) {
    F().ShowWindow();
    const SkipCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> files;
    for (int j = 1; j <= 4; ++j)
        files.push_back({Source(std::to_string(j) + ".wav", Waiting(j)), music_});
    SetFiles(files);
    messages.clear();
    const int before = Started();
    bool clicked = false, firstReleased = false;
    Drive([&] {
        if (clicked) return;
        if (c.firstEnds && !firstReleased) {
            if (Started() == before + 3 && LiveTools() == 3) {
                firstReleased = true;
                Release(1);
            }
            return;
        }
        // Three jobs run: rows 0 to 2, or 1 to 3 once the first has ended; the grid
        // shows the row to click.
        if (Started() != before + (c.firstEnds ? 4 : 3) || LiveTools() != 3) return;
        auto* view = static_cast<QTableView*>(F().convertgrid.Widget());
        if (view->visualRect(view->model()->index(c.selected, 0)).isEmpty()) return;
        clicked = true;
        input::ClickRow(F().convertgrid, c.selected);
        EXPECT_EQ(F().convertgrid.Row(), c.selected);
        input::Click(F().button2);  // "Skip"
        for (int j = 0; j < 4; ++j)
            if (j != c.skipped) Release(j + 1);
    });
    Convert();
    EXPECT_TRUE(clicked);
    for (int r = 0; r < 4; ++r) {
        const std::string name = std::to_string(r + 1) + ".mp3";
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, r),
                  std::string(r == c.skipped ? SkippedMark : DoneMark) + name);
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished\n1 of 4 files could not be "
                                                       "converted.\nPoint at a marked row to "
                                                       "see why."});
}

// Skip ends the selected row's job. When the user has selected a row whose job has
// ended or has not started yet, it ends the oldest running job instead.
INSTANTIATE_TEST_SUITE_P(
    SelectedRows, SkipSelectedTest,
    ::testing::Values(SkipCase{"a waiting row", false, 3, 0}, SkipCase{"an ended row", true, 0, 1},
                      SkipCase{"a running row that is not the oldest", false, 2, 2}),
    [](const ::testing::TestParamInfo<SkipCase>& test) { return RowName(test.param.what); });

// A "Convert" click that lands while "Back" still waits for the running tools to stop
// starts no batch inside the old one: the window stays in step 2 with nothing running,
// and converting afterwards runs the whole list as ever.
TEST_F(SideBySideTest, ConvertClickedInsideBacksWaitStartsNothing) {
    F().ShowWindow();
    int round = 0;
    for (const int atOnce : {1, 3}) {
        SCOPED_TRACE(atOnce);
        app.jobs = atOnce;
        const int base = 3 * round++;
        const std::string tag = std::to_string(atOnce);
        // Tools that write nothing, so that no question comes before the next batch.
        std::vector<std::pair<std::string, std::string>> files;
        for (int j = 1; j <= 3; ++j)
            files.push_back({Source(tag + "/" + std::to_string(j) + ".wav",
                                    {"await:" + GoFile(base + j), "exit:0"}),
                             music_});
        SetFiles(files);
        messages.clear();
        openedFolders.clear();
        const int before = Started();
        bool backClicked = false, convertInsideWait = false;
        Drive([&] {
            if (backClicked || Started() != before + atOnce || LiveTools() != atOnce) return;
            backClicked = true;
            // Handled by the first turn of Back's wait for the tools to end.
            QTimer::singleShot(0, [&] {
                convertInsideWait = app.wizardstep == WizardStep::List && app.stoprequested;
                input::Click(F().button2);  // "Convert"
            });
            input::Click(F().button1);  // "Back"
        });
        Convert();
        EXPECT_TRUE(convertInsideWait);
        EXPECT_EQ(Started(), before + atOnce);  // no job of a second batch
        EXPECT_EQ(LiveTools(), 0);
        EXPECT_FALSE(app.toolrunning);
        EXPECT_FALSE(app.stoprequested);
        EXPECT_EQ(app.engine, nullptr);
        EXPECT_EQ(app.wizardstep, WizardStep::List);
        EXPECT_EQ(F().button2.Caption(), "Convert");
        EXPECT_TRUE(F().stringgrid2.Visible());
        EXPECT_FALSE(F().convertgrid.Visible());
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(openedFolders.empty());

        for (int j = 1; j <= 3; ++j) Release(base + j);
        F().button2.Click();  // "Convert" once Back is done
        EXPECT_EQ(Started(), before + atOnce + 3);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
        F().button1.Click();  // Back, for the next round
    }
}

// However high the settings' "Jobs:" line, no more tools run at once than twice the
// usable processors.
TEST_F(SideBySideTest, AJobsSettingAboveTwicePerProcessorRunsTwicePerProcessor) {
    app.jobs = 1000;
    const int most = 2 * std::max(1, UsableProcessors());
    std::vector<std::pair<std::string, std::string>> files;
    for (int j = 1; j <= most + 2; ++j)
        files.push_back({Source(std::to_string(j) + ".wav", Waiting(j)), music_});
    SetFiles(files);
    int mostLive = 0;
    bool released = false;
    Drive([&] {
        mostLive = std::max(mostLive, LiveTools());
        if (released || Started() != most || LiveTools() != most) return;
        released = true;
        for (int j = 1; j <= most + 2; ++j) Release(j);
    });
    Convert();
    EXPECT_TRUE(released);
    EXPECT_EQ(mostLive, most);
    EXPECT_EQ(Started(), most + 2);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
}

TEST_F(SideBySideTest, BackAndCloseStopEveryRunningJobAndStartNoMore) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "Back");
        // Tools that write their output only when released: a stop leaves none.
        std::vector<std::pair<std::string, std::string>> files;
        for (int j = 1; j <= 5; ++j)
            files.push_back({Source((close ? "c" : "b") + std::to_string(j) + ".wav",
                                    {"await:" + GoFile(j), "exit:0"}),
                             music_});
        SetFiles(files);
        const int before = Started();
        bool stopped = false;
        Drive([&] {
            if (!stopped && Started() == before + 3 && LiveTools() == 3) {
                stopped = true;
                if (close)
                    F().FormClose();
                else
                    F().button1.Click();  // "Back"
            }
        });
        Convert();
        EXPECT_TRUE(stopped);
        EXPECT_EQ(Started(), before + 3);  // no new start
        EXPECT_EQ(LiveTools(), 0);
        EXPECT_FALSE(app.toolrunning);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(openedFolders.empty());
        if (!close) {
            EXPECT_EQ(app.wizardstep, WizardStep::List);
            EXPECT_FALSE(app.stoprequested);
        }
    }
}

TEST_F(SideBySideTest, AFailingJobIsMarkedWithItsReasonWhileTheOthersRun) {
    SetFiles({{Source("1.wav", Waiting(1)), music_},
              {Source("2.wav", {"out:dffmpeg.exe: cannot read audio from 2.wav: Invalid data "
                                "found when processing input\\n",
                                "exit:1"}),
               music_},
              {Source("3.wav", Waiting(3)), music_}});
    Drive([&] {
        if (Started() == 3 && F().convertgrid.RowColor(1) == FailedColor) {
            Release(1);
            Release(3);
        }
    });
    Convert();
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), std::string(FailedMark) + "2.mp3");
    EXPECT_EQ(F().convertgrid.RowHint(1),
              "cannot read audio from 2.wav: Invalid data found when processing input");
    EXPECT_EQ(F().convertgrid.RowColor(0), DoneColor);
    EXPECT_EQ(F().convertgrid.RowColor(2), DoneColor);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished\n1 of 3 files could not be "
                                                       "converted.\nPoint at a marked row to see "
                                                       "why."});
}

TEST_F(SideBySideTest, TheGaugeFollowsTheWholeBatch) {
    // Two jobs of 10 s running: 4 s done of each, then one ends.
    app.jobs = 2;
    auto reporting = [this](int job) {
        return std::vector<std::string>{"out:  Duration: 00:00:10.00, start: 0.000000\\n",
                                        "out:size=  10kB time=4.00 bitrate= 1.0kbits/s\\r",
                                        "await:" + GoFile(job), "output:converted", "exit:0"};
    };
    SetFiles({{Source("1.wav", reporting(1)), music_},
              {Source("2.wav", reporting(2)), music_},
              {Source("3.wav", reporting(3)), music_}});
    std::vector<std::pair<int, int>> seen;
    Drive([&] {
        const auto now = std::make_pair(F().spSkinGauge1.Value(), F().spSkinGauge1.Max());
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        if (Started() == 2 && now == std::make_pair(8, 30)) Release(1);
        if (Started() == 3 && now == std::make_pair(18, 30)) {
            Release(2);
            Release(3);
        }
    });
    Convert();
    // Both running jobs at 4 s of 10 (the third counts as the average length), then
    // the first whole and the other two at 4 s, then everything.
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(8, 30)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(18, 30)), seen.end());
    EXPECT_EQ(F().spSkinGauge1.Max(), 30);
    EXPECT_EQ(F().spSkinGauge1.Value(), 30);
}

// Outputs that are there already: the user replaces them, keeps them (their jobs do
// not run and do not count as failures), or cancels before anything runs.
class ExistingOutputsTest : public BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        one_ = Source("1.wav", {"output:new one"});
        two_ = Source("sub/2.wav", {"output:new two"});
        three_ = Source("3.wav", {"output:new three"});
        SetFiles({{one_, music_}, {two_, music_}, {three_, music_}});
        // Two of the three outputs exist, with an old time stamp.
        for (const char* name : {"1.mp3", "sub/2.mp3"}) {
            WriteFile(app.destfolder + name, std::string("mine ") + name);
            fs::last_write_time(app.destfolder + name, old_);
        }
    }
    fs::file_time_type old_ = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    std::string one_, two_, three_;
};

TEST_F(ExistingOutputsTest, ReplaceConvertsEveryFile) {
    ScriptQuestion(0);  // "&Replace"
    Convert();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Files Already Exist");
    EXPECT_EQ(questions[0].text, "2 of 3 converted files already exist in the destination folder.");
    EXPECT_EQ(questions[0].buttons,
              (std::vector<std::string>{"&Replace", "&Skip Them", "&Update Changed", "Cancel"}));
    EXPECT_EQ(Started(), 3);
    EXPECT_EQ(ReadFile(app.destfolder + "1.mp3"), "new one");
    EXPECT_EQ(ReadFile(app.destfolder + "sub/2.mp3"), "new two");
    EXPECT_EQ(ReadFile(app.destfolder + "3.mp3"), "new three");
    EXPECT_GT(fs::last_write_time(app.destfolder + "1.mp3"), old_);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
}

TEST_F(ExistingOutputsTest, SkipThemKeepsTheFilesAndMarksTheirRows) {
    ScriptQuestion(1);  // "&Skip Them"
    Convert();
    ASSERT_EQ(questions.size(), 1u);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][2], three_);
    for (const char* name : {"1.mp3", "sub/2.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(app.destfolder + name), std::string("mine ") + name);
        EXPECT_EQ(fs::last_write_time(app.destfolder + name), old_);
    }
    EXPECT_EQ(ReadFile(app.destfolder + "3.mp3"), "new three");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(ExistsMark) + "1.mp3");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1),
              std::string(ExistsMark) + "sub/2.mp3");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 2), std::string(DoneMark) + "3.mp3");
    EXPECT_EQ(F().convertgrid.RowColor(0), ExistsColor);
    EXPECT_EQ(F().convertgrid.RowColor(2), DoneColor);
    // Kept files are no failures.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
    EXPECT_EQ(openedFolders, std::vector<std::string>{app.destfolder});

    // Converting again asks again, with every output there now.
    F().button1.Click();  // Back
    ScriptQuestion(1);
    messages.clear();
    F().button2.Click();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].text, "3 of 3 converted files already exist in the destination folder.");
    EXPECT_EQ(Started(), 1);
}

TEST_F(ExistingOutputsTest, UpdateChangedConvertsOnlyWhatChangedSince) {
    // The first source is older than its output, the second newer.
    fs::last_write_time(one_, old_ - std::chrono::hours(1));
    ScriptQuestion(2);  // "&Update Changed"
    Convert();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(ReadFile(app.destfolder + "1.mp3"), "mine 1.mp3");
    EXPECT_EQ(ReadFile(app.destfolder + "sub/2.mp3"), "new two");
    EXPECT_EQ(ReadFile(app.destfolder + "3.mp3"), "new three");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(ExistsMark) + "1.mp3");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});

    // Again: nothing changed, nothing runs. Then the third source changes its size but
    // keeps an old time (restored from a copy): only it runs.
    for (const bool changeThree : {false, true}) {
        SCOPED_TRACE(changeThree);
        F().button1.Click();  // Back
        if (changeThree) {
            WriteFile(three_, ReadFile(three_) + "\n\n\n");  // blank lines: the same script
            fs::last_write_time(three_, old_);
            WriteFile(app.destfolder + "sub/2.mp3", "two kept");
        }
        const int before = Started();
        ScriptQuestion(2);
        messages.clear();
        F().button2.Click();
        EXPECT_EQ(Started() - before, changeThree ? 1 : 0);
        EXPECT_EQ(ReadFile(app.destfolder + "sub/2.mp3"), changeThree ? "two kept" : "new two");
    }
}

TEST_F(ExistingOutputsTest, CancelStaysInTheListStepAndRunsNothing) {
    ScriptQuestion(3);  // "Cancel"
    Convert();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_EQ(F().button2.Caption(), "Convert");
    EXPECT_TRUE(F().stringgrid2.Visible());
    EXPECT_FALSE(F().convertgrid.Visible());
    EXPECT_EQ(Started(), 0);
    EXPECT_FALSE(fs::exists(app.destfolder + "3.mp3"));
    EXPECT_EQ(fs::last_write_time(app.destfolder + "1.mp3"), old_);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(openedFolders.empty());
}

TEST_F(BatchTest, NothingThereAsksNothing) {
    SetFiles({{Source("1.wav", {"output:new"}), music_}});
    Convert();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(ReadFile(app.destfolder + "1.mp3"), "new");
}

// Converting a folder into itself: no job writes over a listed file or another job's
// output. A listed file that is what another job writes (an earlier run's output) is
// kept as that job's output and is no source itself.
TEST_F(BatchTest, OutputsNeverLandOnSourcesOrEachOther) {
    app.destfolder = music_;
    const std::string songFlac = Source("song.flac", {"output:from song.flac"});
    const std::string songMp3 = Source("song.mp3", {"output:from song.mp3"});
    const std::string xFlac = Source("x.flac", {"output:from x.flac"});
    const std::string xWav = Source("x.wav", {"output:from x.wav"});
    const std::string y = Source("sub/y.wav", {"output:from y.wav"});
    SetFiles({{songFlac, music_}, {songMp3, music_}, {xFlac, music_}, {xWav, music_}, {y, music_}});
    const std::string songMp3Before = ReadFile(songMp3);
    Convert();

    EXPECT_TRUE(questions.empty());  // the only file there is a listed one
    const std::string done = DoneMark;
    const std::vector<std::string> names = {std::string(ExistsMark) + "song.mp3", done + "x.mp3",
                                            done + "x (2).mp3", done + "sub/y.mp3"};
    ASSERT_EQ(F().convertgrid.RowCount(), 4);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, r), names[r]);
    EXPECT_EQ(ReadFile(songMp3), songMp3Before);
    EXPECT_FALSE(fs::exists(music_ + "song (2).mp3"));
    EXPECT_EQ(ReadFile(music_ + "x.mp3"), "from x.flac");
    EXPECT_EQ(ReadFile(music_ + "x (2).mp3"), "from x.wav");
    EXPECT_EQ(ReadFile(music_ + "sub/y.mp3"), "from y.wav");
    EXPECT_EQ(Started(), 3);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
}

// The gauge says how far the whole batch is, drawn on it (and as its hint): files that
// failed or were skipped are counted apart, never as converted. Every ended row is
// marked, the converted ones too. One job at a time the gauge still follows each file.
TEST_F(BatchTest, TheGaugeCountsConvertedFailedAndSkippedFilesApart) {
    F().ShowWindow();
    auto* bar = static_cast<QProgressBar*>(F().spSkinGauge1.Widget());
    int round = 0;
    for (const int atOnce : {1, 3}) {
        SCOPED_TRACE(atOnce);
        app.jobs = atOnce;
        const std::string tag = std::to_string(++round) + "/";
        // Row 0 converts, row 1 fails, row 2 is there already and kept, row 3 converts;
        // rows 0 and 3 wait until the first start has been looked at.
        const std::string go1 = go_ + std::to_string(round) + "-1";
        const std::string go4 = go_ + std::to_string(round) + "-4";
        SetFiles({{Source(tag + "1.wav", {"await:" + go1, "output:converted"}), music_},
                  {Source(tag + "2.wav", {"out:cannot encode\\n", "exit:3"}), music_},
                  {Source(tag + "3.wav", {"output:new"}), music_},
                  {Source(tag + "4.wav", {"await:" + go4, "output:converted"}), music_}});
        MakeDirs(app.destfolder + tag);
        WriteFile(app.destfolder + tag + "3.mp3", "mine");
        ScriptQuestion(1);  // "&Skip Them"
        messages.clear();
        std::string atFirstStart;
        bool shownAtFirstStart = false;
        OnEachStart([&](int job) {
            if (job != 1) return;
            atFirstStart = F().spSkinGauge1.Text();
            shownAtFirstStart =
                bar->isTextVisible() && bar->text() == QString::fromStdString(atFirstStart);
            WriteFile(go1, "");
            WriteFile(go4, "");
        });
        Convert();

        EXPECT_TRUE(shownAtFirstStart);
        EXPECT_EQ(atFirstStart.rfind("0 of 4 files converted", 0), 0u) << atFirstStart;
        // At the end, the batch's summary.
        const std::string end = F().spSkinGauge1.Text();
        EXPECT_EQ(SummaryCounts(end), "2 converted, 1 failed, 1 skipped");
        EXPECT_EQ(F().spSkinGauge1.Hint(), end);
        // Drawn on the gauge, whole.
        EXPECT_TRUE(bar->isTextVisible());
        EXPECT_EQ(bar->text(), QString::fromStdString(end));
        EXPECT_LT(QFontMetrics(bar->font()).horizontalAdvance(bar->text()), bar->width() - 8);
        EXPECT_EQ(F().spSkinGauge1.Value(), F().spSkinGauge1.Max());

        const struct {
            std::string name;
            int color;
        } rows[] = {{std::string(DoneMark) + tag + "1.mp3", DoneColor},
                    {std::string(FailedMark) + tag + "2.mp3", FailedColor},
                    {std::string(ExistsMark) + tag + "3.mp3", ExistsColor},
                    {std::string(DoneMark) + tag + "4.mp3", DoneColor}};
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, r), rows[r].name);
            EXPECT_EQ(F().convertgrid.RowColor(r), rows[r].color);
        }
        EXPECT_EQ(F().convertgrid.RowHint(0), "");
        EXPECT_EQ(ReadFile(app.destfolder + tag + "3.mp3"), "mine");
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished\n1 of 4 files could not be "
                                                           "converted.\nPoint at a marked row to "
                                                           "see why."});
        F().button1.Click();  // Back, for the next round
    }
}

// A source already in the format is copied by the batch itself: no tool starts for it,
// its row says it was copied and its output holds the source's bytes, while the other
// jobs run their tools as ever. One job at a time and side by side.
TEST_F(BatchTest, ACopyStartsNoToolAndItsRowSaysCopied) {
    F().ShowWindow();
    SetFormat("ffmpeg", "-vn -c:a libmp3lame -b:a $abrk -ac $ac", "mp3");
    WindowOptions().options.copySame = true;
    const std::string copied = music_ + "it's \"copied\" caf\xE9.mp3";
    MakeDirs(music_);
    std::string made;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", "-ac", "2", "-c:a", "libmp3lame", "-b:a",
                          "96k", copied},
                         &made),
              0)
        << made;
    const std::string converted = Source("b.wav", {"output:converted"});
    int round = 0;
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE(atOnce);
        app.jobs = atOnce;
        app.destfolder = Temp() / ("out" + std::to_string(++round) + "/");
        SetFiles({{copied, music_}, {converted, music_}});
        messages.clear();
        const int before = Started();
        Convert();

        EXPECT_EQ(Started(), before + 1);  // b.wav's tool, and none for the copy
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0),
                  std::string(CopiedMark) + "it's \"copied\" caf\xE9.mp3");
        EXPECT_EQ(F().convertgrid.RowHint(0), CopiedHint);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), std::string(DoneMark) + "b.mp3");
        EXPECT_EQ(ReadFile(app.destfolder + "it's \"copied\" caf\xE9.mp3"), ReadFile(copied));
        EXPECT_EQ(ReadFile(app.destfolder + "b.mp3"), "converted");
        EXPECT_EQ(SummaryCounts(F().spSkinGauge1.Text()),
                  "1 converted, 1 copied, 0 failed, 0 skipped");
        EXPECT_EQ(F().spSkinGauge1.Value(), F().spSkinGauge1.Max());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
        F().button1.Click();  // Back, for the next round
    }
    WindowOptions() = {};
}

// From the Options: a lossy source copied with its own extension; put in place as a
// reflink where the file system cannot make one (the build's ext4), which "Finished"
// says once, and as a hard link, which it can.
TEST_F(BatchTest, LossySourcesAndLinksFromTheOptions) {
    F().ShowWindow();
    SetFormat("ffmpeg", "-vn -c:a libmp3lame -b:a $abrk -ac $ac", "mp3");
    WindowOptions().options.lossyCopy = true;
    const std::string aac = music_ + "a.m4a";
    MakeDirs(music_);
    std::string made;
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", "-c:a", "aac", aac},
                         &made),
              0)
        << made;
    const std::string other = music_ + "sub/c.m4a";
    fs::create_directories(music_ + "sub");
    fs::copy_file(aac, other);
    const std::string converted = Source("b.wav", {"output:converted"});
    const struct {
        LinkMode link;
        std::vector<std::string> said;
        bool sameInode;
    } cases[] = {
        {LinkMode::Reflink, {}, false},
        {LinkMode::Hard, {"Finished"}, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(LinkModeName(c.link));
        WindowOptions().options.link = c.link;
        app.destfolder = Temp() / ("out" + std::to_string(++round) + "/");
        SetFiles({{aac, music_}, {converted, music_}, {other, music_}});
        messages.clear();
        Convert();
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0),
                  std::string(CopiedMark) + "a.m4a");
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), std::string(DoneMark) + "b.mp3");
        EXPECT_EQ(ReadFile(app.destfolder + "a.m4a"), ReadFile(aac));
        EXPECT_EQ(ReadFile(app.destfolder + "sub/c.m4a"), ReadFile(other));
        EXPECT_EQ(fs::equivalent(app.destfolder + "a.m4a", aac), c.sameInode);
        EXPECT_EQ(SummaryCounts(F().spSkinGauge1.Text()),
                  "1 converted, 2 copied, 0 failed, 0 skipped");
        const std::vector<std::string> said =
            c.said.empty()
                ? std::vector<std::string>{"Finished\nReflinks cannot be made in " +
                                           app.destfolder.substr(0, app.destfolder.size() - 1) +
                                           " (Operation not supported): the files are copied."}
                : c.said;
        EXPECT_EQ(MessageTexts(), said);
        F().button1.Click();  // Back, for the next round
    }
    WindowOptions() = {};
}

// A batch that is stopped, by "Back" or by closing the window, leaves no empty folder
// that it made in the destination; folders that were there before stay, empty or not,
// and so does every folder holding a converted file.
TEST_F(SideBySideTest, AStoppedBatchLeavesNoEmptyFolderItMade) {
    F().ShowWindow();
    const struct {
        const char* what;
        bool close;
        int atOnce;
    } cases[] = {{"Back, one at a time", false, 1},
                 {"Back, three at a time", false, 3},
                 {"the close, three at a time", true, 3}};  // last: the window stays closed
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.jobs = c.atOnce;
        const int base = 3 * round++;
        app.destfolder = Temp() / ("out" + std::to_string(round) + "/");
        const std::string out = app.destfolder;
        MakeDirs(out + "old empty");
        MakeDirs(out + "kept");
        // Row 0 converts at once; rows 1 and 2 wait for a go-ahead that never comes and
        // write nothing.
        SetFiles({{Source("done/1.wav", {"output:converted"}), music_},
                  {Source("new/deep er/2.wav", {"await:" + GoFile(base + 2), "exit:0"}), music_},
                  {Source("kept/3.wav", {"await:" + GoFile(base + 3), "exit:0"}), music_}});
        messages.clear();
        bool stopped = false;
        Drive([&] {
            // Row 0 has written its file, and the waiting jobs run (one at a time: row 1).
            const int waiting = c.atOnce == 1 ? 1 : 2;
            if (stopped || !fs::exists(out + "done/1.mp3") || LiveTools() != waiting ||
                F().convertgrid.RowColor(0) != DoneColor)
                return;
            stopped = true;
            if (c.close)
                F().FormClose();
            else
                input::Click(F().button1);  // "Back"
        });
        Convert();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(LiveTools(), 0);
        EXPECT_EQ(ReadFile(out + "done/1.mp3"), "converted");
        EXPECT_FALSE(fs::exists(out + "new/deep er"));
        EXPECT_FALSE(fs::exists(out + "new"));
        EXPECT_TRUE(fs::is_directory(out + "kept"));
        EXPECT_TRUE(fs::is_directory(out + "old empty"));
        EXPECT_TRUE(fs::is_directory(out));
        EXPECT_TRUE(messages.empty());
    }
}

// "Back" during a batch and "Start Over" share a place, as do "Convert" and "Skip": the
// second click of a double click lands on a button that now means something else, and
// is ignored. A click after the double-click interval is a new click.
TEST_F(SideBySideTest, ADoubleClickOnBackKeepsTheList) {
    F().ShowWindow();
    const int interval = DoubleClickIntervalMs();
    ASSERT_GT(interval, 50);
    const struct {
        const char* what;
        int atOnce;
        bool insideBacksWait;  // the second click arrives while Back stops the tools
        int gap;               // ms between the two clicks
        bool startsOver;
    } cases[] = {
        {"one at a time, after Back", 1, false, 50, false},
        {"three at a time, inside Back's wait", 3, true, 50, false},
        {"one at a time, inside Back's wait", 1, true, 50, false},
        {"a click after the interval", 3, false, 2 * interval, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.jobs = c.atOnce;
        const int base = 3 * round++;
        const std::string tag = std::to_string(round);
        std::vector<std::pair<std::string, std::string>> files;
        for (int j = 1; j <= 3; ++j)
            files.push_back({Source(tag + "/" + std::to_string(j) + ".wav",
                                    {"await:" + GoFile(base + j), "exit:0"}),
                             music_});
        SetFiles(files);
        const std::string firstName = F().stringgrid2.Cell(FileColumn::Name, 0);
        ASSERT_FALSE(firstName.empty());
        bool clicked = false, secondInsideWait = false;
        Drive([&] {
            if (clicked || LiveTools() != c.atOnce) return;
            clicked = true;
            if (c.insideBacksWait) {
                QTimer::singleShot(0, [&] {
                    secondInsideWait = app.wizardstep == WizardStep::List && app.stoprequested;
                    input::ClickAgain(F().button1, c.gap);
                });
                input::Click(F().button1);  // "Back"
            } else {
                input::Click(F().button1);  // "Back"
                input::ClickAgain(F().button1, c.gap);
            }
        });
        Convert();
        ASSERT_TRUE(clicked);
        if (c.insideBacksWait) {
            EXPECT_TRUE(secondInsideWait);
        }
        EXPECT_EQ(LiveTools(), 0);
        if (c.startsOver) {
            EXPECT_EQ(app.wizardstep, WizardStep::Select);
            EXPECT_EQ(F().stringgrid2.RowCount(), 1);
            EXPECT_EQ(F().stringgrid2.Cell(FileColumn::Name, 0), "");
            continue;
        }
        EXPECT_EQ(app.wizardstep, WizardStep::List);
        EXPECT_EQ(F().button1.Caption(), "Start Over");
        EXPECT_TRUE(F().stringgrid2.Visible());
        EXPECT_EQ(F().stringgrid2.RowCount(), 3);
        EXPECT_EQ(F().stringgrid2.Cell(FileColumn::Name, 0), firstName);
        // The next click, after the interval, is a click again.
        input::Click(F().button1);  // "Start Over"
        EXPECT_EQ(app.wizardstep, WizardStep::Select);
    }
}

// A double click on "Convert": its second click lands on "Skip" and skips nothing.
TEST_F(BatchTest, ADoubleClickOnConvertSkipsNothing) {
    F().ShowWindow();
    SetFiles({{Source("1.wav", Steered()), music_}, {Source("2.wav", {"output:ok"}), music_}});
    ShowListStep();
    bool clicked = false;
    OnEachStart([&](int job) {
        if (job != 1) return;
        clicked = true;
        input::ClickAgain(F().button2, 50);  // lands on "Skip"
        Go();
    });
    input::Click(F().button2);  // "Convert"
    driver_.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(Started(), 2);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(DoneMark) + "1.mp3");
    EXPECT_EQ(ReadFile(app.destfolder + "1.mp3"), "converted");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
}

}  // namespace

// "Mirror the folder" in the Options: a second batch after a rename and a deletion in
// the library moves the renamed file's output instead of converting it, removes the
// deleted one's, and "Finished" says how many; without the option nothing is removed.
TEST_F(BatchTest, MirrorTheFolderMovesAndRemovesAndSaysHowMany) {
    F().ShowWindow();
    const std::string a = Source("A/a.wav", {"output:song a"});
    const std::string b = Source("A/b.wav", {"output:song b"});
    SetFiles({{a, music_}, {b, music_}});
    WindowOptions().options.mirror = true;
    messages.clear();
    Convert();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Finished\n0 outputs moved, 0 removed."}));
    EXPECT_EQ(ReadFile(app.destfolder + "A/a.mp3"), "song a");
    F().button1.Click();  // Back

    fs::rename(a, music_ + "A/z.wav");
    fs::remove(b);
    SetFiles({{music_ + "A/z.wav", music_}});
    messages.clear();
    Convert();
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(MovedMark) + "A/z.mp3");
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Finished\n1 output moved, 1 removed."}));
    EXPECT_EQ(ReadFile(app.destfolder + "A/z.mp3"), "song a");
    EXPECT_FALSE(fs::exists(app.destfolder + "A/a.mp3"));
    EXPECT_FALSE(fs::exists(app.destfolder + "A/b.mp3"));
    EXPECT_EQ(Records().size(), 2u);  // the first batch's two conversions, no other
    F().button1.Click();

    // A file of the folder that is there but not listed this time keeps its output.
    Source("A/c.wav", {"output:song c"});
    SetFiles({{music_ + "A/c.wav", music_}});
    messages.clear();
    Convert();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Finished\n0 outputs moved, 0 removed."}));
    EXPECT_EQ(ReadFile(app.destfolder + "A/z.mp3"), "song a");
    F().button1.Click();

    // Off again: a deleted source's output stays, and "Finished" says nothing more.
    WindowOptions().options.mirror = false;
    fs::remove(music_ + "A/z.wav");
    Source("A/d.wav", {"output:song d"});
    SetFiles({{music_ + "A/d.wav", music_}});
    messages.clear();
    Convert();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Finished"}));
    EXPECT_TRUE(fs::exists(app.destfolder + "A/z.mp3"));
    WindowOptions() = {};
}
