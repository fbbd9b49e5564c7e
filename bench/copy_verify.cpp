// copy_verify: what copying instead of converting and checking the outputs cost.
//   1. A tree of MP3 files converted to MP3 with --copy-same by the program itself
//      (`varnalo-kesh --convert --copy-same --jobs 2`, start, listing and plan
//      included), against `cp -r` of the same tree. Target: at most 1.5 x cp -r.
//   2. Songs of three minutes to MP3 at 128 Kbps, two at a time, with verify against
//      without. Target: at most 1.30.
//
//   copy_verify [--files N] [--songs M] [--rounds R]
#include <unistd.h>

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
#include "platform/posix/process_lookup.h"
#include "settings/codec_files.h"
#include "support/support.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "copy_verify: %s\n", what.c_str());
    std::exit(1);
}

int CountFiles(const std::string& folder) {
    int count = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) count += e.is_regular_file();
    return count;
}

double Seconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void Make(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (RunProgram(argv, &out, 600000) != 0) Fail("cannot make the test audio: " + out);
}

}  // namespace

int main(int argc, char** argv) {
    int files = 60, songs = 6, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--files") files = std::atoi(argv[i + 1]);
        if (a == "--songs") songs = std::atoi(argv[i + 1]);
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    // The tools carry this run's instance mark, as the program's do: tests that close
    // stray tools by name leave them alone.
    static std::string mark = InstanceVariable();
    putenv(mark.data());
    TempDir tmp;
    const std::string appfolder = AppDir() + "/";
    BatchInputs in;
    for (const CodecDefinition& d : ReadCodecDefinitions(appfolder + "codecs"))
        if (d.name == "MP3") in.codec = d;
    in.bitrate = 128;
    in.channels = 2;
    in.appfolder = appfolder;

    // 1. A tree of three-minute MP3s at 128 Kbps, ten to a folder.
    const std::string tree = tmp / "tree/";
    Make({"-f", "lavfi", "-i", "sine=frequency=440:duration=180", "-ac", "2", "-c:a", "libmp3lame",
          "-b:a", "128k", tmp / "song.mp3"});
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "album%02d/track%04d.mp3", i / 10, i);
        MakeDirs(fs::path(tree + name).parent_path().string());
        fs::copy_file(tmp / "song.mp3", tree + name);
    }

    // Plans and runs the batch two at a time; the plan is part of the time.
    auto batch = [&](const std::vector<PlanFile>& list, const BatchOptions& options,
                     const std::string& dest) {
        QElapsedTimer clock;
        clock.start();
        in.files = list;
        in.options = options;
        in.destfolder = dest;
        const BatchPlan plan = PlanBatch(in);
        std::vector<std::vector<std::string>> commands;
        for (const PlannedJob& job : plan.jobs) {
            MakeDirs(job.outputFolder);
            commands.push_back(SplitCommandLine(plan.CommandLine(job)));
        }
        if (!bench::RunAll(commands, 2)) Fail("a tool failed");
        const double took = Seconds(clock);
        if (CountFiles(dest) != static_cast<int>(list.size())) Fail("not every file was written");
        return took;
    };
    // The program as a user runs it; every file must come out copied.
    auto program = [&](const std::string& dest) {
        QElapsedTimer clock;
        clock.start();
        std::string said;
        const int code =
            RunProgram({appfolder + "varnalo-kesh", "--convert", "--format", "mp3", "--quality",
                        "128", "--copy-same", "--jobs", "2", "--dest", dest, tree},
                       &said, 600000);
        const double took = Seconds(clock);
        if (code != 0) Fail("the program failed: " + said);
        if (said.find("0 converted, " + std::to_string(files) + " copied, 0 failed") ==
            std::string::npos)
            Fail("not every file was copied: " + said);
        if (CountFiles(dest) != files) Fail("not every file was written");
        return took;
    };
    auto cp = [&](const std::string& dest) {
        QElapsedTimer clock;
        clock.start();
        if (RunProgram({"cp", "-r", tree, dest}) != 0) Fail("cp failed");
        return Seconds(clock);
    };

    MakeDirs(tmp / "home");
    setenv("HOME", (tmp / "home").c_str(), 1);
    std::map<std::string, std::vector<double>> t;
    cp(tmp / "warm-cp");
    program(tmp / "warm-copy/");
    for (int round = 1; round <= rounds; ++round) {
        const std::string r = std::to_string(round);
        // Each copy starts with no other copy's data still being written back.
        sync();
        t["cp -r"].push_back(cp(tmp / ("cp" + r)));
        sync();
        t["copySame"].push_back(program(tmp / ("copy" + r + "/")));
        std::printf("round %d: cp -r %.3f s, copySame %.3f s\n", round, t["cp -r"].back(),
                    t["copySame"].back());
        std::fflush(stdout);
        fs::remove_all(tmp / ("cp" + r));
        fs::remove_all(tmp / ("copy" + r));
    }

    // 2. Three-minute songs, converted with and without the check.
    const std::string music = tmp / "songs/";
    MakeDirs(music);
    for (int i = 0; i < songs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song%02d.wav", i);
        Make({"-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(220 + 55 * i) + ":duration=180", "-ac", "2",
              music + name});
    }
    std::vector<PlanFile> songFiles;
    for (const std::string& path : FindMusicFiles(music))
        songFiles.push_back({DisplayNameOf(path), path, music});
    BatchOptions verify;
    verify.verify = true;
    for (int round = 1; round <= rounds; ++round) {
        const std::string r = std::to_string(round);
        t["plain"].push_back(batch(songFiles, {}, tmp / ("plain" + r + "/")));
        t["verify"].push_back(batch(songFiles, verify, tmp / ("verify" + r + "/")));
        std::printf("round %d: without verify %.2f s, with verify %.2f s\n", round,
                    t["plain"].back(), t["verify"].back());
        std::fflush(stdout);
    }

    const double c = bench::Median(t["copySame"]), k = bench::Median(t["cp -r"]);
    const double v = bench::Median(t["verify"]), p = bench::Median(t["plain"]);
    std::printf("\n%d MP3 files of 3 min (128 Kbps), medians of %d rounds:\n", files, rounds);
    std::printf(
        "  cp -r                 %7.3f s\n  --copy-same --jobs 2  %7.3f s  (%.2f x cp -r, "
        "target at most 1.5)\n",
        k, c, c / k);
    std::printf("%d songs of 3 min to MP3 128 Kbps, 2 at a time, medians of %d rounds:\n", songs,
                rounds);
    std::printf("  without verify %7.2f s\n  with verify    %7.2f s  (%.3f, target at most 1.30)\n",
                p, v, v / p);
    return 0;
}
