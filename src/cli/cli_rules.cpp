#include "cli/cli_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "conversion/batch_rules.h"
#include "platform/posix/strutil.h"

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
        const bool takesValue = a == "--format" || a == "--quality" || a == "--dest" ||
                                a == "--jobs" || a == "--existing";
        if (takesValue && i + 1 >= args.size()) return fail(a + " needs a value");
        const std::string value = takesValue ? args[++i] : "";
        if (a == "--format") {
            o.format = value;
        } else if (a == "--quality") {
            const std::optional<int> kbps = WholeNumber(value, 32, 192);
            if (!kbps || *kbps % 16 != 0)
                return fail("--quality takes 32 to 192 kbps in steps of 16, not \"" + value + "\"");
            o.step = *kbps / 16;
        } else if (a == "--mono" || a == "--stereo") {
            o.mono = a == "--mono";
        } else if (a == "--dest") {
            if (value.empty()) return fail("--dest needs a folder");
            o.dest = value;
        } else if (a == "--jobs") {
            // The batch runs at most twice as many as there are processors (JobsAtOnce).
            const std::optional<int> jobs = WholeNumber(value, 1, MostJobsAtOnce);
            if (!jobs)
                return fail("--jobs takes a whole number from 1 to " + IntToStr(MostJobsAtOnce) +
                            ", not \"" + value + "\"");
            o.jobs = *jobs;
        } else if (a == "--existing") {
            if (value != "replace" && value != "skip")
                return fail("--existing takes replace or skip, not \"" + value + "\"");
            o.existing = value == "replace" ? ExistingAnswer::Replace : ExistingAnswer::Skip;
        } else if (a == "--list-formats") {
            o.listFormats = true;
        } else if (a == "--use-settings") {
            o.useSettings = true;
        } else if (a == "--help") {
            o.help = true;
        } else if (a == "--convert") {
            // Named once before the options already.
        } else {
            return fail("unknown option " + a);
        }
    }
    if (!o.help && !o.listFormats && o.paths.empty())
        return fail("--convert needs files or folders");
    return parsed;
}

std::string ConvertUsage() {
    return "usage: varnalo-kesh --convert [OPTIONS] PATH...\n"
           "Converts the files and the music of the folders (and the folders below them)\n"
           "without the window, then exits.\n"
           "  --format NAME       an output format of --list-formats (default: MP3)\n"
           "  --quality KBPS      32 to 192 in steps of 16 (default: 64)\n"
           "  --mono, --stereo    the channels (default: mono; below 64 kbps always mono,\n"
           "                      above always stereo, Ogg always stereo)\n"
           "  --dest DIR          where the files go (default: the window's destination)\n"
           "  --jobs N            files converted at once (default: one per processor)\n"
           "  --existing replace|skip\n"
           "                      what to do with files already there (default: skip)\n"
           "  --use-settings      start from the window's saved settings\n"
           "  --list-formats      the output formats, one per line\n"
           "Exit status: 0 all converted, 1 some failed, 2 usage error, 130 interrupted.\n";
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
            return source + ": ok";
        case FileResult::Failed:
            return source + ": failed: " + reason;
        case FileResult::Kept:
            return source + ": skipped: exists";
    }
    return source;
}

std::string ClockText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string SummaryLine(const Tally& t, double seconds) {
    std::string line = IntToStr(t.converted) + " converted, " + IntToStr(t.failed) + " failed, " +
                       IntToStr(t.kept) + " skipped (already there) in " + ClockText(seconds);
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
                         int width) {
    std::string line = "[" + IntToStr(done) + "/" + IntToStr(jobs) + "] " + IntToStr(percent) +
                       "% " + ClockText(elapsed) + " elapsed";
    if (left) line += ", " + ClockText(*left) + " left";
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
