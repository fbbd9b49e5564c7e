// dffmpeg.exe -i SRC ARGS... OUT
// Runs ffmpeg with ARGS unchanged. Prints "Duration: HH:MM:SS.cc, start: 0.000000"
// for every input and "size= NkB time=S.cc" while it encodes.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common.h"
#include "convert.h"
#include "engine.h"
#include "output_file.h"

using namespace vktools;

namespace {

int Run(int argc, char** argv) {
    if (argc < 4 || std::string(argv[1]) != "-i") {
        PrintError("usage: dffmpeg.exe -i SOURCE [FFMPEG OPTIONS...] OUTPUT");
        return 2;
    }
    std::string source = argv[2];
    std::string output = argv[argc - 1];
    std::vector<std::string> args(argv + 3, argv + argc - 1);

    auto ffmpeg = RequireEngine("ffmpeg", "ffmpeg");
    if (!ffmpeg) return 1;
    auto ffprobe = RequireEngine("ffprobe", "ffmpeg");
    if (!ffprobe) return 1;
    if (!CheckPaths(source, output)) return 1;

    // One length line per input, as ffmpeg itself would print; further inputs are
    // those that ARGS name with -i. The probes run beside the encoder, so that short
    // files do not pay for two engine start-ups in a row; progress waits for them.
    std::vector<std::string> inputs = {FfmpegUrl(source)};
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") inputs.push_back(args[i + 1]);
    std::vector<Probe> probes(inputs.size());
    std::atomic<bool> probed{false};
    std::thread prober([&] {
        for (size_t i = 0; i < inputs.size(); ++i) {
            probes[i] = ProbeLength(*ffprobe, inputs[i]);
            if (probes[i].stopSignal || (i == 0 && !probes[i].readable)) break;
        }
        probed = true;
    });
    bool lengthsShown = false;
    std::vector<std::string> heldBack;
    auto showLengths = [&] {
        if (lengthsShown) return;
        lengthsShown = true;
        for (const Probe& probe : probes)
            PrintLine(probe.seconds ? DurationLine(*probe.seconds) : UnknownDurationLine());
        for (const auto& line : heldBack) PrintLine(line);
        heldBack.clear();
    };

    PrivateDir dir;
    OutputFile out;
    std::string error;
    if (!dir.Create(&error) || !out.Create(output, dir, &error)) {
        prober.join();
        PrintError(error);
        return 1;
    }

    EngineRun run;
    run.argv = {*ffmpeg};
    for (auto& option : FfmpegQuietOptions()) run.argv.push_back(option);
    run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(source)});
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.argv.push_back(FfmpegUrl(out.EnginePath()));
    run.inheritFd = out.InheritFd();
    FfmpegProgress progress([&](long long bytes, double seconds) {
        if (probed) showLengths();
        if (lengthsShown)
            PrintLine(ProgressLine(bytes, seconds));
        else
            heldBack.push_back(ProgressLine(bytes, seconds));
    });
    ErrorTail errors;
    run.onLine = [&progress](const std::string& line) { progress.Line(line); };
    run.onErrLine = [&errors](const std::string& line) { errors.Add(line); };
    run.onTick = [&] {
        if (probed) showLengths();
    };
    if (Signals::Poll()) {
        prober.join();
        return Stopped(0, Signals::Stop());
    }
    EngineResult result = RunEngine(run);
    prober.join();
    if (!result.stopSignal && probes[0].stopSignal)
        return Stopped(result.status, probes[0].stopSignal);
    if (!result.stopSignal && !probes[0].readable) {
        PrintError("cannot read audio from " + source +
                   (probes[0].error.empty() ? "" : ": " + probes[0].error));
        return 1;
    }
    showLengths();
    const double length = probes[0].seconds.value_or(0);
    // Some containers end their last timestamp a little before the input's length
    // (Ogg: 1.98 s of 2.00 s); a finished job has gone through the whole input.
    if (result.started && result.status == 0 && !result.stopSignal && progress.Seconds() < length)
        PrintLine(ProgressLine(progress.Bytes(), length));
    return FinishConversion(result, "ffmpeg", out, errors);
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramName("dffmpeg.exe");
    if (!Signals::Install()) return 1;
    return Run(argc, argv);
}
