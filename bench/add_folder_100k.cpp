// Folder add of a large collection: 100 000 music files in 5 000 folders, added on the
// real main window (offscreen) through the scripted folder dialog. Prints the wall
// time of the add beside `find TREE -type f` on the same warm tree, the longest pause
// between two message pumps, and the peak memory.
//
//   build/bench/add_folder_100k [--files N] [--folders N] [--step 1|2] [--keep]
//                               [--tree DIR]   (an existing tree, left as it is)
//
// By default the add runs twice: in step 1, where the list is hidden while it fills,
// and in step 2, where it is on screen.
//
// Targets: the add takes at most 3 x find + 2 s; peak memory below 200 MB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "main/main_window.h"
#include "main/wizard.h"
#include "platform/posix/files.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"

using namespace vk;

extern char** environ;

namespace {

using bench::BuildTree;
using bench::Clock;
using bench::FindSeconds;
using bench::Seconds;

// Adds `folder` through "Select Music Folder" or "Add Music Folder" and reports.
struct AddResult {
    double seconds = 0;
    double longestPauseMs = 0;
    int rows = 0;
};

AddResult TimedAdd(TForm1& form, const std::string& folder) {
    SelectDirectoryDialog::SetScript([folder](SelectDirectoryDialog& d) {
        d.Directory = folder;
        return true;
    });
    // A zero timer fires at every message pump: the longest gap between two firings
    // is how long the window went without handling its messages.
    QElapsedTimer sincePump;
    qint64 longest = 0;
    QTimer pump;
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        longest = std::max(longest, sincePump.nsecsElapsed());
        sincePump.restart();
    });
    AddResult result;
    pump.start();
    sincePump.start();
    auto start = Clock::now();
    (app.wizardstep == WizardStep::Select ? form.button2 : form.button6).Click();
    result.seconds = Seconds(start);
    pump.stop();
    result.longestPauseMs = static_cast<double>(longest) / 1e6;
    result.rows = form.stringgrid2.RowCount();
    SelectDirectoryDialog::SetScript(nullptr);
    return result;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Args {
    int files = 100000, folders = 5000;
    bool keep = false;
    int onlyStep = 0;
    std::string existing;
};

// The command line's choices; nothing after printing the usage.
std::optional<Args> ParseArgs(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) {
            a.files = std::atoi(argv[++i]);
        } else if (arg == "--folders" && i + 1 < argc) {
            a.folders = std::atoi(argv[++i]);
        } else if (arg == "--step" && i + 1 < argc) {
            a.onlyStep = std::atoi(argv[++i]);
        } else if (arg == "--tree" && i + 1 < argc) {
            a.existing = argv[++i];
        } else if (arg == "--keep") {
            a.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--files N] [--folders N] [--step 1|2] [--keep] [--tree DIR]\n",
                         argv[0]);
            return std::nullopt;
        }
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Args> args = ParseArgs(argc, argv);
    if (!args) return 2;
    const int files = args->files, folders = args->folders, onlyStep = args->onlyStep;
    const bool keep = args->keep;
    const std::string existing = args->existing;
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string base = (std::filesystem::temp_directory_path() / "vk-bench-XXXXXX").string();
    if (!mkdtemp(base.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string home = base + "/home";
    const std::string runtime = base + "/runtime";
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    Application application(argc, argv);

    std::string tree = base + "/Music";
    int music = files;
    if (existing.empty()) {
        auto buildStart = Clock::now();
        music = BuildTree(tree, files, folders);
        std::printf("tree: %d music files in %d folders (%s), built in %.1f s\n", music, folders,
                    tree.c_str(), Seconds(buildStart));
    } else {
        tree = existing;
        std::printf("tree: %s, %d music files expected\n", tree.c_str(), music);
    }

    FindSeconds(tree);  // warms the caches once more
    const double find = FindSeconds(tree);
    std::printf("find TREE -type f:        %7.3f s (best of 3, warm)\n", find);

    std::vector<std::string> messages;
    SetMessageBoxHook(
        [&](const std::string&, const std::string& text) { messages.push_back(text); });
    SetExecutableFolder(VK_APP_DIR "/");
    int status = 0;
    {
        TForm1 form;
        Form1 = &form;
        Guard([&] { form.FormCreate(); });
        form.ShowWindow();
        ProcessMessages();
        const long baseKb = PeakRssKb();

        const double target = 3 * find + 2;
        bool ok = true;
        for (int step : {1, 2}) {
            if (onlyStep && step != onlyStep) continue;
            // Step 1 keeps the list hidden while it fills; step 2 shows it.
            const bool filled = form.stringgrid2.RowCount() > 1;
            auto emptying = Clock::now();
            ShowSelectStep();
            if (filled) std::printf("emptying the list (Start Over): %.3f s\n", Seconds(emptying));
            if (step == 2) ShowListStep();
            AddResult r = TimedAdd(form, tree);
            std::printf("add in step %d (list %s): %7.3f s, %d rows, longest pause %.1f ms\n", step,
                        step == 1 ? "hidden" : "shown ", r.seconds, r.rows, r.longestPauseMs);
            ok = ok && r.rows == music && r.seconds <= target;
        }
        if (app.wizardstep == WizardStep::List) {
            // Delete Selected on the first row moves every other row up.
            auto deleting = Clock::now();
            form.button7.Click();
            std::printf("Delete Selected on row 1 of %d: %.3f s\n", music, Seconds(deleting));
        }
        const long peakKb = PeakRssKb();
        std::printf("target: <= 3 x find + 2 s = %.3f s\n", target);
        std::printf("peak memory: %.1f MB (window alone %.1f MB), target < 200 MB\n",
                    peakKb / 1024.0, baseKb / 1024.0);
        for (const std::string& m : messages) std::printf("message: %s\n", m.c_str());
        ok = ok && messages.empty() && peakKb < 200 * 1024;
        std::printf("%s\n", ok ? "PASS" : "FAIL");
        status = ok ? 0 : 1;
        Form1 = nullptr;
    }
    SetMessageBoxHook(nullptr);
    SetExecutableFolder("");
    if (keep) {
        std::printf("kept %s\n", base.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    return status;
}
