#include "cli/command_line_batch.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <future>
#include <optional>

#include "cli/cli_rules.h"
#include "cli/convert_choice_rules.h"
#include "cluster/cluster_run.h"
#include "conversion/batch_engine.h"
#include "conversion/batch_rules.h"
#include "conversion/job_plan.h"
#include "conversion/made_folders.h"
#include "conversion/sound_rules.h"
#include "library/companion_rules.h"
#include "library/mirror.h"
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

// A stop asked by SIGTERM, SIGINT or SIGHUP: the running batch ends its tools at once.
struct StopRequest {
    bool asked = false;
    std::function<void()> stopBatch;
};

class Batch {
public:
    Batch(const BatchPlan& plan, const std::string& dest, int atOnce, ExistingAnswer existing,
          const std::vector<std::string>& ids, const Journal* journal, StopRequest& stop,
          MirrorRun* mirror = nullptr, bool quiet = false)
        : plan_(plan),
          ids_(ids),
          journal_(journal),
          made_(dest),
          existing_(existing),
          progress_(static_cast<int>(plan.jobs.size())),
          live_(IsTerminal(kStandardError) && !quiet),
          engine_(atOnce, Hooks()),
          stop_(stop),
          mirror_(mirror),
          quiet_(quiet) {}

    int Run() {
        started_ = MonotonicMs();
        interrupted_ = stop_.asked;
        stop_.stopBatch = [this] {
            interrupted_ = true;
            engine_.TerminateAll();
        };
        std::vector<JobResult> results;
        try {
            if (mirror_ && !interrupted_)
                mirror_->MoveOutputs([this](const std::string& line) { Hold(line + "\n"); });
            results = engine_.Run(static_cast<int>(plan_.jobs.size()));
        } catch (...) {
            stop_.stopBatch = nullptr;
            Flush();  // what was said before the error comes before it
            throw;
        }
        stop_.stopBatch = nullptr;
        if (!interrupted_) AlbumSteps();
        made_.RemoveEmpty();
        Tally tally;
        tally.interrupted = interrupted_;
        tally.converted = CountOf(results, JobStatus::Converted);
        tally.failed = CountOf(results, JobStatus::Failed);
        tally.kept = CountOf(results, JobStatus::Kept);
        // A tool ended by the stop neither converted nor failed its file.
        tally.notStarted =
            CountOf(results, JobStatus::NotStarted) + CountOf(results, JobStatus::Skipped);
        // A copy is no conversion: it is counted apart.
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i].status == JobStatus::Converted && plan_.jobs[i].copy) {
                --tally.converted;
                ++tally.copied;
            }
        }
        if (mirror_) {
            const bool complete = !interrupted_ && !albumFailed_ && tally.failed == 0;
            const MirrorTally done = mirror_->Finish(
                results, complete, [this](const std::string& line) { Hold(line + "\n"); });
            tally.mirror = true;
            // A moved output is there, but was not there already.
            tally.kept -= done.moved;
            tally.moved = done.moved;
            tally.removed = done.removed;
            tally.held = done.held;
        }
        if (live_) Say(kStandardError, "\r\x1b[K");
        // A pass of the watch that found nothing to do says nothing.
        const bool nothing = tally.converted + tally.copied + tally.failed + tally.moved +
                                 tally.removed + tally.held ==
                             0;
        if (!quiet_ || !nothing || interrupted_) Hold(SummaryLine(tally, Elapsed()) + "\n");
        Flush();
        const int code = ExitCodeOf(tally);
        return albumFailed_ && code == ExitAllConverted ? ExitSomeFailed : code;
    }

private:
    BatchEngine::Hooks Hooks() {
        BatchEngine::Hooks h;
        h.prepare = [this](int job) { return Prepare(job); };
        h.commandLine = [this](int job) { return plan_.CommandLine(Job(job)); };
        // A copy needs no tool: the batch copies the bytes itself.
        h.copy = [this](int job) -> std::optional<CopyOrder> {
            if (!Job(job).copy) return std::nullopt;
            return CopyOrder{Job(job).path, plan_.Output(Job(job)), plan_.link};
        };
        h.linkFallback = [this](int job, const std::string& why) {
            if (linkFallbackSaid_) return;
            linkFallbackSaid_ = true;
            Flush();
            if (live_) Say(kStandardError, "\r\x1b[K");
            Say(kStandardError,
                "varnalo-kesh: " + LinkFallbackText(plan_.link, Job(job).outputFolder, why) + "\n");
            Redraw(true);
        };
        h.copied = [this](int job, int percent) {
            ToolLine read;
            read.percent = percent;
            progress_.Read(job, read);
            Redraw(false);
        };
        h.started = [this](int job) {
            progress_.Started(job);
            Flush();  // a tool may run for long: nothing said stays held meanwhile
            Redraw(true);
        };
        h.waiting = [this] { Flush(); };
        h.read = [this](int job, const std::string& line) {
            progress_.Read(job, ParseToolLine(line));
            Redraw(false);
        };
        h.ended = [this](int job, const JobResult& result) {
            // A start that failed ends the batch with its error, which says why.
            if (!result.ran) return;
            // A tool ended by the stop is no failure of its file, nor done.
            if (result.status == JobStatus::Skipped) {
                progress_.Stopped(job);
                return Redraw(true);
            }
            // A later "--existing update" tells by it whether the source changed since.
            if (result.status == JobStatus::Converted) {
                RecordSourceOf(Job(job).path, plan_.Output(Job(job)));
                if (mirror_) mirror_->Converted(job);
            }
            Report(job, result);
        };
        h.stopped = [this] { return interrupted_; };
        return h;
    }

    const PlannedJob& Job(int job) const { return plan_.jobs[static_cast<size_t>(job)]; }

    // A track is named with its number and title: its album's path is every track's.
    static std::string Shown(const PlannedJob& job) { return Shown(job, job.path); }
    static std::string Shown(const PlannedJob& job, const std::string& path) {
        return job.part ? TrackLabel(path, *job.part) : path;
    }

    // Album gain needs every track of the album written: one tool run per album, after
    // the jobs. A failed album step fails the batch, its files stay as converted.
    void AlbumSteps() {
        if (!plan_.albumGain) return;
        const std::vector<Album> albums = AlbumsOf(albumTracks_);
        BatchEngine::Hooks h;
        h.prepare = [](int) { return std::optional<JobResult>(); };
        h.commandLine = [&](int album) {
            return AlbumGainCommand(plan_.appfolder, albums[static_cast<size_t>(album)].outputs);
        };
        h.started = [](int) {};
        h.read = [](int, const std::string&) {};
        h.ended = [&](int album, const JobResult& result) {
            // A step the stop ended is no failure: the batch says it was stopped.
            if (result.status != JobStatus::Failed) return;
            albumFailed_ = true;
            Flush();
            Say(kStandardError, albums[static_cast<size_t>(album)].outputs.front() + ": " +
                                    AlbumStepFailure(result.reason) + "\n");
        };
        h.stopped = [this] { return interrupted_; };
        BatchEngine(1, h).Run(static_cast<int>(albums.size()));
    }

    // The result of a job that never starts, shown at once; nothing when it runs.
    std::optional<JobResult> Prepare(int job) {
        const PlannedJob& j = Job(job);
        if (j.settled.ownSource)
            return Pass(job, JobStatus::Failed, "the output would be the source file itself");
        if (journal_ && journal_->Done(ids_[static_cast<size_t>(job)]))
            return Pass(job, JobStatus::Kept, "");
        if (mirror_ && (mirror_->Deferred(job) || mirror_->Moved(job))) {
            // Left for a later run, or there by a move (which said so): no line.
            progress_.Ended(job);
            JobResult left;
            left.status = mirror_->Moved(job) ? JobStatus::Kept : JobStatus::NotStarted;
            return left;
        }
        if (mirror_ && mirror_->Keeps(job)) return Pass(job, JobStatus::Kept, "");
        const bool replaces = mirror_ && mirror_->Replaces(job);
        if (j.settled.listedOutput || (!replaces && KeepsExistingOutput(existing_, plan_, j)))
            return Pass(job, JobStatus::Kept, "");
        if (const std::string problem = OutputSizeProblem(plan_, j); !problem.empty())
            return Pass(job, JobStatus::Failed, problem);
        if (const int error = made_.Make(j.outputFolder); error != 0)
            return Pass(
                job, JobStatus::Failed,
                "cannot create the folder " + j.outputFolder + ": " + SystemErrorText(error));
        return std::nullopt;
    }

    JobResult Pass(int job, JobStatus status, const std::string& reason) {
        JobResult result;
        result.status = status;
        result.reason = reason;
        Report(job, result);
        return result;
    }

    void Report(int job, const JobResult& result) {
        // The journal's line is on the disk before the job counts as ended.
        const bool failed = result.status == JobStatus::Failed;
        if (journal_ && (failed || result.status == JobStatus::Converted)) {
            journal_->Record({ids_[static_cast<size_t>(job)], failed ? "failed" : "done",
                              Job(job).path, plan_.Output(Job(job)), failed ? result.reason : "",
                              static_cast<int64_t>(std::time(nullptr))});
        }
        progress_.Ended(job);
        const FileResult shown = result.status == JobStatus::Kept        ? FileResult::Kept
                                 : result.status != JobStatus::Converted ? FileResult::Failed
                                 : Job(job).copy                         ? FileResult::Copied
                                                                         : FileResult::Converted;
        const std::string line = ResultLine(Shown(Job(job)), shown, result.reason);
        if (shown == FileResult::Converted)
            if (const std::optional<AlbumTrack> track = AlbumTrackOf(plan_, job))
                albumTracks_.push_back(*track);
        if (quiet_ && shown == FileResult::Kept) {
            // A watch's pass names only what changed.
        } else if (!live_) {
            Hold(line + "\n");
        } else if (shown == FileResult::Failed) {
            // A failure stays above the live line.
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

    double Elapsed() const { return static_cast<double>(MonotonicMs() - started_) / 1000.0; }

    void Redraw(bool always) {
        if (!live_) return;
        const int64_t now = MonotonicMs();
        if (!always && now - drawnAt_ < kRedrawMs) return;
        drawnAt_ = now;
        std::vector<std::string> running;
        for (int job : engine_.Running())
            running.push_back(EscapeControls(Shown(Job(job), ExtractFileName(Job(job).path))));
        const int max = progress_.Max();
        const int percent = max > 0 ? static_cast<int>(100LL * progress_.Value() / max) : 0;
        Say(kStandardError, "\r" +
                                ProgressLine(progress_.EndedCount(), progress_.Jobs(), percent,
                                             Elapsed(), progress_.SecondsLeft(Elapsed()), running,
                                             TerminalWidth(kStandardError)) +
                                "\x1b[K");
    }

    const BatchPlan& plan_;
    const std::vector<std::string>& ids_;
    const Journal* journal_;
    MadeFolders made_;
    const ExistingAnswer existing_;
    BatchProgress progress_;
    const bool live_;
    BatchEngine engine_;
    StopRequest& stop_;
    MirrorRun* mirror_;
    const bool quiet_;
    bool interrupted_ = false;
    std::vector<AlbumTrack> albumTracks_;
    bool albumFailed_ = false;
    bool linkFallbackSaid_ = false;
    int64_t started_ = 0;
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
    const std::vector<std::string>& savedLines;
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
    MirrorSettings settings;
    settings.companionMasks =
        CompanionMasks(options.companions.empty() ? DefaultCompanions : options.companions);
    settings.settleNs = o.watch ? static_cast<int64_t>(o.settleSeconds) * 1000000000 : 0;
    settings.nowNs = WallClockNs();
    return settings;
}

void SayLines(int fd, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    Say(fd, text);
}

// One run over the files; `quiet` for the watch's later runs (only what changed is
// named). `deferred` gets how many sources were left for a later run.
int RunPass(const RunContext& c, bool quiet, int* deferred = nullptr) {
    const ConvertOptions& o = c.o;
    const BatchOptions options = BatchOptionsOf(o, c.savedLines);
    // A mirror takes in the whole library: never a shard's part of it.
    const bool mirrors = options.mirror && !o.shard && !o.journal && !o.plan;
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
                 mirror ? mirror->DryRunLines(existing) : PlainDryRunLines(plan, existing));
        return ExitAllConverted;
    }
    return Batch(plan, c.choice.dest, JobsAtOnce(c.choice.jobs, UsableProcessors()), existing, ids,
                 journal ? &*journal : nullptr, c.stop, mirror ? &*mirror : nullptr, quiet)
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
            for (const CodecDefinition& f : formats) Say(kStandardOutput, f.name + "\n");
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
        const RunContext context{o, choice, appfolder, savedLines, stop};
        return o.watch ? WatchLibrary(context) : RunPass(context, false);
    } catch (const std::exception& e) {
        Say(kStandardError, std::string("varnalo-kesh: ") + e.what() + "\n");
        return ExitSomeFailed;
    }
}

}  // namespace vk
