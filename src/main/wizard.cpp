#include "main/wizard.h"

#include "conversion/batch.h"
#include "conversion/jobs.h"
#include "filelist/add_music.h"
#include "main/main_window.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "toolproc/tool_runner.h"

namespace vk {

namespace {
// Captions and hints of the two main buttons; '\r' breaks a hint's line.
void SetMainButtons(TForm1& f, const char* caption1, const char* hint1, const char* caption2,
                    const char* hint2) {
    f.button1.SetEnabled(true);
    f.button2.SetEnabled(true);
    f.button1.SetCaption(caption1);
    f.button1.SetHint(hint1);
    f.button2.SetCaption(caption2);
    f.button2.SetHint(hint2);
}

void SetListButtonsVisible(TForm1& f, bool visible) {
    for (Button* b : {&f.button3, &f.button4, &f.button5, &f.button6, &f.button7, &f.button8})
        b->SetVisible(visible);
}

// Play enabled and Stop disabled before a stop, so the end of a preview starts
// nothing; the cancellation signal keeps nested handlers from starting a tool.
void StopForStepChange(TForm1& f) {
    app.stoprequested = true;
    f.button3.SetEnabled(true);
    f.button4.SetEnabled(false);
    StopTool();
}

// The cancellation signal is set across every step change's stop (and for good once
// the window closes); in step 2 nothing else sets it.
bool StepChangeStopping() { return app.stoprequested || app.windowclosing; }

// "Back" and "Start Over" share a place, as do "Convert" and "Skip": the second click of
// a double click that changed the step would mean something else (throw the list away,
// skip the first file). Such a click is ignored.
struct MainClick {
    MousePress press;
    int button = 0;  // 1 or 2: a main button's click; 0: none
};
MainClick handledClick;  // the main-button click handled last
MainClick stepChange;    // the click that changed the step last (button 0: another cause)

void NoteStepChange() {
    const MousePress now = LastMousePress();
    stepChange.press = now;
    stepChange.button = now.serial == handledClick.press.serial ? handledClick.button : 0;
}

// False for a second click on the button whose click changed the step, within the
// double-click interval of that click.
bool TakeMainClick(int button) {
    const MousePress now = LastMousePress();
    if (stepChange.button == button && now.serial != stepChange.press.serial) {
        const int64_t since = now.time - stepChange.press.time;
        if (since >= 0 && since < DoubleClickIntervalMs()) return false;
    }
    handledClick = {now, button};
    return true;
}

// Step 3's own controls: "Pause" while a batch runs; "Open Folder" and the failures
// once it has ended. Hidden in the other steps.
void HideBatchControls(TForm1& f) {
    f.pausebutton.Hide();
    f.openfolderbutton.Hide();
    if (f.failurelist.Visible()) {
        f.failurelist.Hide();
        f.failurelist.Clear();
        ArrangeWindow();  // the job grid takes its whole height again
    }
}

// The batch is over and the window still in step 3: nothing is left to skip or pause;
// the folder can be opened, and what failed is listed with why.
void ShowBatchEnd(TForm1& f) {
    f.button2.SetEnabled(false);
    f.pausebutton.Hide();
    f.openfolderbutton.Show();
    f.failurelist.Clear();
    for (const std::string& line : app.batch.failures) f.failurelist.Add(line);
    if (!app.batch.failures.empty()) {
        f.failurelist.Show();
        ArrangeWindow();
    }
}

void EmptyFileList(TForm1& f) {
    StringGrid& grid = f.stringgrid2;
    for (int col = 0; col < grid.ColCount(); ++col)
        for (int row = 0; row < grid.RowCount(); ++row) grid.SetCell(col, row, "");
    grid.SetRowCount(1);
}
}  // namespace

void ShowSelectStep() {
    TForm1& f = *Form1;
    // A routine that resumes after the window was closed changes nothing any more.
    if (app.windowclosing) return;
    app.wizardstep = WizardStep::Select;
    NoteStepChange();
    StopForStepChange(f);
    EmptyFileList(f);
    app.stoprequested = false;
    app.userpicked = false;
    SetMainButtons(f, "Select Music Files", "Select one or more\rmusic files on your computer",
                   "Select Music Folder",
                   "Select a folder containing\rmusic files on your computer\rSubfolders will "
                   "be used\ras well");
    // The whole layout of the step comes before the one call that can fail (with no
    // format selected), so that the window shows step 1 whatever happens.
    SetListButtonsVisible(f, false);
    f.status.Hide();
    f.stringgrid2.Hide();
    f.spSkinScrollBar1.Hide();
    f.settingspanel.Hide();
    f.convertgrid.Hide();
    f.spSkinGauge1.Hide();
    HideBatchControls(f);
    f.spSkinTrackBar1Change();
    StopForStepChange(f);
    app.stoprequested = false;
    app.userpicked = false;
}

void ShowListStep() {
    TForm1& f = *Form1;
    if (app.windowclosing) return;
    app.wizardstep = WizardStep::List;
    NoteStepChange();
    StopForStepChange(f);
    app.stoprequested = false;
    app.userpicked = false;
    f.button1.SetEnabled(true);
    f.button2.SetEnabled(true);
    f.button3.SetEnabled(!app.toolrunning);
    f.button4.SetEnabled(app.toolrunning);
    for (Button* b : {&f.button5, &f.button6, &f.button7, &f.button8}) b->SetEnabled(true);
    SetMainButtons(f, "Start Over", "", "Convert", "Start converting your files");
    // The whole layout of the step comes before the click on row 0, which fails when
    // that row's file cannot be opened: the window then still shows step 2, not the
    // job grid and the gauge of step 3 over the file list.
    SetListButtonsVisible(f, true);
    f.status.Hide();
    f.stringgrid2.Show();
    f.spSkinScrollBar1.Hide();
    f.settingspanel.Show();
    f.convertgrid.Hide();
    f.spSkinGauge1.Hide();
    HideBatchControls(f);
    f.status.Clear();
    if (!app.toolrunning) {
        f.stringgrid2.SetRow(0);
        f.stringgrid2Click();
    }
    f.stringgrid2.SetFocus();
}

void ShowConvertStep() {
    TForm1& f = *Form1;
    // A step change is still stopping tools further down (this call arrived inside its
    // wait): a batch started here would run inside the old one.
    if (StepChangeStopping()) return;
    app.wizardstep = WizardStep::Convert;
    NoteStepChange();
    app.userpicked = false;
    StopForStepChange(f);
    if (app.windowclosing) return;  // closed while the preview was being stopped
    SetMainButtons(f, "Back", "Go back to quality adjustment", "Skip",
                   "Skip current file and continue with the next one");
    SetListButtonsVisible(f, false);
    f.status.Hide();
    f.stringgrid2.Hide();
    f.spSkinScrollBar1.Hide();
    f.settingspanel.Hide();
    HideBatchControls(f);
    f.convertgrid.Show();
    f.spSkinGauge1.Show();
    f.pausebutton.SetCaption("Pause");
    f.pausebutton.SetEnabled(true);
    f.pausebutton.Show();
    // The keys move through the jobs; a key meant for the list presses no button.
    f.convertgrid.SetFocus();
    // However the batch ends (its last job, an error), a window still in step 3 has no
    // file left to skip: "Skip" is disabled, as "Stop" is when nothing plays, and
    // "Pause" gives way to "Open Folder". "Back" stays, and enables Skip again with the
    // list step.
    struct SkipEnds {
        SkipEnds() = default;
        SkipEnds(const SkipEnds&) = delete;
        SkipEnds& operator=(const SkipEnds&) = delete;
        ~SkipEnds() {
            if (app.wizardstep == WizardStep::Convert && !app.windowclosing) ShowBatchEnd(*Form1);
        }
    } skipEnds;
    BuildJobs();
}

void TForm1::pausebuttonClick() {
    if (!BatchRunning()) return;
    SetBatchPaused(!BatchPaused());
    pausebutton.SetCaption(BatchPaused() ? "Resume" : "Pause");
}

void TForm1::openfolderbuttonClick() { OpenOutputFolder(); }

void TForm1::button1Click() {
    if (!TakeMainClick(1)) return;
    switch (app.wizardstep) {
        case WizardStep::Select:
            AddMusicFiles();
            break;
        case WizardStep::List:
            ShowSelectStep();
            break;
        case WizardStep::Convert:
            ShowListStep();
            break;
        default:
            break;
    }
}

void TForm1::button2Click() {
    if (!TakeMainClick(2)) return;
    switch (app.wizardstep) {
        case WizardStep::Select:
            AddMusicFolder();
            break;
        case WizardStep::List:
            // Nothing starts while "Back" (or another step change) still stops tools.
            if (StepChangeStopping()) break;
            // Files already at the destination are replaced or kept as the user says.
            if (!ConfirmExistingOutputs()) break;
            ShowConvertStep();
            // "Back" or closing the window during the batch ends it without these.
            if (!app.stoprequested && BatchRanToEnd()) EndOfBatch();
            break;
        case WizardStep::Convert:
            Skip();
            break;
        default:
            break;
    }
}

}  // namespace vk
