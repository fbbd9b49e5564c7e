// The preview player with a fake player tool: Play, Stop, going on through the list,
// row clicks while a file plays, and the waits that nest inside one another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>

#include "filelist/file_list.h"
#include "main/wizard.h"
#include "platform/posix/command_line.h"
#include "platform/posix/process_lookup.h"
#include "platform/qt/application.h"
#include "playback/preview.h"
#include "playback/preview_support.h"
#include "support/form_fixture.h"
#include "support/input.h"

using namespace vk;

namespace {
using namespace std::chrono_literals;
using namespace preview_test;

class PreviewTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        InstallFakeTool(AppFolder());
        record.path = Temp() / "record.txt";
        setenv("FAKEPLAYER_RECORD", record.path.c_str(), 1);
        unsetenv("FAKEPLAYER_MS");
        unsetenv("FAKEPLAYER_WATCH");
        CreateForm();
    }

    void TearDown() override {
        FormFixture::TearDown();
        unsetenv("FAKEPLAYER_RECORD");
    }

    // Lists one file per entry of `ms` (its playing time) through the file dialog;
    // file i is tagged "Song i".
    void List(const std::vector<int>& ms) {
        for (size_t i = 0; i < ms.size(); ++i) {
            paths.push_back(Temp() / ("music/song " + std::to_string(i) + ".mp3"));
            WriteMusicFile(paths.back(), ms[i], "Song " + std::to_string(i));
        }
        ScriptFileDialog(true, paths);
        F().button1.Click();
        ASSERT_EQ(app.wizardstep, WizardStep::List);
        ASSERT_EQ(F().stringgrid2.RowCount(), static_cast<int>(ms.size()));
    }

    // The rows of the files started so far, in order (-1 for a file not listed).
    std::vector<int> PlayedRows() const {
        std::vector<int> rows;
        for (const std::string& file : record.Started()) {
            int row = -1;
            for (size_t i = 0; i < paths.size(); ++i)
                if (paths[i] == file) row = static_cast<int>(i);
            rows.push_back(row);
        }
        return rows;
    }

    // The title the details panel shows, or "" when it shows none.
    std::string ShownTitle() {
        for (const std::string& line : F().status.Items())
            if (line.rfind("Title: ", 0) == 0) return line.substr(7);
        return "";
    }

    bool Playing() { return !F().button3.Enabled() && F().button4.Enabled() && app.toolrunning; }
    bool Idle() { return F().button3.Enabled() && !F().button4.Enabled() && !app.toolrunning; }
    bool Ended() { return !F().button3.Enabled() && F().button4.Enabled() && !app.toolrunning; }

    bool WaitForStarts(size_t count, std::chrono::milliseconds deadline = 10s) {
        return PumpUntil([&] { return record.Started().size() >= count; }, deadline);
    }

    // Runs `script` to its end; a timed-out script presses Stop to unwind its waits.
    void RunScript(std::vector<Script::Step> steps, int deadlineMs = 15000) {
        Script script(std::move(steps), deadlineMs, [this] { F().button4Click(); });
        ASSERT_TRUE(PumpUntil([&] { return script.Finished(); }, 60s));
        ASSERT_FALSE(script.TimedOut()) << "stuck before step " << script.StepsReached();
    }

    bool NoPlayerLeft() { return ToolProcessesIn(Temp().Path() + "/").empty(); }

    Record record;
    std::vector<std::string> paths;
};

// Play on a row: the list plays on from there, wrapping after the last row, and each
// row's details are in the panel while its file plays.
struct RoundCase {
    const char* name;
    int rows;
    int startRow;
    std::vector<int> expected;
};

const RoundCase kRounds[] = {
    {"ThreeRowsFromRow1", 3, 1, {1, 2, 0, 1, 2}},
    {"TwoRowsFromRow0", 2, 0, {0, 1, 0, 1}},
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class PreviewRoundTest : public PreviewTest, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(PreviewRoundTest, PlaysOnThroughTheListAndWrapsUntilStopped) {
    const RoundCase& c = GetParam();
    List(std::vector<int>(static_cast<size_t>(c.rows), 250));
    F().stringgrid2.ClickRow(c.startRow);
    F().button3.Click();
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(F().status.Visible());

    // The details shown at the moment each file has started.
    std::vector<std::string> titles;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const size_t started = record.Started().size();
            if (started > titles.size()) titles.push_back(ShownTitle());
            return started >= c.expected.size();
        },
        20s));
    F().button4.Click();
    HandleWaitingEvents();

    EXPECT_EQ(PlayedRows(), c.expected);
    std::vector<std::string> expectedTitles;
    for (int row : c.expected) expectedTitles.push_back("Song " + std::to_string(row));
    EXPECT_EQ(titles, expectedTitles);
    EXPECT_EQ(F().stringgrid2.Row(), c.expected.back());
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(NoPlayerLeft());
    EXPECT_TRUE(MessageTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Rounds, PreviewRoundTest, ::testing::ValuesIn(kRounds),
                         [](const ::testing::TestParamInfo<RoundCase>& test) {
                             return std::string(test.param.name);
                         });

TEST_F(PreviewTest, OneRowPlaysOnceThenStaysEndedUntilStop) {
    List({200});
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return !record.Ended().empty() && !app.toolrunning; }, 10s));
    HandleWaitingEvents();
    EXPECT_EQ(PlayedRows(), std::vector<int>{0});
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ShownTitle(), "Song 0");

    // A row click in the ended state shows the details but plays nothing.
    F().status.Clear();
    F().stringgrid2.ClickRow(0);
    HandleWaitingEvents();
    EXPECT_EQ(ShownTitle(), "Song 0");
    EXPECT_EQ(PlayedRows(), std::vector<int>{0});
    EXPECT_TRUE(Ended());

    // Stop has no tool to stop: only the buttons change.
    F().button4.Click();
    EXPECT_TRUE(Idle());
    HandleWaitingEvents();
    EXPECT_EQ(PlayedRows(), std::vector<int>{0});
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(NoPlayerLeft());
}

TEST_F(PreviewTest, PlayOnARowWithoutPathDoesNothing) {
    List({200, 200});
    F().stringgrid2.SetCell(FileColumn::Path, 0, "");
    F().Memo1.Clear();
    F().Memo1.Add("earlier tool log");
    F().button3.Click();
    HandleWaitingEvents();
    EXPECT_TRUE(record.Lines().empty());
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(F().status.Visible());
    EXPECT_EQ(F().Memo1.Lines(), std::vector<std::string>{"earlier tool log"});
}

TEST_F(PreviewTest, StopWhilePlayingKeepsTheRowAndStartsNothingMore) {
    List({200, 10000, 200});
    F().stringgrid2.ClickRow(1);
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));
    F().button4.Click();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(record.Terminated(), std::vector<std::string>{paths[1]});
    EXPECT_TRUE(NoPlayerLeft());
    HandleWaitingEvents();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(PlayedRows(), std::vector<int>{1});
    EXPECT_EQ(F().stringgrid2.Row(), 1);
    EXPECT_EQ(ShownTitle(), "Song 1");

    // The next Play starts the same row again.
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(2));
    EXPECT_EQ(PlayedRows(), (std::vector<int>{1, 1}));
    F().button4.Click();
}

TEST_F(PreviewTest, StopWhileIdleOnlySetsTheButtons) {
    List({200});
    // A stray process under the player's name: Stop with nothing running leaves it be.
    const pid_t pid = StartStrayTool(Temp() / "stray", "dmplayer.exe", {"sleep:20000"});
    ASSERT_GT(pid, 0);

    F().button3.SetEnabled(false);
    F().button4.SetEnabled(true);
    const int row = F().stringgrid2.Row();
    F().button4.Click();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(F().stringgrid2.Row(), row);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the stray was closed";
    EXPECT_TRUE(record.Lines().empty());

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(PreviewTest, ClickOnAnotherRowWhilePlayingSwitchesAtOnce) {
    List({10000, 10000, 300});
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));

    std::string titleAtSwitch;
    RunScript({
        {[] { return true; },
         [&] {
             // Blocks: the click's PlayFile waits for as long as playback goes on.
             F().stringgrid2.ClickRow(2);
         }},
        {[&] { return record.Started().size() >= 2; }, [&] { titleAtSwitch = ShownTitle(); }},
        // Playback goes on from the clicked row while the click's call still waits.
        {[&] { return record.Started().size() >= 3; }, [&] { F().button4.Click(); }},
    });
    HandleWaitingEvents();

    EXPECT_EQ(PlayedRows(), (std::vector<int>{0, 2, 0}));
    // At once: the first row's ten-second player was ended by the click, not by its
    // own end (and the second one by Stop).
    EXPECT_EQ(record.Terminated(), (std::vector<std::string>{paths[0], paths[0]}));
    EXPECT_EQ(titleAtSwitch, "Song 2");
    // The waiting call gave up when it resumed: Stop stays stopped.
    EXPECT_TRUE(Idle());
    EXPECT_EQ(F().stringgrid2.Row(), 0);
    EXPECT_TRUE(NoPlayerLeft());
    EXPECT_TRUE(MessageTexts().empty());
}

// A row clicked with the mouse while a file plays is lit as soon as its file starts,
// though the click's wait goes on while playback goes on from that row; before, the
// row that played before it stayed lit until the preview stopped.
TEST_F(PreviewTest, ARowClickedWithTheMouseIsLitWhileItsFilePlays) {
    F().ShowWindow();
    QApplication::setActiveWindow(F().Widget());
    ASSERT_TRUE(PumpUntil([&] { return F().Widget()->isActiveWindow(); }, 5s));
    List({10000, 10000, 10000});
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));

    const auto lit = [this] {
        std::vector<int> rows;
        auto* view = static_cast<QTableView*>(F().stringgrid2.Widget());
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            rows.push_back(index.row());
        return rows;
    };
    std::vector<int> litAtSwitch;
    std::string titleAtSwitch;
    RunScript({
        {[] { return true; }, [&] { input::ClickRow(F().stringgrid2, 1); }},
        {[&] { return record.Started().size() >= 2; },
         [&] {
             litAtSwitch = lit();
             titleAtSwitch = ShownTitle();
             F().button4.Click();
         }},
    });
    HandleWaitingEvents();

    EXPECT_EQ(PlayedRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(litAtSwitch, std::vector<int>{1});
    EXPECT_EQ(titleAtSwitch, "Song 1");
    EXPECT_EQ(F().stringgrid2.Row(), 1);
    EXPECT_EQ(lit(), std::vector<int>{1});
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(NoPlayerLeft());
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(PreviewTest, ClickOnThePlayingRowStartsItAgain) {
    List({10000, 10000});
    F().stringgrid2.ClickRow(1);
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));
    RunScript({
        {[] { return true; }, [&] { F().stringgrid2.ClickRow(1); }},
        {[&] { return record.Started().size() >= 2; }, [&] { F().button4.Click(); }},
    });
    HandleWaitingEvents();
    EXPECT_EQ(PlayedRows(), (std::vector<int>{1, 1}));
    EXPECT_EQ(record.Terminated().size(), 2u);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(F().stringgrid2.Row(), 1);
}

// Stop is the user's last word: a row click that lands while Stop waits for the player
// to end shows that row's details and plays nothing, also when an earlier click's call
// still waits underneath (before, the preview went on playing, and with a click's call
// underneath, Stop's wait never ended).
class ClickDuringStopTest : public PreviewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClickDuringStopTest, PlaysNothing) {
    const bool clickWaitsUnderneath = GetParam();
    List({10000, 10000, 10000});
    F().ShowWindow();
    QApplication::setActiveWindow(F().Widget());
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));

    bool clickedWhileStopping = false;
    auto stopWithAClick = [&] {
        QTimer::singleShot(0, [&] {
            clickedWhileStopping = app.toolrunning && F().button3.Enabled();
            input::ClickRow(F().stringgrid2, 2);
        });
        F().button4.Click();
    };
    std::vector<Script::Step> steps;
    if (clickWaitsUnderneath) {
        // Blocks: the click's call waits while playback goes on from row 1.
        steps.push_back({[] { return true; }, [&] { input::ClickRow(F().stringgrid2, 1); }});
        steps.push_back({[&] { return record.Started().size() >= 2; }, stopWithAClick});
    } else {
        steps.push_back({[] { return true; }, stopWithAClick});
    }
    RunScript(steps, 10000);
    HandleWaitingEvents();

    EXPECT_TRUE(clickedWhileStopping) << "the click did not land inside Stop's wait";
    EXPECT_TRUE(Idle());
    EXPECT_EQ(PlayedRows(), clickWaitsUnderneath ? (std::vector<int>{0, 1}) : std::vector<int>{0});
    EXPECT_EQ(F().stringgrid2.Row(), 2);
    EXPECT_EQ(ShownTitle(), "Song 2");
    EXPECT_TRUE(NoPlayerLeft());
    EXPECT_TRUE(MessageTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClickDuringStopTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return test.param ? "WithAClickWaitingUnderneath" : "Alone";
                         });

// Fifteen hundred real clicks on rows while a preview plays: each click switches the
// playback, no click waits inside another (the stack the clicks run on stays shallow),
// and the row clicked last is the one that plays. Clicks that nested would take far
// more than the limit below: a nested wait costs a few kilobytes of stack. Where each
// click meets a new player (a slow machine handles the ends between the clicks), each
// costs a start, so the count is kept to what such a machine does well in time.
TEST_F(PreviewTest, AClickStormDuringAPreviewStaysShallowAndPlaysTheLastRow) {
    List({10000, 10000, 10000});
    F().ShowWindow();
    QApplication::setActiveWindow(F().Widget());
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));

    constexpr int kClicks = 1500;
    constexpr int kLastRow = kClicks % 3;
    int clicks = 0;
    char outside = 0;
    const auto base = reinterpret_cast<uintptr_t>(&outside);
    uintptr_t deepest = 0;
    std::function<void()> click = [&] {
        if (clicks == kClicks) return;
        const int row = ++clicks % 3;
        // The next click comes from the innermost wait, even while this one waits.
        QTimer::singleShot(0, click);
        char here = 0;
        deepest = std::max(deepest, base - reinterpret_cast<uintptr_t>(&here));
        input::ClickRow(F().stringgrid2, row);
    };
    RunScript(
        {
            {[] { return true; }, [&] { QTimer::singleShot(0, click); }},
            {[&] {
                 return clicks == kClicks && Playing() && !record.Started().empty() &&
                        record.Started().back() == paths[kLastRow];
             },
             [&] { F().button4.Click(); }},
        },
        120000);
    HandleWaitingEvents();

    EXPECT_EQ(clicks, kClicks);
    EXPECT_LT(deepest, 256u * 1024u) << "the clicks nested inside one another";
    ASSERT_FALSE(record.Started().empty());
    EXPECT_EQ(record.Started().back(), paths[kLastRow]);
    EXPECT_EQ(F().stringgrid2.Row(), kLastRow);
    EXPECT_EQ(ShownTitle(), "Song " + std::to_string(kLastRow));
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(NoPlayerLeft());
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
}

// The click's call resumes when the restarted one-row file has ended: it gives up and
// leaves the ended state as it is.
TEST_F(PreviewTest, ClickDuringAOneRowListPlaysTheFileOnceMore) {
    List({1500});
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));
    RunScript({{[] { return true; }, [&] { F().stringgrid2.ClickRow(0); }}});
    EXPECT_EQ(PlayedRows(), (std::vector<int>{0, 0}));
    EXPECT_EQ(record.Ended(), std::vector<std::string>{paths[0]});
    HandleWaitingEvents();
    EXPECT_EQ(PlayedRows(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(Ended());
}

TEST_F(PreviewTest, StepChangeWhilePlayingStartsNothing) {
    List({300, 300, 300});
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));
    F().button1.Click();  // Start Over
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    HandleWaitingEvents();
    EXPECT_EQ(PlayedRows(), std::vector<int>{0});
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(NoPlayerLeft());
}

// A row click while playing leaves a call waiting; a step change inside that wait must
// not make it start its file in the new step.
TEST_F(PreviewTest, StepChangeAfterARowClickStartsNothing) {
    List({10000, 10000, 10000});
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));
    RunScript({
        {[] { return true; }, [&] { F().stringgrid2.ClickRow(1); }},
        {[&] { return record.Started().size() >= 2; }, [&] { F().button1.Click(); }},
    });
    HandleWaitingEvents();
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    EXPECT_EQ(PlayedRows(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(app.toolrunning);
    EXPECT_FALSE(F().status.Visible());
    EXPECT_TRUE(NoPlayerLeft());
}

TEST_F(PreviewTest, PlayFileWhileStopRequestedStopsAndStartsNothing) {
    List({10000});
    F().button3.Click();
    ASSERT_TRUE(WaitForStarts(1));
    F().status.Hide();
    app.stoprequested = true;
    PlayFile(paths[0]);
    EXPECT_EQ(record.Terminated(), std::vector<std::string>{paths[0]});
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(F().status.Visible());

    // With nothing running.
    F().status.Hide();
    PlayFile(paths[0]);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(F().status.Visible());
    HandleWaitingEvents();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(PlayedRows(), std::vector<int>{0});
    app.stoprequested = false;
}

TEST_F(PreviewTest, PlayFileOutsideTheListStepDoesNothing) {
    List({200});
    F().Memo1.Add("kept");
    app.wizardstep = WizardStep::Convert;
    PlayFile(paths[0]);
    app.wizardstep = WizardStep::List;
    HandleWaitingEvents();
    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(record.Lines().empty());
    EXPECT_EQ(F().Memo1.Lines().back(), "kept");
}

TEST_F(PreviewTest, ToolLogHoldsThePlayersLinesAndTheEnd) {
    List({300});
    F().Memo1.Clear();
    F().Memo1.Add("left from an earlier run");
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return !app.toolrunning; }, 10s));
    EXPECT_EQ(F().Memo1.Lines(), (std::vector<std::string>{
                                     "ID_LENGTH=0.30", "A:   0.0 (00.0) of 0.3 (00.3)  0.1%",
                                     "A:   0.3 (00.3) of 0.3 (00.3)  0.2%", "*- *FINISHED* -*"}));
}

// A sheet's tracks play their parts of the album file, one after the other.
TEST_F(PreviewTest, ATrackPlaysItsPartAndThePreviewGoesOnToTheNextTrack) {
    const std::string album = Temp() / "music/Album.wav";
    WriteWavFile(album, 2.0, 48000);
    const std::string sheet = Temp() / "music/Album.cue";
    WriteFile(sheet,
              "FILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
              "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:01:00\n");
    ScriptFileDialog(true, {sheet});
    F().button1.Click();
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    ASSERT_EQ(F().stringgrid2.RowCount(), 2);
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return record.Started().size() >= 3; }, 10s));
    F().button4.Click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10s));
    const std::vector<std::string> started = record.Started();
    ASSERT_GE(started.size(), 3u);
    EXPECT_EQ(started[0], "-vkrange 0:48000 " + album);
    EXPECT_EQ(started[1], "-vkrange 48000: " + album);
    EXPECT_EQ(started[2], "-vkrange 0:48000 " + album) << "after the last row, the first";
}

// The command line quotes the file name, so that any name reaches the player whole.
struct NameCase {
    const char* label;
    std::string name;
};

const NameCase kNames[] = {
    {"Plain", "plain.mp3"},
    {"BlanksAndTab", "two  blanks and a tab\t.mp3"},
    {"Quote", "quote \" inside.mp3"},
    {"BackslashesBeforeQuote", "back\\slash\\\" and quote.mp3"},
    {"TrailingBackslash", "trailing backslash\\.mp3"},
    {"ShellCharacters", "$HOME and * ?.mp3"},
    {"NotUtf8", "latin1 \xe9t\xe9.mp3"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class PreviewNameTest : public PreviewTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PreviewNameTest, AnyFileNamePlays) {
    const std::string path = Temp() / ("music/" + GetParam().name);
    WriteMusicFile(path, 100, "x");
    paths = {path};
    ScriptFileDialog(true, paths);
    F().button1.Click();
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return !app.toolrunning; }, 10s));
    EXPECT_EQ(F().JvCreateProcess1.CommandLine, QuoteArgument(AppFolder() + "tools/dmplayer.exe") +
                                                    " -identify -v " + QuoteArgument(path));
    EXPECT_EQ(record.Started(), std::vector<std::string>{path});
    EXPECT_EQ(record.Ended(), std::vector<std::string>{path});
}

INSTANTIATE_TEST_SUITE_P(Names, PreviewNameTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& test) {
                             return std::string(test.param.label);
                         });

// The next row's file was removed after it was listed: its details cannot be read,
// the error is shown and playback stays in the ended state.
TEST_F(PreviewTest, NextRowWhoseFileWasRemovedEndsPlayback) {
    List({300, 300, 300});
    std::filesystem::remove(paths[2]);
    F().stringgrid2.ClickRow(1);
    F().button3.Click();
    ASSERT_TRUE(PumpUntil([&] { return !MessageTexts().empty(); }, 10s));
    HandleWaitingEvents();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_NE(MessageTexts()[0].find(paths[2]), std::string::npos) << MessageTexts()[0];
    EXPECT_EQ(PlayedRows(), std::vector<int>{1});
    EXPECT_EQ(F().stringgrid2.Row(), 2);
    EXPECT_TRUE(Ended());
    F().button4.Click();
    EXPECT_TRUE(Idle());
}

TEST_F(PreviewTest, MissingPlayerShowsTheErrorAndStaysIdle) {
    List({300});
    std::filesystem::remove(AppFolder() + "tools/dmplayer.exe");
    F().button3.Click();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_NE(MessageTexts()[0].find("System Error.  Code: 2."), std::string::npos)
        << MessageTexts()[0];
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(F().status.Visible());
}

}  // namespace
