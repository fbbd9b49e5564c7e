// One batch run, the same for the window and the command line: each planned job is
// prepared (its output kept, its own source, its folder, a copy or a conversion), fed to
// the engine in row order, the albums' steps follow, the journal is written, and every
// end comes back as a value. The drivers only show what it hands them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion/batch_rules.h"
#include "conversion/job_engine.h"
#include "conversion/job_plan.h"
#include "conversion/made_folders.h"
#include "conversion/mirror_run.h"
#include "conversion/sound_rules.h"

namespace vk {

// How one planned job came out.
struct FileOutcome {
    JobStatus status = JobStatus::NotStarted;
    bool copied = false;     // converted by copying its source's bytes
    bool ownSource = false;  // failed: its output would be its own source file
    bool endsBatch = false;  // failed: its start failed, and that error ends the batch
    std::string reason;      // why it failed
    std::string notice;      // converted: what its tool left out (its notes)
    std::string output;      // the file it writes or keeps
    double seconds = 0;      // from its start to its end
    bool ran = false;        // its tool or copy ran; `end` says how it ended
    RunEnd end;
    // A mirror's: kept because its output came by a move; left for a later run because
    // its source is still changing (neither kept nor converted).
    bool moved = false;
    bool deferred = false;
};

struct BatchResult {
    std::vector<FileOutcome> files;  // one per planned job
    BatchTally tally;
    bool stopped = false;               // the stop came before the end: no album step ran
    std::optional<MirrorTally> mirror;  // with a mirror: what it moved and removed
};

// A record of ended jobs across runs (the command line's journal).
class RunJournal {
public:
    // The job ended as done in an earlier run, and its output is still there.
    virtual bool Done(int job) const = 0;
    // Writes how the job ended (converted, copied or failed); raises an error when it
    // cannot. Called before the job counts as ended.
    virtual void Record(int job, const FileOutcome& outcome) = 0;

protected:
    ~RunJournal() = default;
};

struct BatchRunOptions {
    ExistingAnswer existing = ExistingAnswer::Replace;
    // Folders the run makes below it are removed again when they stay empty.
    std::string destination;
    // The format's name: why no job runs when its tool kind builds no command.
    std::string format;
    RunJournal* journal = nullptr;
    // Keeps the destination in step with the library: it moves outputs before the
    // jobs, and after them removes those whose source is gone when every job was done.
    MirrorRun* mirror = nullptr;
};

// What the run tells its driver as it happens, so that it can draw; every call is
// optional. Calls arrive inside the engine's wait (or between starts).
class BatchEvents {
public:
    // True once no further job may start: a stop, "Back", the close, a signal.
    virtual bool Stopped() { return false; }
    // The job's tool or copy starts next (a job that never starts has no such call).
    virtual void Starting(int /*job*/) {}
    virtual void Started(int /*job*/) {}
    virtual void Read(int /*job*/, const std::string& /*line*/) {}
    virtual void Copied(int /*job*/, int /*percent*/) {}
    // The job has ended in any way: kept, failed before or at its start, or after its
    // run; the tally and the progress count it already.
    virtual void Ended(int /*job*/, const FileOutcome& /*outcome*/) {}
    // Album step `album` of `albums` (counted from 1) starts; its tool's lines follow.
    virtual void AlbumStep(int /*album*/, int /*albums*/) {}
    virtual void AlbumRead(const std::string& /*line*/) {}
    // A job that had converted failed because its album's step did.
    virtual void AlbumFailed(int /*job*/, const FileOutcome& /*outcome*/) {}
    // Every turn of a wait.
    virtual void Waiting() {}
    // The first copy that was to be a link and became a copy of the bytes, and why;
    // once a run.
    virtual void LinkFallback(int /*job*/, const std::string& /*why*/) {}
    // What the mirror did besides the jobs, one line each: an output moved or removed,
    // a cover copied, a playlist written.
    virtual void Mirrored(const std::string& /*line*/) {}

protected:
    ~BatchEvents() = default;
};

// A failed job as the end of a batch lists it: its output's name below the destination
// and why, "Jazz/Blue.mp3: cannot read audio".
std::string FailureLine(const BatchPlan& plan, int job, const FileOutcome& outcome);

// The reason of a job whose output would be its own source.
inline constexpr const char* OwnSourceReason = "the output would be the source file itself";

class BatchRun final : private EngineListener {
public:
    BatchRun(const BatchPlan& plan, BatchRunOptions options, JobEngine& engine,
             BatchEvents& events);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Runs every job, as many at once as the engine has slots and in row order, then
    // the album steps. An error (a start that fails, an empty output folder, a journal
    // that cannot be written) stops the running jobs, hands their ends on and goes on
    // up; folders the run made and left empty are removed however it ends.
    BatchResult Run();

    const BatchProgress& Progress() const { return progress_; }
    const BatchTally& Tally() const { return tally_; }

    // Stops every running job where it is (tools, workers, copies), and lets them go on.
    // While paused no job starts, and the time does not count: WorkedSeconds stands still.
    // A stop (Stopped) ends a pause.
    void Pause();
    void Resume();
    bool Paused() const { return engine_.Paused(); }
    // From the start of Run, less its pauses.
    double WorkedSeconds() const;

private:
    void Read(int job, const std::string& line) override;
    void Copied(int job, int percent) override;
    void Waiting() override;
    void LinkFallback(int job, const std::string& why) override;

    void RunEveryJob();
    void Begin(int job);
    std::optional<FileOutcome> Prepare(int job);
    void Pass(int job, FileOutcome outcome);
    void End(const EndedJob& ended);
    JobResult ByTheDisk(int job, const JobResult& result) const;
    void Record(int job, const FileOutcome& outcome);
    void RunAlbumSteps();
    void RunAlbumStep(int index, const std::vector<Album>& albums);
    void FailAlbum(const Album& album, const std::string& reason);
    void StopAndDrain();
    void WaitOutPause();
    int Jobs() const { return static_cast<int>(plan_.jobs.size()); }

    const BatchPlan& plan_;
    const BatchRunOptions options_;
    JobEngine& engine_;
    BatchEvents& events_;
    MadeFolders made_;
    BatchProgress progress_;
    BatchTally tally_;
    std::vector<FileOutcome> outcomes_;
    std::vector<int64_t> startedMs_;
    // What was at each tool's output as it started (FileIdentity): a tool killed from
    // outside is judged by what is there at its end.
    std::vector<std::string> before_;
    int running_ = 0;
    bool linkFallbackHeard_ = false;
    WorkClock clock_;
};

}  // namespace vk
