// The conversion rules without the window: one job's paths and command line from the
// settings, where outputs go when names clash, what a run's end means for its job, and
// the texts the batch shows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk {

// What the job builder reads from the settings, once per batch.
struct JobSettings {
    std::string tool;       // the codec's tool kind, lower-cased (A-Z only)
    std::string templ;      // the codec's argument template
    std::string ext;        // the output extension, without its dot
    int bitrate = 0;        // 32 to 192, or 224, 256, 320
    int channels = 2;       // 1 for "Mono", 2, or 0: each source's own
    std::string appfolder;  // ending in '/'
};

// How the tool of a job is called: the command line is prefix + inputPart + the
// quoted source + " " + args + outputPart + the quoted output.
struct JobCommand {
    bool known = false;      // a tool kind that builds a command
    std::string prefix;      // the quoted tool (and script)
    std::string inputPart;   // between the prefix and the quoted source
    std::string outputPart;  // between the arguments and the quoted output
    std::string args;        // the template with its placeholders filled
};

// The prefix, the switches and the substitutions of the tool kind; each placeholder's
// first occurrence only, the template trimmed after every substitution.
JobCommand CommandFor(const JobSettings& settings);

// Why no job of a format runs when its tool kind builds no command (a damaged
// definition file): the window's message and failed rows and the command line's error.
std::string NoToolReason(const std::string& formatName);

// The "wencoder" profile for a bitrate (32..192) and a channel count: "128_44_2".
std::string WencoderProfile(int bitrate, int channels);

// Where a listed file's output goes: its folder below the source root, and that
// folder rebuilt below the destination.
struct JobPaths {
    std::string subFolder;
    std::string outputFolder;
};
JobPaths PathsOf(const std::string& path, const std::string& sourceRoot,
                 const std::string& destfolder);

// The switches that make a tool convert only a track of its source: "-vkrange
// START:END" in samples (END empty: to the end) and one "-metadata key=value" per tag.
struct TrackPart;
std::string PartSwitches(const TrackPart& part);

// The command head (prefix, input switch, quoted source, one space) and tail (output
// switch, quoted output) of a job.
std::string CommandHead(const JobCommand& command, const std::string& source);
std::string CommandTail(const JobCommand& command, const std::string& output);

// One job's output as the settings make it, before the batch's clashes are settled.
struct PlannedOutput {
    std::string source;  // the listed file
    std::string folder;  // the output folder, ending in '/'
    std::string name;    // the display name
    std::string ext;     // without its dot
    // For a track of a file (a CUE sheet's): where it begins, which tells it from the
    // file's other tracks; empty for a whole file.
    std::string part = "";
};

// "name.ext" for the first number, "name (2).ext" from the second on. A name that would
// make the whole longer than 255 bytes is shortened first, at a character's start.
std::string NumberedName(const std::string& name, int number, const std::string& ext);

// How a job's output was settled.
struct SettledOutput {
    int number = 1;          // 1: the name as planned; n > 1: "name (n).ext"
    bool ownSource = false;  // the planned output is the job's own source: it never runs
    // The output is a listed file that is its own output (a file the same settings
    // wrote in an earlier run, beside its source): it is kept, never written over.
    bool listedOutput = false;
    // This row is no source of the batch: the same file as an earlier row, or a file
    // that another row's job writes (see listedOutput).
    bool passedOver = false;
};

// Settles the outputs of a whole batch, in row order. A row whose file is an earlier
// row's file is passed over. An output that is a listed file whose own output is
// itself (the batch's output of an earlier run) is that job's output, kept as it is,
// and that file is passed over as a source. Any other output that is the same file as
// a listed source (other than the job's own), or that an earlier job already writes,
// takes the first free number; free means neither a listed source nor an earlier
// job's output. `identity` tells files apart: two paths are one file exactly when
// their identities are equal (names are bytes and compared case-exactly).
// Each call says whose look it is: a row's source, or a name its output may take; the
// last output look of a row is the name it settles on, so what a look saw can be kept
// with the row and need not be found again by path.
enum class Look { Source, Output };
using IdentityOf = std::function<std::string(const std::string& path, size_t row, Look look)>;
// With `fold` (a destination that finds names without regard to letter case), two
// outputs whose folded paths are equal are one name as well.
std::vector<SettledOutput> SettleOutputs(
    const std::vector<PlannedOutput>& outputs, const IdentityOf& identity,
    const std::function<std::string(const std::string&)>& fold = {});

// How a tool's run ended.
struct RunEnd {
    uint32_t exitCode = 0;
    bool interrupted = false;  // after an interrupt (Skip)
    bool terminated = false;   // after a forced stop
    std::string lastLine;      // the last line the tool printed that was no progress: why
    int signal = 0;            // the signal that ended the tool, 0 when it exited
    std::vector<std::string> notes = {};  // what the tool noted (ToolNote), in order
    // Killed by a signal after it had put its output in place, as the disk shows.
    bool committed = false;
};

enum class JobOutcome { Done, Failed, Skipped };

// A tool that ended with 0 has written its file, even when a Skip arrived as it was
// ending, and so has one killed after it put its output in place; one that was
// interrupted or stopped is skipped; one that ended with another status on its own has
// failed.
JobOutcome OutcomeOf(const RunEnd& end);

// Whether a tool that a signal from outside ended (not the batch's own Skip or stop)
// had put its output in place: a tool puts only a whole output there, by a rename, so a
// file at the output path that is not the one that was there when the tool started
// (`before` and `after` are FileIdentity's) is its output, whole.
bool CommittedBeforeItsEnd(const RunEnd& end, const std::string& before, const std::string& after,
                           bool outputThere);

// How one job of a batch came out, as the batch engine hands it to its driver.
enum class JobStatus {
    Converted,   // its tool wrote the output
    Failed,      // its tool failed, could not start, or the job could not run at all
    Skipped,     // its tool was interrupted (Skip) or stopped with the batch
    Kept,        // its output was there already and stays as it is
    NotStarted,  // the batch was stopped before its turn
    NotAudio,    // its tool found no audio at all in the source: no failure, counted apart
};

struct JobResult {
    JobStatus status = JobStatus::NotStarted;
    std::string reason;  // why it failed
    std::string notice;  // what a converted file's tool left out, its notes joined by "; "
    bool ran = false;    // its tool ran; `end` says how it ended
    RunEnd end;
};

// The result of a job whose tool ran: a failure says why in the tool's own words, a
// converted file what its tool noted.
JobResult ResultOfRun(const RunEnd& end);
// How many of `results` have `status`.
int CountOf(const std::vector<JobResult>& results, JobStatus status);

// What to do with outputs that are there already: the user's answer before a batch.
// Update converts again only what changed since its output was made.
enum class ExistingAnswer { Replace, Skip, Update };

// What an update knows of one source and its existing output.
struct UpdateFacts {
    int64_t sourceSize = 0, sourceMtimeNs = 0;
    int64_t outputMtimeNs = 0;
    // The source's size when the output was made, when the output recorded it.
    std::optional<int64_t> sizeWhenMade;
};
// An existing output is up to date when its source is not newer than it and, where the
// output recorded its source's size, that size is still the source's.
bool OutputUpToDate(const UpdateFacts& facts);

// The question before a batch whose outputs partly exist.
inline constexpr const char* ExistingFilesTitle = "Files Already Exist";
// The third answer: convert again only the files whose source changed.
inline constexpr const char* UpdateChangedButton = "&Update Changed";
std::string ExistingFilesText(int existing, int jobs);

// The end message for `unconverted` of `jobs` files, and `notAudio` files that hold no
// audio (neither converted nor failed); when there are such files it says where to
// see why.
std::string FinishedText(int unconverted, int jobs, int notAudio = 0);

// Marks in the job grid's output-name column, before the name, and row colours.
inline constexpr const char* FailedMark = "[failed] ";
inline constexpr const char* SkippedMark = "[skipped] ";
inline constexpr const char* SameAsSourceMark = "[failed: output is the source] ";
inline constexpr const char* ExistsMark = "[exists] ";
inline constexpr const char* DoneMark = "[done] ";
inline constexpr const char* CopiedMark = "[copied] ";
inline constexpr const char* NotAudioMark = "[not audio] ";
inline constexpr const char* MovedMark = "[moved] ";
inline constexpr int FailedColor = 0xC0392B;
inline constexpr int SkippedColor = 0x9A6A00;
inline constexpr int ExistsColor = 0x2E7D32;    // kept: the user's own file stays
inline constexpr int RunningColor = 0x1F5FA8;   // while its tool runs
inline constexpr int DoneColor = 0x0D7A78;      // converted: the skin's own green
inline constexpr int NotAudioColor = 0x6B6B6B;  // no music: left as it is

// What pointing at a marked row says.
inline constexpr const char* SkippedHint = "Skipped before it was finished; nothing was written.";
inline constexpr const char* SameAsSourceHint =
    "The output would be the source file itself; nothing was written.";
inline constexpr const char* ExistsHint = "The file was there already and was kept.";
inline constexpr const char* MovedHint =
    "Its source was moved or renamed: its output was moved along, not converted again.";
inline constexpr const char* CopiedHint =
    "The source was already in this format and was copied as it is.";

}  // namespace vk
