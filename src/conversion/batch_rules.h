// The batch's rules without the window: how many jobs run at once, how far the whole
// batch is, and what its texts say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/job_rules.h"
#include "platform/posix/file_link.h"
#include "toolproc/output_rules.h"

namespace vk {

// Jobs at once: the settings' "Jobs:" value or "--jobs" when there is one (at least 1),
// at most twice the processors the program may use and never above MostJobsAtOnce;
// else the processors, at most 8.
inline constexpr int MostJobsByDefault = 8;
inline constexpr int MostJobsAtOnce = 64;
int JobsAtOnce(int setting, int processors);

// How far a batch of jobs running side by side is, from what each job's tool tells:
// its length and time in seconds, or its percentage. Jobs whose length is not known
// count as the average of the known lengths (as a nominal length while none is known);
// a job that has ended counts whole.
class BatchProgress {
public:
    explicit BatchProgress(int jobs);
    void Started(int job);
    void Read(int job, const ToolLine& line);
    // Ended in any way: converted, failed, skipped, or passed over without a run.
    void Ended(int job);
    // Stopped before its end: it neither runs nor counts as done any longer.
    void Stopped(int job);

    int Jobs() const { return static_cast<int>(jobs_.size()); }
    int EndedCount() const { return ended_; }
    // The gauge: the whole batch and what is done of it, in seconds of audio.
    int Max() const;
    int Value() const;
    // Seconds left at the pace so far; nothing before any progress.
    std::optional<double> SecondsLeft(double elapsedSeconds) const;

private:
    struct Job {
        std::optional<double> length;
        double elapsed = 0;
        std::optional<double> fraction;
        bool ended = false;
    };
    double Weight(const Job& job) const;
    double Average() const;

    std::vector<Job> jobs_;
    std::vector<int> running_;  // started, not ended
    int ended_ = 0;
    int known_ = 0;          // lengths known
    double knownSum_ = 0;    // their sum
    double endedKnown_ = 0;  // of those, the ended jobs' lengths
    int endedUnknown_ = 0;   // ended jobs without a length
};

// The time a batch has worked: from its start, less the time it was paused. While it is
// paused the time stands still, so that an estimate made from it does not run down.
class WorkClock {
public:
    void Start(int64_t nowMs);
    void Pause(int64_t nowMs);
    void Resume(int64_t nowMs);
    bool Paused() const { return pausedAt_.has_value(); }
    double Seconds(int64_t nowMs) const;

private:
    int64_t startedMs_ = 0;
    int64_t pausedMs_ = 0;  // the pauses that are over
    std::optional<int64_t> pausedAt_;
};

// How the jobs of a batch have ended so far.
struct BatchCounts {
    int jobs = 0;
    int converted = 0;
    int failed = 0;    // the tool failed, or the job could not run at all
    int skipped = 0;   // "Skip", or an output that was there already and was kept
    int copied = 0;    // sources already in the format, copied as they are
    int notAudio = 0;  // files that hold no audio at all: no failure
};

// How the jobs of a batch have ended, as the batch run counts them. Converted files are
// counted apart from copied ones.
struct BatchTally {
    int jobs = 0;
    int converted = 0, copied = 0, failed = 0;
    int kept = 0;        // its output was there and stays
    int skipped = 0;     // its tool was interrupted (Skip) or stopped with the batch
    int notStarted = 0;  // the stop came before its turn
    int notAudio = 0;    // its source holds no audio at all: no failure
};
// The window's counts: kept and skipped files are both "skipped" there.
BatchCounts CountsOf(const BatchTally& tally);

// What the gauge says: "3 of 12 files converted, about 2 minutes left"; below a minute
// "less than a minute left"; without an estimate only the count. Failed and skipped
// files are counted apart, never as converted: "28 of 30 files converted, 1 failed,
// 1 skipped, about 1 minute left"; files that hold no audio are "2 not audio".
std::string BatchHint(const BatchCounts& counts, std::optional<double> secondsLeft);
// The same while the batch is paused: "Paused: 3 of 12 files converted, about 2
// minutes left".
std::string PausedHint(const BatchCounts& counts, std::optional<double> secondsLeft);

// The end of a batch, shown where its gauge was: "28 converted, 1 failed, 1 skipped in
// 2:13" (skipped: by Skip, or kept as they were there). Files copied as they are ("3
// copied") follow the converted ones and files the batch never started ("2 not started")
// the skipped ones, each only when there are any; `more` holds the counts that other
// parts of the batch add ({2, "not audio"}), said before the time.
std::string BatchSummary(const BatchTally& tally, double seconds,
                         const std::vector<std::pair<int, std::string>>& more = {});

// "1:05", "1:02:03".
std::string ClockText(double seconds);

// The tool ended with the status and the reason of a source that holds no audio at all
// (NotAudioExitCode, "not audio: ...").
bool TellsNotAudio(const RunEnd& end);

// Said once a batch when a link asked for could not be made and a file was copied
// instead: "reflinks cannot be made in FOLDER (Operation not supported): the files
// are copied".
std::string LinkFallbackText(LinkMode mode, const std::string& folder, const std::string& why);

// The reason a tool gave for a failure: its last line without the tool's name.
std::string FailureReason(const std::string& lastLine);
// What a tool noted of a job that went through ("dffmpeg.exe: note: left out the tag
// ..."), without the tool's name: the file's line shows it. Nothing for other lines.
std::optional<std::string> ToolNote(const std::string& line);
// What pointing at a failed job's row says: the tool's reason, or its exit status when
// it gave none.
std::string FailureHint(const RunEnd& end);

}  // namespace vk
