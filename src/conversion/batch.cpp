#include "conversion/batch.h"

#include "conversion/job_rules.h"
#include "conversion/jobs.h"
#include "main/main_window.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"
#include "platform/qt/dialogs.h"
#include "toolproc/tool_runner.h"

namespace vk {

namespace {
void MarkJob(int row, const char* mark, int color) {
    StringGrid& grid = Form1->convertgrid;
    grid.SetCell(JobColumn::OutputName, row, mark + grid.Cell(JobColumn::OutputName, row));
    grid.SetRowColor(row, color);
}

void Record(int row, JobOutcome outcome) {
    if (outcome == JobOutcome::Done) return;
    ++app.batch.unconverted;
    if (outcome == JobOutcome::Failed)
        MarkJob(row, FailedMark, FailedColor);
    else
        MarkJob(row, SkippedMark, SkippedColor);
}

bool KeptByTheUser(int row) {
    const std::vector<bool>& kept = app.batch.existingskipped;
    return static_cast<size_t>(row) < kept.size() && kept[static_cast<size_t>(row)];
}
}  // namespace

void RunJobs() {
    TForm1& f = *Form1;
    StringGrid& grid = f.convertgrid;
    Gauge& gauge = f.spSkinGauge1;
    const int step = app.wizardstep;
    app.batch.jobs = 0;
    app.batch.unconverted = 0;
    app.batch.ranToEnd = false;

    f.Memo1.Clear();
    StopTool();
    app.stoprequested = false;
    const int n = grid.RowCount();
    app.batch.jobs = n;
    for (int i = 0; i < n; ++i) {
        // Closing the window sets the flag; "Back" leaves the step. Either ends the batch.
        if (app.stoprequested || app.windowclosing || app.wizardstep != step) continue;
        // Marked when the grid was built; the file that is there stays.
        if (KeptByTheUser(i)) continue;
        const std::string folder = grid.Cell(JobColumn::OutputFolder, i);
        if (folder.empty()) throw Error("Unable to create directory");
        ForceDirectories(folder);
        f.JvCreateProcess1.CommandLine = grid.Cell(JobColumn::Head, i) +
                                         grid.Cell(JobColumn::Args, i) +
                                         grid.Cell(JobColumn::Tail, i);

        // The tools would overwrite their own input; such a job never starts.
        if (SameFile(grid.Cell(JobColumn::Source, i), grid.Cell(JobColumn::Output, i))) {
            grid.SetRow(i);
            gauge.SetValue(0);
            ++app.batch.unconverted;
            MarkJob(i, SameAsSourceMark, FailedColor);
            gauge.SetValue(gauge.Max());
            continue;
        }

        app.toolrunning = true;
        grid.SetRow(i);
        gauge.SetValue(0);
        try {
            f.JvCreateProcess1.Run();
        } catch (...) {
            app.toolrunning = false;
            Record(i, JobOutcome::Failed);
            throw;
        }
        WaitWhile(app.toolrunning);
        gauge.SetValue(gauge.Max());
        Record(i, OutcomeOf(app.lastend));
    }
    app.batch.ranToEnd = !app.stoprequested && !app.windowclosing && app.wizardstep == step;
}

bool BatchRanToEnd() { return app.batch.ranToEnd; }

void TForm1::Skip() {
    // Ctrl+C to the tool's process group; the batch goes on when the tool has ended.
    if (app.toolrunning) JvCreateProcess1.Interrupt();
}

bool ConfirmExistingOutputs() {
    app.existinganswer = ExistingAnswer::Replace;
    int existing = 0, jobs = 0;
    try {
        existing = ExistingOutputCount(&jobs);
    } catch (const Error&) {
        return true;  // no format: the job builder reports it
    }
    if (existing == 0) return true;
    // Enter keeps the user's files; Escape cancels.
    const int answer = AskQuestion(ExistingFilesTitle, ExistingFilesText(existing, jobs),
                                   {"&Replace", "&Skip Them", "Cancel"}, 1, 2);
    if (answer == 0) return true;
    if (answer == 1) {
        app.existinganswer = ExistingAnswer::Skip;
        return true;
    }
    return false;
}

void EndOfBatch() {
    ShellOpenFolder(ExtractFilePath(app.destfolder));
    Form1->spSkinMessage1.Show("Varnalo Kesh", FinishedText(app.batch.unconverted, app.batch.jobs));
}

}  // namespace vk
