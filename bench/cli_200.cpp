// cli_200: the command-line batch (varnalo-kesh --convert) on a folder of WAV files,
// against plain loops that run ffmpeg on the same command lines: one after another
// (for --jobs 1) and N at a time (for --jobs N). Both targets: at most 1.05.
//
//   cli_200 [--files N] [--rounds R] [--jobs N]
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/job_plan.h"
#include "filelist/music_finder.h"
#include "filelist/music_rules.h"
#include "platform/posix/command_line.h"
#include "settings/codec_files.h"
#include "support/support.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {

// Ends the whole run, so no median or ratio is printed once a batch has gone wrong.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "cli_200: %s\n", what.c_str());
    std::exit(1);
}

// Looks through subfolders as well. A missing folder counts as 0, because the iterator would throw
// on it; the caller then reports the wrong count in its own words.
int CountFiles(const std::string& folder) {
    int count = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) count += e.is_regular_file();
    return count;
}

double Seconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

// Makes the music, then times the program and the plain loop in turn at one job and at `jobs`
// jobs, and compares medians. Options are read as pairs of name and value; an unknown name is
// skipped together with its value, and a last name without a value is ignored.
int main(int argc, char** argv) {
    int files = 200, rounds = 3, jobs = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--files") files = std::atoi(argv[i + 1]);
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
        if (a == "--jobs") jobs = std::atoi(argv[i + 1]);
    }
    TempDir tmp;
    const std::string music = tmp / "music/";
    MakeDirs(music);
    std::string out;
    if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2",
                    music + "track0001.wav"},
                   &out) != 0)
        Fail("cannot make the test tone: " + out);
    // Starts at 2 because the tone itself is track0001.wav. Copies give every file the same length
    // and content, so each conversion is the same work.
    for (int i = 2; i <= files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track%04d.wav", i);
        fs::copy_file(music + "track0001.wav", music + name);
    }
    // Set before the batches start, so that their home is a folder under the temporary one.
    setenv("HOME", (tmp / "home").c_str(), 1);
    MakeDirs(tmp / "home/Documents");

    // The command lines the batch runs: the same plan, MP3 at 128 kbps stereo.
    const std::string appfolder = AppDir() + "/";
    // Filled once here; `plain` changes only its destination before planning again.
    BatchInputs in;
    for (const CodecDefinition& d : ReadCodecDefinitions(appfolder + "codecs"))
        if (d.name == "MP3") in.codec = d;
    in.bitrate = 128;
    in.channels = 2;
    in.appfolder = appfolder;
    for (const std::string& path : FindMusicFiles(music))
        in.files.push_back({DisplayNameOf(path), path, music});

    // Times one whole run of the program, its start and planning included. The count must match
    // exactly, so every call needs a `dest` of its own: files left from an earlier run would be
    // counted too.
    auto cli = [&](int n, const std::string& dest) {
        QElapsedTimer clock;
        clock.start();
        const int code = RunProgram({appfolder + "varnalo-kesh", "--convert", "--quality", "128",
                                     "--jobs", std::to_string(n), "--dest", dest, music},
                                    &out, 600000);
        const double took = Seconds(clock);
        if (code != 0 || CountFiles(dest) != files) Fail("the batch failed: " + out);
        return took;
    };
    // Planning and splitting the command lines happen before the clock starts, so only the ffmpeg
    // runs are timed.
    auto plain = [&](int n, const std::string& dest) {
        in.destfolder = dest;
        MakeDirs(dest);
        std::vector<std::vector<std::string>> commands;
        const BatchPlan plan = PlanBatch(in);
        for (const PlannedJob& job : plan.jobs) {
            std::vector<std::string> args = SplitCommandLine(plan.CommandLine(job));
            // Replaces the planned tool with the ffmpeg found on the PATH and keeps its arguments.
            // The two added options stop ffmpeg from reading standard input and from asking before
            // it overwrites a file.
            args[0] = "ffmpeg";
            args.insert(args.begin() + 1, {"-nostdin", "-y"});
            commands.push_back(args);
        }
        QElapsedTimer clock;
        clock.start();
        if (!bench::RunAll(commands, n)) Fail("ffmpeg failed");
        const double took = Seconds(clock);
        if (CountFiles(dest) != files) Fail("the plain loop did not convert every file");
        return took;
    };

    std::map<std::string, std::vector<double>> t;
    // These labels are also the keys of `t`. With --jobs 1 both are the same key, which then
    // collects two timings per round.
    const std::string one = "--jobs 1", many = "--jobs " + std::to_string(jobs);
    const std::string seq = "plain loop, 1 at a time",
                      par = "xargs -P " + std::to_string(jobs) + " alike";
    // This run's time is dropped: it brings the program and the music into the file cache, so the
    // first timed run is not slower for that reason.
    cli(1, tmp / "warm/");
    // The four kinds take turns within a round, so a slow spell of the machine is spread over them
    // instead of falling on one.
    for (int round = 1; round <= rounds; ++round) {
        const std::string r = std::to_string(round);
        t[one].push_back(cli(1, tmp / ("one" + r + "/")));
        t[seq].push_back(plain(1, tmp / ("seq" + r + "/")));
        t[many].push_back(cli(jobs, tmp / ("many" + r + "/")));
        t[par].push_back(plain(jobs, tmp / ("par" + r + "/")));
        std::printf("round %d: %s %.2f s, %s %.2f s, %s %.2f s, %s %.2f s\n", round, one.c_str(),
                    t[one].back(), seq.c_str(), t[seq].back(), many.c_str(), t[many].back(),
                    par.c_str(), t[par].back());
        // Shows each round as it ends even when the output goes to a pipe or file, where stdout is
        // buffered.
        std::fflush(stdout);
    }
    std::printf("\n%d files of 1 s to MP3 (128 Kbps), command line, medians of %d rounds:\n", files,
                rounds);
    for (const auto& name : {one, seq, many, par})
        std::printf("  %-26s %7.2f s\n", name.c_str(), bench::Median(t[name]));
    // Divides the medians, not single rounds: 10.4 s against 10.0 s gives 1.040, which is met. A
    // missed target only changes the printed word; the exit status stays 0.
    auto ratio = [&](const std::string& a, const std::string& b) {
        const double r = bench::Median(t[a]) / bench::Median(t[b]);
        std::printf("  %-10s / %-26s %.3f (target <= 1.05): %s\n", a.c_str(), b.c_str(), r,
                    r <= 1.05 ? "met" : "NOT met");
    };
    ratio(many, par);
    ratio(one, seq);
    return 0;
}
