// dmplayer.exe -identify -v [-vkrange START:END] FILE
// Plays FILE with mplayer, or only a track's part of it (in samples, END empty for the
// end of the file): the sound outputs in order, the silent null output last,
// which plays in real time, so a preview lasts the file's length even on a machine
// without sound. Keeps the "ID_LENGTH=" line and the "A: ..." status lines (a few
// per second) and drops everything else. Keys on standard input are ignored.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "engine.h"
#include "track.h"

using namespace vktools;

namespace {

constexpr double kStatusInterval = 0.25;

std::string CleanStatus(std::string line) {
    // The status line ends in "ESC[J" (clear to the end of the line) and blanks.
    size_t escape = line.find('\x1b');
    if (escape != std::string::npos) line.erase(escape);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    size_t begin = 0;
    while (begin < line.size() && line[begin] == ' ') ++begin;
    return line.substr(begin);
}

// mplayer's clock: "05.2", "1:05.2", "1:01:05.2".
std::string Clock(double seconds) {
    const long tenths = std::lround(seconds * 10);
    const long whole = tenths / 10;
    char text[40];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%ld", whole / 3600, whole / 60 % 60,
                      whole % 60, tenths % 10);
    else if (whole >= 60)
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", whole / 60, whole % 60, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%02ld.%ld", whole, tenths % 10);
    return text;
}

// A status line with the position and length of the track, not of the whole file:
// "A: 312.4 (5:12.4) of 3600.0 (1:00:00.0)  0.4%" becomes "A:  12.4 (12.4) of 240.0
// (4:00.0)  0.4%". Lines of another shape stay as they are.
std::string TrackStatus(const std::string& status, double start, double length) {
    double position = 0;
    const size_t of = status.find(") of ");
    const size_t close = of == std::string::npos ? of : status.find(')', of + 5);
    if (close == std::string::npos || std::sscanf(status.c_str(), "A:%lf", &position) != 1)
        return status;
    char head[64];
    // Not held at zero: a seek that went astray shows.
    const double at = position - start;
    std::snprintf(head, sizeof head, "A:%6.1f (%s) of %.1f (%s)", at, Clock(at).c_str(), length,
                  Clock(length).c_str());
    return head + status.substr(close + 1);
}

// The options before the file: -identify, -v and a track's range. False, said, when
// one is wrong.
bool ReadOptions(int argc, char** argv, std::optional<Range>& range) {
    std::vector<std::string> options(argv + 1, argv + argc - 1);
    if (!TakeRange(options, range)) {
        PrintError("-vkrange needs START:END in samples, END empty or after START");
        return false;
    }
    for (const std::string& option : options) {
        if (option != "-identify" && option != "-v") {
            PrintError("unknown option " + option);
            return false;
        }
    }
    return true;
}

// A track: a seek to its start, and its length (mplayer counts -endpos from -ss), in
// seconds; `length` stays -1 for a track that runs to the end. False, said, when the
// file's sample rate is not known.
bool SeekTrack(EngineRun& run, const std::string& file, const Range& range, double& start,
               double& length) {
    const int rate = SampleRateOf(file);
    if (rate <= 0) {
        PrintError("cannot play " + file + ": its sample rate is not known");
        return false;
    }
    start = static_cast<double>(range.start) / rate;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", start);
    run.argv.insert(run.argv.end(), {"-ss", seconds});
    if (range.end >= 0) {
        length = static_cast<double>(range.end - range.start) / rate;
        std::snprintf(seconds, sizeof seconds, "%.6f", length);
        run.argv.insert(run.argv.end(), {"-endpos", seconds});
    }
    return true;
}

// The track's length line: its part, or the rest of the file from its start.
std::string TrackLengthLine(const std::string& line, double start, double& length) {
    double whole = 0;
    std::sscanf(line.c_str(), "ID_LENGTH=%lf", &whole);
    if (length < 0) length = std::max(0.0, whole - start);
    char text[48];
    std::snprintf(text, sizeof text, "ID_LENGTH=%.2f", length);
    return text;
}

// What the player shows of mplayer's lines: the length, then the position now and then.
// The length line is held until playback starts: a tag printed before it (the clip
// info) may hold a line break and so a line that looks like it; the last one before the
// first status line is mplayer's own. A track's positions count from its start.
class PlayerLines {
public:
    PlayerLines(bool track, double start, double length)
        : track_(track), start_(start), length_(length) {}

    void Line(const std::string& line) {
        if (line.rfind("ID_LENGTH=", 0) == 0) {
            if (!sawStatus_) lengthLine_ = track_ ? TrackLengthLine(line, start_, length_) : line;
            return;
        }
        std::string status = CleanStatus(line);
        if (status.rfind("A:", 0) != 0) return;
        if (track_) status = TrackStatus(status, start_, std::max(0.0, length_));
        PrintLength();
        sawStatus_ = true;
        lastStatus_ = status;
        if (status != printedStatus_ && Now() - printedAt_ >= kStatusInterval) {
            PrintLine(status);
            printedStatus_ = status;
            printedAt_ = Now();
        }
    }

    // The length if no status came, and the last position if it was held back.
    void Finish() {
        PrintLength();
        if (!lastStatus_.empty() && lastStatus_ != printedStatus_) PrintLine(lastStatus_);
    }

    bool SawStatus() const { return sawStatus_; }
    bool LengthKnown() const { return !lengthLine_.empty(); }

private:
    void PrintLength() {
        if (!lengthPrinted_ && !lengthLine_.empty()) PrintLine(lengthLine_);
        lengthPrinted_ = true;
    }

    const bool track_;
    const double start_;
    double length_;
    std::string lengthLine_;
    bool lengthPrinted_ = false, sawStatus_ = false;
    std::string lastStatus_, printedStatus_;
    double printedAt_ = -1;
};

int Run(int argc, char** argv) {
    if (argc < 2) {
        PrintError("usage: dmplayer.exe [-identify] [-v] [-vkrange START:END] FILE");
        return 2;
    }
    std::optional<Range> range;
    if (!ReadOptions(argc, argv, range)) return 2;
    std::string file = argv[argc - 1];

    auto mplayer = FindEngine("mplayer");
    if (!mplayer) {
        PrintError("cannot find mplayer (install the mplayer package)");
        return 1;
    }
    std::string reason = CheckReadable(file);
    if (!reason.empty()) {
        PrintError("cannot read " + file + ": " + reason);
        return 1;
    }

    EngineRun run;
    run.argv = {*mplayer,  "-noconfig",       "all",       "-noconsolecontrols",
                "-nolirc", "-identify",       "-msglevel", "all=-1:statusline=5:identify=5",
                "-ao",     "pulse,alsa,null", "-vo",       "null"};
    // A track: a seek to its start, and its length (mplayer counts -endpos from -ss).
    double start = 0, length = -1;
    if (range && !SeekTrack(run, file, *range, start, length)) return 1;
    run.argv.insert(run.argv.end(), {"--", PlainPath(file)});
    run.mergeStderr = true;

    PlayerLines lines(range.has_value(), start, length);
    run.onLine = [&lines](const std::string& line) { lines.Line(line); };
    if (Signals::Poll()) return StoppedExitCode(0, Signals::Stop());
    EngineResult result = RunEngine(run);
    if (!result.started) {
        PrintError("cannot start mplayer: " + result.startError);
        return 1;
    }
    lines.Finish();
    if (result.stopSignal) return StoppedExitCode(result.status, result.stopSignal);
    // mplayer ends with 0 even for a file it cannot play: it then shows no position.
    if (!lines.SawStatus()) {
        PrintError("cannot play " + file +
                   (lines.LengthKnown() ? "" : ": not a playable media file"));
        return 1;
    }
    return result.status;
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramName("dmplayer.exe");
    if (!Signals::Install()) return 1;
    return Run(argc, argv);
}
