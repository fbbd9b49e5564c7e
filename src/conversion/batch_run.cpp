#include "conversion/batch_run.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "filelist/source_tags.h"
#include "platform/posix/error.h"
#include "platform/posix/file_stamp.h"
#include "platform/posix/files.h"
#include "platform/posix/machine.h"
#include "platform/posix/strutil.h"
#include "platform/posix/whole_file.h"
#include "toolproc/output_rules.h"

namespace vk {

std::string FailureLine(const BatchPlan& plan, int job, const FileOutcome& outcome) {
    std::string reason = outcome.ownSource ? OwnSourceReason : outcome.reason;
    if (reason.empty()) reason = "it could not be converted";
    if (job < 0 || job >= static_cast<int>(plan.jobs.size())) return reason;
    const PlannedJob& j = plan.jobs[static_cast<size_t>(job)];
    return j.subFolder + plan.OutputName(j) + ": " + reason;
}

namespace {
// The other tracks of the albums that get a step, in the folders of the tracks
// converted now: the outputs of this batch's other jobs that are there (kept, or left
// from an earlier run), and files of the format that an earlier run of this program
// wrote (they carry its mark). A listed source is never one of them: its tags are the
// user's.
class TracksThere {
public:
    TracksThere(const BatchPlan& plan, const std::vector<FileOutcome>& outcomes) {
        for (size_t job = 0; job < plan.jobs.size(); ++job) {
            const PlannedJob& j = plan.jobs[job];
            sources_.insert(j.path);
            if (!j.settled.ownSource && !outcomes[job].ownSource) outputs_.insert(plan.Output(j));
        }
        ext_ = "." + plan.ext;
    }

    std::vector<AlbumTrack> In(const std::vector<AlbumTrack>& converted) const {
        std::set<std::string> now, folders;
        for (const AlbumTrack& t : converted) {
            now.insert(t.output);
            folders.insert(ExtractFilePath(t.output));
        }
        std::vector<AlbumTrack> there;
        for (const std::string& folder : folders)
            for (std::string& path : Candidates(folder))
                if (now.count(path) == 0)
                    if (const std::optional<SourceTags> tags = ReadSourceTags(path))
                        if (!tags->album.empty()) there.push_back({path, tags->album, -1});
        return there;
    }

private:
    std::vector<std::string> Candidates(const std::string& folder) const {
        std::vector<DirEntry> entries;
        if (!ListFolder(folder, entries)) return {};
        std::vector<std::string> names;
        for (const DirEntry& e : entries)
            if (e.isRegular && e.name.front() != '.' && EndsWith(e.name, ext_))
                names.push_back(e.name);
        std::sort(names.begin(), names.end(), NaturalLess);
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            const std::string path = folder + name;
            if (outputs_.count(path) != 0 || (sources_.count(path) == 0 && SourceSizeMark(path)))
                paths.push_back(path);
        }
        return paths;
    }

    std::set<std::string> sources_, outputs_;
    std::string ext_;
};
}  // namespace

BatchRun::BatchRun(const BatchPlan& plan, BatchRunOptions options, JobEngine& engine,
                   BatchEvents& events)
    : plan_(plan),
      options_(std::move(options)),
      engine_(engine),
      events_(events),
      made_(options_.destination),
      progress_(static_cast<int>(plan.jobs.size())),
      outcomes_(plan.jobs.size()),
      startedMs_(plan.jobs.size(), 0),
      before_(plan.jobs.size()) {
    tally_.jobs = Jobs();
    for (size_t job = 0; job < plan.jobs.size(); ++job)
        outcomes_[job].output = plan.Output(plan.jobs[job]);
}

BatchRun::~BatchRun() { engine_.Listen(nullptr); }

BatchResult BatchRun::Run() {
    clock_.Start(MonotonicMs());
    engine_.Listen(this);
    // However the run ends: by its last step, a stop or an error.
    struct Tidy {
        JobEngine& engine;
        MadeFolders& made;
        Tidy(JobEngine& e, MadeFolders& m) : engine(e), made(m) {}
        Tidy(const Tidy&) = delete;
        Tidy& operator=(const Tidy&) = delete;
        ~Tidy() {
            engine.Resume();  // a run that is over holds nothing stopped
            engine.Close();
            made.RemoveEmpty();
        }
    } tidy{engine_, made_};
    const MirrorSay said = [this](const std::string& line) { events_.Mirrored(line); };
    try {
        // Outputs of moved sources go along before anything is converted.
        if (options_.mirror && !events_.Stopped()) options_.mirror->MoveOutputs(said);
        RunEveryJob();
        // Album gain needs every track of an album written: a stopped batch runs no step.
        if (!events_.Stopped()) RunAlbumSteps();
    } catch (...) {
        StopAndDrain();
        throw;
    }
    BatchResult result;
    result.files = outcomes_;
    result.tally = tally_;
    result.stopped = events_.Stopped();
    if (options_.mirror) {
        // A run that was stopped, or in which a file failed or was skipped, removes
        // nothing.
        const bool complete = !result.stopped && tally_.failed == 0 && tally_.skipped == 0;
        std::vector<JobStatus> statuses;
        statuses.reserve(outcomes_.size());
        for (const FileOutcome& o : outcomes_) statuses.push_back(o.status);
        result.mirror = options_.mirror->Finish(statuses, complete, said);
    }
    return result;
}

void BatchRun::RunEveryJob() {
    int next = 0;
    for (;;) {
        while (!engine_.Paused() && running_ < engine_.Slots() && next < Jobs() &&
               !events_.Stopped())
            Begin(next++);
        // A pause with nothing running (the last running job was skipped meanwhile) is
        // waited out before the next job starts.
        const bool waitsToGoOn = engine_.Paused() && next < Jobs() && !events_.Stopped();
        if (running_ == 0 && !waitsToGoOn) break;
        for (const EndedJob& ended : engine_.Wait()) End(ended);
    }
    tally_.notStarted = Jobs() - next;
}

void BatchRun::Pause() {
    engine_.Pause();
    clock_.Pause(MonotonicMs());
}

void BatchRun::Resume() {
    engine_.Resume();
    clock_.Resume(MonotonicMs());
}

double BatchRun::WorkedSeconds() const { return clock_.Seconds(MonotonicMs()); }

void BatchRun::WaitOutPause() {
    while (engine_.Paused() && !events_.Stopped()) engine_.Wait();
}

std::optional<FileOutcome> BatchRun::Prepare(int job) {
    const PlannedJob& j = plan_.jobs[static_cast<size_t>(job)];
    FileOutcome passed = outcomes_[static_cast<size_t>(job)];
    const auto failed = [&passed](const std::string& reason) {
        passed.status = JobStatus::Failed;
        passed.reason = reason;
        return passed;
    };
    // The tools would overwrite their own input.
    if (j.settled.ownSource) {
        passed.ownSource = true;
        return failed(OwnSourceReason);
    }
    if (const MirrorRun* mirror = options_.mirror) {
        // Left for a later run, there by a move, or the mirror's own of the source as
        // it is; one of another source in its place is converted over.
        passed.deferred = mirror->Deferred(job);
        passed.moved = mirror->Moved(job);
        if (passed.deferred) return passed;
    }
    if (KeepsOutput(options_.existing, plan_, job, options_.mirror) ||
        (options_.journal && options_.journal->Done(job))) {
        passed.status = JobStatus::Kept;
        return passed;
    }
    if (!plan_.command.known) return failed(NoToolReason(options_.format));
    // FAT holds no file of 4 GiB: such an output fails before anything is written.
    if (const std::string problem = OutputSizeProblem(plan_, j); !problem.empty())
        return failed(problem);
    if (j.outputFolder.empty()) throw Error("Unable to create directory");
    if (const int error = made_.Make(j.outputFolder); error != 0)
        return failed("cannot create the folder " + j.outputFolder + ": " + SystemErrorText(error));
    // Checked again now that the folder is there: a link made since the plan counts too.
    if (SameFile(j.path, passed.output)) {
        passed.ownSource = true;
        return failed(OwnSourceReason);
    }
    return std::nullopt;
}

void BatchRun::Begin(int job) {
    if (std::optional<FileOutcome> passed = Prepare(job)) return Pass(job, std::move(*passed));
    const PlannedJob& j = plan_.jobs[static_cast<size_t>(job)];
    FileOutcome& o = outcomes_[static_cast<size_t>(job)];
    events_.Starting(job);
    startedMs_[static_cast<size_t>(job)] = MonotonicMs();
    try {
        if (j.copy) {
            engine_.Copy(job, {j.path, o.output, plan_.link});
        } else {
            before_[static_cast<size_t>(job)] = FileIdentity(o.output);
            engine_.Start(job, plan_.CommandLine(j));
        }
    } catch (const std::exception& e) {
        // The start's error ends the batch; the job says it as its reason.
        o.status = JobStatus::Failed;
        o.reason = e.what();
        o.endsBatch = true;
        ++tally_.failed;
        events_.Ended(job, o);
        throw;
    }
    ++running_;
    progress_.Started(job);
    events_.Started(job);
}

void BatchRun::Pass(int job, FileOutcome outcome) {
    FileOutcome& o = outcomes_[static_cast<size_t>(job)];
    o = std::move(outcome);
    if (o.deferred) {
        // Neither kept nor converted: the next run takes it.
    } else if (o.status == JobStatus::Kept) {
        // A moved output was not there already: the mirror counts it.
        if (!o.moved) ++tally_.kept;
    } else {
        ++tally_.failed;
        Record(job, o);
    }
    progress_.Ended(job);
    events_.Ended(job, o);
}

void BatchRun::End(const EndedJob& ended) {
    const int job = ended.job;
    if (job < 0 || job >= Jobs()) return;
    --running_;
    const PlannedJob& j = plan_.jobs[static_cast<size_t>(job)];
    FileOutcome& o = outcomes_[static_cast<size_t>(job)];
    const JobResult result = ByTheDisk(job, ended.result);
    o.status = result.status;
    o.reason = result.reason;
    o.notice = result.notice;
    o.ran = true;
    o.end = result.end;
    o.seconds = static_cast<double>(MonotonicMs() - startedMs_[static_cast<size_t>(job)]) / 1000.0;
    switch (o.status) {
        case JobStatus::Converted:
            o.copied = j.copy;
            ++(o.copied ? tally_.copied : tally_.converted);
            // A later update tells by it whether the source changed since.
            RecordSourceOf(j.path, o.output);
            if (options_.mirror) options_.mirror->Converted(job);
            Record(job, o);
            break;
        case JobStatus::Failed:
            ++tally_.failed;
            Record(job, o);
            break;
        case JobStatus::NotAudio:
            // No failure, and nothing to note: a later run looks at it again.
            ++tally_.notAudio;
            break;
        default:
            ++tally_.skipped;
            break;
    }
    // A tool ended by the stop is not done: the batch ends without it. One that
    // "Skip" ended is over, and the batch goes on.
    if (o.status == JobStatus::Skipped && events_.Stopped())
        progress_.Stopped(job);
    else
        progress_.Ended(job);
    events_.Ended(job, o);
}

// A tool killed from outside ended between its steps: a whole output in place means it
// converted its file; else it failed, and what it left hidden in the folder goes.
JobResult BatchRun::ByTheDisk(int job, const JobResult& result) const {
    const RunEnd& end = result.end;
    const std::string& before = before_[static_cast<size_t>(job)];
    if (end.signal == 0 || end.interrupted || end.terminated || before.empty()) return result;
    const std::string& output = outcomes_[static_cast<size_t>(job)].output;
    RunEnd judged = end;
    judged.committed =
        CommittedBeforeItsEnd(end, before, FileIdentity(output), RegularFileExists(output));
    if (judged.committed) return ResultOfRun(judged);
    const std::string folder = ExtractFilePath(output);
    RemoveStaleWrites(folder.empty() ? "." : folder);
    return result;
}

void BatchRun::Record(int job, const FileOutcome& outcome) {
    if (options_.journal) options_.journal->Record(job, outcome);
}

void BatchRun::RunAlbumSteps() {
    if (!plan_.albumGain) return;
    std::vector<AlbumTrack> converted;
    for (int job = 0; job < Jobs(); ++job) {
        const FileOutcome& o = outcomes_[static_cast<size_t>(job)];
        if (o.status == JobStatus::Converted && !o.copied)
            if (std::optional<AlbumTrack> track = AlbumTrackOf(plan_, job))
                converted.push_back(std::move(*track));
    }
    if (converted.empty()) return;
    const std::vector<Album> albums =
        AlbumsOf(converted, TracksThere(plan_, outcomes_).In(converted));
    for (int album = 0; album < static_cast<int>(albums.size()) && !events_.Stopped(); ++album) {
        WaitOutPause();
        if (!events_.Stopped()) RunAlbumStep(album, albums);
    }
}

// One album step at a time, through the tool, after the jobs.
void BatchRun::RunAlbumStep(int index, const std::vector<Album>& albums) {
    const Album& album = albums[static_cast<size_t>(index)];
    events_.AlbumStep(index + 1, static_cast<int>(albums.size()));
    const int step = Jobs() + index;
    try {
        engine_.Start(step, AlbumGainCommand(plan_.appfolder, album.outputs));
    } catch (const std::exception& e) {
        FailAlbum(album, e.what());
        throw;
    }
    ++running_;
    while (running_ > 0) {
        for (const EndedJob& ended : engine_.Wait()) {
            if (ended.job != step) continue;
            --running_;
            // A step that "Skip" or the stop ended leaves its album without album gain.
            if (ended.result.status == JobStatus::Failed) FailAlbum(album, ended.result.reason);
        }
    }
}

void BatchRun::FailAlbum(const Album& album, const std::string& reason) {
    for (const int job : album.jobs) {
        FileOutcome& o = outcomes_[static_cast<size_t>(job)];
        if (o.status != JobStatus::Converted) continue;
        o.status = JobStatus::Failed;
        o.reason = AlbumStepFailure(reason);
        --tally_.converted;
        ++tally_.failed;
        Record(job, o);
        events_.AlbumFailed(job, o);
    }
}

// Nothing new starts; the jobs that run are stopped and their ends handed on. An error
// while doing so gives way to the one that ends the batch.
void BatchRun::StopAndDrain() {
    engine_.TerminateAll();
    clock_.Resume(MonotonicMs());
    while (running_ > 0) {
        try {
            const std::vector<EndedJob> ended = engine_.Wait();
            if (ended.empty()) running_ = 0;  // the engine runs nothing more
            for (const EndedJob& e : ended) {
                if (e.job >= Jobs())
                    --running_;
                else
                    End(e);
            }
        } catch (const std::exception&) {
        }
    }
}

void BatchRun::Read(int job, const std::string& line) {
    if (job >= Jobs()) return events_.AlbumRead(line);
    progress_.Read(job, ParseToolLine(line));
    events_.Read(job, line);
}

void BatchRun::Copied(int job, int percent) {
    ToolLine read;
    read.percent = percent;
    progress_.Read(job, read);
    events_.Copied(job, percent);
}

void BatchRun::Waiting() {
    // Nothing is stopped while the tools stand still: a stop lets them go on to end.
    if (engine_.Paused() && events_.Stopped()) engine_.Resume();
    // A pause that a stop ended (TerminateAll) is over for the clock too.
    if (clock_.Paused() && !engine_.Paused()) clock_.Resume(MonotonicMs());
    events_.Waiting();
}

void BatchRun::LinkFallback(int job, const std::string& why) {
    if (linkFallbackHeard_) return;
    linkFallbackHeard_ = true;
    events_.LinkFallback(job, why);
}

}  // namespace vk
