/*
 * Turns the command line of a batch run into options, and makes the texts that such a run shows:
 * help, format lists, errors, results and progress. ParseConvertOptions offers each option to a
 * chain of takers that fill one ConvertOptions, then checks the options against each other.
 * Choices that the saved settings can hold too are kept as "Key: value" lines; BatchOptionsOf puts
 * them after the settings' own lines and has both read together. The texts are returned, not
 * printed, so the caller decides where they go.
 */
#include "cli/cli_rules.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "conversion/batch_rules.h"
#include "conversion/copy_rules.h"
#include "conversion/name_template_rules.h"
#include "conversion/sound_rules.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "settings/quality_rules.h"

namespace vk {

namespace {
// A whole number in range, else nothing.
std::optional<int> WholeNumber(const std::string& text, int least, int most) {
    // At most nine digits keep std::stoi from throwing: 999999999 still fits an int. A sign, a
    // space or a decimal point is refused, while leading zeros pass ("007" is 7).
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < least || value > most) return std::nullopt;
    return value;
}

// The same, with a leading minus allowed.
std::optional<int> SignedNumber(const std::string& text, int least, int most) {
    // The minus is cut off and the rest read as a magnitude from 0 to -least. With least -1, "-1"
    // gives magnitude 1 and so -1, while "-2" is out of range; a lone "-" leaves an empty text,
    // which WholeNumber refuses.
    if (!text.empty() && text[0] == '-') {
        const std::optional<int> magnitude = WholeNumber(text.substr(1), 0, -least);
        if (!magnitude) return std::nullopt;
        return -*magnitude;
    }
    // Without a minus the number cannot be below 0, so a negative least becomes 0 here.
    return WholeNumber(text, least < 0 ? 0 : least, most);
}

// The key brings its own colon. The value goes in unescaped, so takers of free text (--name,
// --companions) must refuse line breaks before they call this.
std::string OptionLine(const std::string& key, const std::string& value) {
    return key + " " + value;
}
}  // namespace

namespace {
// --quality: a step of the slider, or a bitrate beyond it. The error, nothing when taken.
std::optional<std::string> TakeQuality(const std::string& value, ConvertOptions& o) {
    // One read serves both kinds of value: bitrates beyond the slider are tried first, then the
    // slider's steps. Below 32 or above 320 there is no number at all, and both tests fail.
    const std::optional<int> kbps = WholeNumber(value, 32, 320);
    if (kbps && ValidBitrateOption(*kbps)) {
        // Beyond the slider: its top step for the channel rules (stereo).
        o.step = 12;
        o.optionLines.push_back(OptionLine("Bitrate:", value));
        return std::nullopt;
    }
    // Multiples of 16 above 192, such as 208, are refused here unless ValidBitrateOption took them
    // before; 100 is refused because 100 % 16 is 4.
    if (!kbps || *kbps > 192 || *kbps % 16 != 0)
        return (
            "--quality takes 32 to 192 kbps in steps of 16, or 224, 256 or 320, "
            "not \"" +
            value + "\"");
    // The test above leaves 32 to 192, so the step runs from 2 to 12: 128 kbps is step 8. The 12
    // set for the higher bitrates is this same top step.
    o.step = *kbps / 16;
    // The slider's bitrate: a higher one from the settings no longer counts.
    o.optionLines.push_back(OptionLine("Bitrate:", "0"));
    return std::nullopt;
}

// --existing: the answer for outputs that are there already.
std::optional<std::string> TakeExisting(const std::string& value, ConvertOptions& o) {
    // The choice below relies on this test: what is neither "replace" nor "skip" there can only be
    // "update".
    if (value != "replace" && value != "skip" && value != "update")
        return ("--existing takes replace, skip or update, not \"" + value + "\"");
    o.existing = value == "replace" ? ExistingAnswer::Replace
                 : value == "skip"  ? ExistingAnswer::Skip
                                    : ExistingAnswer::Update;
    // Lets ExistingAnswerOf tell an answer that was typed from the value the field starts with.
    o.existingGiven = true;
    o.optionLines.push_back(OptionLine("Existing:", value));
    return std::nullopt;
}

// Takes one option, with its value when it has one, into `o`: the error, nothing when
// taken, an empty text when it is none of these.
std::optional<std::string> TakeOption(const std::string& a, const std::string& value,
                                      ConvertOptions& o) {
    // The name is stored as typed and not looked up here, so an unknown format is no error of this
    // parse.
    if (a == "--format") {
        o.format = value;
    } else if (a == "--quality") {
        return TakeQuality(value, o);
    } else if (a == "--mono" || a == "--stereo") {
        // One field for both options: when both are given, the later one counts.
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
        // The limit in the message comes from the same constant as the check, so the two cannot
        // drift apart.
        if (!jobs)
            return ("--jobs takes a whole number from 1 to " + IntToStr(MostJobsAtOnce) +
                    ", not \"" + value + "\"");
        o.jobs = *jobs;
    } else if (a == "--existing") {
        return TakeExisting(value, o);
    } else if (a == "--list-formats") {
        o.listFormats = true;
    } else if (a == "--long") {
        o.longList = true;
    } else if (a == "--use-settings") {
        o.useSettings = true;
    } else if (a == "--help" || a == "-h") {
        o.help = true;
    } else if (a == "--convert") {
        // Named once before the options already.
    } else {
        // An empty text means "not mine" and sends TakeAnyOption on to the next taker. A real
        // error must therefore never be empty, or it would be taken for an unknown option.
        return std::string();
    }
    return std::nullopt;
}

// The options beyond step 2 (names, update, copy, verify, qualities, gains, caps).
std::optional<std::string> TakeBatchOption(const std::string& a, const std::string& value,
                                           ConvertOptions& o) {
    if (a == "--name") {
        if (value.empty()) return ("--name needs a template");
        // The template is kept as a single option line, which has no room for a line break.
        if (value.find_first_of("\r\n") != std::string::npos)
            return ("--name takes a template of one line");
        // The template is parsed for its error alone, so that a bad one stops the run before any
        // work; what is stored is the text as typed.
        if (const std::string error = ParseNameTemplate(value).error; !error.empty())
            return ("--name: " + error);
        o.optionLines.push_back(OptionLine("Name:", value));
    } else if (a == "--copy-same") {
        o.optionLines.push_back(OptionLine("CopySame:", "yes"));
    } else if (a == "--verify") {
        o.optionLines.push_back(OptionLine("Verify:", "yes"));
    } else if (a == "--vbr") {
        // The range spans both scales, 0 to 9 for MP3 and -1 to 10 for Ogg Vorbis. Which of them
        // applies is not known yet, as --format may still follow.
        const std::optional<int> level = SignedNumber(value, -1, 10);
        if (!level)
            return ("--vbr takes a level from 0 to 9 (MP3) or -1 to 10 (Ogg Vorbis), not \"" +
                    value + "\"");
        o.optionLines.push_back(OptionLine("VBR:", value));
    } else if (a == "--replaygain") {
        // "off" is written as a line like the others rather than left out, so that it can stand
        // against a choice in the saved settings.
        if (value != "track" && value != "album" && value != "off")
            return ("--replaygain takes track, album or off, not \"" + value + "\"");
        o.optionLines.push_back(OptionLine("ReplayGain:", value));
    } else if (a == "--max-rate") {
        const std::optional<int> hz = WholeNumber(value, 0, 768000);
        // 0 means no cap and is let through before ValidMaxRateOption is asked; any other number
        // in range is left to that rule. The cap of 768000 also keeps the number within
        // WholeNumber's nine digits.
        if (!hz || (*hz != 0 && !ValidMaxRateOption(*hz)))
            return (
                "--max-rate takes a sample rate from 8000 to 768000 Hz (0: none), "
                "not \"" +
                value + "\"");
        o.optionLines.push_back(OptionLine("MaxRate:", value));
    } else if (a == "--max-bits") {
        const std::optional<int> bits = WholeNumber(value, 0, 24);
        // As with --max-rate, 0 lifts the cap and skips the rule; numbers from 1 to 24 still have
        // to pass ValidMaxBitsOption.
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
        // The lookup only tells whether the name is known; the typed text goes into the line and
        // is read again with the other batch options.
        if (!LinkModeNamed(value))
            return ("--link takes reflink, hard or copy, not \"" + value + "\"");
        o.optionLines.push_back(OptionLine("Link:", value));
    } else if (a == "--cover-max") {
        // 0 is a valid value that leaves covers as they are. It is written as a line too, so it
        // can replace a size from the settings.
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
        // Kept as typed, without a check: the k8s form needs the count from --shards, which may
        // come later on the command line.
        o.shard = value;
    } else if (a == "--shards") {
        // A refused number leaves the field without a value, which is what the next line tests.
        o.shards = WholeNumber(value, 1, 1000000);
        if (!o.shards) return ("--shards takes a whole number, not \"" + value + "\"");
    } else if (a == "--journal" || a == "--report") {
        // Both options need a folder name, and the message names the one that was typed.
        if (value.empty()) return (a + " needs a folder");
        (a == "--journal" ? o.journal : o.report) = value;

    } else {
        return std::string();
    }
    return std::nullopt;
}

// What the options given together lack, or where they clash; empty when nothing.
std::string CombinationProblem(const ConvertOptions& o) {
    // Runs after every option is taken, so the order in which they were typed does not matter. The
    // first clash found is the one reported; an empty text means the options fit together.
    if (o.report && !o.paths.empty()) return "--report takes a journal folder, no files";
    if (o.longList && !o.listFormats) return "--long goes with --list-formats";
    // A mirror removes what the whole library no longer has: one shard of it, or a
    // run that only plans, cannot tell.
    if (o.mirror && (o.plan || o.shard || o.journal))
        return std::string(o.watch ? "--watch" : "--mirror") +
               " does not go with --plan, --shard or --journal";
    if (o.watch && o.dryRun) return "--watch does not go with --dry-run";
    if (o.dest && o.destBeside)
        return "--dest-beside puts each file beside its source: it takes no --dest";
    // A mirror keeps one destination in step with the library; beside the sources
    // there is none.
    if (o.mirror && o.destBeside)
        return std::string(o.watch ? "--watch" : "--mirror") + " does not go with --dest-beside";
    // Help, the format list and a report do their work without input paths; every other run needs
    // at least one. Without --plan the message names --convert, even if that was not typed.
    if (!o.help && !o.listFormats && !o.report && o.paths.empty())
        return std::string(o.plan ? "--plan" : "--convert") + " needs files or folders";
    return "";
}

// The options of a mirror: keeping the destination in step with the library.
std::optional<std::string> TakeMirrorOption(const std::string& a, const std::string& value,
                                            ConvertOptions& o) {
    // --watch is a mirror that goes on, so it sets both fields. That is why CombinationProblem
    // tests only o.mirror and looks at o.watch just to name the right option.
    if (a == "--mirror" || a == "--watch") {
        o.mirror = true;
        // The old value is kept: in "--watch --mirror" the second option must not switch the
        // watching off again.
        o.watch = o.watch || a == "--watch";
        o.optionLines.push_back(OptionLine("Mirror:", "yes"));
    } else if (a == "--dry-run") {
        o.dryRun = true;
    } else if (a == "--portable-names") {
        o.optionLines.push_back(OptionLine("PortableNames:", "yes"));
    } else if (a == "--companions") {
        // Like the name template, the list is kept as one option line and cannot hold a line
        // break.
        if (value.find_first_of("\r\n") != std::string::npos)
            return ("--companions takes a list of one line");
        // An empty list is a valid way to ask for no companions; it is written out as "none", the
        // word the help gives for that.
        o.optionLines.push_back(OptionLine("Companions:", value.empty() ? "none" : value));
    } else if (a == "--settle") {
        // 0 is refused, so a watched file always has to stay unchanged for at least a second; the
        // upper end is an hour.
        const std::optional<int> seconds = WholeNumber(value, 1, 3600);
        if (!seconds)
            return ("--settle takes a whole number of seconds from 1 to 3600, not \"" + value +
                    "\"");
        o.settleSeconds = *seconds;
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
    // Each taker is asked only while the answer is still the empty text. --link, for example,
    // passes TakeOption and TakeBatchOption and ends in TakeLibraryOption. Nothing (taken) or a
    // message (refused) ends the search at once, and an empty text left after the last taker means
    // that no group knows the option.
    std::optional<std::string> error = TakeOption(a, value, o);
    if (error && error->empty()) error = TakeBatchOption(a, value, o);
    if (error && error->empty()) error = TakeLibraryOption(a, value, o);
    if (error && error->empty()) error = TakeClusterOption(a, value, o);
    if (error && error->empty()) error = TakeMirrorOption(a, value, o);
    return error;
}

// This list must stay in step with the takers. An option that needs a value but is missing here
// would get an empty one, and the value itself would be read as a path; a plain switch listed by
// mistake would swallow the argument after it.
bool TakesValue(const std::string& a) {
    return a == "--format" || a == "--quality" || a == "--dest" || a == "--jobs" ||
           a == "--existing" || a == "--name" || a == "--vbr" || a == "--replaygain" ||
           a == "--max-rate" || a == "--max-bits" || a == "--lossy-sources" || a == "--link" ||
           a == "--cover-max" || a == "--shard" || a == "--shards" || a == "--journal" ||
           a == "--report" || a == "--companions" || a == "--settle";
}
}  // namespace

// Goes through the arguments once, left to right, and stops at the first error. The caller must
// look at the error before using the options.
ParsedConvert ParseConvertOptions(const std::vector<std::string>& args) {
    ParsedConvert parsed;
    ConvertOptions& o = parsed.options;
    // Returns a copy that holds the error beside the options taken up to that point, so on failure
    // they are incomplete.
    auto fail = [&](const std::string& error) {
        parsed.error = error;
        return parsed;
    };
    bool pathsOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as paths, not as options.
        if (pathsOnly || a.empty() || a[0] != '-' || a == "-") {
            o.paths.push_back(a);
            continue;
        }
        // Only the first "--" is a marker. The test above comes first, so a second one is already
        // taken as a path.
        if (a == "--") {
            pathsOnly = true;
            continue;
        }
        const bool takesValue = TakesValue(a);
        // Must come before the value is read, since the next index would be past the end.
        if (takesValue && i + 1 >= args.size()) return fail(a + " needs a value");
        // The next argument is taken whatever it looks like, which is what lets "--vbr -1" work.
        // It also means that in "--dest --mono" the folder is "--mono". The index moves on so that
        // the loop does not see the value again.
        const std::string value = takesValue ? args[++i] : "";
        const std::optional<std::string> error = TakeAnyOption(a, value, o);
        // The empty text is turned into a message here, the one place that knows the option was
        // refused by every group.
        if (error) return fail(error->empty() ? "unknown option " + a : *error);
    }
    if (const std::string error = CombinationProblem(o); !error.empty()) return fail(error);
    return parsed;
}

// Joins the saved settings and the command line into one set of batch options. The settings' lines
// are filtered, as they may hold lines that are no batch options; the lines made by the takers
// need no filter.
BatchOptions BatchOptionsOf(const ConvertOptions& options,
                            const std::vector<std::string>& settingsLines) {
    std::vector<std::string> lines;
    for (const std::string& line : settingsLines)
        if (IsOptionLine(line)) lines.push_back(line);
    // The command line's lines must come after the settings' lines: the options given are meant to
    // win over the saved ones.
    lines.insert(lines.end(), options.optionLines.begin(), options.optionLines.end());
    BatchOptions batch = ReadOptionLines(lines);
    // Saved settings may ask for files beside their sources, and a --dest typed now has to undo
    // that. Both typed together never get this far, as CombinationProblem refuses them.
    if (options.dest) batch.beside = false;
    return batch;
}

// A typed --existing beats what a mirror implies: "--mirror --existing replace" gives Replace,
// "--mirror" alone gives Update. With neither a mirror nor a saved update, files that are there
// are skipped.
ExistingAnswer ExistingAnswerOf(const ConvertOptions& options, const BatchOptions& batch) {
    if (options.existingGiven) return options.existing;
    return batch.updateExisting || Mirrors(batch) ? ExistingAnswer::Update : ExistingAnswer::Skip;
}

// One text for the window and the command line alike, grouped; help2man makes the
// manual page of it (the "Options:" heading, the groups as its sub-sections, "  $ "
// examples), so lines stay within 80 columns and none ends in a hyphen.
std::string ConvertUsage() {
    // The ranges and defaults are typed out in this text, apart from the checks that enforce them.
    // A change to a limit in a taker, such as 16384 for --cover-max or 1 to 64 for --jobs, has to
    // be made here by hand as well.
    return "Usage: varnalo-kesh [OPTION]... [PATH]...\n"
           "  or:  varnalo-kesh --convert [OPTION]... PATH...\n"
           "  or:  varnalo-kesh --plan [OPTION]... PATH...\n"
           "  or:  varnalo-kesh --report DIR\n"
           "Converts music files to other audio formats.\n"
           "\n"
           "The window leads through three steps: choose music, review the list and\n"
           "choose the format, quality and channels, then convert the whole list in one\n"
           "batch on every core. It does no audio coding itself: its tools drive ffmpeg,\n"
           "mencoder and mplayer, or convert the common formats in-process.\n"
           "\n"
           "Without --convert, --plan, --report or --list-formats the window opens; each\n"
           "PATH is added to its list at start-up as if dropped onto the window, which\n"
           "then opens on the list. With --convert the files and the music of the folders\n"
           "are converted without the window, then the program exits; the output mirrors\n"
           "each folder below the destination. Options not given keep the window's\n"
           "defaults.\n"
           "\n"
           "Options:\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n"
           "  --convert           convert without the window, then exit\n"
           "  --list-formats      the output formats, one a line, then exit\n"
           "  --long              with --list-formats: a table of each format's extension,\n"
           "                      whether it is lossless and keeps ReplayGain and covers\n"
           "  --use-settings      start from the window's saved choices; the options given\n"
           "                      win over them\n"
           "  --jobs N            files converted at once, 1 to 64 (default: one per\n"
           "                      processor, at most 8)\n"
           "\n"
           "Input:\n"
           "  PATH                a music file, a folder (every music file in it and in the\n"
           "                      folders below it) or a CUE sheet's album; a file that\n"
           "                      turns out to hold no audio is counted as not audio\n"
           "  --                  take every argument after it as a PATH, even one that\n"
           "                      begins with '-'\n"
           "\n"
           "Output:\n"
           "  --format NAME       an output format of --list-formats, in any letter case\n"
           "                      (default: MP3)\n"
           "  --dest DIR          where the files go (default: the window's destination,\n"
           "                      ~/Documents/My Music/Varnalo/)\n"
           "  --dest-beside       each file goes into its source's own folder instead\n"
           "  --name TEMPLATE     output names from tags, e.g.\n"
           "                      \"{albumartist}/{year} - {album}/{track:02} {title}\";\n"
           "                      fields: title artist album albumartist track disc year\n"
           "                      genre name folder ({track:02}: two digits at least)\n"
           "  --verify            decode each output once and check it against its source\n"
           "\n"
           "Quality:\n"
           "  --quality KBPS      32 to 192 in steps of 16, or 224, 256 or 320\n"
           "                      (default: 64)\n"
           "  --vbr N             a VBR level instead of a bitrate: 0 (best) to 9 for MP3,\n"
           "                      -1 to 10 (best) for Ogg Vorbis\n"
           "  --mono, --stereo    the channels (default: mono); below 64 kbps always mono,\n"
           "                      above it always stereo, Ogg Vorbis always stereo;\n"
           "                      lossless formats keep each file's channels unless\n"
           "                      --mono is given\n"
           "\n"
           "Library:\n"
           "  --existing replace|skip|update\n"
           "                      what to do with files already in the destination\n"
           "                      (default: skip); update converts again only those whose\n"
           "                      source is newer, or changed its size since\n"
           "  --copy-same         copy a source that is in the output format already (at\n"
           "                      or below the bitrate) instead of converting it\n"
           "  --lossy-sources copy|convert\n"
           "                      copy: a lossy source (MP3, AAC, Ogg Vorbis, Opus, WMA,\n"
           "                      MP2, AC3) is copied as it is, with its own extension,\n"
           "                      when the output format is lossy (default: convert)\n"
           "  --link reflink|hard|copy\n"
           "                      how files that are copied rather than converted are\n"
           "                      put in place: a clone of their data (XFS, Btrfs), a\n"
           "                      hard link, or a copy (default); where a link cannot be\n"
           "                      made the file is copied, and the run says so once\n"
           "  --cover-max PIXELS  embedded covers larger on either side are scaled to fit\n"
           "                      and stored as JPEG of quality 90 (default: covers as\n"
           "                      they are)\n"
           "  --mirror            also move the outputs of moved or renamed sources and\n"
           "                      remove those whose source is gone (implies --existing\n"
           "                      update); covers and playlists are copied along\n"
           "  --watch             mirror, then keep watching the folders and apply each\n"
           "                      change; ends on Ctrl+C or SIGTERM\n"
           "  --settle SECONDS    --watch takes a file once it is unchanged this long\n"
           "                      (default: 3)\n"
           "  --dry-run           print what would be converted, copied, moved and\n"
           "                      removed; change nothing\n"
           "  --companions LIST   the files copied beside the music (default:\n"
           "                      cover.*,folder.*,front.*; none: no files)\n"
           "  --portable-names    output names that FAT and exFAT hold (always on such\n"
           "                      a destination)\n"
           "\n"
           "Sound:\n"
           "  --replaygain track|album|off\n"
           "                      write ReplayGain tags (default: off)\n"
           "  --max-rate HZ       lossless outputs: at most this sample rate, 8000 to\n"
           "                      768000 Hz (default: no cap)\n"
           "  --max-bits N        lossless outputs: at most 16 or 24 bits (default: no cap)\n"
           "\n"
           "Many machines:\n"
           "  --plan              print the planned jobs as JSON Lines instead of\n"
           "                      converting\n"
           "  --shard K/N|slurm|k8s\n"
           "                      convert only shard K (0 to N-1) of N; slurm takes K and\n"
           "                      N from the array job's variables, k8s takes K from\n"
           "                      JOB_COMPLETION_INDEX and N from --shards\n"
           "  --shards N          the number of shards for --shard k8s\n"
           "  --journal DIR       note each ended job in DIR; a run started again converts\n"
           "                      only the jobs not done\n"
           "  --report DIR        sum up the journals in DIR: converted, failed, missing\n"
           "\n"
           "Exit status:\n"
           "  0    every file was converted, copied or skipped as already there; files\n"
           "       that hold no audio at all are no failure\n"
           "  1    a file failed (for --report: failed or went missing)\n"
           "  2    a usage error: an unknown option or format, a missing path, a\n"
           "       destination that is no folder\n"
           "  130  stopped by Ctrl+C or SIGTERM (--watch ends with 0)\n"
           "\n"
           "Examples:\n"
           "  $ varnalo-kesh ~/Music/flac\n"
           "  $ varnalo-kesh --convert --format \"ogg vorbis\" --quality 128 ~/Music/flac\n"
           "  $ varnalo-kesh --convert --existing update --dest /srv/mp3 /srv/music\n";
}

// The first column is as wide as the longest name, starting from the heading itself so that it
// fits even over short names or an empty list.
std::string FormatTable(const std::vector<CodecDefinition>& formats) {
    size_t width = std::string("FORMAT").size();
    for (const CodecDefinition& f : formats) width = std::max(width, f.name.size());
    auto row = [width](const std::string& name, const std::string& ext, const std::string& audio,
                       const std::string& gain, const std::string& cover) {
        // Fills the text up with spaces to the column's width. A text that is as long as the
        // column or longer still gets one space, so two cells never run together.
        auto cell = [](const std::string& text, size_t w) {
            return text + std::string(w > text.size() ? w - text.size() : 1, ' ');
        };
        // The fixed widths are the longest expected text plus a gap of two: "EXTENSION" 9 + 2,
        // "lossless" 8 + 2, "REPLAYGAIN" 10 + 2. The last column is not padded, so lines do not
        // end in spaces.
        return cell(name, width + 2) + cell(ext, 11) + cell(audio, 10) + cell(gain, 12) + cover +
               "\n";
    };
    std::string table = row("FORMAT", "EXTENSION", "AUDIO", "REPLAYGAIN", "COVER");
    for (const CodecDefinition& f : formats) {
        const FormatFacts facts = FactsOf(f);
        table += row(f.name, f.ext, facts.lossless ? "lossless" : "lossy",
                     facts.replayGain ? "yes" : "no", facts.cover ? "yes" : "no");
    }
    return table;
}

std::string FormatList(const std::vector<CodecDefinition>& formats, bool longList) {
    if (longList) return FormatTable(formats);
    std::string names;
    // The bare names, each ended by a line break, can be read line by line by a script and given
    // back to --format.
    for (const CodecDefinition& f : formats) names += f.name + "\n";
    return names;
}

namespace {
// Edits (insert, delete or replace a byte, swap two neighbours) that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    // Fills a table in which d[i][j] is the number of edits between the first i bytes of `a` and
    // the first j bytes of `b`; the last cell is the answer. Swapped neighbours are not edited
    // further, so "ca" to "abc" counts 3, not 2.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    // Against an empty text, each byte costs one edit: all deleted in the first column, all
    // inserted in the first row.
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            // The cheapest of deleting a byte, inserting one, or going on from both shorter texts,
            // which is free when the two bytes are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0)});
            // A swap goes back two bytes on both sides and costs one edit: "pm3" to "mp3" is 1
            // instead of the 2 that replacing both letters would take. The tests of i and j come
            // first, as they keep the indexes from going below 0.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}
}  // namespace

std::vector<std::string> NearestNames(const std::string& given,
                                      const std::vector<std::string>& names) {
    // Case and outer spaces are no slips: they are removed before the distance is measured, while
    // the names returned keep their own spelling.
    const std::string typed = Lower(Trim(given));
    // With nothing typed there is nothing to be near to; without this, names of a single letter
    // would count as one slip away.
    if (typed.empty()) return {};
    // A slip of about one key in three, or a part of the name ("vorbis", "lame").
    const size_t slips = std::max<size_t>(1, typed.size() / 3);
    std::vector<std::pair<size_t, std::string>> near;
    for (const std::string& name : names) {
        const std::string lower = Lower(name);
        size_t distance = EditDistance(typed, lower);
        // Lets a part of a name through however long the name is. "vorbis" allows 6 / 3 = 2 slips
        // but is 4 edits from "ogg vorbis"; as it is contained there, its distance is set to 2. It
        // thus ranks no better than the worst accepted slip. Under three letters this does not
        // apply, as one or two letters would be found in too many names.
        if (distance > slips && typed.size() >= 3 && Contains(lower, typed)) distance = slips;
        if (distance <= slips) near.emplace_back(distance, name);
    }
    // Stable, so that names at the same distance stay in the order of the list given.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> result;
    // Three suggestions at most, to keep the message short.
    for (size_t i = 0; i < near.size() && i < 3; ++i) result.push_back(near[i].second);
    return result;
}

// The question mark is added only when there are suggestions to ask about. With MP3 as the one
// near name, "pm3" gives: unknown format "pm3" (see --list-formats); did you mean: MP3?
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
    // An empty text tells the caller that the folder can be used.
    if (error == 0) return "";
    // Trailing slashes are dropped from the message only; the folder was tested under the name as
    // given. The loop keeps the last character, so "/" is still shown as "/".
    std::string shown = dest;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    // Control characters are escaped because the name goes to a terminal or a log, where a line
    // break or an escape sequence would garble the message.
    return "cannot use \"" + EscapeControls(shown) +
           "\" as the destination folder: " + SystemErrorText(error);
}

// Compares the channels asked for with those the files really get, and explains a difference. With
// --stereo at 48 kbps and mono files it says: --stereo ignored: 48 kbps is always mono, so the
// files are mono.
std::string ChannelNotice(std::optional<bool> askedMono, const std::string& channels, int bitrate,
                          const CodecDefinition& format) {
    // Nothing was asked for, so nothing can have been ignored.
    if (!askedMono) return "";
    const std::string asked = *askedMono ? "--mono" : "--stereo";
    // A lossless format keeps each file's channels: only --mono changes them.
    if (!*askedMono && IsLosslessFormat(format))
        return asked + " ignored: " + format.name + " keeps the channels of each file";
    if (*askedMono == (channels == "Mono")) return "";
    // The format is looked at before the bitrate: Ogg Vorbis is stereo whatever the bitrate, so
    // blaming the bitrate would mislead.
    const std::string why = IsOggFormat(format.name)
                                ? format.name + " is always stereo"
                                : IntToStr(bitrate) + " kbps is always " + Lower(channels);
    return asked + " ignored: " + why + ", so the files are " + Lower(channels);
}

// Makes a text fit for one line of output. A backslash already in the text is not doubled, so the
// result is for reading and cannot be turned back into the name without doubt.
std::string EscapeControls(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Needed where char is signed: there the bytes of UTF-8 characters are negative and would
        // fail the test against 0x20 below.
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable; 0x7f is the delete
        // character.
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
            // Two hex digits, the high half first: the escape character, byte 27, becomes \x1b, as
            // 27 >> 4 is 1 and 27 & 15 is 11, the digit b.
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
            // A file can be converted and still have something to report; the reason is then a
            // note after the "ok".
            return source + ": ok" + (reason.empty() ? "" : "; " + reason);
        case FileResult::Failed:
            return source + ": failed: " + reason;
        case FileResult::Kept:
            return source + ": skipped: exists";
        case FileResult::Copied:
            return source + ": copied";
        case FileResult::NotAudio:
            // A reason given replaces the usual words instead of following them.
            return source + ": " + (reason.empty() ? std::string("not audio") : reason);
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators will point out a new one.
    return source;
}

// Converted, failed and skipped are always named, even at 0; copied and not audio appear only when
// there are some, so a plain run keeps a short line.
std::string SummaryLine(const Tally& t, double seconds) {
    std::string line = IntToStr(t.converted) + " converted, " +
                       (t.copied > 0 ? IntToStr(t.copied) + " copied, " : std::string()) +
                       IntToStr(t.failed) + " failed, " +
                       (t.notAudio > 0 ? IntToStr(t.notAudio) + " not audio, " : std::string()) +
                       IntToStr(t.kept) + " skipped (already there) in " + ClockText(seconds);
    // The search from the end finds the " in " that stands before the time. It has to run before
    // the parts below are added, while the time is still last. The line then reads like "8
    // converted, 0 failed, 2 skipped (already there), 1 moved, 0 removed in" and the time.
    if (t.mirror) {
        // After the counts of files, before the time.
        const size_t in = line.rfind(" in ");
        line.insert(in, ", " + IntToStr(t.moved) + " moved, " + IntToStr(t.removed) + " removed");
    }
    if (t.interrupted)
        line += "; stopped, " + IntToStr(t.notStarted) + (t.notStarted == 1 ? " file" : " files") +
                " not converted";
    // Tells why a mirror left outputs without a source in place: removing them was held back
    // because the run did not convert every file.
    if (t.held > 0)
        line += "; " + IntToStr(t.held) + (t.held == 1 ? " output" : " outputs") +
                " whose source is gone kept, as not every file was converted";
    return line;
}

// A stop outranks failures, so a run that was interrupted after a file failed still ends with the
// code for the stop. Files skipped or without audio do not count as failures.
int ExitCodeOf(const Tally& t) {
    if (t.interrupted) return ExitInterrupted;
    return t.failed > 0 ? ExitSomeFailed : ExitAllConverted;
}

std::string ProgressLine(int done, int jobs, int percent, double elapsed,
                         std::optional<double> left, const std::vector<std::string>& running,
                         int width, bool paused) {
    // Begins with the counts and the time, and ends with the names of running files, so that a cut
    // for a narrow terminal takes the names first.
    std::string line = "[" + IntToStr(done) + "/" + IntToStr(jobs) + "] " + IntToStr(percent) +
                       "% " + ClockText(elapsed) + " elapsed";
    // The time left is shown only when the caller has an estimate.
    if (left) line += ", " + ClockText(*left) + " left";
    if (paused) line += ", paused (fg goes on)";
    for (size_t i = 0; i < running.size(); ++i) line += (i == 0 ? ": " : ", ") + running[i];
    // The length is counted in bytes. At width 80, a line of 80 bytes or more keeps at most 78 and
    // gets a "~", which makes 79 and leaves the last column free. A width of 1 or less means no
    // cut, and it would make width - 2 negative.
    if (width > 1 && static_cast<int>(line.size()) >= width) {
        // Cut before a character, not inside one.
        size_t cut = static_cast<size_t>(width - 2);
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        // By now `cut` has moved back over UTF-8 continuation bytes (10xxxxxx) to the start of a
        // character, which is dropped whole, so the line may come out a few bytes shorter.
        line = line.substr(0, cut) + "~";
    }
    return line;
}

}  // namespace vk
