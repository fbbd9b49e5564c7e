#include "conversion/batch.h"

#include "conversion/jobs.h"
#include "main/main_window.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strutil.h"
#include "toolproc/tool_runner.h"

namespace {
struct BatchState {
    int jobs = 0;
    int unconverted = 0;  // failed or skipped
    bool ranToEnd = false;
};
BatchState batch;

enum class JobEnd { Done, Failed, Skipped };

void MarkJob(int row, const char* mark, int color) {
    StringGrid& grid = Form1->convertgrid;
    grid.SetCell(JobOutputName, row, mark + grid.Cell(JobOutputName, row));
    grid.SetRowColor(row, color);
}

void Record(int row, JobEnd end) {
    if (end == JobEnd::Done) return;
    ++batch.unconverted;
    if (end == JobEnd::Failed)
        MarkJob(row, FailedMark, FailedColor);
    else
        MarkJob(row, SkippedMark, SkippedColor);
}

// The tool's exit status counts: a tool that ended with 0 has written its file, even
// when a Skip arrived as it was ending; one that was interrupted or stopped is skipped,
// one that ended with another status on its own has failed.
JobEnd EndOfRun() {
    const ToolEnd& end = LastToolEnd();
    if (end.exitCode == 0) return JobEnd::Done;
    return end.interrupted || end.terminated ? JobEnd::Skipped : JobEnd::Failed;
}
}  // namespace

void RunJobs() {
    TForm1& f = *Form1;
    StringGrid& grid = f.convertgrid;
    Gauge& gauge = f.spSkinGauge1;
    const int step = wizardstep;
    batch = {};

    f.Memo1.Clear();
    StopTool();
    stoprequested = false;
    const int n = grid.RowCount();
    batch.jobs = n;
    for (int i = 0; i < n; ++i) {
        // Closing the window sets the flag; "Back" leaves the step. Either ends the batch.
        if (stoprequested || windowclosing || wizardstep != step) continue;
        // Marked when the grid was built; the file that is there stays.
        if (static_cast<size_t>(i) < existingskipped.size() && existingskipped[static_cast<size_t>(i)])
            continue;
        const std::string folder = grid.Cell(JobOutputFolder, i);
        if (folder.empty()) throw Error("Unable to create directory");
        ForceDirectories(folder);
        f.JvCreateProcess1.CommandLine =
            grid.Cell(JobHead, i) + grid.Cell(JobArgs, i) + grid.Cell(JobTail, i);

        // The tools would overwrite their own input; such a job never starts.
        if (SameFile(grid.Cell(JobSource, i), grid.Cell(JobOutput, i))) {
            grid.SetRow(i);
            gauge.SetValue(0);
            ++batch.unconverted;
            MarkJob(i, SameAsSourceMark, FailedColor);
            gauge.SetValue(gauge.Max());
            continue;
        }

        toolrunning = true;
        grid.SetRow(i);
        gauge.SetValue(0);
        try {
            f.JvCreateProcess1.Run();
        } catch (...) {
            toolrunning = false;
            Record(i, JobEnd::Failed);
            throw;
        }
        WaitWhile(toolrunning);
        gauge.SetValue(gauge.Max());
        Record(i, EndOfRun());
    }
    batch.ranToEnd = !stoprequested && !windowclosing && wizardstep == step;
}

bool BatchRanToEnd() { return batch.ranToEnd; }

void TForm1::Skip() {
    // Ctrl+C to the tool's process group; the batch goes on when the tool has ended.
    if (toolrunning) JvCreateProcess1.Interrupt();
}

bool ConfirmExistingOutputs() {
    existinganswer = ExistingAnswer::Replace;
    int existing = 0, jobs = 0;
    try {
        existing = ExistingOutputCount(&jobs);
    } catch (const Error&) {
        return true;  // no format: the job builder reports it
    }
    if (existing == 0) return true;
    const int answer = AskQuestion(
        "Files Already Exist",
        IntToStr(existing) + " of " + IntToStr(jobs) +
            " converted files already exist in the destination folder.",
        {"&Replace", "&Skip Them", "Cancel"}, 1, 2);
    if (answer == 0) return true;
    if (answer == 1) {
        existinganswer = ExistingAnswer::Skip;
        return true;
    }
    return false;
}

std::string FinishedText(int unconverted, int jobs) {
    if (unconverted == 0) return "Finished";
    return "Finished\n" + IntToStr(unconverted) + " of " + IntToStr(jobs) +
           (jobs == 1 ? " file" : " files") + " could not be converted.";
}

void EndOfBatch() {
    ShellOpenFolder(ExtractFilePath(destfolder));
    Form1->spSkinMessage1.Show("Varnalo Kesh", FinishedText(batch.unconverted, batch.jobs));
}
