// convert_200: a folder of WAV files converted to MP3 through the program's real window
// (the folder dialog scripted, the real tools), against plain loops that run ffmpeg on
// the same command lines: one after another, and N at a time. Offscreen by default; on
// a real X display when QT_QPA_PLATFORM=xcb and DISPLAY are set (bench/convert_200.sh
// runs both).
//
//   convert_200 [--files N] [--seconds S] [--rounds R] [--jobs N]
//
// Each round times, side by side: the program with one job at a time ("Jobs: 1"), the
// program with N jobs at once, the sequential plain loop and the parallel plain loop.
// The medians over the rounds and their ratios are printed against the targets.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/jobs.h"
#include "main/main_window.h"
#include "platform/posix/command_line.h"
#include "platform/posix/files.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"
#include "platform/qt/dialogs.h"
#include "support/support.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {
// The CPU time this process has used itself (its children not counted), in seconds.
double OwnCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(use.ru_utime) + s(use.ru_stime);
}
}  // namespace

extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "convert_200: %s\n", what.c_str());
    std::exit(1);
}

int CountFiles(const std::string& folder, const std::string& ext) {
    int count = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ext) ++count;
    return count;
}

double Seconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

struct Options {
    int files = 200;
    double seconds = 1;
    int rounds = 3;
    int jobs = 2;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--files") o.files = std::atoi(argv[i + 1]);
        if (a == "--seconds") o.seconds = std::atof(argv[i + 1]);
        if (a == "--rounds") o.rounds = std::atoi(argv[i + 1]);
        if (a == "--jobs") o.jobs = std::atoi(argv[i + 1]);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const Options o = ParseOptions(argc, argv);
    const std::string platform = getenv("QT_QPA_PLATFORM");
    TempDir tmp;

    // The music: stereo tone, copied under many names.
    const std::string music = tmp / "music/";
    MakeDirs(music);
    std::string out;
    if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(o.seconds),
                    "-ac", "2", music + "track0001.wav"},
                   &out, 600000) != 0)
        Fail("cannot make the test tone: " + out);
    for (int i = 2; i <= o.files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track%04d.wav", i);
        fs::copy_file(music + "track0001.wav", music + name);
    }

    // A private home and a copy of the app folder, as a user would have them.
    const std::string home = tmp / "home";
    MakeDirs(home + "/Documents");
    MakeDirs(home + "/.config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    Application application(argc, argv);
    const std::string appDir = tmp / "app/";
    MakeDirs(appDir);
    fs::copy(fs::path(AppDir()) / "images", appDir + "images", fs::copy_options::recursive);
    fs::copy(fs::path(AppDir()) / "codecs", appDir + "codecs", fs::copy_options::recursive);
    fs::create_directory_symlink(fs::path(AppDir()) / "tools", appDir + "tools");
    SetExecutableFolder(appDir);

    std::vector<std::string> messages;
    SetMessageBoxHook(
        [&](const std::string&, const std::string& text) { messages.push_back(text); });
    SetShellOpenHook([](const std::string&) {});
    SelectDirectoryDialog::SetScript([&](SelectDirectoryDialog& d) {
        d.Directory = tmp / "music";
        return true;
    });

    TForm1 form;
    Form1 = &form;
    Guard([] { Form1->FormCreate(); });
    form.ShowWindow();
    int mp3 = -1;
    for (int i = 0; i < form.spSkinComboBox1.Count(); ++i)
        if (form.spSkinComboBox1.Item(i) == "MP3") mp3 = i;
    if (mp3 < 0) Fail("the app folder ships no MP3 format");
    form.spSkinComboBox1.SetItemIndex(mp3);
    form.spSkinTrackBar1.SetValue(8);  // 128 Kbps, stereo

    form.button2.Click();  // "Select Music Folder"
    if (app.wizardstep != WizardStep::List || form.stringgrid2.RowCount() != o.files)
        Fail("the music folder was not listed");

    // The program's batch at `jobs` at once; its wall time, and the command lines it ran.
    std::vector<std::vector<std::string>> lines;
    double windowCpu = 0;  // the window's own CPU time over the timed batches
    int windowJobs = 0;
    auto program = [&](int jobs, const std::string& dest) {
        app.jobs = jobs;
        app.destfolder = dest;
        messages.clear();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = OwnCpuSeconds();
        form.button2.Click();  // "Convert"
        const double took = Seconds(clock);
        windowCpu += OwnCpuSeconds() - cpuBefore;
        windowJobs += o.files;
        if (messages != std::vector<std::string>{"Finished"} ||
            CountFiles(app.destfolder, ".mp3") != o.files) {
            std::string why;
            for (const std::string& m : messages) why += "\n" + m;
            Fail("the program's batch did not convert every file:" + why);
        }
        lines.clear();
        const StringGrid& g = form.convertgrid;
        for (int r = 0; r < g.RowCount(); ++r)
            lines.push_back(SplitCommandLine(g.Cell(JobColumn::Head, r) +
                                             g.Cell(JobColumn::Args, r) +
                                             g.Cell(JobColumn::Tail, r)));
        form.button1.Click();  // "Back", ready for the next run
        return took;
    };
    // The plain loop: ffmpeg with the arguments the program gave its tool.
    auto plain = [&](int atOnce, const std::string& dest) {
        MakeDirs(dest);
        std::vector<std::vector<std::string>> commands;
        for (std::vector<std::string> args : lines) {
            args[0] = "ffmpeg";
            args.insert(args.begin() + 1, {"-nostdin", "-y"});
            args.back() = dest + fs::path(args.back()).filename().native();
            commands.push_back(args);
        }
        QElapsedTimer clock;
        clock.start();
        if (!bench::RunAll(commands, atOnce)) Fail("ffmpeg failed");
        const double took = Seconds(clock);
        if (CountFiles(dest, ".mp3") != o.files) Fail("the plain loop did not convert every file");
        return took;
    };

    std::map<std::string, std::vector<double>> times;
    const std::string one = "program, 1 job", many = "program, " + std::to_string(o.jobs) + " jobs";
    const std::string seq = "plain loop, 1 at a time",
                      par = "plain loop, " + std::to_string(o.jobs) + " at a time";
    program(1, tmp / "warm/");  // warms the caches and fills `lines`
    for (int round = 1; round <= o.rounds; ++round) {
        const std::string r = std::to_string(round);
        times[one].push_back(program(1, tmp / ("one" + r + "/")));
        times[seq].push_back(plain(1, tmp / ("seq" + r + "/")));
        times[many].push_back(program(o.jobs, tmp / ("many" + r + "/")));
        times[par].push_back(plain(o.jobs, tmp / ("par" + r + "/")));
        std::printf("round %d (%s): %s %.2f s, %s %.2f s, %s %.2f s, %s %.2f s\n", round,
                    platform.c_str(), one.c_str(), times[one].back(), seq.c_str(),
                    times[seq].back(), many.c_str(), times[many].back(), par.c_str(),
                    times[par].back());
        std::fflush(stdout);
    }

    std::printf("\n%d files of %.0f s to MP3 (128 Kbps), %s, medians of %d rounds:\n", o.files,
                o.seconds, platform.c_str(), o.rounds);
    for (const auto& name : {one, seq, many, par})
        std::printf("  %-26s %7.2f s\n", name.c_str(), bench::Median(times[name]));
    auto ratio = [&](const std::string& a, const std::string& b, double target) {
        const double r = bench::Median(times[a]) / bench::Median(times[b]);
        std::printf("  %-26s / %-26s %.3f (target <= %.2f): %s\n", a.c_str(), b.c_str(), r, target,
                    r <= target ? "met" : "NOT met");
    };
    ratio(many, par, 1.10);
    ratio(many, seq, 0.60);
    ratio(one, seq, 1.05);
    std::printf("  the window's own CPU time: %.1f ms per job (its tools not counted)\n",
                1000 * windowCpu / std::max(1, windowJobs));

    Form1 = nullptr;
    SetMessageBoxHook(nullptr);
    SetShellOpenHook(nullptr);
    SelectDirectoryDialog::SetScript(nullptr);
    return 0;
}
