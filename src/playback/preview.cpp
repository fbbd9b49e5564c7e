#include "playback/preview.h"

#include <cstdint>

#include "filelist/file_list.h"
#include "playback/preview_rules.h"
#include "playback/preview_window.h"
#include "toolproc/tool_runner.h"

namespace vk {

namespace {
// Play enabled while nothing runs, Stop while something does.
void ShowRunningState(PreviewWindow& f) {
    f.button3.SetEnabled(!f.toolrunning);
    f.button4.SetEnabled(f.toolrunning);
}

// A PlayFile call waits for the end of the running file.
bool playFileWaits = false;
// Stop waits for the end of the running file.
bool stopping = false;

void StartPlayer(PreviewWindow& f, const std::string& path, const std::string& part) {
    f.JvCreateProcess1.CommandLine = PlayerCommandLine(f.appfolder, path, PartOfText(part));
    f.toolrunning = true;
    f.userpicked = false;
    ++f.previewstarts;
    try {
        f.JvCreateProcess1.Run();
    } catch (...) {
        // No run exists, so no end will come to clear the flag.
        f.toolrunning = false;
        throw;
    }
}
}  // namespace

void PlayFile(const std::string& path, const std::string& part) {
    // Stop is the last word: a row click that lands while Stop waits plays nothing.
    // Taking it would mark the preview as playing again, so that every end met inside
    // Stop's wait would go on to the next row.
    PreviewWindow& f = ThePreviewWindow();
    if (!f.listing() || stopping) return;
    f.Memo1.Clear();
    ShowRunningState(f);
    if (f.toolrunning && playFileWaits) {
        // An earlier call waits for the end of the running file already, and the
        // continuation inside its wait plays the current row, which is now the one this
        // call was made for (a row click). Ending the file is all that is left to do:
        // this request replaces the waiting one instead of waiting inside it, so clicks
        // during a preview nest no deeper than one wait, however many there are.
        f.JvCreateProcess1.Terminate();
        return;
    }
    if (f.toolrunning) {
        // The end of the running file is handled inside this wait, and its
        // continuation plays the current row, the one this call was made for (a row
        // click), unless Stop, a step change or the close came first. Either way the
        // request has been served or overtaken by the time the wait ends, so this call
        // starts nothing: Stop stays stopped, and a step change plays nothing.
        const uint64_t startsBefore = f.previewstarts;
        playFileWaits = true;
        struct WaitEnds {
            ~WaitEnds() { playFileWaits = false; }
        } waitEnds;
        StopTool();
        // The run that took over, or the Stop or step change that ended it, has set
        // the buttons and the details panel already (an ended one-row list stays ended).
        if (f.previewstarts != startsBefore || !f.listing() || f.button3.Enabled()) return;
    } else if (!f.stoprequested) {
        StartPlayer(f, path, part);
    }
    ShowRunningState(f);
    f.status.Show();
}

void ContinuePreview() {
    PreviewWindow& f = ThePreviewWindow();
    StringGrid& grid = f.stringgrid2;
    if (!f.button3.Enabled() && !f.userpicked) {
        // Moving the row raises the grid's click, which shows the row's details and
        // marks it picked; nothing plays from there since no tool runs now.
        grid.SetRow(NextPreviewRow(grid.Row(), grid.RowCount()));
    }
    if (!f.button3.Enabled() && f.userpicked)
        PlayFile(grid.Cell(FileColumn::Path, grid.Row()), grid.Cell(FileColumn::Part, grid.Row()));
}

void button3Click() {
    const StringGrid& grid = ThePreviewWindow().stringgrid2;
    const std::string path = grid.Cell(FileColumn::Path, grid.Row());
    if (!path.empty()) PlayFile(path, grid.Cell(FileColumn::Part, grid.Row()));
}

void button4Click() {
    PreviewWindow& f = ThePreviewWindow();
    // Play enabled first, so the end of the stopped file goes on to nothing.
    f.button3.SetEnabled(true);
    f.button4.SetEnabled(false);
    const bool outerStop = !stopping;
    stopping = true;
    struct StopEnds {
        bool outer;
        ~StopEnds() {
            if (outer) stopping = false;
        }
    } stopEnds{outerStop};
    StopToolKillingStrays();
    ShowRunningState(f);
}

}  // namespace vk
