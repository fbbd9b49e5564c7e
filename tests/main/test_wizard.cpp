// The wizard steps: what each step shows, and what the two main buttons do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>

#include "filelist/file_list.h"
#include "main/wizard.h"
#include "platform/qt/application.h"
#include "playback/preview_support.h"
#include "support/form_fixture.h"
#include "support/input.h"

using namespace vk;

namespace {

class WizardTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        CreateForm();
        F().ShowWindow();
        QApplication::setActiveWindow(F().Widget());
    }
};

// Visible / enabled of each control after a step routine; -1 = not checked.
struct ControlState {
    const char* name;
    Control* (*control)(TForm1&);
    int visible[3];
    int enabled[3];
};

#define CTRL(n) #n, [](TForm1 & f) -> Control* { return &f.n; }

const ControlState kStates[] = {
    {CTRL(button1), {1, 1, 1}, {1, 1, 1}},
    {CTRL(button2), {1, 1, 1}, {1, 1, 1}},
    {CTRL(button3), {0, 1, 0}, {1, 1, 1}},
    {CTRL(button4), {0, 1, 0}, {0, 0, 0}},
    {CTRL(button5), {0, 1, 0}, {-1, 1, -1}},
    {CTRL(button6), {0, 1, 0}, {-1, 1, -1}},
    {CTRL(button7), {0, 1, 0}, {-1, 1, -1}},
    {CTRL(button8), {0, 1, 0}, {-1, 1, -1}},
    {CTRL(status), {0, 0, 0}, {-1, -1, -1}},
    {CTRL(stringgrid2), {0, 1, 0}, {-1, -1, -1}},
    {CTRL(spSkinScrollBar1), {0, 0, 0}, {-1, -1, -1}},
    {CTRL(settingspanel), {0, 1, 0}, {-1, -1, -1}},
    {CTRL(convertgrid), {0, 0, 1}, {-1, -1, -1}},
    {CTRL(spSkinGauge1), {0, 0, 1}, {-1, -1, -1}},
};

struct Texts {
    const char *caption1, *hint1, *caption2, *hint2;
};
const Texts kTexts[3] = {
    {"Select Music Files", "Select one or more\rmusic files on your computer",
     "Select Music Folder",
     "Select a folder containing\rmusic files on your computer\rSubfolders will be used\ras well"},
    {"Start Over", "", "Convert", "Start converting your files"},
    {"Back", "Go back to quality adjustment", "Skip",
     "Skip current file and continue with the next one"},
};

void CheckStep(TForm1& f, int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    EXPECT_EQ(app.wizardstep, static_cast<WizardStep>(step));
    EXPECT_FALSE(app.stoprequested);
    for (const ControlState& s : kStates) {
        SCOPED_TRACE(s.name);
        Control* c = s.control(f);
        EXPECT_EQ(c->Visible(), s.visible[step - 1] == 1);
        if (s.enabled[step - 1] >= 0) {
            EXPECT_EQ(c->Enabled(), s.enabled[step - 1] == 1);
        }
    }
    const Texts& t = kTexts[step - 1];
    EXPECT_EQ(f.button1.Caption(), t.caption1);
    EXPECT_EQ(f.button1.Hint(), t.hint1);
    EXPECT_EQ(f.button2.Caption(), t.caption2);
    EXPECT_EQ(f.button2.Hint(), t.hint2);
}

TEST_F(WizardTest, EachStepShowsItsControlsCaptionsAndHints) {
    CheckStep(F(), 1);
    ShowListStep();
    CheckStep(F(), 2);
    EXPECT_EQ(F().stringgrid2.Row(), 0);
    EXPECT_TRUE(F().stringgrid2.Focused());
    EXPECT_EQ(F().status.Count(), 0);  // the empty list's row has no details
    Guard(ShowConvertStep);
    // The controls of step 3 are set before the batch is built.
    for (const ControlState& s : kStates) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.control(F())->Visible(), s.visible[2] == 1);
    }
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_EQ(F().button1.Caption(), "Back");
    EXPECT_EQ(F().button2.Hint(), kTexts[2].hint2);
    ShowSelectStep();
    CheckStep(F(), 1);
}

TEST_F(WizardTest, StepOneEmptiesTheFileList) {
    F().stringgrid2.SetRowCount(3);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 11; ++col) F().stringgrid2.SetCell(col, row, "x");
    ShowSelectStep();
    EXPECT_EQ(F().stringgrid2.RowCount(), 1);
    for (int col = 0; col < 11; ++col) EXPECT_EQ(F().stringgrid2.Cell(col, 0), "");
    EXPECT_FALSE(app.userpicked);
}

TEST_F(WizardTest, HintsShowTheirCarriageReturnsAsLineBreaks) {
    EXPECT_EQ(F().button2.Widget()->toolTip().toStdString(),
              "Select a folder containing\nmusic files on your computer\nSubfolders will be "
              "used\nas well");
    ShowListStep();
    EXPECT_TRUE(F().button1.Widget()->toolTip().isEmpty());
}

TEST_F(WizardTest, MainButtonsDispatchOnTheStep) {
    // Step 1: the two ways of adding music ask their dialogs (cancelled here).
    F().button1.Click();
    EXPECT_EQ(fileDialogCalls, 1);
    EXPECT_EQ(folderDialogCalls, 0);
    F().button2.Click();
    EXPECT_EQ(folderDialogCalls, 1);
    EXPECT_EQ(app.wizardstep, WizardStep::Select);

    // Step 2: "Start Over" goes back to step 1, "Convert" to step 3.
    ShowListStep();
    F().button1.Click();
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    ShowListStep();
    F().button2.Click();
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_EQ(F().button1.Caption(), "Back");

    // Step 3: "Skip" with no tool running changes nothing; "Back" returns to step 2.
    messages.clear();
    F().button2.Click();
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_TRUE(messages.empty());
    F().button1.Click();
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_EQ(F().button2.Caption(), "Convert");
    EXPECT_EQ(fileDialogCalls, 1);
    EXPECT_EQ(folderDialogCalls, 1);
}

TEST_F(WizardTest, DeleteAllBehavesLikeStartOver) {
    ShowListStep();
    F().stringgrid2.SetCell(FileColumn::Name, 0, "song");
    F().button8.Click();
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    EXPECT_EQ(F().stringgrid2.Cell(FileColumn::Name, 0), "");
    EXPECT_FALSE(F().button3.Visible());
    EXPECT_FALSE(F().settingspanel.Visible());
}

// "Back" after a batch whose first source has been moved away: the click on row 0
// cannot read the file and its error is shown, but the window shows step 2 whole,
// not the job grid and the gauge over the file list.
TEST_F(WizardTest, BackShowsTheListStepWhenRowZeroCannotBeRead) {
    const std::string first = Temp() / "Music/first.wav";
    const std::string second = Temp() / "Music/second.wav";
    preview_test::WriteWavFile(first, 0.2);
    preview_test::WriteWavFile(second, 0.2);
    ScriptFileDialog(true, {first, second});
    input::Click(F().button1);
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    input::Click(F().button2);  // Convert
    ASSERT_EQ(app.wizardstep, WizardStep::Convert);
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
    ASSERT_TRUE(F().convertgrid.Widget()->isVisible());
    messages.clear();

    std::filesystem::rename(first, Temp() / "moved.wav");
    input::Click(F().button1);  // Back
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].second.find(first), std::string::npos) << messages[0].second;
    CheckStep(F(), 2);
    EXPECT_FALSE(F().convertgrid.Widget()->isVisible());
    EXPECT_FALSE(F().spSkinGauge1.Widget()->isVisible());
    EXPECT_TRUE(F().stringgrid2.Widget()->isVisible());
    EXPECT_EQ(F().stringgrid2.RowCount(), 2);
}

// "Start Over" with no output format selected: the quality handler fails and its
// error is shown, but the window shows step 1 whole, without the settings panel.
TEST_F(WizardTest, StartOverShowsStepOneWhenTheQualityHandlerFails) {
    const std::string song = Temp() / "Music/song.mp3";
    WriteFile(song, "audio");
    ScriptFileDialog(true, {song});
    input::Click(F().button1);
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    F().spSkinComboBox1.Clear();  // no format, as with no codec definitions at all
    input::Click(F().button1);    // Start Over
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "List index out of bounds (-1)");
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    for (const ControlState& s : kStates) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.control(F())->Visible(), s.visible[0] == 1);
    }
    EXPECT_FALSE(F().settingspanel.Widget()->isVisible());
}

// A double click on "Start Over": its second click lands on "Select Music Files" and
// opens no dialog; a later click does.
TEST_F(WizardTest, TheSecondClickOfADoubleClickThatChangedTheStepIsIgnored) {
    const std::string song = Temp() / "Music/song.wav";
    preview_test::WriteWavFile(song, 0.2);
    ScriptFileDialog(true, {song});
    input::Click(F().button1);  // "Select Music Files"
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    ASSERT_EQ(fileDialogCalls, 1);

    input::Click(F().button1);  // "Start Over"
    ASSERT_EQ(app.wizardstep, WizardStep::Select);
    input::ClickAgain(F().button1, 50);  // lands on "Select Music Files"
    EXPECT_EQ(fileDialogCalls, 1);
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    ScriptFileDialog(false);
    input::ClickAgain(F().button1, DoubleClickIntervalMs() + 50);
    EXPECT_EQ(fileDialogCalls, 2);
}

}  // namespace
