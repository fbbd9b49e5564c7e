// cli_update_100k: a re-run with --existing update over 100 000 music files in 5 000
// folders whose outputs are all there and unchanged (made after their sources, each with
// its source's size recorded, as a run leaves them), side by side with the same re-run
// with --existing skip. Every output is compared with its source (times and the
// recorded size) and kept. Rounds alternate the two; medians are printed.
//
//   cli_update_100k [--files N] [--folders N] [--rounds N]
//
// Target: the update run at most 2.5 s.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/job_plan.h"
#include "filelist/music_finder.h"
#include "platform/posix/files.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {
// One run of the command-line batch; its summary line in `summary`.
double Run(const std::string& existing, const std::string& dest, const std::string& tree,
           const std::string& log, std::string* summary) {
    return bench::RunProgram(AppDir() + "/varnalo-kesh",
                             {"--convert", "--existing", existing, "--dest", dest, tree}, log,
                             summary);
}
}  // namespace

int main(int argc, char** argv) {
    int files = 100000, folders = 5000, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--files") files = std::atoi(argv[i + 1]);
        if (a == "--folders") folders = std::atoi(argv[i + 1]);
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    TempDir tmp;
    const std::string tree = tmp / "tree";
    const int music = bench::BuildTree(tree, files, folders);
    const std::string dest = tmp / "out/";
    int outputs = 0, marked = 0;
    for (const std::string& path : vk::FindMusicFiles(tree + "/")) {
        std::string relative = path.substr(tree.size() + 1);
        relative = relative.substr(0, relative.rfind('.')) + ".mp3";
        fs::create_directories(fs::path(dest + relative).parent_path());
        bench::Touch(dest + relative);
        vk::RecordSourceOf(path, dest + relative);
        marked += vk::KeepsExistingOutput(vk::ExistingAnswer::Update, path, dest + relative);
        ++outputs;
    }
    setenv("HOME", (tmp / "home").c_str(), 1);
    bench::Mkdir(tmp / "home");
    std::printf("%d music files, %d outputs there, %d of them up to date\n", music, outputs,
                marked);
    std::vector<double> skip, update;
    std::string skipSummary, updateSummary;
    const std::string log = tmp / "log";
    Run("skip", dest, tree, log, &skipSummary);  // warms the caches
    for (int round = 0; round < rounds; ++round) {
        skip.push_back(Run("skip", dest, tree, log, &skipSummary));
        update.push_back(Run("update", dest, tree, log, &updateSummary));
        std::printf("round %d: skip %.2f s, update %.2f s\n", round + 1, skip.back(),
                    update.back());
    }
    std::printf("--existing skip:   %.2f s (%s)\n", bench::Median(skip), skipSummary.c_str());
    std::printf("--existing update: %.2f s (%s), target <= 2.50 s\n", bench::Median(update),
                updateSummary.c_str());
    return 0;
}
