// dffmpeg.exe -i SRC [--copy | --verify | --verify-exact] ARGS... OUT
// Runs ffmpeg with ARGS unchanged. Prints "Duration: HH:MM:SS.cc, start: 0.000000"
// for every input and "size= NkB time=S.cc" while it encodes. The tool's own switches
// come first: --copy writes the source's bytes as they are (no engine runs);
// --verify decodes the written file once and holds its length against the source's,
// --verify-exact its samples, before it takes the output's name.
#include <taglib/fileref.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "convert.h"
#include "engine.h"
#include "output_file.h"
#include "sound.h"
#include "tags.h"
#include "track.h"

using namespace vktools;

namespace {

// "HH:MM:SS.cc, ..." as ffmpeg describes an input's length; nothing for "N/A".
std::optional<double> ParseClock(const std::string& text) {
    int hours = 0, minutes = 0, used = 0;
    double seconds = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%lf%n", &hours, &minutes, &seconds, &used) != 3 ||
        hours < 0 || minutes < 0 || seconds < 0)
        return std::nullopt;
    if (text.size() > static_cast<size_t>(used) && text[static_cast<size_t>(used)] != ',')
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// An error line of ffmpeg's level-prefixed log ("[flac @ 0x...] [error] text" or
// "[error] text") without its level; nothing for other lines.
std::optional<std::string> ErrorText(const std::string& line) {
    for (const std::string level : {"[error] ", "[fatal] ", "[panic] "}) {
        size_t at = line.find(level);
        if (at == 0) return line.substr(level.size());
        if (at != std::string::npos && line[0] == '[' && at >= 2 &&
            line.compare(at - 2, 2, "] ") == 0 && line.find(" @ 0x") < at)
            return line.substr(0, at) + line.substr(at + level.size());
    }
    return std::nullopt;
}

// The options without those that map the source's cover pictures.
std::vector<std::string> WithoutCovers(const std::vector<std::string>& options) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "-map" && i + 1 < options.size() &&
            (options[i + 1] == "0:v?" || options[i + 1] == "-0:V?")) {
            ++i;
            continue;
        }
        kept.push_back(options[i]);
    }
    return kept;
}

// The audio filter of the options with the track's cut before it. The cut goes by the
// decoded samples' own positions (the filters count in 1/rate), so it is exact to the
// sample wherever the seek before it landed; the positions count from the seek point.
void CutTrack(std::vector<std::string>& options, const Range& range) {
    std::string cut = "atrim=start_pts=" + std::to_string(range.start);
    if (range.end >= 0) cut += ":end_pts=" + std::to_string(range.end);
    cut += ",asetpts=PTS-STARTPTS";
    // The album's own sheet describes no single track.
    options.insert(options.begin(), {"-metadata", "cuesheet="});
    for (size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "-af" || options[i] == "-filter:a") {
            options[i + 1] = cut + "," + options[i + 1];
            return;
        }
    options.insert(options.end(), {"-af", cut});
}

// Too complex (79 against 30): to split once the in-process engines have landed here.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int Run(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--album-gain") {
        auto ffmpeg = RequireEngine("ffmpeg", "ffmpeg");
        if (!ffmpeg) return 1;
        return AlbumGain(*ffmpeg, std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc < 4 || std::string(argv[1]) != "-i") {
        PrintError(
            "usage: dffmpeg.exe -i SOURCE [FFMPEG OPTIONS...] [--keep-depth] [--max-rate HZ] "
            "[--max-bits 16|24] [--replaygain track|album] OUTPUT\n"
            "       dffmpeg.exe --album-gain FILE...");
        return 2;
    }
    std::string source = argv[2];
    std::string output = argv[argc - 1];
    std::vector<std::string> args(argv + 3, argv + argc - 1);
    std::optional<Range> range;
    if (!TakeRange(args, range)) {
        PrintError("-vkrange needs START:END in samples, END empty or after START");
        return 2;
    }
    SoundSwitches sound;
    std::string switchError;
    if (!TakeSoundSwitches(args, &sound, &switchError)) {
        PrintError(switchError);
        return 2;
    }
    bool copy = false, verify = false, exact = false;
    while (!args.empty() && args.front().rfind("--", 0) == 0) {
        if (args.front() == "--copy")
            copy = true;
        else if (args.front() == "--verify")
            verify = true;
        else if (args.front() == "--verify-exact")
            verify = exact = true;
        else
            break;
        args.erase(args.begin());
    }

    if (copy) {
        if (!CheckPaths(source, output)) return 1;
        PrivateDir dir;
        OutputFile out;
        std::string error;
        if (!dir.Create(&error) || !out.Create(output, dir, &error)) {
            PrintError(error);
            return 1;
        }
        // No engine reads the source: its length is not known here.
        PrintLine(UnknownDurationLine());
        if (std::optional<int> code = CopySource(source, out)) return *code;
        if (const int stop = Signals::Poll()) {
            out.Discard();
            return Stopped(0, stop);
        }
        if (!out.Commit(&error)) {
            PrintError(error);
            return 1;
        }
        return 0;
    }

    auto ffmpeg = RequireEngine("ffmpeg", "ffmpeg");
    if (!ffmpeg) return 1;
    if (!CheckPaths(source, output)) return 1;
    args = ApplySoundSwitches(args, sound, source);

    // A track is read from a whole second a little before its start: the seek lands on
    // a frame before that point, ffmpeg counts the samples from that second on (a whole
    // second is a whole number of samples), and the cut takes the track from there to
    // the sample.
    std::vector<std::string> inputOptions;
    const int rate = range ? SampleRateOf(source) : 0;
    if (range) {
        const long long second = rate > 0 ? std::max(0LL, range->start / rate - 2) : 0;
        if (second > 0) inputOptions = {"-ss", std::to_string(second), "-noaccurate_seek"};
        Range cut = *range;
        cut.start -= second * rate;
        if (cut.end >= 0) cut.end -= second * rate;
        CutTrack(args, cut);
    }

    PrivateDir dir;
    OutputFile out;
    std::string error;
    if (!dir.Create(&error) || !out.Create(output, dir, &error)) {
        PrintError(error);
        return 1;
    }

    size_t inputCount = 1;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") ++inputCount;
    // Every track of an album gets its cover: the album file's own, else a cover.jpg or
    // folder.jpg beside it, read as a second input in place of the source's pictures.
    const std::string beside =
        range && inputCount == 1 && !HasOwnPicture(source) ? PictureBeside(source) : "";

    // One length line per input, taken from ffmpeg's own description of its inputs,
    // so that no second engine has to start for it. Log lines carry their level as a
    // prefix, which a line break inside a file name or tag never has: such text cannot
    // pass for a length. Progress waits until every input's length has been shown.
    std::vector<std::string> held;
    size_t lengthsShown = 0;
    double length = 0;
    bool lengthSure = false;  // the length is the source's own, not a guess from the bitrate
    TimeScale scale;
    auto showHeld = [&] {
        for (const auto& line : held) PrintLine(line);
        held.clear();
    };

    EngineRun run;
    auto command = [&](const std::vector<std::string>& options, const OutputFile& file) {
        run.argv = {*ffmpeg};
        for (auto& option : FfmpegQuietOptions()) run.argv.push_back(option);
        // Errors as before, and the input descriptions with their level prefix.
        for (size_t i = 0; i + 1 < run.argv.size(); ++i)
            if (run.argv[i] == "-loglevel") run.argv[i + 1] = "level+info";
        run.argv.insert(run.argv.end(), inputOptions.begin(), inputOptions.end());
        run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(source)});
        std::vector<std::string> mapped = options;
        if (!beside.empty())
            for (size_t i = 0; i + 1 < mapped.size(); ++i)
                if (mapped[i] == "-map" && mapped[i + 1] == "0:v?") {
                    // Its length line comes after the source's and is not shown.
                    run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(beside)});
                    mapped[i + 1] = "1:v:0";
                    mapped.insert(mapped.begin() + static_cast<long>(i) + 2,
                                  {"-disposition:v:0", "attached_pic"});
                    break;
                }
        run.argv.insert(run.argv.end(), mapped.begin(), mapped.end());
        if (std::find(options.begin(), options.end(), "-map_metadata") == options.end())
            for (auto& option : StreamTagOptions(source)) run.argv.push_back(option);
        run.argv.push_back(FfmpegUrl(file.EnginePath()));
        run.inheritFds = {file.InheritFd()};
    };
    command(args, out);
    FfmpegProgress progress([&](long long bytes, double seconds) {
        if (lengthsShown < inputCount)
            held.push_back(ProgressLine(bytes, scale(seconds)));
        else
            PrintLine(ProgressLine(bytes, scale(seconds)));
    });
    ErrorTail errors(FfmpegUrl(source));
    run.onLine = [&progress](const std::string& line) { progress.Line(line); };
    bool guessed = false;                    // the next input's length is a guess from the bitrate
    bool cover = !beside.empty();            // an input holds a cover picture
    std::optional<CoverStream> sourceCover;  // the source's first one
    if (!beside.empty()) sourceCover = CoverStream{"0:0", "mjpeg", beside};
    run.onErrLine = [&](const std::string& line) {
        if (line.rfind("[info]   Stream #", 0) == 0 &&
            line.find("(attached pic)") != std::string::npos) {
            cover = true;
            if (!sourceCover) sourceCover = AttachedPicture(line);
        }
        static const std::string kDuration = "[info]   Duration: ";
        if (line.find("[warning] ") != std::string::npos && IsLengthGuess(EngineMessage(line))) {
            guessed = true;
            return;
        }
        if (line.compare(0, kDuration.size(), kDuration) == 0) {
            if (lengthsShown >= inputCount) return;
            std::optional<double> seconds = ParseClock(line.substr(kDuration.size()));
            if (lengthsShown == 0) {
                // Without a length, or with a guess (18 s for a 60 s file of variable
                // bitrate), the gauge would tell nothing: the source is read through
                // once, which is quick, while the conversion starts beside it.
                lengthSure = seconds && !guessed;
                if (!seconds || guessed) {
                    int stop = 0;
                    if (auto measured = MeasureLength(*ffmpeg, FfmpegUrl(source), &stop)) {
                        seconds = measured;
                        lengthSure = true;
                    }
                }
                // A track's length is its part of the source.
                if (seconds && range && rate > 0) {
                    const double end =
                        range->end >= 0 ? static_cast<double>(range->end) / rate : *seconds;
                    seconds = std::max(0.0, end - static_cast<double>(range->start) / rate);
                }
                length = seconds.value_or(0);
                // The program takes lengths up to 99:59:59: a longer one is shown on a
                // smaller scale.
                scale = TimeScale(length);
            }
            guessed = false;
            PrintLine(seconds ? DurationLine(lengthsShown == 0 ? scale(*seconds) : *seconds)
                              : UnknownDurationLine());
            if (++lengthsShown == inputCount) showHeld();
            return;
        }
        if (std::optional<std::string> text = ErrorText(line)) errors.Add(*text);
    };
    if (Signals::Poll()) return Stopped(0, Signals::Stop());

    EngineResult result = RunEngine(run);
    // ffmpeg describes every input it could open before it encodes: without a
    // length line the source itself could not be read.
    if (result.started && result.status != 0 && !result.stopSignal && !Signals::Poll() &&
        lengthsShown == 0) {
        out.Discard();
        PrintError("cannot read audio from " + source +
                   (errors.Last().empty() ? "" : ": " + errors.Last()));
        return 1;
    }
    // A cover in a picture format that the output cannot hold (a GIF in FLAC or M4A)
    // fails the run before any audio is written: it runs once more without covers, so
    // that a picture never costs the audio. The lengths are shown already.
    OutputFile again;
    OutputFile* written = &out;
    if (result.started && result.status != 0 && !result.stopSignal && !Signals::Poll() && cover &&
        progress.Seconds() == 0 && WithoutCovers(args) != args) {
        out.Discard();
        if (!again.Create(output, dir, &error, "again")) {
            PrintError(error);
            return 1;
        }
        written = &again;
        errors = ErrorTail(FfmpegUrl(source));
        command(WithoutCovers(args), again);
        result = RunEngine(run);
    }
    if (result.started && result.status == 0 && !result.stopSignal)
        for (; lengthsShown < inputCount; ++lengthsShown) PrintLine(UnknownDurationLine());
    showHeld();
    // Some containers end their last timestamp a little before the input's length
    // (Ogg: 1.98 s of 2.00 s); a finished job has gone through the whole input.
    if (result.started && result.status == 0 && !result.stopSignal && progress.Seconds() < length)
        PrintLine(ProgressLine(progress.Bytes(), scale(length)));
    // The written file is checked before the tags are corrected in it: the engine's
    // count of bytes is of the file as it wrote it.
    if (std::optional<int> code =
            FailedRun(result, "ffmpeg", source, *written, errors,
                      progress.Written(range ? (lengthSure ? length : 0)
                                             : DeclaredLength(source, lengthSure ? length : 0))))
        return *code;
    if (!TagsForPlayers(*ffmpeg, source, sourceCover, dir, written->EnginePath(), &error)) {
        written->Discard();
        PrintError(error + " of " + output);
        return 1;
    }
    if (verify) {
        int stop = 0;
        const std::optional<std::string> wrong =
            VerifyOutput(*ffmpeg, source, *written, exact,
                         DeclaredLength(source, lengthSure ? length : 0), &stop);
        if (stop || Signals::Poll()) {
            written->Discard();
            return Stopped(0, stop ? stop : Signals::Stop());
        }
        if (wrong) {
            written->Discard();
            PrintError("the written file failed its check: " + *wrong + "; no output written");
            return 1;
        }
    }
    // The gain is of the output as written, as players and taggers measure it.
    if (!sound.replayGain.empty() && !Signals::Poll() &&
        !WriteTrackGain(*ffmpeg, written->EnginePath(), written->InheritFd(), &error)) {
        written->Discard();
        PrintError(error + " of " + output);
        return 1;
    }
    if (!written->Commit(&error)) {
        PrintError(error);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramName("dffmpeg.exe");
    if (!Signals::Install()) return 1;
    return Run(argc, argv);
}
