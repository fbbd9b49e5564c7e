#include "conversion/batch.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "conversion/batch_engine.h"
#include "conversion/batch_notice.h"
#include "conversion/batch_rules.h"
#include "conversion/job_plan.h"
#include "conversion/job_rules.h"
#include "conversion/jobs.h"
#include "conversion/made_folders.h"
#include "conversion/sound_rules.h"
#include "library/mirror.h"
#include "main/main_window.h"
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
    StringGrid& grid = Form1->convertgrid;
    grid.SetCell(JobColumn::OutputName, row, mark + grid.Cell(JobColumn::OutputName, row));
    grid.SetRowColor(row, color);
    grid.SetRowHint(row, hint);
}

// Every job whose tool ran or failed to start is marked: a failed one says why, a
// skipped one that it was.
void Record(int row, const JobResult& result) {
    BatchCounts& counts = app.batch.counts;
    if (result.status == JobStatus::Converted) {
        const std::vector<bool>& copied = app.batch.copied;
        if (row >= 0 && static_cast<size_t>(row) < copied.size() &&
            copied[static_cast<size_t>(row)]) {
            ++counts.copied;
            MarkJob(row, CopiedMark, DoneColor, CopiedHint);
            return;
        }
        ++counts.converted;
        MarkJob(row, DoneMark, DoneColor, "");
        // A later "Update Changed" tells by it whether the source changed since.
        const StringGrid& grid = Form1->convertgrid;
        RecordSourceOf(grid.Cell(JobColumn::Source, row), grid.Cell(JobColumn::Output, row));
        if (MirrorRun* mirror = BatchMirror()) mirror->Converted(row);
        return;
    }
    if (result.status == JobStatus::Failed) {
        ++counts.failed;
        MarkJob(row, FailedMark, FailedColor, result.reason);
    } else {
        ++counts.skipped;
        MarkJob(row, SkippedMark, SkippedColor, SkippedHint);
    }
}

// A converted file whose later step failed: its row is marked failed instead of done.
void FailConverted(int row, const std::string& reason) {
    StringGrid& grid = Form1->convertgrid;
    std::string name = grid.Cell(JobColumn::OutputName, row);
    if (name.rfind(DoneMark, 0) == 0) name.erase(0, std::strlen(DoneMark));
    grid.SetCell(JobColumn::OutputName, row, name);
    --app.batch.counts.converted;
    ++app.batch.counts.failed;
    MarkJob(row, FailedMark, FailedColor, reason);
}

// A job passed over because the user keeps its output (marked when the grid was built).
void RecordKept() { ++app.batch.counts.skipped; }

// The folders this batch made below the destination: it leaves none of them empty.
MadeFolders madeFolders{""};

bool KeptByTheUser(int row) {
    const std::vector<bool>& kept = app.batch.existingskipped;
    return static_cast<size_t>(row) < kept.size() && kept[static_cast<size_t>(row)];
}

// What a job needs before its tool starts: the user may have kept its file, its format
// may name no tool, and its output may be its own source; then it never starts.
enum class Preparation { Run, Kept, NoTool, OwnSource };

Preparation PrepareJob(int row) {
    if (KeptByTheUser(row)) return Preparation::Kept;
    if (!app.batch.notool.empty()) return Preparation::NoTool;
    const StringGrid& grid = Form1->convertgrid;
    const std::string folder = grid.Cell(JobColumn::OutputFolder, row);
    if (folder.empty()) throw Error("Unable to create directory");
    madeFolders.Make(folder);
    // The tools would overwrite their own input.
    if (SameFile(grid.Cell(JobColumn::Source, row), grid.Cell(JobColumn::Output, row)))
        return Preparation::OwnSource;
    return Preparation::Run;
}

std::string CommandLineOf(int row) {
    const StringGrid& grid = Form1->convertgrid;
    return grid.Cell(JobColumn::Head, row) + grid.Cell(JobColumn::Args, row) +
           grid.Cell(JobColumn::Tail, row);
}

// A job that copies its source as it is needs no tool: the batch copies it.
std::optional<CopyOrder> CopyOf(int row) {
    const std::vector<bool>& copied = app.batch.copied;
    if (row < 0 || static_cast<size_t>(row) >= copied.size() || !copied[static_cast<size_t>(row)])
        return std::nullopt;
    const StringGrid& grid = Form1->convertgrid;
    return CopyOrder{grid.Cell(JobColumn::Source, row), grid.Cell(JobColumn::Output, row),
                     WindowOptions().options.link};
}

// A job that never starts is marked as failed, with the reason.
JobResult MarkNotStarted(int row, Preparation preparation) {
    ++app.batch.counts.failed;
    JobResult result;
    result.status = JobStatus::Failed;
    if (preparation == Preparation::NoTool) {
        result.reason = app.batch.notool;
        MarkJob(row, FailedMark, FailedColor, result.reason);
    } else {
        result.reason = SameAsSourceHint;
        MarkJob(row, SameAsSourceMark, FailedColor, result.reason);
    }
    return result;
}

void StartBatch() {
    app.batch.jobs = 0;
    app.batch.unconverted = 0;
    app.batch.counts = {};
    app.batch.linkfallback.clear();
    app.batch.ranToEnd = false;
    app.batch.moved = app.batch.removed = -1;
    app.batch.kept = 0;
    madeFolders = MadeFolders(app.destfolder);
    app.batch.startedms = MonotonicMs();
    Form1->Memo1.Clear();
    StopTool();
    app.stoprequested = false;
    app.batch.jobs = Form1->convertgrid.RowCount();
    app.batch.counts.jobs = app.batch.jobs;
    // Said once; every row then shows it as its reason, and the batch ends as ever.
    if (!app.batch.notool.empty()) ShowErrorMessage(app.batch.notool);
}

// Closing the window sets the flag; "Back" leaves the step. Either ends the batch.
bool BatchStopped(WizardStep step) {
    return app.stoprequested || app.windowclosing || app.wizardstep != step;
}

// What the gauge says about the whole batch: the files converted, failed and skipped,
// and the time left at the pace so far. It is drawn on the gauge and is its hint.
class BatchText {
public:
    BatchProgress progress{0};

    void Start() {
        progress = BatchProgress(app.batch.jobs);
        started_ = MonotonicMs();
        shownAt_ = -kHintIntervalMs;
        Show(true);
    }
    // Changes at most twice a second unless `always`.
    void Show(bool always) {
        if (app.wizardstep != WizardStep::Convert) return;
        const int64_t now = MonotonicMs();
        if (!always && now - shownAt_ < kHintIntervalMs) return;
        shownAt_ = now;
        const double elapsed = static_cast<double>(now - started_) / 1000.0;
        Put(BatchHint(app.batch.counts, progress.SecondsLeft(elapsed)));
    }
    // At the end, without a time left.
    void Finish() {
        if (app.wizardstep == WizardStep::Convert) Put(BatchHint(app.batch.counts, std::nullopt));
    }
    // Which album step runs, counted from 1.
    static void ShowAlbumStep(int album, int albums) {
        if (app.wizardstep == WizardStep::Convert)
            Put(AlbumStepHint(app.batch.counts, album, albums));
    }

private:
    static void Put(const std::string& text) {
        Gauge& gauge = Form1->spSkinGauge1;
        gauge.SetText(text);
        gauge.SetHint(text);
    }
    int64_t started_ = 0;
    int64_t shownAt_ = -kHintIntervalMs;
};

// Every batch runs through the batch engine, which hands back one result per job; this
// shows them. With one job at a time the gauge follows each file (the tool's lines move
// it, and the batch's estimate reads it) and the selected row is the running job; with
// several, the gauge follows the whole batch and the selected row is the oldest job
// still running.
class WindowBatch {
public:
    explicit WindowBatch(int atOnce)
        : step_(app.wizardstep), inTurn_(atOnce <= 1), engine_(atOnce, Hooks()) {}

    void Run() {
        StartBatch();
        text_.Start();
        app.engine = &engine_;
        std::vector<JobResult> results;
        MirrorRun* const mirror = BatchMirror();
        try {
            // Outputs of moved sources go along before the batch converts anything.
            if (mirror) mirror->MoveOutputs(AppendToolLog);
            results = engine_.Run(app.batch.jobs);
        } catch (...) {
            app.engine = nullptr;
            app.toolrunning = false;
            throw;
        }
        app.engine = nullptr;
        // Album gain needs every track of an album written: a stopped batch runs no step.
        const int albumFailures = BatchStopped(step_) ? 0 : RunAlbumSteps(results);
        // What "Finished" counts: kept files and jobs the stop left out are no failures.
        app.batch.unconverted = CountOf(results, JobStatus::Failed) +
                                CountOf(results, JobStatus::Skipped) + albumFailures;
        // A batch that was stopped or in which a file failed removes nothing.
        if (mirror) {
            const bool complete = !BatchStopped(step_) && app.batch.unconverted == 0;
            const MirrorTally done = mirror->Finish(results, complete, AppendToolLog);
            app.batch.moved = done.moved;
            app.batch.removed = done.removed;
            app.batch.kept = done.held;
        }
        if (!inTurn_) {
            Gauge& gauge = Form1->spSkinGauge1;
            gauge.SetValue(gauge.Max());
        }
        text_.Finish();
        app.batch.ranToEnd = !BatchStopped(step_);
    }

private:
    // One album step at a time, through the tool, after the jobs; returns how many
    // converted files failed because their album's step did.
    int RunAlbumSteps(const std::vector<JobResult>& results) {
        const std::shared_ptr<const BatchPlan> plan = AlbumGainPlan();
        if (!plan) return 0;
        std::vector<AlbumTrack> tracks;
        for (size_t job = 0; job < results.size() && job < plan->jobs.size(); ++job)
            if (results[job].status == JobStatus::Converted)
                if (std::optional<AlbumTrack> track = AlbumTrackOf(*plan, static_cast<int>(job)))
                    tracks.push_back(std::move(*track));
        const std::vector<Album> albums = AlbumsOf(tracks);
        const int count = static_cast<int>(albums.size());
        int failures = 0;
        BatchEngine::Hooks h;
        h.prepare = [&](int album) {
            BatchText::ShowAlbumStep(album + 1, count);
            AppendToolLog(AlbumStepHint(app.batch.counts, album + 1, count));
            app.toolrunning = true;
            return std::optional<JobResult>();
        };
        h.commandLine = [&](int album) {
            return AlbumGainCommand(plan->appfolder, albums[static_cast<size_t>(album)].outputs);
        };
        h.read = [](int, const std::string& line) {
            if (!line.empty()) AppendToolLog(line);
        };
        h.ended = [&](int album, const JobResult& result) {
            // A step that "Skip" or the stop ended leaves its album without album gain.
            if (result.status != JobStatus::Failed) return;
            for (const int row : albums[static_cast<size_t>(album)].jobs) {
                FailConverted(row, AlbumStepFailure(result.reason));
                ++failures;
            }
        };
        h.stopped = [this] { return BatchStopped(step_); };
        const BatchEngine* running = nullptr;
        h.toolEnded = [&running] {
            AppendToolLog("*- *FINISHED* -*");
            app.toolrunning = running && running->AnyRunning();
        };
        BatchEngine engine(1, h);
        running = &engine;
        app.engine = &engine;
        try {
            engine.Run(count);
        } catch (...) {
            app.engine = nullptr;
            app.toolrunning = false;
            throw;
        }
        app.engine = nullptr;
        return failures;
    }

    BatchEngine::Hooks Hooks() {
        BatchEngine::Hooks h;
        h.prepare = [this](int row) { return Prepare(row); };
        h.commandLine = CommandLineOf;
        h.started = [this](int row) {
            text_.progress.Started(row);
            if (inTurn_) return;
            Form1->convertgrid.SetRowColor(row, RunningColor);
            SelectOldest();
        };
        h.read = [this](int row, const std::string& line) {
            if (inTurn_) return ParseToolOutput(line);
            text_.progress.Read(row, ParseToolLine(line));
            ShowProgress(false);
        };
        h.copy = CopyOf;
        h.linkFallback = [](int row, const std::string& why) {
            if (app.batch.linkfallback.empty())
                app.batch.linkfallback =
                    LinkFallbackText(WindowOptions().options.link,
                                     Form1->convertgrid.Cell(JobColumn::OutputFolder, row), why);
        };
        h.copied = [this](int row, int percent) {
            ToolLine read;
            read.percent = percent;
            if (!inTurn_) {
                text_.progress.Read(row, read);
                return ShowProgress(false);
            }
            if (app.wizardstep != WizardStep::Convert) return;
            Gauge& gauge = Form1->spSkinGauge1;
            gauge.SetMax(100);
            gauge.SetValue(percent);
        };
        h.ended = [this](int row, const JobResult& result) { Ended(row, result); };
        h.stopped = [this] { return BatchStopped(step_); };
        h.toolEnded = [this] {
            if (inTurn_) AppendToolLog("*- *FINISHED* -*");
            app.toolrunning = engine_.AnyRunning();
        };
        if (inTurn_) h.waiting = [this] { ReadFileGauge(); };
        return h;
    }

    std::optional<JobResult> Prepare(int row) {
        const Preparation preparation = PrepareJob(row);
        if (preparation == Preparation::Kept) {
            RecordKept();
            text_.progress.Ended(row);
            if (inTurn_) text_.Show(true);
            JobResult kept;
            kept.status = JobStatus::Kept;
            return kept;
        }
        Gauge& gauge = Form1->spSkinGauge1;
        if (preparation == Preparation::Run) app.toolrunning = true;  // from just before the start
        if (inTurn_) {
            Form1->convertgrid.SetRow(row);
            gauge.SetValue(0);
        }
        if (preparation == Preparation::Run) return std::nullopt;
        const JobResult failed = MarkNotStarted(row, preparation);
        if (inTurn_) gauge.SetValue(gauge.Max());
        text_.progress.Ended(row);
        if (inTurn_) text_.Show(true);
        return failed;
    }

    void Ended(int row, const JobResult& result) {
        if (!result.ran) {
            // The start failed: the row stays selected, its gauge where it was.
            Record(row, result);
            return;
        }
        if (inTurn_) {
            Gauge& gauge = Form1->spSkinGauge1;
            gauge.SetValue(gauge.Max());
            text_.progress.Ended(row);
            Record(row, result);
            text_.Show(true);
            return;
        }
        text_.progress.Ended(row);
        Record(row, result);
        SelectOldest();
        ShowProgress(true);
    }

    // One job at a time: the batch's estimate reads how far the file's own gauge is.
    void ReadFileGauge() {
        const Gauge& gauge = Form1->spSkinGauge1;
        if (app.wizardstep != WizardStep::Convert || gauge.Max() <= gauge.Min()) return;
        const std::vector<int> running = engine_.Running();
        if (running.empty()) return;
        ToolLine read;
        read.percent = 100 * (gauge.Value() - gauge.Min()) / (gauge.Max() - gauge.Min());
        text_.progress.Read(running.front(), read);
        text_.Show(false);
    }

    void SelectOldest() {
        const std::vector<int> running = engine_.Running();
        if (!running.empty() && running.front() != Form1->convertgrid.Row())
            Form1->convertgrid.SetRow(running.front());
    }

    // The gauge follows every line; its text changes at most twice a second.
    void ShowProgress(bool always) {
        if (app.wizardstep != WizardStep::Convert) return;
        Gauge& gauge = Form1->spSkinGauge1;
        const int max = text_.progress.Max(), value = text_.progress.Value();
        if (gauge.Max() != max) gauge.SetMax(max);
        if (gauge.Value() != value) gauge.SetValue(value);
        text_.Show(always);
    }

    const WizardStep step_;
    const bool inTurn_;
    BatchEngine engine_;
    BatchText text_;
};
}  // namespace

void RunJobs() {
    // However the batch ends: by its last job, "Back", the close or an error.
    struct Tidy {
        Tidy() = default;
        Tidy(const Tidy&) = delete;
        Tidy& operator=(const Tidy&) = delete;
        ~Tidy() { madeFolders.RemoveEmpty(); }
    } tidy;
    WindowBatch(JobsAtOnce(app.jobs, UsableProcessors())).Run();
}

bool BatchRanToEnd() { return app.batch.ranToEnd; }

void TForm1::Skip() {
    if (!app.toolrunning || !app.engine) return;
    // Ctrl+C to the process group of the selected row's tool; the batch goes on when
    // the tool has ended.
    if (app.engine->Interrupt(convertgrid.Row())) return;
    // The user selected a row that has ended or waits: the oldest running job ends.
    for (const int job : app.engine->Running())
        if (app.engine->Interrupt(job)) return;
}

bool ConfirmExistingOutputs() {
    app.existinganswer = ExistingAnswer::Replace;
    // A mirror updates what changed: there is nothing to ask.
    if (WindowOptions().options.mirror) {
        app.existinganswer = ExistingAnswer::Update;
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
        app.existinganswer = answer == 1 ? ExistingAnswer::Skip : ExistingAnswer::Update;
        return true;
    }
    return false;
}

void EndOfBatch() {
    ShellOpenFolder(ExtractFilePath(app.destfolder));
    NoticeEndOfBatch();
    std::string text = FinishedText(app.batch.unconverted, app.batch.jobs);
    if (app.batch.moved >= 0) {
        MirrorTally mirrored;
        mirrored.moved = app.batch.moved;
        mirrored.removed = app.batch.removed;
        mirrored.held = app.batch.kept;
        text += "\n" + MirrorEndText(mirrored);
    }
    // Only with a link asked for in the Options: the copies are no links.
    if (const std::string& why = app.batch.linkfallback; !why.empty())
        text += std::string("\n") +
                static_cast<char>(std::toupper(static_cast<unsigned char>(why[0]))) +
                why.substr(1) + ".";
    Form1->spSkinMessage1.Show("Varnalo Kesh", text);
}

}  // namespace vk
