#include "cli/cli_rules.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "conversion/batch_rules.h"
#include "conversion/copy_rules.h"
#include "conversion/name_template_rules.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "settings/quality_rules.h"

namespace vk {

namespace {
// A whole number in range, else nothing.
std::optional<int> WholeNumber(const std::string& text, int least, int most) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < least || value > most) return std::nullopt;
    return value;
}

// The same, with a leading minus allowed.
std::optional<int> SignedNumber(const std::string& text, int least, int most) {
    if (!text.empty() && text[0] == '-') {
        const std::optional<int> magnitude = WholeNumber(text.substr(1), 0, -least);
        if (!magnitude) return std::nullopt;
        return -*magnitude;
    }
    return WholeNumber(text, least < 0 ? 0 : least, most);
}

std::string OptionLine(const std::string& key, const std::string& value) {
    return key + " " + value;
}
}  // namespace

namespace {
// --quality: a step of the slider, or a bitrate beyond it. The error, nothing when taken.
std::optional<std::string> TakeQuality(const std::string& value, ConvertOptions& o) {
    const std::optional<int> kbps = WholeNumber(value, 32, 320);
    if (kbps && ValidBitrateOption(*kbps)) {
        // Beyond the slider: its top step for the channel rules (stereo).
        o.step = 12;
        o.optionLines.push_back(OptionLine("Bitrate:", value));
        return std::nullopt;
    }
    if (!kbps || *kbps > 192 || *kbps % 16 != 0)
        return (
            "--quality takes 32 to 192 kbps in steps of 16, or 224, 256 or 320, "
            "not \"" +
            value + "\"");
    o.step = *kbps / 16;
    // The slider's bitrate: a higher one from the settings no longer counts.
    o.optionLines.push_back(OptionLine("Bitrate:", "0"));
    return std::nullopt;
}

// --existing: the answer for outputs that are there already.
std::optional<std::string> TakeExisting(const std::string& value, ConvertOptions& o) {
    if (value != "replace" && value != "skip" && value != "update")
        return ("--existing takes replace, skip or update, not \"" + value + "\"");
    o.existing = value == "replace" ? ExistingAnswer::Replace
                 : value == "skip"  ? ExistingAnswer::Skip
                                    : ExistingAnswer::Update;
    o.existingGiven = true;
    o.optionLines.push_back(OptionLine("Existing:", value));
    return std::nullopt;
}

// Takes one option, with its value when it has one, into `o`: the error, nothing when
// taken, an empty text when it is none of these.
std::optional<std::string> TakeOption(const std::string& a, const std::string& value,
                                      ConvertOptions& o) {
    if (a == "--format") {
        o.format = value;
    } else if (a == "--quality") {
        return TakeQuality(value, o);
    } else if (a == "--mono" || a == "--stereo") {
        o.mono = a == "--mono";
    } else if (a == "--dest") {
        if (value.empty()) return ("--dest needs a folder");
        o.dest = value;
    } else if (a == "--dest-beside") {
        o.destBeside = true;
        o.optionLines.push_back(OptionLine("Beside:", "yes"));
    } else if (a == "--jobs") {
        // The batch runs at most twice as many as there are processors (JobsAtOnce).
        const std::optional<int> jobs = WholeNumber(value, 1, MostJobsAtOnce);
        if (!jobs)
            return ("--jobs takes a whole number from 1 to " + IntToStr(MostJobsAtOnce) +
                    ", not \"" + value + "\"");
        o.jobs = *jobs;
    } else if (a == "--existing") {
        return TakeExisting(value, o);
    } else if (a == "--list-formats") {
        o.listFormats = true;
    } else if (a == "--use-settings") {
        o.useSettings = true;
    } else if (a == "--help" || a == "-h") {
        o.help = true;
    } else if (a == "--convert") {
        // Named once before the options already.
    } else {
        return std::string();
    }
    return std::nullopt;
}

// The options beyond step 2 (names, update, copy, verify, qualities, gains, caps).
std::optional<std::string> TakeBatchOption(const std::string& a, const std::string& value,
                                           ConvertOptions& o) {
    if (a == "--name") {
        if (value.empty()) return ("--name needs a template");
        if (value.find_first_of("\r\n") != std::string::npos)
            return ("--name takes a template of one line");
        if (const std::string error = ParseNameTemplate(value).error; !error.empty())
            return ("--name: " + error);
        o.optionLines.push_back(OptionLine("Name:", value));
    } else if (a == "--copy-same") {
        o.optionLines.push_back(OptionLine("CopySame:", "yes"));
    } else if (a == "--verify") {
        o.optionLines.push_back(OptionLine("Verify:", "yes"));
    } else if (a == "--vbr") {
        const std::optional<int> level = SignedNumber(value, -1, 10);
        if (!level)
            return ("--vbr takes a level from 0 to 9 (MP3) or -1 to 10 (Ogg Vorbis), not \"" +
                    value + "\"");
        o.optionLines.push_back(OptionLine("VBR:", value));
    } else if (a == "--replaygain") {
        if (value != "track" && value != "album" && value != "off")
            return ("--replaygain takes track, album or off, not \"" + value + "\"");
        o.optionLines.push_back(OptionLine("ReplayGain:", value));
    } else if (a == "--max-rate") {
        const std::optional<int> hz = WholeNumber(value, 0, 768000);
        if (!hz || (*hz != 0 && !ValidMaxRateOption(*hz)))
            return (
                "--max-rate takes a sample rate from 8000 to 768000 Hz (0: none), "
                "not \"" +
                value + "\"");
        o.optionLines.push_back(OptionLine("MaxRate:", value));
    } else if (a == "--max-bits") {
        const std::optional<int> bits = WholeNumber(value, 0, 24);
        if (!bits || (*bits != 0 && !ValidMaxBitsOption(*bits)))
            return ("--max-bits takes 16 or 24 (0: none), not \"" + value + "\"");
        o.optionLines.push_back(OptionLine("MaxBits:", value));
    } else {
        return std::string();
    }
    return std::nullopt;
}

// The options for keeping a library's copy (lossy sources, links, the cover cap).
std::optional<std::string> TakeLibraryOption(const std::string& a, const std::string& value,
                                             ConvertOptions& o) {
    if (a == "--lossy-sources") {
        if (value != "copy" && value != "convert")
            return ("--lossy-sources takes copy or convert, not \"" + value + "\"");
        o.optionLines.push_back(OptionLine("LossySources:", value));
    } else if (a == "--link") {
        if (!LinkModeNamed(value))
            return ("--link takes reflink, hard or copy, not \"" + value + "\"");
        o.optionLines.push_back(OptionLine("Link:", value));
    } else if (a == "--cover-max") {
        const std::optional<int> pixels = WholeNumber(value, 0, 16384);
        if (!pixels)
            return (
                "--cover-max takes a size from 1 to 16384 pixels (0: covers as they are), "
                "not \"" +
                value + "\"");
        o.optionLines.push_back(OptionLine("CoverMax:", value));
    } else {
        return std::string();
    }
    return std::nullopt;
}

// The options of runs beyond one machine.
std::optional<std::string> TakeClusterOption(const std::string& a, const std::string& value,
                                             ConvertOptions& o) {
    if (a == "--plan") {
        o.plan = true;
    } else if (a == "--shard") {
        o.shard = value;
    } else if (a == "--shards") {
        o.shards = WholeNumber(value, 1, 1000000);
        if (!o.shards) return ("--shards takes a whole number, not \"" + value + "\"");
    } else if (a == "--journal" || a == "--report") {
        if (value.empty()) return (a + " needs a folder");
        (a == "--journal" ? o.journal : o.report) = value;

    } else {
        return std::string();
    }
    return std::nullopt;
}

}  // namespace

namespace {
// Each kind of option in turn: the error, nothing when taken, an empty text when the
// option is none of them.
std::optional<std::string> TakeAnyOption(const std::string& a, const std::string& value,
                                         ConvertOptions& o) {
    std::optional<std::string> error = TakeOption(a, value, o);
    if (error && error->empty()) error = TakeBatchOption(a, value, o);
    if (error && error->empty()) error = TakeLibraryOption(a, value, o);
    if (error && error->empty()) error = TakeClusterOption(a, value, o);
    return error;
}

bool TakesValue(const std::string& a) {
    return a == "--format" || a == "--quality" || a == "--dest" || a == "--jobs" ||
           a == "--existing" || a == "--name" || a == "--vbr" || a == "--replaygain" ||
           a == "--max-rate" || a == "--max-bits" || a == "--lossy-sources" || a == "--link" ||
           a == "--cover-max" || a == "--shard" || a == "--shards" || a == "--journal" ||
           a == "--report";
}
}  // namespace

ParsedConvert ParseConvertOptions(const std::vector<std::string>& args) {
    ParsedConvert parsed;
    ConvertOptions& o = parsed.options;
    auto fail = [&](const std::string& error) {
        parsed.error = error;
        return parsed;
    };
    bool pathsOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (pathsOnly || a.empty() || a[0] != '-' || a == "-") {
            o.paths.push_back(a);
            continue;
        }
        if (a == "--") {
            pathsOnly = true;
            continue;
        }
        const bool takesValue = TakesValue(a);
        if (takesValue && i + 1 >= args.size()) return fail(a + " needs a value");
        const std::string value = takesValue ? args[++i] : "";
        const std::optional<std::string> error = TakeAnyOption(a, value, o);
        if (error) return fail(error->empty() ? "unknown option " + a : *error);
    }
    if (o.report && !o.paths.empty()) return fail("--report takes a journal folder, no files");
    if (o.dest && o.destBeside)
        return fail("--dest-beside puts each file beside its source: it takes no --dest");
    if (!o.help && !o.listFormats && !o.report && o.paths.empty())
        return fail(std::string(o.plan ? "--plan" : "--convert") + " needs files or folders");
    return parsed;
}

BatchOptions BatchOptionsOf(const ConvertOptions& options,
                            const std::vector<std::string>& settingsLines) {
    std::vector<std::string> lines;
    for (const std::string& line : settingsLines)
        if (IsOptionLine(line)) lines.push_back(line);
    lines.insert(lines.end(), options.optionLines.begin(), options.optionLines.end());
    BatchOptions batch = ReadOptionLines(lines);
    if (options.dest) batch.beside = false;
    return batch;
}

ExistingAnswer ExistingAnswerOf(const ConvertOptions& options, const BatchOptions& batch) {
    if (options.existingGiven) return options.existing;
    return batch.updateExisting ? ExistingAnswer::Update : ExistingAnswer::Skip;
}

std::string ConvertUsage() {
    return "usage: varnalo-kesh --convert [OPTIONS] PATH...\n"
           "       varnalo-kesh --plan [OPTIONS] PATH...\n"
           "       varnalo-kesh --report DIR\n"
           "Converts the files and the music of the folders (and the folders below them)\n"
           "without the window, then exits.\n"
           "  --format NAME       an output format of --list-formats (default: MP3)\n"
           "  --quality KBPS      32 to 192 in steps of 16 (default: 64)\n"
           "  --mono, --stereo    the channels (default: mono; below 64 kbps always mono,\n"
           "                      above always stereo, Ogg always stereo; lossless formats\n"
           "                      keep each file's channels unless --mono is given)\n"
           "  --dest DIR          where the files go (default: the window's destination)\n"
           "  --dest-beside       each file goes into its source's own folder\n"
           "  --jobs N            files converted at once (default: one per processor)\n"
           "  --existing replace|skip|update\n"
           "                      what to do with files already there (default: skip);\n"
           "                      update converts again those whose source is newer, or\n"
           "                      changed its size since\n"
           "  --name TEMPLATE     output names from tags, e.g.\n"
           "                      \"{albumartist}/{year} - {album}/{track:02} {title}\";\n"
           "                      fields: title artist album albumartist track disc year\n"
           "                      genre name folder ({track:02}: two digits at least)\n"
           "  --quality 224|256|320\n"
           "                      bitrates beyond the slider's\n"
           "  --vbr N             a VBR level instead of a bitrate: 0 (best) to 9 for MP3,\n"
           "                      -1 to 10 (best) for Ogg Vorbis\n"
           "  --copy-same         copy a source that is in the output format already\n"
           "                      (at or below the bitrate) instead of converting it\n"
           "  --verify            decode each output once and check it against its source\n"
           "  --replaygain track|album\n"
           "                      write ReplayGain tags (default: off)\n"
           "  --max-rate HZ       lossless outputs: at most this sample rate (48000, 44100)\n"
           "  --max-bits N        lossless outputs: at most 16 or 24 bits\n"
           "  --lossy-sources copy|convert\n"
           "                      copy: a lossy source (MP3, AAC, Ogg Vorbis, Opus, WMA,\n"
           "                      MP2, AC3) is copied as it is, with its own extension,\n"
           "                      when the output format is lossy (default: convert)\n"
           "  --link reflink|hard|copy\n"
           "                      how files that are copied rather than converted are\n"
           "                      put in place: a clone of their data (XFS, Btrfs), a\n"
           "                      hard link, or a copy (default); where a link cannot be\n"
           "                      made the file is copied\n"
           "  --cover-max PIXELS  embedded covers larger on either side are scaled to fit\n"
           "                      and stored as JPEG (default: covers as they are)\n"
           "  --use-settings      start from the window's saved settings\n"
           "  --list-formats      the output formats, one per line\n"
           "Runs over many machines (see the README):\n"
           "  --plan              print the planned jobs as JSON Lines instead of converting\n"
           "  --shard K/N         convert only shard K (0 to N-1) of N; slurm: from the\n"
           "                      array job's variables; k8s: JOB_COMPLETION_INDEX of --shards N\n"
           "  --journal DIR       note each ended job in DIR; a run started again converts\n"
           "                      only the jobs not done\n"
           "  --report DIR        sum up the journals in DIR: converted, failed, missing\n"
           "  -h, --help          show this help\n"
           "Exit status: 0 all converted, 1 some failed, 2 usage error, 130 interrupted.\n";
}

namespace {
// Edits (insert, delete or replace a byte, swap two neighbours) that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}
}  // namespace

std::vector<std::string> NearestNames(const std::string& given,
                                      const std::vector<std::string>& names) {
    const std::string typed = Lower(Trim(given));
    if (typed.empty()) return {};
    // A slip of about one key in three, or a part of the name ("vorbis", "lame").
    const size_t slips = std::max<size_t>(1, typed.size() / 3);
    std::vector<std::pair<size_t, std::string>> near;
    for (const std::string& name : names) {
        const std::string lower = Lower(name);
        size_t distance = EditDistance(typed, lower);
        if (distance > slips && typed.size() >= 3 && Contains(lower, typed)) distance = slips;
        if (distance <= slips) near.emplace_back(distance, name);
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> result;
    for (size_t i = 0; i < near.size() && i < 3; ++i) result.push_back(near[i].second);
    return result;
}

std::string UnknownFormatText(const std::string& given, const std::vector<std::string>& names) {
    std::string text = "unknown format \"" + given + "\" (see --list-formats)";
    const std::vector<std::string> near = NearestNames(given, names);
    for (size_t i = 0; i < near.size(); ++i) text += (i == 0 ? "; did you mean: " : ", ") + near[i];
    return near.empty() ? text : text + "?";
}

std::string DestinationProblem(const std::string& dest) {
    // A NUL byte (from a damaged settings file) would end the name early: the folder
    // before it would be used.
    const int error = dest.find('\0') != std::string::npos ? EINVAL : FolderUseError(dest);
    if (error == 0) return "";
    std::string shown = dest;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    return "cannot use \"" + EscapeControls(shown) +
           "\" as the destination folder: " + SystemErrorText(error);
}

std::string ChannelNotice(std::optional<bool> askedMono, const std::string& channels, int bitrate,
                          const CodecDefinition& format) {
    if (!askedMono) return "";
    const std::string asked = *askedMono ? "--mono" : "--stereo";
    // A lossless format keeps each file's channels: only --mono changes them.
    if (!*askedMono && IsLosslessFormat(format))
        return asked + " ignored: " + format.name + " keeps the channels of each file";
    if (*askedMono == (channels == "Mono")) return "";
    const std::string why = IsOggFormat(format.name)
                                ? format.name + " is always stereo"
                                : IntToStr(bitrate) + " kbps is always " + Lower(channels);
    return asked + " ignored: " + why + ", so the files are " + Lower(channels);
}

std::string EscapeControls(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            static const char* const kHex = "0123456789abcdef";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    return shown;
}

std::string ResultLine(const std::string& path, FileResult result, const std::string& reason) {
    // A line break in a file name must not split the line.
    const std::string source = EscapeControls(path);
    switch (result) {
        case FileResult::Converted:
            return source + ": ok" + (reason.empty() ? "" : "; " + reason);
        case FileResult::Failed:
            return source + ": failed: " + reason;
        case FileResult::Kept:
            return source + ": skipped: exists";
        case FileResult::Copied:
            return source + ": copied";
    }
    return source;
}

std::string SummaryLine(const Tally& t, double seconds) {
    std::string line = IntToStr(t.converted) + " converted, " +
                       (t.copied > 0 ? IntToStr(t.copied) + " copied, " : std::string()) +
                       IntToStr(t.failed) + " failed, " + IntToStr(t.kept) +
                       " skipped (already there) in " + ClockText(seconds);
    if (t.interrupted)
        line += "; stopped, " + IntToStr(t.notStarted) + (t.notStarted == 1 ? " file" : " files") +
                " not converted";
    return line;
}

int ExitCodeOf(const Tally& t) {
    if (t.interrupted) return ExitInterrupted;
    return t.failed > 0 ? ExitSomeFailed : ExitAllConverted;
}

std::string ProgressLine(int done, int jobs, int percent, double elapsed,
                         std::optional<double> left, const std::vector<std::string>& running,
                         int width, bool paused) {
    std::string line = "[" + IntToStr(done) + "/" + IntToStr(jobs) + "] " + IntToStr(percent) +
                       "% " + ClockText(elapsed) + " elapsed";
    if (left) line += ", " + ClockText(*left) + " left";
    if (paused) line += ", paused (fg goes on)";
    for (size_t i = 0; i < running.size(); ++i) line += (i == 0 ? ": " : ", ") + running[i];
    if (width > 1 && static_cast<int>(line.size()) >= width) {
        // Cut before a character, not inside one.
        size_t cut = static_cast<size_t>(width - 2);
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut) + "~";
    }
    return line;
}

}  // namespace vk
