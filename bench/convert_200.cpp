// convert_200: 200 one-second WAV files converted to MP3 by the program, headless
// (the real window offscreen, the folder dialog scripted, the real tools), against
// a plain loop that runs ffmpeg on each file with the same arguments. Prints both
// wall times and their ratio; the target is a ratio of at most 1.10.
//
//   convert_200 [--files N] [--rounds R]
//
// Each round times the program's batch (the "Convert" click) and the plain loop;
// the best round of each is reported.
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int files = 200, rounds = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--files") files = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    TempDir tmp;

    // The music: one second of stereo tone, copied under 200 names.
    const std::string music = tmp / "music/";
    MakeDirs(music);
    std::string out;
    if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2",
                    music + "track0001.wav"},
                   &out) != 0)
        Fail("cannot make the test tone: " + out);
    for (int i = 2; i <= files; ++i) {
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
    int mp3 = -1;
    for (int i = 0; i < form.spSkinComboBox1.Count(); ++i)
        if (form.spSkinComboBox1.Item(i) == "MP3") mp3 = i;
    if (mp3 < 0) Fail("the app folder ships no MP3 format");
    form.spSkinComboBox1.SetItemIndex(mp3);
    form.spSkinTrackBar1.SetValue(8);  // 128 Kbps, stereo

    form.button2.Click();  // "Select Music Folder"
    if (app.wizardstep != 2 || form.stringgrid2.RowCount() != files)
        Fail("the music folder was not listed");

    double bestProgram = 1e9, bestLoop = 1e9, bestTool = 1e9;
    for (int round = 1; round <= rounds; ++round) {
        // The program: the "Convert" click runs the whole batch.
        app.destfolder = tmp / ("program" + std::to_string(round) + "/");
        messages.clear();
        QElapsedTimer clock;
        clock.start();
        form.button2.Click();
        const double program = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (messages != std::vector<std::string>{"Finished"} ||
            CountFiles(app.destfolder, ".mp3") != files) {
            std::string why;
            for (const std::string& m : messages) why += "\n" + m;
            for (int r = 0; r < form.convertgrid.RowCount(); ++r)
                if (form.convertgrid.RowColor(r) >= 0)
                    why += "\n" + form.convertgrid.Cell(JobColumn::OutputName, r);
            Fail("the program's batch did not convert every file:" + why);
        }

        // The plain loop: ffmpeg with the arguments the program gave its tool.
        const std::string plain = tmp / ("plain" + std::to_string(round) + "/");
        MakeDirs(plain);
        clock.start();
        for (int r = 0; r < form.convertgrid.RowCount(); ++r) {
            const StringGrid& g = form.convertgrid;
            std::vector<std::string> args =
                SplitCommandLine(g.Cell(JobColumn::Head, r) + g.Cell(JobColumn::Args, r) +
                                 g.Cell(JobColumn::Tail, r));
            args[0] = "ffmpeg";
            args.insert(args.begin() + 1, "-nostdin");
            args.back() = plain + fs::path(args.back()).filename().native();
            if (RunProgram(args, &out) != 0) Fail("ffmpeg failed: " + out);
        }
        const double loop = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (CountFiles(plain, ".mp3") != files) Fail("the plain loop did not convert every file");

        // The stand-in tool run directly on the same command lines: what the tool
        // adds to ffmpeg, apart from what the program adds to the tool.
        const std::string direct = tmp / ("direct" + std::to_string(round) + "/");
        MakeDirs(direct);
        clock.start();
        for (int r = 0; r < form.convertgrid.RowCount(); ++r) {
            const StringGrid& g = form.convertgrid;
            std::vector<std::string> args =
                SplitCommandLine(g.Cell(JobColumn::Head, r) + g.Cell(JobColumn::Args, r) +
                                 g.Cell(JobColumn::Tail, r));
            args.back() = direct + fs::path(args.back()).filename().native();
            if (RunProgram(args, &out) != 0) Fail("the tool failed: " + out);
        }
        const double tool = static_cast<double>(clock.nsecsElapsed()) / 1e9;

        std::printf(
            "round %d: program %.2f s, plain ffmpeg loop %.2f s, ratio %.3f "
            "(the tool alone in a loop: %.2f s)\n",
            round, program, loop, program / loop, tool);
        std::fflush(stdout);
        bestProgram = std::min(bestProgram, program);
        bestLoop = std::min(bestLoop, loop);
        bestTool = std::min(bestTool, tool);
        form.button1.Click();  // "Back", ready for the next round
    }

    const double ratio = bestProgram / bestLoop;
    std::printf("%d files to MP3 (128 Kbps): program %.2f s, plain ffmpeg loop %.2f s\n", files,
                bestProgram, bestLoop);
    std::printf("ratio %.3f (target <= 1.10): %s\n", ratio, ratio <= 1.10 ? "met" : "NOT met");
    std::printf("the tool alone in a loop %.2f s: program / tool %.3f, tool / ffmpeg %.3f\n",
                bestTool, bestProgram / bestTool, bestTool / bestLoop);

    Form1 = nullptr;
    SetMessageBoxHook(nullptr);
    SetShellOpenHook(nullptr);
    SelectDirectoryDialog::SetScript(nullptr);
    return 0;
}
