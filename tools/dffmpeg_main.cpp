// dffmpeg.exe -i SRC [--copy | --verify | --verify-exact] ARGS... OUT
// Runs ffmpeg with ARGS unchanged. Prints "Duration: HH:MM:SS.cc, start: 0.000000"
// for every input and "size= NkB time=S.cc" while it encodes. The tool's own switches
// come first: --copy writes the source's bytes as they are (no engine runs);
// --verify decodes the written file once and holds its length against the source's,
// --verify-exact its samples, before it takes the output's name. --light (anywhere)
// lets the in-process engine take the job where it handles it (light.h); the
// environment's VK_FORCE_FFMPEG=1 keeps every job on ffmpeg, to compare the two.
// dffmpeg.exe --serve runs job after job in one process (see Serve below).

#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "convert.h"
#include "cover_cap.h"
#include "engine.h"
#include "light.h"
#include "not_audio.h"
#include "output_file.h"
#include "platform/posix/command_line.h"
#include "sound.h"
#include "tag_limits.h"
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

// The options with what the output's kind of file cannot hold of the source's tags and
// pictures left out, each named on a note line; `picture` stands in for the source's
// own pictures (empty: none).
std::vector<std::string> FitTagsToOutput(const std::string& source, const std::string& output,
                                         std::vector<std::string> args,
                                         const std::string& picture) {
    std::vector<std::pair<std::string, std::string>> jobTags;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const size_t eq = args[i + 1].find('=');
        if (args[i] == "-metadata" && eq != std::string::npos && eq > 0)
            jobTags.emplace_back(args[i + 1].substr(0, eq), args[i + 1].substr(eq + 1));
    }
    const bool covers = WithoutCovers(args) != args;
    const FfmpegTagFit fit = FitSourceTags(source, output, jobTags, picture, covers);
    args.insert(args.end(), fit.options.begin(), fit.options.end());
    return fit.pictureDropped ? WithoutCovers(args) : args;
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

// What the tool was asked to do.
struct Request {
    std::string source, output;
    std::vector<std::string> args;  // ffmpeg's options, the tool's own switches taken out
    std::optional<Range> range;
    SoundSwitches sound;
    bool copy = false, verify = false, exact = false;
    bool light = false;  // the format's definition names the in-process engine
};

// The switches that come first (after a track's "-metadata KEY=VALUE" pairs): --copy,
// --verify, --verify-exact.
void TakeToolSwitches(Request& r) {
    size_t at = 0;
    while (at + 1 < r.args.size() && r.args[at] == "-metadata") at += 2;
    while (at < r.args.size() && r.args[at].rfind("--", 0) == 0) {
        if (r.args[at] == "--copy")
            r.copy = true;
        else if (r.args[at] == "--verify")
            r.verify = true;
        else if (r.args[at] == "--verify-exact")
            r.verify = r.exact = true;
        else
            break;
        r.args.erase(r.args.begin() + static_cast<long>(at));
    }
}

// Reads "-i SOURCE ARGS... OUTPUT" into `r`; the exit code of a run that cannot start.
std::optional<int> ReadRequest(int argc, char** argv, Request& r) {
    r.source = argv[2];
    r.output = argv[argc - 1];
    r.args.assign(argv + 3, argv + argc - 1);
    if (!TakeRange(r.args, r.range)) {
        PrintError("-vkrange needs START:END in samples, END empty or after START");
        return 2;
    }
    std::string switchError;
    if (!TakeSoundSwitches(r.args, &r.sound, &switchError)) {
        PrintError(switchError);
        return 2;
    }
    TakeToolSwitches(r);
    const auto light = std::find(r.args.begin(), r.args.end(), "--light");
    if (light != r.args.end()) {
        r.args.erase(light);
        const char* force = std::getenv("VK_FORCE_FFMPEG");
        r.light = !(force && std::string(force) == "1");
    }
    return std::nullopt;
}

// --copy: the source's bytes become the output; no engine runs.
int CopyRun(const Request& r) {
    if (!CheckPaths(r.source, r.output)) return 1;
    PrivateDir dir;
    OutputFile out;
    if (!PrepareOutput(r.output, dir, out)) return 1;
    // No engine reads the source: its length is not known here.
    PrintLine(UnknownDurationLine());
    if (std::optional<int> code = CopySource(r.source, out)) return *code;
    return CommitUnlessStopped(out);
}

// A track is read from a whole second a little before its start: the seek lands on
// a frame before that point, ffmpeg counts the samples from that second on (a whole
// second is a whole number of samples), and the cut takes the track from there to
// the sample. Puts the cut into `args`; the input options of the seek.
std::vector<std::string> SeekTrack(const Range& range, int rate, std::vector<std::string>& args) {
    std::vector<std::string> inputOptions;
    // A start past the end of any file (a sheet's time too large to hold) seeks no
    // farther than ffmpeg can count.
    constexpr long long kFarthestSeek = 1'000'000'000'000;
    const long long second = rate > 0 ? std::clamp(range.start / rate - 2, 0LL, kFarthestSeek) : 0;
    if (second > 0) inputOptions = {"-ss", std::to_string(second), "-noaccurate_seek"};
    Range cut = range;
    cut.start -= second * rate;
    if (cut.end >= 0) cut.end -= second * rate;
    CutTrack(args, cut);
    return inputOptions;
}

// How ffmpeg is started: its input, `options`, and `file` to write.
struct FfmpegCommand {
    std::string ffmpeg, source;
    std::vector<std::string> inputOptions;
    // Every track of an album gets its cover: the album file's own, else a cover.jpg or
    // folder.jpg beside it, read as a second input in place of the source's pictures.
    std::string picture;

    void Set(EngineRun& run, const std::vector<std::string>& options,
             const OutputFile& file) const {
        run.argv = {ffmpeg};
        // Errors as before, the input descriptions and what was encoded, each line with
        // its level prefix.
        for (auto& option : FfmpegQuietOptions("level+verbose")) run.argv.push_back(option);
        run.argv.insert(run.argv.end(), inputOptions.begin(), inputOptions.end());
        run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(source)});
        std::vector<std::string> mapped = options;
        if (!picture.empty())
            for (size_t i = 0; i + 1 < mapped.size(); ++i)
                if (mapped[i] == "-map" && mapped[i + 1] == "0:v?") {
                    // Its length line comes after the source's and is not shown.
                    run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(picture)});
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
    }
};

// What the tool makes of ffmpeg's log and progress. One length line per input, taken
// from ffmpeg's own description of its inputs, so that no second engine has to start
// for it. Log lines carry their level as a prefix, which a line break inside a file
// name or tag never has: such text cannot pass for a length. Progress waits until
// every input's length has been shown.
class EngineReport {
public:
    EngineReport(const FfmpegCommand& command, const std::optional<Range>& range, int rate,
                 const std::vector<std::string>& args)
        : command_(command), range_(range), rate_(rate), errors_(FfmpegUrl(command.source)) {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-i") ++inputCount_;
        if (!command.picture.empty()) {
            cover_ = true;
            sourceCover_ = CoverStream{"0:0", "mjpeg", command.picture};
        }
    }

    void Progress(long long bytes, double seconds) {
        if (lengthsShown_ < inputCount_)
            held_.push_back(ProgressLine(bytes, scale_(seconds)));
        else
            PrintLine(ProgressLine(bytes, scale_(seconds)));
    }

    void ErrLine(const std::string& line) {
        if (line.rfind("[info]   Stream #", 0) == 0 &&
            line.find("(attached pic)") != std::string::npos) {
            cover_ = true;
            if (!sourceCover_) sourceCover_ = AttachedPicture(line);
        }
        static const std::string kDuration = "[info]   Duration: ";
        if (line.find("[warning] ") != std::string::npos && IsLengthGuess(EngineMessage(line))) {
            guessed_ = true;
            return;
        }
        if (line.compare(0, kDuration.size(), kDuration) == 0) {
            Duration(line.substr(kDuration.size()));
            return;
        }
        encoded_.Line(line);
        if (std::optional<std::string> text = EngineErrorText(line)) errors_.Add(*text);
    }

    // After a run that ended well: the inputs ffmpeg gave no length for, the progress
    // held back, and a last progress line at the full length.
    void Finish(const EngineResult& result, const FfmpegProgress& progress) {
        const bool succeeded = result.started && result.status == 0 && !result.stopSignal;
        if (succeeded)
            for (; lengthsShown_ < inputCount_; ++lengthsShown_) PrintLine(UnknownDurationLine());
        ShowHeld();
        // Some containers end their last timestamp a little before the input's length
        // (Ogg: 1.98 s of 2.00 s); a finished job has gone through the whole input.
        if (succeeded && progress.Seconds() < length_)
            PrintLine(ProgressLine(progress.Bytes(), scale_(length_)));
    }

    // Why the track cannot be cut: it begins at or past the end of the source, as far as
    // the source's length is sure. Empty when it can, or for a whole source.
    std::string TrackPastEnd() const {
        return range_ && sourceSure_ ? vktools::TrackPastEnd(*range_, rate_, sourceSeconds_) : "";
    }

    // A new run: its complaints and its count only.
    void ForgetErrors() {
        errors_ = ErrorTail(FfmpegUrl(command_.source));
        encoded_ = EncodedAudio();
    }

    bool AnyLengthShown() const { return lengthsShown_ > 0; }
    bool InputHasCover() const { return cover_; }
    const std::optional<CoverStream>& SourceCover() const { return sourceCover_; }
    const ErrorTail& Errors() const { return errors_; }
    const EncodedAudio& Encoded() const { return encoded_; }
    // The source's length when it is its own, not a guess from the bitrate; else 0.
    double SureLength() const { return lengthSure_ ? length_ : 0; }

private:
    void Duration(const std::string& text) {
        if (lengthsShown_ >= inputCount_) return;
        std::optional<double> seconds = ParseClock(text);
        if (lengthsShown_ == 0) seconds = SourceLength(seconds);
        guessed_ = false;
        PrintLine(seconds ? DurationLine(lengthsShown_ == 0 ? scale_(*seconds) : *seconds)
                          : UnknownDurationLine());
        if (++lengthsShown_ == inputCount_) ShowHeld();
    }

    // The length of the source (or its track) from ffmpeg's description, and the scale
    // the job is shown on.
    std::optional<double> SourceLength(std::optional<double> seconds) {
        // Without a length, or with a guess (18 s for a 60 s file of variable
        // bitrate), the gauge would tell nothing: the source is read through
        // once, which is quick, while the conversion starts beside it.
        lengthSure_ = seconds && !guessed_;
        if (!seconds || guessed_) {
            int stop = 0;
            if (auto measured = MeasureLength(command_.ffmpeg, FfmpegUrl(command_.source), &stop)) {
                seconds = measured;
                lengthSure_ = true;
            }
        }
        sourceSure_ = lengthSure_;
        sourceSeconds_ = seconds.value_or(0);
        // A track's length is its part of the source; a sheet's track may reach past the
        // end of the file, which then ends it.
        if (seconds && range_ && rate_ > 0) {
            double end = range_->end >= 0 ? static_cast<double>(range_->end) / rate_ : *seconds;
            if (lengthSure_) end = std::min(end, *seconds);
            seconds = std::max(0.0, end - static_cast<double>(range_->start) / rate_);
        }
        length_ = seconds.value_or(0);
        // The program takes lengths up to 99:59:59: a longer one is shown on a
        // smaller scale.
        scale_ = TimeScale(length_);
        return seconds;
    }

    void ShowHeld() {
        for (const auto& line : held_) PrintLine(line);
        held_.clear();
    }

    const FfmpegCommand& command_;
    const std::optional<Range>& range_;
    const int rate_;
    ErrorTail errors_;
    EncodedAudio encoded_;
    size_t inputCount_ = 1;
    std::vector<std::string> held_;
    size_t lengthsShown_ = 0;
    double length_ = 0;
    bool lengthSure_ = false;  // the length is the source's own, not a guess from the bitrate
    bool sourceSure_ = false;  // the same for the whole source's length, before a track's cut
    double sourceSeconds_ = 0;
    TimeScale scale_;
    bool guessed_ = false;                    // the next input's length is a guess from the bitrate
    bool cover_ = false;                      // an input holds a cover picture
    std::optional<CoverStream> sourceCover_;  // the source's first one
};

// A run that failed by itself, not by a stop.
bool FailedOnItsOwn(const EngineResult& result) {
    return result.started && result.status != 0 && !result.stopSignal && !Signals::Poll();
}

// The steps after the engine wrote the file: the tags players read, the check, the
// gain; then the file takes the output's name.
int CompleteOutput(const Request& r, const FfmpegCommand& command, const EngineReport& report,
                   const PrivateDir& dir, OutputFile& written) {
    std::string error;
    if (!TagsForPlayers(command.ffmpeg, r.source, report.SourceCover(), dir, written.EnginePath(),
                        &error) ||
        !CapCovers(written.EnginePath(), r.sound.coverMax, &error)) {
        written.Discard();
        PrintError(error + " of " + r.output);
        return 1;
    }
    if (r.verify) {
        // A track is held against its own part of the source; a WAV header declares the
        // whole album's length.
        std::string part;
        if (r.range) {
            part = "atrim=start_sample=" + std::to_string(r.range->start);
            if (r.range->end >= 0) part += ":end_sample=" + std::to_string(r.range->end);
        }
        const double length =
            r.range ? report.SureLength() : DeclaredLength(r.source, report.SureLength());
        if (std::optional<int> code =
                CheckWritten(command.ffmpeg, r.source, written, r.exact, length, part))
            return *code;
    }
    // The gain is of the output as written, as players and taggers measure it.
    if (!r.sound.replayGain.empty() && !Signals::Poll() &&
        !WriteTrackGain(command.ffmpeg, written.EnginePath(), written.InheritFd(), &error)) {
        written.Discard();
        PrintError(error + " of " + r.output);
        return 1;
    }
    if (!written.Commit(&error)) {
        PrintError(error);
        return 1;
    }
    return 0;
}

// Converts in-process where the job allows it; nothing where ffmpeg must.
std::optional<int> LightConvert(const Request& r) {
    if (!r.light) return std::nullopt;
    const std::optional<LightJob> job = ReadLightJob(r.args, r.sound);
    if (!job) return std::nullopt;
    if (!CheckPaths(r.source, r.output)) return 1;
    return LightRun({r.source, r.output, *job, r.range, r.verify, r.exact});
}

// Converts with ffmpeg.
int ConvertRun(const Request& r) {
    if (std::optional<int> code = LightConvert(r)) return *code;
    auto ffmpeg = RequireEngine("ffmpeg", "ffmpeg");
    if (!ffmpeg) return 1;
    if (!CheckPaths(r.source, r.output)) return 1;
    std::vector<std::string> args = ApplySoundSwitches(r.args, r.sound, r.source);
    const int sourceRate = SampleRateOf(r.source);
    for (const std::string& option : ResamplerOptions(sourceRate)) args.push_back(option);
    const int rate = r.range ? sourceRate : 0;
    size_t inputCount = 1;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") ++inputCount;
    const std::string picture =
        r.range && inputCount == 1 && !HasOwnPicture(r.source) ? PictureBeside(r.source) : "";
    args = FitTagsToOutput(r.source, r.output, args, picture);
    const FfmpegCommand command{
        *ffmpeg, r.source, r.range ? SeekTrack(*r.range, rate, args) : std::vector<std::string>(),
        picture};

    PrivateDir dir;
    OutputFile out;
    if (!PrepareOutput(r.output, dir, out)) return 1;
    std::string error;

    EngineReport report(command, r.range, rate, args);
    EngineRun run;
    command.Set(run, args, out);
    FfmpegProgress progress(
        [&report](long long bytes, double seconds) { report.Progress(bytes, seconds); });
    run.onLine = [&progress](const std::string& line) { progress.Line(line); };
    run.onErrLine = [&report](const std::string& line) { report.ErrLine(line); };
    if (Signals::Poll()) return Stopped(0, Signals::Stop());

    EngineResult result = RunEngine(run);
    // ffmpeg describes every input it could open before it encodes: without a
    // length line the source itself could not be read.
    if (FailedOnItsOwn(result) && !report.AnyLengthShown()) {
        out.Discard();
        if (std::optional<int> code = NotAudio(r.source)) return *code;
        const std::string& last = report.Errors().Last();
        PrintError("cannot read audio from " + r.source + (last.empty() ? "" : ": " + last));
        return 1;
    }
    // A track that begins where the source has ended holds nothing: no output is one.
    if (const std::string past = report.TrackPastEnd(); !past.empty() && !Signals::Poll()) {
        out.Discard();
        PrintError(past);
        return 1;
    }
    // A cover in a picture format that the output cannot hold (a GIF in FLAC or M4A)
    // fails the run before any audio is written: it runs once more without covers, so
    // that a picture never costs the audio. The lengths are shown already.
    OutputFile again;
    OutputFile* written = &out;
    if (FailedOnItsOwn(result) && report.InputHasCover() && progress.Seconds() == 0 &&
        WithoutCovers(args) != args) {
        out.Discard();
        if (!again.Create(r.output, dir, &error, "again")) {
            PrintError(error);
            return 1;
        }
        written = &again;
        report.ForgetErrors();
        command.Set(run, WithoutCovers(args), again);
        result = RunEngine(run);
    }
    report.Finish(result, progress);
    // The written file is checked before the tags are corrected in it: the engine's
    // count of bytes is of the file as it wrote it.
    const double sure = report.SureLength();
    if (std::optional<int> code = FailedRun(
            result, "ffmpeg", r.source, *written, report.Errors(),
            progress.Written(r.range ? sure : DeclaredLength(r.source, sure), &report.Encoded())))
        return *code;
    return CompleteOutput(r, command, report, dir, *written);
}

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
            "       dffmpeg.exe --album-gain FILE...\n"
            "       dffmpeg.exe --serve");
        return 2;
    }
    Request request;
    if (std::optional<int> code = ReadRequest(argc, argv, request)) return *code;
    return request.copy ? CopyRun(request) : ConvertRun(request);
}

// The worker's own lines begin with it (the ASCII record separator).
const std::string kMarkByte(1, '\x1e');

// A mark no job's output can hold: the worker's lines carry it, and file names and
// tags printed by a job cannot guess it.
std::string RandomMark() {
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string mark;
    for (const unsigned char b : bytes) mark += {kHex[b >> 4], kHex[b & 15]};
    return mark;
}

// Waits for input on standard input; false when a stop signal came first.
bool WaitForInput() {
    for (;;) {
        if (Signals::Poll() != 0) return false;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Signals::Fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return true;
        if (fds[0].revents != 0) return true;
    }
}

// --serve: the jobs' command lines come on standard input, each ended by a NUL byte.
// Each runs as a process of its own would run it; then one line "<RS>job-end MARK CODE"
// ends its output (RS: kMarkByte). The first line, "<RS>serve MARK", names the mark. A job
// stopped by a signal ends the worker with its code, as it would end its own process.
// The loaded libraries stay loaded from job to job: sparing their load is the point.
int Serve() {
    const std::string mark = RandomMark();
    PrintLine(kMarkByte + "serve " + mark);
    std::string pending;
    char buffer[4096];
    for (;;) {
        const size_t end = pending.find('\0');
        if (end == std::string::npos) {
            if (!WaitForInput()) return StoppedExitCode(0, Signals::Stop());
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return 0;
            pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        std::vector<std::string> args = vk::SplitCommandLine(pending.substr(0, end));
        pending.erase(0, end + 1);
        if (args.empty()) args.emplace_back(ProgramName());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int code = Run(static_cast<int>(args.size()), argv.data());
        if (Signals::Poll() != 0) return code;
        PrintLine(kMarkByte + "job-end " + mark + " " + std::to_string(code));
    }
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramName("dffmpeg.exe");
    if (!Signals::Install()) return 1;
    if (argc == 2 && std::string(argv[1]) == "--serve") return Serve();
    return Run(argc, argv);
}
