// dmencoder.exe SRC [--verify] ARGS... -o OUT
// Runs mencoder with ARGS unchanged; --verify decodes the written file once and holds
// its length against the source's before it takes the output's name. mencoder reads
// no audio-only input, so a dummy video (one tiny black picture shown once a second
// for the audio's length) goes beside SRC given as -audiofile; its frame count then tells how far
// the audio is. Prints the length line and "size= NkB time=S.cc" progress lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"
#include "convert.h"
#include "cover_cap.h"
#include "engine.h"
#include "output_file.h"
#include "sound.h"
#include "tags.h"

using namespace vktools;

namespace {

// A 16 x 16 black greyscale PNG.
const unsigned char kBlackPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x98, 0xa0,
    0xbd, 0x00, 0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x4f, 0x25, 0xc4, 0xd6, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c,
    0x63, 0x60, 0x18, 0x05, 0xc8, 0x00, 0x00, 0x01, 0x10, 0x00, 0x01, 0xa0, 0x93, 0x11, 0xa5, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

constexpr double kProgressInterval = 0.2;

bool WriteWhole(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

// The "Pos:" seconds of a mencoder status line, or -1.
double PositionOf(const std::string& line) {
    size_t pos = line.find("Pos:");
    if (pos == std::string::npos) return -1;
    char* end = nullptr;
    const char* start = line.c_str() + pos + 4;
    double seconds = strtod(start, &end);
    return end == start ? -1 : seconds;
}

// mencoder's closing "Audio stream:   64.000 kbit/s  (7999 B/s)  size: 80248 bytes
// 10.031 secs": what it wrote of the audio, which is all of a raw output. False for
// other lines.
bool ReadAudioStream(const std::string& line, WrittenReport* report) {
    static const std::string kHead = "Audio stream:";
    size_t head = line.find(kHead);
    if (head == std::string::npos) return false;
    long long bytes = 0;
    double seconds = 0;
    size_t size = line.find("size:", head);
    if (size != std::string::npos &&
        std::sscanf(line.c_str() + size, "size: %lld bytes %lf secs", &bytes, &seconds) == 2 &&
        bytes >= 0 && seconds >= 0) {
        report->bytes = bytes;
        report->seconds = seconds;
    }
    return true;
}

bool IsMp3(const std::string& path) {
    std::string ext = Extension(path);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == "mp3";
}

// mencoder writes bare MP3 frames: ffmpeg copies them into the output with the
// source's tags and cover picture (video streams that are attached pictures, not
// films); once more without the cover if the MP3 cannot hold its picture format.
// Also tells a damaged source, from which mencoder keeps what it can decode and ends
// as if all was well. Returns the tool's exit code.
int AddTags(const std::string& ffmpeg, const std::string& source, double length, double declared,
            const PrivateDir& dir, OutputFile& raw, const ErrorTail& mencoderErrors,
            const std::string& output, bool verify, int coverMax) {
    OutputFile tagged, again;
    OutputFile* written = &tagged;
    std::string error;
    EngineRun run;
    FfmpegProgress progress([](long long, double) {});
    ErrorTail errors;
    run.onLine = [&progress](const std::string& line) { progress.Line(line); };
    run.onErrLine = [&errors](const std::string& line) { errors.Add(line); };
    EngineResult result;
    for (bool covers : {true, false}) {
        written = covers ? &tagged : &again;
        if (!written->Create(output, dir, &error, covers ? "tagged" : "again")) {
            PrintError(error);
            return 1;
        }
        run.argv = {ffmpeg};
        for (auto& option : FfmpegQuietOptions()) run.argv.push_back(option);
        run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(raw.EnginePath()), "-i", FfmpegUrl(source),
                                         "-map", "0:a:0"});
        if (covers) run.argv.insert(run.argv.end(), {"-map", "1:v?", "-map", "-1:V?"});
        std::vector<std::string> tags = StreamTagOptions(source, 1);
        if (tags.empty()) tags = {"-map_metadata", "1"};
        run.argv.insert(run.argv.end(), tags.begin(), tags.end());
        run.argv.insert(run.argv.end(),
                        {"-c", "copy", "-f", "mp3", FfmpegUrl(written->EnginePath())});
        run.inheritFds = {raw.InheritFd(), written->InheritFd()};
        errors = ErrorTail();
        result = RunEngine(run);
        if (!result.started || result.status == 0 || result.stopSignal || Signals::Poll()) break;
        tagged.Discard();
    }
    if (std::optional<int> code =
            FailedRun(result, "ffmpeg", source, *written, errors, progress.Written(0)))
        return *code;
    if (std::optional<int> code =
            DamagedSource(source, "mencoder", mencoderErrors, length, progress.Seconds())) {
        written->Discard();
        return *code;
    }
    // What the copy holds is all that mencoder could read of the source.
    if (std::optional<int> code =
            EndedEarly(progress.Written(declared), "mencoder", *written, mencoderErrors))
        return *code;
    if (!TagsForPlayers(ffmpeg, source, std::nullopt, dir, written->EnginePath(), &error) ||
        !CapCovers(written->EnginePath(), coverMax, &error)) {
        written->Discard();
        PrintError(error + " of " + output);
        return 1;
    }
    if (verify)
        if (std::optional<int> code = CheckWritten(ffmpeg, source, *written, false, declared))
            return *code;
    if (!written->Commit(&error)) {
        PrintError(error);
        return 1;
    }
    raw.Discard();
    return 0;
}

// A format other than MP3 is as mencoder wrote it: no tags to add.
int FinishOther(const EngineResult& result, const std::string& ffmpeg, const std::string& source,
                OutputFile& out, const ErrorTail& errors, const WrittenReport& encoded,
                bool verify) {
    return FinishConversion(result, "mencoder", source, out, errors, encoded, [&] {
        return verify ? CheckWritten(ffmpeg, source, out, false, encoded.sourceSeconds)
                      : std::nullopt;
    });
}

int Run(int argc, char** argv) {
    if (argc < 4 || std::string(argv[argc - 2]) != "-o") {
        PrintError("usage: dmencoder.exe SOURCE [MENCODER OPTIONS...] -o OUTPUT");
        return 2;
    }
    std::string source = argv[1];
    std::string output = argv[argc - 1];
    std::vector<std::string> args(argv + 2, argv + argc - 2);
    const bool verify = TakeVerifySwitch(args);
    // The cover cap, the one switch of dffmpeg.exe's that applies here.
    SoundSwitches switches;
    std::string switchError;
    if (!TakeSoundSwitches(args, &switches, &switchError)) {
        PrintError(switchError);
        return 2;
    }

    auto mencoder = RequireEngine("mencoder", "mencoder");
    if (!mencoder) return 1;
    auto ffprobe = RequireEngine("ffprobe", "ffmpeg");
    if (!ffprobe) return 1;
    auto ffmpeg = RequireEngine("ffmpeg", "ffmpeg");
    if (!ffmpeg) return 1;
    if (!CheckPaths(source, output)) return 1;

    int exitCode = 0;
    std::optional<Probe> probed = ProbeSource(*ffprobe, *ffmpeg, source, exitCode);
    if (!probed) return exitCode;
    const Probe& probe = *probed;
    // The program takes lengths up to 99:59:59: a longer one is shown on a smaller scale.
    TimeScale scale(probe.seconds.value_or(0));
    PrintLine(probe.seconds ? DurationLine(scale(*probe.seconds)) : UnknownDurationLine());

    PrivateDir dir;
    OutputFile out;
    if (!PrepareOutput(output, dir, out)) return 1;
    std::string picture = dir / "black.png";
    std::string frames;
    long count = probe.seconds ? static_cast<long>(std::ceil(*probe.seconds)) + 1 : 1;
    for (long i = 0; i < count; ++i) frames += picture + "\n";
    if (!WriteWhole(picture, std::string(std::begin(kBlackPng), std::end(kBlackPng))) ||
        !WriteWhole(dir / "frames.txt", frames)) {
        PrintError("cannot write into the temporary folder " + dir.Path());
        return 1;
    }

    // Message level 2 lets the decoders' complaints through: they tell a damaged source.
    // Its own messages at level 4 end with what it wrote: it says nothing when a write
    // fails, so that count is what tells a full disk.
    EngineRun run;
    run.argv = {*mencoder,
                "-noconfig",
                "all",
                "-msglevel",
                "all=2:statusline=5:mencoder=4",
                "mf://@" + dir / "frames.txt",
                "-mf",
                "fps=1:type=png",
                "-audiofile",
                PlainPath(source),
                "-ovc",
                "copy",
                "-of",
                "rawaudio"};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.argv.insert(run.argv.end(), {"-o", out.EnginePath()});
    run.inheritFds = {out.InheritFd()};

    double position = 0, printedAt = -1, printedPosition = -1;
    double length = probe.seconds.value_or(0);
    ErrorTail errors;
    WrittenReport encoded;
    double declared = DeclaredLength(source, probe.estimated ? 0 : length);
    auto report = [&]() {
        double shown = length > 0 ? std::min(position, length) : position;
        PrintLine(ProgressLine(out.Size(), scale(shown)));
        printedAt = Now();
        printedPosition = position;
    };
    run.onLine = [&](const std::string& line) {
        if (ReadAudioStream(line, &encoded) || line.find("Video stream:") != std::string::npos)
            return;
        double seconds = PositionOf(line);
        if (seconds < 0) {
            errors.Add(line);
            return;
        }
        position = seconds;
        if (Now() - printedAt >= kProgressInterval) report();
    };
    run.onErrLine = [&errors](const std::string& line) { errors.Add(line); };
    if (Signals::Poll()) return Stopped(0, Signals::Stop());
    EngineResult result = RunEngine(run);
    if (result.started && result.status == 0 && !result.stopSignal && position != printedPosition)
        report();
    encoded.sourceSeconds = declared;
    if (!IsMp3(output)) return FinishOther(result, *ffmpeg, source, out, errors, encoded, verify);
    // The length is checked on the tagged copy, after the check for a damaged source.
    WrittenReport raw;
    raw.bytes = encoded.bytes;
    if (std::optional<int> code = FailedRun(result, "mencoder", source, out, errors, raw))
        return *code;
    return AddTags(*ffmpeg, source, length, declared, dir, out, errors, output, verify,
                   switches.coverMax);
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramName("dmencoder.exe");
    if (!Signals::Install()) return 1;
    return Run(argc, argv);
}
