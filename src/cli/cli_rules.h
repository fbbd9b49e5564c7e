// The command-line batch's rules without any window: its options and what it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion/batch_rules.h"
#include "conversion/job_rules.h"
#include "settings/codec_rules.h"
#include "settings/options_rules.h"

namespace vk {

// Exit codes of the command-line batch.
inline constexpr int ExitAllConverted = 0;
inline constexpr int ExitSomeFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitInterrupted = 130;

struct ConvertOptions {
    std::optional<std::string> format;  // a format name, any letter case
    std::optional<int> step;            // the quality step: kbps / 16
    std::optional<bool> mono;
    std::optional<std::string> dest;
    bool destBeside = false;  // --dest-beside: each output in its source's own folder
    std::optional<int> jobs;
    ExistingAnswer existing = ExistingAnswer::Skip;
    bool existingGiven = false;
    // The options given (--name, --verify, --quality 320, ...) as settings lines, in
    // order: read after the settings file's lines, they win over them.
    std::vector<std::string> optionLines;
    bool listFormats = false;
    bool longList = false;  // --long: what each format keeps, not only its name
    bool useSettings = false;
    bool help = false;
    std::vector<std::string> paths;
    // Runs beyond one machine: print the plan instead of converting; run one shard of
    // it; keep a journal of ended jobs; merge journals into a report.
    bool plan = false;
    std::optional<std::string> shard;  // "K/N", "slurm" or "k8s"
    std::optional<int> shards;         // the count for "k8s"
    std::optional<std::string> journal;
    std::optional<std::string> report;
    // Keeping the destination in step with the library: --mirror (also through the
    // settings' "Mirror:" line), --watch (mirror, then follow the library's changes),
    // --dry-run (say what a run would do, change nothing), --settle (how long a
    // changed file must stay unchanged before --watch takes it).
    bool mirror = false;
    bool watch = false;
    bool dryRun = false;
    int settleSeconds = 3;
};

// The options after "--convert" (or "--list-formats" alone). On a usage error, `error`
// holds the one line to show.
struct ParsedConvert {
    ConvertOptions options;
    std::string error;
};
ParsedConvert ParseConvertOptions(const std::vector<std::string>& args);

// The batch options: the settings file's option lines (with --use-settings), then the
// command line's. A --dest given puts the files there, beside their sources or not
// before.
BatchOptions BatchOptionsOf(const ConvertOptions& options,
                            const std::vector<std::string>& settingsLines);
// What happens to outputs that exist: --existing when given, else "update" when the
// options say so (a mirror updates), else skip.
ExistingAnswer ExistingAnswerOf(const ConvertOptions& options, const BatchOptions& batch);

// The program's usage, the window's and the command line's alike, grouped by what the
// options are about; "--help" prints it, and the manual page is made of it.
std::string ConvertUsage();

// "--list-formats --long": a table with a line per format, its name, extension,
// whether it is lossless and keeps ReplayGain tags and the source's cover.
std::string FormatTable(const std::vector<CodecDefinition>& formats);
// What --list-formats prints: one name a line for scripts, or with `longList` the table.
std::string FormatList(const std::vector<CodecDefinition>& formats, bool longList);

// The format names nearest to a mistyped one (any letter case), best first, at most
// three; none when nothing is near.
std::vector<std::string> NearestNames(const std::string& given,
                                      const std::vector<std::string>& names);
// The usage error for a format name that is none of `names`, with the nearest ones.
std::string UnknownFormatText(const std::string& given, const std::vector<std::string>& names);

// Why the folder `dest` cannot take the converted files (it is a file, or lies below
// one, ...), as a usage error; empty when it is a folder or can be made one.
std::string DestinationProblem(const std::string& dest);

// What to say when the asked channels (`askedMono`) are not the ones the quality (the
// `bitrate` used), and the format leave (`channels`, "Mono" or "Stereo"); empty when
// nothing was asked or the wish holds. A lossless format keeps each file's channels,
// which --stereo cannot change.
std::string ChannelNotice(std::optional<bool> askedMono, const std::string& channels, int bitrate,
                          const CodecDefinition& format);

// What happened to one file.
enum class FileResult { Converted, Failed, Kept, Copied, NotAudio };

// The line for a finished file when standard error is no terminal:
// "SOURCE: ok", "SOURCE: failed: REASON", "SOURCE: skipped: exists", "SOURCE: not audio:
// WHY" (the reason as the tool gave it); a converted file whose tool left something out
// says what: "SOURCE: ok; NOTICE" (`reason` holds it). Control characters of the name
// are escaped ("\n", "\x1b").
std::string ResultLine(const std::string& source, FileResult result, const std::string& reason);
// The text with its control characters escaped: "\n", "\r", "\t", "\xHH".
std::string EscapeControls(const std::string& text);

struct Tally {
    int converted = 0, failed = 0, kept = 0, notStarted = 0;
    bool interrupted = false;
    int copied = 0;    // sources already in the format, copied as they are
    int notAudio = 0;  // files that hold no audio at all: no failure
    // A mirror's run: outputs moved and removed, and those left because a file failed.
    bool mirror = false;
    int moved = 0, removed = 0, held = 0;
};
// "12 converted, 1 failed, 3 skipped (already there) in 1:05", with "2 not audio" after
// the failures when there are such files; after a stop it says so.
std::string SummaryLine(const Tally& tally, double seconds);
// The exit code for the tally: files that hold no audio make no failure.
int ExitCodeOf(const Tally& tally);

// The live line on a terminal, cut to `width` columns: files done, percent of the audio,
// time so far and left, "paused" while it is, and the names that run.
std::string ProgressLine(int done, int jobs, int percent, double elapsed,
                         std::optional<double> left, const std::vector<std::string>& running,
                         int width, bool paused = false);

}  // namespace vk
