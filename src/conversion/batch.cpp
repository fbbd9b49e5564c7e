#include "conversion/batch.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "conversion/batch_engine.h"
#include "conversion/batch_notice.h"
#include "conversion/batch_rules.h"
#include "conversion/batch_run.h"
#include "conversion/batch_window.h"
#include "conversion/job_plan.h"
#include "conversion/job_rules.h"
#include "conversion/jobs.h"
#include "conversion/mirror_run.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/machine.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"
#include "platform/qt/dialogs.h"
#include "settings/window_options.h"
#include "toolproc/output_parser.h"
#include "toolproc/output_rules.h"
#include "toolproc/tool_runner.h"

namespace vk {

namespace {
// The hint of the batch gauge changes at most this often.
constexpr int64_t kHintIntervalMs = 500;

void MarkJob(int row, const char* mark, int color, const std::string& hint) {
    StringGrid& grid = TheBatchWindow().convertgrid;
    grid.SetCell(JobColumn::OutputName, row, mark + grid.Cell(JobColumn::OutputName, row));
    grid.SetRowColor(row, color);
    grid.SetRowHint(row, hint);
}

// Every job whose tool ran, or that failed before or at its start, is marked: a failed
// one says why, a skipped one that it was. A kept one was marked with the grid.
void Mark(int row, const FileOutcome& outcome) {
    switch (outcome.status) {
        case JobStatus::Converted:
            if (outcome.copied) return MarkJob(row, CopiedMark, DoneColor, CopiedHint);
            return MarkJob(row, DoneMark, DoneColor, outcome.notice);
        case JobStatus::Failed:
            if (outcome.ownSource)
                return MarkJob(row, SameAsSourceMark, FailedColor, SameAsSourceHint);
            return MarkJob(row, FailedMark, FailedColor, outcome.reason);
        case JobStatus::Skipped:
            return MarkJob(row, SkippedMark, SkippedColor, SkippedHint);
        case JobStatus::NotAudio:
            return MarkJob(row, NotAudioMark, NotAudioColor, outcome.reason);
        default:
            return;
    }
}

// A converted file whose album step failed: its row is marked failed instead of done.
void FailConverted(int row, const std::string& reason) {
    StringGrid& grid = TheBatchWindow().convertgrid;
    std::string name = grid.Cell(JobColumn::OutputName, row);
    if (name.rfind(DoneMark, 0) == 0) name.erase(0, std::strlen(DoneMark));
    grid.SetCell(JobColumn::OutputName, row, name);
    MarkJob(row, FailedMark, FailedColor, reason);
}

const BatchPlan& PlanOfTheGrid() {
    static const BatchPlan none;
    const std::shared_ptr<const BatchPlan> plan = JobGridPlan();
    return plan ? *plan : none;
}

void StartBatch(BatchWindow& w, const BatchPlan& plan) {
    w.batch.jobs = 0;
    w.batch.unconverted = 0;
    w.batch.tally = {};
    w.batch.linkfallback.clear();
    w.batch.mirror.reset();
    w.batch.ranToEnd = false;
    w.batch.startedms = MonotonicMs();
    w.Memo1.Clear();
    StopTool();
    w.stoprequested = false;
    w.batch.jobs = static_cast<int>(plan.jobs.size());
    w.batch.tally.jobs = w.batch.jobs;
    // Said once; every row then shows it as its reason, and the batch ends as ever.
    if (!plan.command.known) ShowErrorMessage(NoToolReason(w.batch.format));
}

// Closing the window sets the flag; "Back" leaves the step. Either ends the batch.
bool BatchStopped() {
    const BatchWindow& w = TheBatchWindow();
    return w.stoprequested || w.windowclosing || !w.converting();
}

// What the gauge says about the whole batch: the files converted, failed and skipped,
// and the time left at the pace so far (paused time does not count). It is drawn on
// the gauge and is its hint; at the end it is the batch's summary.
class BatchText {
public:
    void Start(const BatchRun& run) {
        run_ = &run;
        shownAt_ = -kHintIntervalMs;
        Show(true);
    }
    // Changes at most twice a second unless `always`.
    void Show(bool always) {
        if (!w_.converting() || !run_) return;
        const int64_t now = MonotonicMs();
        if (!always && now - shownAt_ < kHintIntervalMs) return;
        shownAt_ = now;
        const BatchCounts counts = CountsOf(w_.batch.tally);
        const std::optional<double> left = run_->Progress().SecondsLeft(run_->WorkedSeconds());
        Put(run_->Paused() ? PausedHint(counts, left) : BatchHint(counts, left));
    }
    // At the end: the summary, with the time the batch worked and what a mirror moved
    // and removed.
    void Finish() {
        if (!w_.converting() || !run_) return;
        std::vector<std::pair<int, std::string>> more;
        if (const std::optional<MirrorTally>& mirror = w_.batch.mirror)
            more = {{mirror->moved, "moved"}, {mirror->removed, "removed"}};
        Put(BatchSummary(w_.batch.tally, run_->WorkedSeconds(), more));
    }
    // Which album step runs, counted from 1.
    void ShowAlbumStep(int album, int albums) {
        if (w_.converting()) Put(AlbumStepHint(CountsOf(w_.batch.tally), album, albums));
    }

private:
    void Put(const std::string& text) {
        Gauge& gauge = w_.spSkinGauge1;
        gauge.SetText(text);
        gauge.SetHint(text);
    }
    BatchWindow& w_ = TheBatchWindow();
    const BatchRun* run_ = nullptr;
    int64_t shownAt_ = -kHintIntervalMs;
};

// The window's side of the batch run: it shows what the run hands back. With one job
// at a time the gauge follows each file (the tool's lines move it) and the selected row
// is the running job; with several, the gauge follows the whole batch and the selected
// row is the oldest job still running.
class WindowBatch;
WindowBatch* runningBatch = nullptr;  // while RunJobs runs one

class WindowBatch final : private BatchEvents {
public:
    explicit WindowBatch(int atOnce) : inTurn_(atOnce <= 1), engine_(atOnce) {
        engine_.OnToolEnded = [this] {
            if (inTurn_ || albumSteps_) AppendToolLog("*- *FINISHED* -*");
            w_.toolrunning = engine_.AnyRunning();
        };
    }

    void Run() {
        const BatchPlan& plan = PlanOfTheGrid();
        StartBatch(w_, plan);
        BatchRunOptions options;
        options.existing = w_.existinganswer;
        options.destination = w_.destfolder;
        options.format = w_.batch.format;
        options.mirror = BatchMirror();
        BatchRun run(plan, options, engine_, *this);
        run_ = &run;
        text_.Start(run);
        w_.engine = &engine_;
        runningBatch = this;
        BatchResult result;
        try {
            result = run.Run();
        } catch (...) {
            w_.engine = nullptr;
            runningBatch = nullptr;
            w_.toolrunning = false;
            Failures();
            throw;
        }
        w_.engine = nullptr;
        runningBatch = nullptr;
        Failures();
        w_.batch.tally = result.tally;
        w_.batch.mirror = result.mirror;
        // What "Finished" counts: kept files and jobs the stop left out are no failures.
        w_.batch.unconverted = result.tally.failed + result.tally.skipped;
        if (!inTurn_) {
            Gauge& gauge = w_.spSkinGauge1;
            gauge.SetValue(gauge.Max());
        }
        text_.Finish();
        w_.batch.ranToEnd = !BatchStopped();
    }

    // Pauses or lets the batch go on; the gauge says so at once.
    void SetPaused(bool paused) {
        if (!run_ || paused == run_->Paused()) return;
        if (paused)
            run_->Pause();
        else
            run_->Resume();
        w_.toolrunning = engine_.AnyRunning();
        text_.Show(true);
    }
    bool Paused() const { return run_ && run_->Paused(); }

private:
    // Why each failed job failed, in row order, for the end of the batch.
    void Failures() {
        w_.batch.failures.clear();
        for (const auto& [row, line] : failures_) w_.batch.failures.push_back(line);
    }
    void NoteFailure(int row, const FileOutcome& outcome) {
        if (outcome.status == JobStatus::Failed)
            failures_[row] = FailureLine(PlanOfTheGrid(), row, outcome);
        else
            failures_.erase(row);
    }

    bool Stopped() override { return BatchStopped(); }

    void Starting(int row) override {
        w_.toolrunning = true;  // from just before the start
        if (!inTurn_) return;
        w_.convertgrid.SetRow(row);
        w_.spSkinGauge1.SetValue(0);
    }

    void Started(int row) override {
        if (inTurn_) return;
        w_.convertgrid.SetRowColor(row, RunningColor);
        SelectOldest();
    }

    void Read(int /*row*/, const std::string& line) override {
        if (inTurn_) return ParseToolOutput(line);
        ShowProgress(false);
    }

    void Mirrored(const std::string& line) override { AppendToolLog(line); }
    void LinkFallback(int row, const std::string& why) override {
        w_.batch.linkfallback = LinkFallbackText(
            PlanOfTheGrid().link, w_.convertgrid.Cell(JobColumn::OutputFolder, row), why);
    }

    void Copied(int /*row*/, int percent) override {
        if (!inTurn_) return ShowProgress(false);
        if (!w_.converting()) return;
        Gauge& gauge = w_.spSkinGauge1;
        gauge.SetMax(100);
        gauge.SetValue(percent);
    }

    void Ended(int row, const FileOutcome& outcome) override {
        w_.batch.tally = run_->Tally();
        NoteFailure(row, outcome);
        Gauge& gauge = w_.spSkinGauge1;
        if (outcome.status == JobStatus::Kept) {
            if (inTurn_) text_.Show(true);
            return;
        }
        // A start that failed: the row stays selected, its gauge where it was.
        if (outcome.endsBatch) return Mark(row, outcome);
        if (!inTurn_) {
            Mark(row, outcome);
            if (!outcome.ran) return;
            SelectOldest();
            return ShowProgress(true);
        }
        // A job that never started is shown as one that ended at once.
        if (!outcome.ran) {
            w_.convertgrid.SetRow(row);
            gauge.SetValue(0);
        }
        gauge.SetValue(gauge.Max());
        Mark(row, outcome);
        text_.Show(true);
    }

    void AlbumStep(int album, int albums) override {
        albumSteps_ = true;
        w_.batch.tally = run_->Tally();
        text_.ShowAlbumStep(album, albums);
        AppendToolLog(AlbumStepHint(CountsOf(w_.batch.tally), album, albums));
        w_.toolrunning = true;
    }

    void AlbumRead(const std::string& line) override {
        if (!line.empty()) AppendToolLog(line);
    }

    void AlbumFailed(int row, const FileOutcome& outcome) override {
        w_.batch.tally = run_->Tally();
        NoteFailure(row, outcome);
        FailConverted(row, outcome.reason);
    }

    // One job at a time the time left follows the running file.
    void Waiting() override {
        if (inTurn_ && !albumSteps_) text_.Show(false);
    }

    void SelectOldest() {
        const std::vector<int> running = engine_.Running();
        if (!running.empty() && running.front() != w_.convertgrid.Row())
            w_.convertgrid.SetRow(running.front());
    }

    // The gauge follows every line; its text changes at most twice a second.
    void ShowProgress(bool always) {
        if (!w_.converting()) return;
        Gauge& gauge = w_.spSkinGauge1;
        const BatchProgress& progress = run_->Progress();
        const int max = progress.Max(), value = progress.Value();
        if (gauge.Max() != max) gauge.SetMax(max);
        if (gauge.Value() != value) gauge.SetValue(value);
        text_.Show(always);
    }

    BatchWindow& w_ = TheBatchWindow();
    const bool inTurn_;
    BatchEngine engine_;
    BatchText text_;
    BatchRun* run_ = nullptr;
    bool albumSteps_ = false;
    std::map<int, std::string> failures_;
};
}  // namespace

void RunJobs() { WindowBatch(JobsAtOnce(TheBatchWindow().jobs, UsableProcessors())).Run(); }

bool BatchRanToEnd() { return TheBatchWindow().batch.ranToEnd; }

bool BatchRunning() { return runningBatch != nullptr; }

bool BatchPaused() { return runningBatch && runningBatch->Paused(); }

void SetBatchPaused(bool paused) {
    if (runningBatch) runningBatch->SetPaused(paused);
}

void Skip() {
    BatchWindow& w = TheBatchWindow();
    if (!w.toolrunning || !w.engine) return;
    // Ctrl+C to the process group of the selected row's tool; the batch goes on when
    // the tool has ended.
    if (w.engine->Interrupt(w.convertgrid.Row())) return;
    // The user selected a row that has ended or waits: the oldest running job ends.
    for (const int job : w.engine->Running())
        if (w.engine->Interrupt(job)) return;
}

bool ConfirmExistingOutputs() {
    ExistingAnswer& existinganswer = TheBatchWindow().existinganswer;
    existinganswer = ExistingAnswer::Replace;
    // A mirror updates what changed: there is nothing to ask.
    if (Mirrors(WindowOptions().options)) {
        existinganswer = ExistingAnswer::Update;
        return true;
    }
    int existing = 0, jobs = 0;
    try {
        existing = ExistingOutputCount(&jobs);
    } catch (const Error&) {
        return true;  // no format: the job builder reports it
    }
    if (existing == 0) return true;
    // Enter keeps the user's files (or, when the Options say so, updates the changed
    // ones); Escape cancels.
    const int answer = AskQuestion(ExistingFilesTitle, ExistingFilesText(existing, jobs),
                                   {"&Replace", "&Skip Them", UpdateChangedButton, "Cancel"},
                                   WindowOptions().options.updateExisting ? 2 : 1, 3);
    if (answer == 0) return true;
    if (answer == 1 || answer == 2) {
        existinganswer = answer == 1 ? ExistingAnswer::Skip : ExistingAnswer::Update;
        return true;
    }
    return false;
}

void OpenOutputFolder() {
    // Beside their sources, the outputs are seen together in the folder that holds them.
    const std::string beside =
        WindowOptions().options.beside ? FolderOfOutputs(PlanOfTheGrid()) : std::string();
    ShellOpenFolder(beside.empty() ? ExtractFilePath(TheBatchWindow().destfolder) : beside);
}

void EndOfBatch() {
    BatchWindow& w = TheBatchWindow();
    OpenOutputFolder();
    NoticeEndOfBatch();
    std::string text = FinishedText(w.batch.unconverted, w.batch.jobs, w.batch.tally.notAudio);
    if (w.batch.mirror) text += "\n" + MirrorEndText(*w.batch.mirror);
    // Only with a link asked for in the Options: the copies are no links.
    if (const std::string& why = w.batch.linkfallback; !why.empty())
        text += std::string("\n") +
                static_cast<char>(std::toupper(static_cast<unsigned char>(why[0]))) +
                why.substr(1) + ".";
    w.spSkinMessage1.Show("Varnalo Kesh", text);
}

}  // namespace vk
