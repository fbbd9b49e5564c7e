#include "playback/preview.h"

#include <cstdint>

#include "filelist/file_list.h"
#include "main/main_window.h"
#include "playback/preview_rules.h"
#include "toolproc/tool_runner.h"

namespace vk {

namespace {
// Play enabled while nothing runs, Stop while something does.
void ShowRunningState(TForm1& f) {
    f.button3.SetEnabled(!app.toolrunning);
    f.button4.SetEnabled(app.toolrunning);
}

// A PlayFile call waits for the end of the running file.
bool playFileWaits = false;
// Stop waits for the end of the running file.
bool stopping = false;

void StartPlayer(TForm1& f, const std::string& path, const std::string& part) {
    f.JvCreateProcess1.CommandLine = PlayerCommandLine(app.appfolder, path, PartOfText(part));
    app.toolrunning = true;
    app.userpicked = false;
    ++app.previewstarts;
    try {
        f.JvCreateProcess1.Run();
    } catch (...) {
        // No run exists, so no end will come to clear the flag.
        app.toolrunning = false;
        throw;
    }
}
}  // namespace

void PlayFile(const std::string& path, const std::string& part) {
    // Stop is the last word: a row click that lands while Stop waits plays nothing.
    // Taking it would mark the preview as playing again, so that every end met inside
    // Stop's wait would go on to the next row.
    if (app.wizardstep != WizardStep::List || stopping) return;
    TForm1& f = *Form1;
    f.Memo1.Clear();
    ShowRunningState(f);
    if (app.toolrunning && playFileWaits) {
        // An earlier call waits for the end of the running file already, and the
        // continuation inside its wait plays the current row, which is now the one this
        // call was made for (a row click). Ending the file is all that is left to do:
        // this request replaces the waiting one instead of waiting inside it, so clicks
        // during a preview nest no deeper than one wait, however many there are.
        f.JvCreateProcess1.Terminate();
        return;
    }
    if (app.toolrunning) {
        // The end of the running file is handled inside this wait, and its
        // continuation plays the current row, the one this call was made for (a row
        // click), unless Stop, a step change or the close came first. Either way the
        // request has been served or overtaken by the time the wait ends, so this call
        // starts nothing: Stop stays stopped, and a step change plays nothing.
        const uint64_t startsBefore = app.previewstarts;
        playFileWaits = true;
        struct WaitEnds {
            ~WaitEnds() { playFileWaits = false; }
        } waitEnds;
        StopTool();
        // The run that took over, or the Stop or step change that ended it, has set
        // the buttons and the details panel already (an ended one-row list stays ended).
        if (app.previewstarts != startsBefore || app.wizardstep != WizardStep::List ||
            f.button3.Enabled())
            return;
    } else if (!app.stoprequested) {
        StartPlayer(f, path, part);
    }
    ShowRunningState(f);
    f.status.Show();
}

void ContinuePreview() {
    TForm1& f = *Form1;
    StringGrid& grid = f.stringgrid2;
    if (!f.button3.Enabled() && !app.userpicked) {
        // Moving the row raises the grid's click, which shows the row's details and
        // marks it picked; nothing plays from there since no tool runs now.
        grid.SetRow(NextPreviewRow(grid.Row(), grid.RowCount()));
    }
    if (!f.button3.Enabled() && app.userpicked)
        PlayFile(grid.Cell(FileColumn::Path, grid.Row()), grid.Cell(FileColumn::Part, grid.Row()));
}

void TForm1::button3Click() {
    const std::string path = stringgrid2.Cell(FileColumn::Path, stringgrid2.Row());
    if (!path.empty()) PlayFile(path, stringgrid2.Cell(FileColumn::Part, stringgrid2.Row()));
}

void TForm1::button4Click() {
    // Play enabled first, so the end of the stopped file goes on to nothing.
    button3.SetEnabled(true);
    button4.SetEnabled(false);
    const bool outerStop = !stopping;
    stopping = true;
    struct StopEnds {
        bool outer;
        ~StopEnds() {
            if (outer) stopping = false;
        }
    } stopEnds{outerStop};
    StopToolKillingStrays();
    ShowRunningState(*this);
}

}  // namespace vk
