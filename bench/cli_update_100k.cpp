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
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/job_plan.h"
#include "support/support.h"
#include "tree_outputs.h"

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
    const int files = bench::IntOption(argc, argv, "--files", 100000);
    const int folders = bench::IntOption(argc, argv, "--folders", 5000);
    const int rounds = bench::IntOption(argc, argv, "--rounds", 3);
    TempDir tmp;
    const std::string tree = tmp / "tree";
    const int music = bench::BuildTree(tree, files, folders);
    const std::string dest = tmp / "out/";
    int marked = 0;
    const int outputs = bench::MakeOutputs(
        tree, dest, true, [&](const std::string& source, const std::string& output) {
            marked += vk::KeepsExistingOutput(vk::ExistingAnswer::Update, source, output);
        });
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
