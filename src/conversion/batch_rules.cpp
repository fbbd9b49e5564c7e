/*
 * Does the sums and the wording of a batch without running anything itself. BatchProgress gathers
 * lengths and positions from the tools' lines, and SecondsLeft sets its Value and Max against the
 * time worked, which WorkClock can measure without the pauses. The text functions turn counts,
 * estimates and a run's end into what the user reads, with FailureReason as the shared way to a
 * tool's own words.
 */
#include "conversion/batch_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/posix/files.h"
#include "platform/posix/machine.h"
#include "platform/posix/strutil.h"

namespace vk {

namespace {
// A job's weight while no length at all is known: every job alike.
constexpr double kNominalLength = 100;
}  // namespace

int JobsAtOnce(int setting, int processors) {
    // A processor count of 0 or less is taken as 1, so the result is at least 1. With 4 processors
    // a setting of 10 gives 8, and no setting gives 4.
    const int usable = std::max(processors, 1);
    // More tools than that only share the processors and take the machine's memory.
    if (setting > 0) return std::min({setting, usable * 2, MostJobsAtOnce});
    return std::min(usable, MostJobsByDefault);
}

BatchProgress::BatchProgress(int jobs) : jobs_(static_cast<size_t>(std::max(jobs, 0))) {}

// With known lengths of 100 and 300, a job without one weighs 200. The average moves as lengths
// come in, so Max and Value can shift between calls.
double BatchProgress::Average() const { return known_ > 0 ? knownSum_ / known_ : kNominalLength; }

double BatchProgress::Weight(const Job& job) const { return job.length ? *job.length : Average(); }

void BatchProgress::Started(int job) {
    if (job < 0 || job >= Jobs() || jobs_[static_cast<size_t>(job)].ended) return;
    // A job listed twice would be counted twice in Value.
    if (std::find(running_.begin(), running_.end(), job) == running_.end()) running_.push_back(job);
}

void BatchProgress::Read(int job, const ToolLine& line) {
    if (job < 0 || job >= Jobs()) return;
    Job& j = jobs_[static_cast<size_t>(job)];
    // An ended job's length is already in endedKnown_; changing it now would set that sum at odds
    // with knownSum_.
    if (j.ended) return;
    if (line.length && *line.length > 0) {
        // A length told again replaces the earlier one in the sum, and the job is not counted as
        // known a second time.
        if (j.length) {
            knownSum_ -= *j.length;
        } else {
            ++known_;
        }
        j.length = *line.length;
        knownSum_ += *j.length;
    }
    if (line.elapsed) j.elapsed = *line.elapsed;
    if (line.percent) j.fraction = std::clamp(*line.percent / 100.0, 0.0, 1.0);
}

void BatchProgress::Ended(int job) {
    if (job < 0 || job >= Jobs()) return;
    Job& j = jobs_[static_cast<size_t>(job)];
    if (j.ended) return;
    j.ended = true;
    ++ended_;
    // Ended jobs without a length are only counted, so that Value weighs them by the average of
    // the moment, as Max does.
    if (j.length)
        endedKnown_ += *j.length;
    else
        ++endedUnknown_;
    running_.erase(std::remove(running_.begin(), running_.end(), job), running_.end());
}

void BatchProgress::Stopped(int job) {
    if (job < 0 || job >= Jobs()) return;
    Job& j = jobs_[static_cast<size_t>(job)];
    if (j.ended) return;
    // Only the mark is set, not the ended sums: the job's weight stays in Max while its part drops
    // out of Value.
    j.ended = true;
    running_.erase(std::remove(running_.begin(), running_.end(), job), running_.end());
}

int BatchProgress::Max() const {
    // Three jobs with known lengths of 100 and 300 give 400 + 1 * 200 = 600.
    return static_cast<int>(std::lround(knownSum_ + (Jobs() - known_) * Average()));
}

int BatchProgress::Value() const {
    double done = endedKnown_ + endedUnknown_ * Average();
    for (int job : running_) {
        const Job& j = jobs_[static_cast<size_t>(job)];
        const double weight = Weight(j);
        // A percentage goes before elapsed time, which is capped at the job's weight so that no
        // job counts more than whole. Of those three jobs, the first ended and the second at 50
        // percent give 100 + 150 = 250.
        if (j.fraction)
            done += *j.fraction * weight;
        else
            done += std::min(j.elapsed, weight);
    }
    return static_cast<int>(std::lround(done));
}

std::optional<double> BatchProgress::SecondsLeft(double elapsedSeconds) const {
    const int value = Value(), max = Max();
    // Keeps the division below from a zero value. At 250 of 600 after 50 seconds, 50 * 350 / 250
    // leaves 70 seconds.
    if (value <= 0 || elapsedSeconds <= 0) return std::nullopt;
    return elapsedSeconds * std::max(0, max - value) / value;
}

void WorkClock::Start(int64_t nowMs) {
    startedMs_ = nowMs;
    pausedMs_ = 0;
    pausedAt_.reset();
}

void WorkClock::Pause(int64_t nowMs) {
    // A second pause keeps the first moment, so no paused time is lost.
    if (!pausedAt_) pausedAt_ = nowMs;
}

void WorkClock::Resume(int64_t nowMs) {
    if (!pausedAt_) return;
    pausedMs_ += std::max<int64_t>(0, nowMs - *pausedAt_);
    pausedAt_.reset();
}

double WorkClock::Seconds(int64_t nowMs) const {
    // Started at 1000 and paused from 3000 to 5000, the clock gives 2 seconds during the pause and
    // 6 seconds at 9000.
    const int64_t until = pausedAt_ ? *pausedAt_ : nowMs;
    return static_cast<double>(std::max<int64_t>(0, until - startedMs_ - pausedMs_)) / 1000.0;
}

BatchCounts CountsOf(const BatchTally& tally) {
    BatchCounts counts;
    counts.jobs = tally.jobs;
    counts.converted = tally.converted;
    counts.copied = tally.copied;
    counts.failed = tally.failed;
    counts.skipped = tally.skipped + tally.kept;
    counts.notAudio = tally.notAudio;
    return counts;
}

std::string BatchHint(const BatchCounts& counts, std::optional<double> secondsLeft) {
    std::string hint =
        IntToStr(counts.converted) + " of " + IntToStr(counts.jobs) + " files converted";
    if (counts.copied > 0) hint += ", " + IntToStr(counts.copied) + " copied";
    if (counts.failed > 0) hint += ", " + IntToStr(counts.failed) + " failed";
    if (counts.skipped > 0) hint += ", " + IntToStr(counts.skipped) + " skipped";
    if (counts.notAudio > 0) hint += ", " + IntToStr(counts.notAudio) + " not audio";
    if (!secondsLeft) return hint;
    // Rounded to the nearest minute: 29 seconds give "less than a minute", 30 to 89 "about 1
    // minute", 90 "about 2 minutes".
    const long long minutes = std::llround(*secondsLeft / 60);
    if (minutes < 1) return hint + ", less than a minute left";
    return hint + ", about " + IntToStr(minutes) + (minutes == 1 ? " minute" : " minutes") +
           " left";
}

std::string PausedHint(const BatchCounts& counts, std::optional<double> secondsLeft) {
    return "Paused: " + BatchHint(counts, secondsLeft);
}

std::string BatchSummary(const BatchTally& tally, double seconds,
                         const std::vector<std::pair<int, std::string>>& more) {
    const BatchCounts counts = CountsOf(tally);
    std::string text = IntToStr(counts.converted) + " converted";
    if (counts.copied > 0) text += ", " + IntToStr(counts.copied) + " copied";
    // Failed and skipped are named even at 0, and the counts in `more` are not checked for 0
    // either.
    text += ", " + IntToStr(counts.failed) + " failed";
    if (tally.notAudio > 0) text += ", " + IntToStr(tally.notAudio) + " not audio";
    text += ", " + IntToStr(counts.skipped) + " skipped";
    if (tally.notStarted > 0) text += ", " + IntToStr(tally.notStarted) + " not started";
    for (const auto& [count, what] : more) text += ", " + IntToStr(count) + " " + what;
    return text + " in " + ClockText(seconds);
}

std::string ClockText(double seconds) {
    // Rounding comes before the split into units, so 59.6 seconds read "1:00" and not "0:60".
    const long long s = std::llround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

bool TellsNotAudio(const RunEnd& end) {
    // The exit status alone does not decide: the tool must have ended by itself, and its reason
    // must begin with NotAudioReason.
    return end.exitCode == NotAudioExitCode && end.signal == 0 && !end.interrupted &&
           !end.terminated && FailureReason(end.lastLine).rfind(NotAudioReason, 0) == 0;
}

std::string LinkFallbackText(LinkMode mode, const std::string& folder, const std::string& why) {
    return std::string(mode == LinkMode::Hard ? "hard links" : "reflinks") + " cannot be made in " +
           WithoutTrailingSlash(folder) + " (" + why + "): the files are copied";
}

std::string FailureReason(const std::string& lastLine) {
    const std::string line = Trim(lastLine);
    // "dffmpeg.exe: cannot read audio from ..." -> "cannot read audio from ..."
    const size_t colon = line.find(": ");
    // The name is cut only when ".exe" ends right before the first ": " and no space comes
    // earlier, so "cannot run a.exe: missing" stays whole.
    if (colon != std::string::npos && colon >= 4 && line.compare(colon - 4, 4, ".exe") == 0 &&
        line.find(' ') > colon)
        return line.substr(colon + 2);
    return line;
}

std::optional<std::string> ToolNote(const std::string& line) {
    static const std::string kNote = ".exe: note: ";
    const size_t at = line.find(kNote);
    // Something must stand before ".exe", without a space in it, so a message that merely quotes
    // such text further on is no note.
    if (at == std::string::npos || at == 0 || line.find(' ') < at) return std::nullopt;
    return Trim(line.substr(at + kNote.size()));
}

std::string FailureHint(const RunEnd& end) {
    // Killed from outside: whatever it printed last is no reason.
    if (end.signal != 0 && !end.interrupted && !end.terminated)
        return "The tool was stopped by signal " + IntToStr(end.signal) + " (" +
               SignalName(end.signal) + ").";
    // A run ended by interrupt or terminate gets here even with a signal set, and is told by its
    // last line or exit status.
    const std::string reason = FailureReason(end.lastLine);
    if (!reason.empty()) return reason;
    return "The tool ended with exit status " + IntToStr(end.exitCode) + ".";
}

}  // namespace vk
