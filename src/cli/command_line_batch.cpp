#include "cli/command_line_batch.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <future>
#include <optional>
#include <utility>

#include "cli/cli_rules.h"
#include "cli/convert_choice_rules.h"
#include "cluster/cluster_run.h"
#include "conversion/batch_engine.h"
#include "conversion/batch_rules.h"
#include "conversion/batch_run.h"
#include "conversion/job_plan.h"
#include "conversion/mirror_run.h"
#include "library/watch_rules.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/folder_watch.h"
#include "platform/posix/library_files.h"
#include "platform/posix/machine.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"
#include "settings/codec_files.h"
#include "settings/settings_rules.h"
#include "toolproc/output_rules.h"

namespace vk {

namespace {
// The live line is redrawn at most this often.
constexpr int64_t kRedrawMs = 200;
// Lines for a file or a pipe are written in pieces of about this size.
constexpr size_t kHeldBytes = 64 * 1024;

void Say(int fd, const std::string& text) { WriteOut(fd, text); }

// A usage error: one line, exit code 2.
int UsageFailure(const std::string& error) {
    Say(kStandardError, "varnalo-kesh: " + error + "\n");
    return ExitUsage;
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The journals' summary on standard output; 1 when a file failed or went missing.
int ReportJournals(const std::string& folder) {
    if (!DirectoryExists(folder)) return UsageFailure("no such journal folder: " + folder);
    const JournalReport report = ReportOf(JournalLines(folder), RegularFileExists);
    Say(kStandardOutput, ReportText(report));
    return report.failed.empty() && report.missing.empty() ? ExitAllConverted : ExitSomeFailed;
}

// The journal of a run, by job: each job's id names it there.
class JournalOfRun final : public RunJournal {
public:
    JournalOfRun(const Journal& journal, const BatchPlan& plan, const std::vector<std::string>& ids)
        : journal_(journal), plan_(plan), ids_(ids) {}
    bool Done(int job) const override { return journal_.Done(Id(job)); }
    void Record(int job, const FileOutcome& outcome) override {
        const bool failed = outcome.status == JobStatus::Failed;
        journal_.Record({Id(job), failed ? "failed" : "done",
                         plan_.jobs[static_cast<size_t>(job)].path, outcome.output,
                         failed ? outcome.reason : "", static_cast<int64_t>(std::time(nullptr))});
    }

private:
    const std::string& Id(int job) const { return ids_[static_cast<size_t>(job)]; }
    const Journal& journal_;
    const BatchPlan& plan_;
    const std::vector<std::string>& ids_;
};

// A stop asked by SIGTERM, SIGINT or SIGHUP: the running batch ends its tools at once.
struct StopRequest {
    bool asked = false;
    std::function<void()> stopBatch;
};

// The command line's side of the batch run: a line for each file that ends, a live
// line on a terminal, and the summary. `quiet` for the watch's later runs: only what
// changed is named, and a run that changed nothing says nothing.
class Batch final : private BatchEvents {
public:
    Batch(const BatchPlan& plan, BatchRunOptions options, int atOnce, StopRequest& stop,
          bool quiet = false)
        : plan_(plan),
          live_(IsTerminal(kStandardError) && !quiet),
          quiet_(quiet),
          stop_(stop),
          engine_(atOnce),
          run_(plan, std::move(options), engine_, *this) {}

    int Run() {
        interrupted_ = stop_.asked;
        stop_.stopBatch = [this] {
            interrupted_ = true;
            engine_.TerminateAll();
        };
        // Ctrl+Z: the tools stop with the program and go on with it; paused time is no
        // time the batch worked.
        OnTerminalStops([this] { Stopping(); }, [this] { GoingOn(); });
        struct Stops {
            Stops() = default;
            Stops(const Stops&) = delete;
            Stops& operator=(const Stops&) = delete;
            ~Stops() { EndTerminalStops(); }
        } stops;
        BatchResult result;
        try {
            result = run_.Run();
        } catch (...) {
            stop_.stopBatch = nullptr;
            Flush();  // what was said before the error comes before it
            throw;
        }
        stop_.stopBatch = nullptr;
        Tally tally;
        tally.interrupted = interrupted_;
        tally.converted = result.tally.converted;
        tally.copied = result.tally.copied;
        tally.failed = result.tally.failed;
        tally.kept = result.tally.kept;
        tally.notAudio = result.tally.notAudio;
        // A tool ended by the stop neither converted nor failed its file.
        tally.notStarted = result.tally.notStarted + result.tally.skipped;
        if (result.mirror) {
            tally.mirror = true;
            tally.moved = result.mirror->moved;
            tally.removed = result.mirror->removed;
            tally.held = result.mirror->held;
        }
        if (live_) Say(kStandardError, "\r\x1b[K");
        // A pass of the watch that found nothing to do says nothing.
        const bool nothing = tally.converted + tally.copied + tally.failed + tally.moved +
                                 tally.removed + tally.held ==
                             0;
        if (!quiet_ || !nothing || interrupted_) Hold(SummaryLine(tally, Elapsed()) + "\n");
        Flush();
        return ExitCodeOf(tally);
    }

private:
    void Stopping() {
        run_.Pause();
        Flush();
        Redraw(true);
    }
    void GoingOn() {
        run_.Resume();
        Redraw(true);
    }

    bool Stopped() override { return interrupted_; }
    void Mirrored(const std::string& said) override {
        // A line break in a file name must not split the line.
        const std::string line = EscapeControls(said);
        if (live_)
            Say(kStandardError, "\r\x1b[K" + line + "\n");
        else
            Hold(line + "\n");
    }
    void Started(int /*job*/) override {
        Flush();  // a tool may run for long: nothing said stays held meanwhile
        Redraw(true);
    }
    void Waiting() override { Flush(); }
    void Read(int /*job*/, const std::string& /*line*/) override { Redraw(false); }
    void Copied(int /*job*/, int /*percent*/) override { Redraw(false); }
    void LinkFallback(int job, const std::string& why) override {
        Flush();
        if (live_) Say(kStandardError, "\r\x1b[K");
        Say(kStandardError,
            "varnalo-kesh: " + LinkFallbackText(plan_.link, Job(job).outputFolder, why) + "\n");
        Redraw(true);
    }
    void Ended(int job, const FileOutcome& outcome) override {
        // A start that failed ends the batch with its error, which says why.
        if (outcome.endsBatch) return;
        // Left for a later run, or there by a move (which said so): no line of its own.
        if (outcome.deferred || outcome.moved) return Redraw(true);
        // A watch's pass names only what changed.
        if (quiet_ && outcome.status == JobStatus::Kept) return;
        // A tool ended by the stop is no failure of its file, nor done.
        if (outcome.status == JobStatus::Skipped) return Redraw(true);
        Report(job, outcome);
    }
    // Its line said "ok": this one says why it is not.
    void AlbumFailed(int job, const FileOutcome& outcome) override { Report(job, outcome); }

    const PlannedJob& Job(int job) const { return plan_.jobs[static_cast<size_t>(job)]; }

    // A track is named with its number and title: its album's path is every track's.
    static std::string Shown(const PlannedJob& job) { return Shown(job, job.path); }
    static std::string Shown(const PlannedJob& job, const std::string& path) {
        return job.part ? TrackLabel(path, *job.part) : path;
    }

    void Report(int job, const FileOutcome& outcome) {
        const FileResult shown = outcome.status == JobStatus::Kept        ? FileResult::Kept
                                 : outcome.status == JobStatus::NotAudio  ? FileResult::NotAudio
                                 : outcome.status != JobStatus::Converted ? FileResult::Failed
                                 : outcome.copied                         ? FileResult::Copied
                                                                          : FileResult::Converted;
        const std::string line =
            ResultLine(Shown(Job(job)), shown,
                       shown == FileResult::Converted ? outcome.notice : outcome.reason);
        if (!live_) {
            Hold(line + "\n");
        } else if (shown == FileResult::Failed || shown == FileResult::NotAudio ||
                   !outcome.notice.empty()) {
            // A failure, a file that is no music, or what a tool left out, stays above the
            // live line.
            Say(kStandardError, "\r\x1b[K" + line + "\n");
        }
        Redraw(true);
    }

    // Lines for a file or a pipe: a library whose files are all kept says 100 000 lines
    // at once, written a few at a time; none waits longer than a redraw would.
    void Hold(const std::string& text) {
        const int64_t now = MonotonicMs();
        if (held_.empty()) heldAt_ = now;
        held_ += text;
        if (held_.size() >= kHeldBytes || now - heldAt_ >= kRedrawMs) Flush();
    }
    void Flush() {
        if (held_.empty()) return;
        Say(kStandardError, held_);
        held_.clear();
    }

    // The time the batch worked: a stop with Ctrl+Z does not count.
    double Elapsed() const { return run_.WorkedSeconds(); }

    void Redraw(bool always) {
        if (!live_) return;
        const int64_t now = MonotonicMs();
        if (!always && now - drawnAt_ < kRedrawMs) return;
        drawnAt_ = now;
        std::vector<std::string> running;
        for (int job : engine_.Running())
            if (job < static_cast<int>(plan_.jobs.size()))
                running.push_back(EscapeControls(Shown(Job(job), ExtractFileName(Job(job).path))));
        const BatchProgress& progress = run_.Progress();
        const int max = progress.Max();
        const int percent = max > 0 ? static_cast<int>(100LL * progress.Value() / max) : 0;
        const std::string line = ProgressLine(progress.EndedCount(), progress.Jobs(), percent,
                                              Elapsed(), progress.SecondsLeft(Elapsed()), running,
                                              TerminalWidth(kStandardError), run_.Paused());
        Say(kStandardError, "\r" + line + "\x1b[K");
    }

    const BatchPlan& plan_;
    const bool live_;
    const bool quiet_;
    StopRequest& stop_;
    BatchEngine engine_;
    BatchRun run_;
    bool interrupted_ = false;
    int64_t drawnAt_ = -kRedrawMs;
    std::string held_;
    int64_t heldAt_ = 0;
};
}  // namespace

namespace {
// What stays the same from one run over the files to the next (--watch runs again).
struct RunContext {
    const ConvertOptions& o;
    const ConvertChoice& choice;
    const std::string& appfolder;
    const BatchOptions& options;  // the settings file's and the command line's
    StopRequest& stop;
};

// The folders given, as a mirror's roots: absolute, ending in '/'.
std::vector<std::string> MirrorRoots(const std::vector<std::string>& paths) {
    std::vector<std::string> roots;
    for (const std::string& path : paths)
        if (DirectoryExists(path)) roots.push_back(IncludeTrailingSlash(AbsolutePath(path)));
    return roots;
}

MirrorSettings MirrorSettingsOf(const ConvertOptions& o, const BatchOptions& options) {
    MirrorSettings settings = MirrorSettingsFor(options);
    settings.settleNs = o.watch ? static_cast<int64_t>(o.settleSeconds) * 1000000000 : 0;
    settings.nowNs = WallClockNs();
    return settings;
}

void SayLines(int fd, const std::vector<std::string>& lines, bool escaped = false) {
    std::string text;
    for (const std::string& line : lines) text += (escaped ? EscapeControls(line) : line) + "\n";
    Say(fd, text);
}

// One run over the files; `quiet` for the watch's later runs (only what changed is
// named). `deferred` gets how many sources were left for a later run.
int RunPass(const RunContext& c, bool quiet, int* deferred = nullptr) {
    const ConvertOptions& o = c.o;
    const BatchOptions& options = c.options;
    // A mirror takes in the whole library: never a shard's part of it.
    const bool mirrors = Mirrors(options) && !o.shard && !o.journal && !o.plan;
    // The mirror's list is read while the library is scanned.
    std::future<MirrorEntries> manifest;
    if (mirrors) manifest = std::async(std::launch::async, ReadManifest, c.choice.dest);
    ConvertFiles listed = ListConvertFiles(o.paths, c.choice.dest, mirrors);
    if (!listed.usageError.empty()) return UsageFailure(listed.usageError);
    if (!quiet)
        for (const std::string& problem : listed.sheetProblems)
            Say(kStandardError, "varnalo-kesh: " + problem + "; its audio is converted as it is\n");
    BatchInputs in = ConvertBatchInputs(c.choice, c.appfolder, std::move(listed.files));
    in.options = options;
    const ExistingAnswer existing = ExistingAnswerOf(o, in.options);
    // A mirror knows its outputs from its list; it reads a mark only where the list
    // names no output.
    in.readsSourceMarks = existing == ExistingAnswer::Update && !mirrors;
    BatchPlan plan = PlanBatch(in);
    // Ids name jobs in a plan, a shard and a journal; a plain run needs none.
    std::vector<std::string> ids;
    if (o.plan || o.shard || o.journal) ids = PlannedJobIds(in, plan);
    // A shard's plan is the shard's jobs, so that it can be checked before it runs.
    Shard shard;
    if (o.shard) {
        std::string error;
        const auto read = ParseShard(*o.shard, o.shards, EnvironmentValue, &error);
        if (!read) return UsageFailure(error);
        shard = *read;
        plan = ShardOf(plan, ids, shard);
    }
    if (o.plan) {
        SayLines(kStandardOutput, PlanLines(plan, ids, existing));
        return ExitAllConverted;
    }
    std::optional<Journal> journal;
    // A journal that cannot be kept stops the run before any file is converted.
    if (o.journal) {
        try {
            journal.emplace(*o.journal, shard);
        } catch (const Error& e) {
            return UsageFailure(e.what());
        }
    }
    if (!plan.command.known) throw Error(NoToolReason(c.choice.format.name));
    std::optional<MirrorRun> mirror;
    if (mirrors) {
        mirror.emplace(plan, c.choice.dest, MirrorRoots(o.paths), MirrorSettingsOf(o, in.options));
        mirror->TakeLibraryFiles(std::move(listed.others));
        mirror->TakeManifest(manifest.get());
        mirror->Plan();
        if (deferred) *deferred = mirror->Tally().deferred;
        for (const std::string& root : mirror->Planned().untouchedRoots)
            Say(kStandardError, "varnalo-kesh: no music found in " + EscapeControls(root) +
                                    ": nothing made from it is removed\n");
    }
    if (o.dryRun) {
        SayLines(kStandardOutput,
                 mirror ? mirror->DryRunLines(existing) : PlainDryRunLines(plan, existing), true);
        return ExitAllConverted;
    }
    BatchRunOptions run;
    run.existing = existing;
    run.destination = c.choice.dest;
    run.format = c.choice.format.name;
    std::optional<JournalOfRun> journalOfRun;
    if (journal) journalOfRun.emplace(*journal, plan, ids);
    run.journal = journalOfRun ? &*journalOfRun : nullptr;
    run.mirror = mirror ? &*mirror : nullptr;
    return Batch(plan, std::move(run), JobsAtOnce(c.choice.jobs, UsableProcessors()), c.stop, quiet)
        .Run();
}

// --watch: the first run, then a run after each burst of changes, until a stop.
int WatchLibrary(const RunContext& c) {
    const std::vector<std::string> roots = MirrorRoots(c.o.paths);
    if (roots.empty()) return UsageFailure("--watch needs a folder to watch");
    FolderWatch watch;
    watch.Exclude(c.choice.dest);
    size_t folders = 0;
    for (const std::string& root : roots) folders += watch.CountFolders(root);
    const std::optional<int64_t> limit = MaxUserWatches();
    if (const std::string problem = WatchLimitProblem(static_cast<int64_t>(folders), limit);
        !problem.empty()) {
        Say(kStandardError, "varnalo-kesh: " + problem + "\n");
        return ExitSomeFailed;
    }
    for (const std::string& root : roots) {
        std::string error;
        int errnum = 0;
        if (watch.Add(root, &error, &errnum)) continue;
        Say(kStandardError, "varnalo-kesh: " +
                                (errnum == ENOSPC ? WatchLimitProblem(static_cast<int64_t>(folders),
                                                                      watch.Watched())
                                                  : error) +
                                "\n");
        return ExitSomeFailed;
    }
    Say(kStandardError,
        "varnalo-kesh: watching " + IntToStr(static_cast<int64_t>(watch.Watched())) + " folders\n");
    WatchSchedule schedule(static_cast<int64_t>(c.o.settleSeconds) * 1000);
    int deferred = 0;
    RunPass(c, false, &deferred);
    if (deferred > 0) schedule.Deferred(MonotonicMs());
    const std::string dest = c.choice.dest;
    while (!c.stop.asked) {
        ProcessMessages();
        for (const FolderChange& change : watch.Read(schedule.WaitMs(MonotonicMs(), 100)))
            if (change.path.rfind(dest, 0) != 0) schedule.Changed(MonotonicMs());
        if (c.stop.asked || !schedule.Due(MonotonicMs())) continue;
        schedule.Looked();
        deferred = 0;
        RunPass(c, true, &deferred);
        if (deferred > 0) schedule.Deferred(MonotonicMs());
    }
    Say(kStandardError, "varnalo-kesh: the watch ended\n");
    return ExitAllConverted;
}
}  // namespace

int RunCommandLineBatch(int argc, char** argv, const std::vector<std::string>& args) {
    const ParsedConvert parsed = ParseConvertOptions(args);
    if (!parsed.error.empty()) return UsageFailure(parsed.error);
    const ConvertOptions& o = parsed.options;
    if (o.help) {
        Say(kStandardOutput, ConvertUsage());
        return ExitAllConverted;
    }
    // Errors of the tools' runners and of this program go to standard error.
    SetMessageBoxHook([](const std::string&, const std::string& text) {
        Say(kStandardError, "varnalo-kesh: " + text + "\n");
    });
    try {
        ConsoleApplication application(argc, argv);
        if (o.report) return ReportJournals(*o.report);
        const std::string appfolder = ExecutableFolder();
        const std::vector<CodecDefinition> formats = ReadCodecDefinitions(appfolder + "codecs");
        if (o.listFormats) {
            Say(kStandardOutput, FormatList(formats, o.longList));
            return ExitAllConverted;
        }
        const std::vector<std::string> savedLines =
            o.useSettings ? ReadSavedLines(ConfigFolderPath()) : std::vector<std::string>{};
        const StoredSettings saved = ReadStoredSettings(savedLines);
        // A bitrate beyond the slider, given or saved, is stereo as the top step is.
        const BatchOptions batchOptions = BatchOptionsOf(o, savedLines);
        const ConvertChoice choice =
            ChooseConversion(o, formats, saved, DocumentsFolderPath, batchOptions);
        if (!choice.notice.empty()) Say(kStandardError, "varnalo-kesh: " + choice.notice + "\n");
        if (!choice.usageError.empty()) return UsageFailure(choice.usageError);
        if (!choice.error.empty()) throw Error(choice.error);
        StopRequest stop;
        OnTerminationSignals([&stop](int) {
            stop.asked = true;
            if (stop.stopBatch) stop.stopBatch();
        });
        const RunContext context{o, choice, appfolder, batchOptions, stop};
        return o.watch ? WatchLibrary(context) : RunPass(context, false);
    } catch (const std::exception& e) {
        Say(kStandardError, std::string("varnalo-kesh: ") + e.what() + "\n");
        return ExitSomeFailed;
    }
}

}  // namespace vk
