// mirror_100k: a re-run of --mirror over 100 000 music files in 5 000 folders whose
// outputs are all there and unchanged (as a mirror run leaves them: converted, listed,
// covers copied), side by side with the same re-run with --existing update. Both
// compare every output with its source and keep it; the mirror also reads its list,
// looks for companions and has nothing to move or remove. Rounds alternate the two;
// medians are printed.
//
//   mirror_100k [--files N] [--folders N] [--rounds N]
//
// Target: the mirror's run at most 1.1 x the update run.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/support.h"
#include "tree_outputs.h"

namespace {
// One run of the command-line batch with `options`; its summary line in `summary`.
double Run(const std::vector<std::string>& options, const std::string& dest,
           const std::string& tree, const std::string& log, std::string* summary) {
    std::vector<std::string> args = {"--convert"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--dest", dest, tree});
    return bench::RunProgram(AppDir() + "/varnalo-kesh", args, log, summary);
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
    bench::MakeOutputs(tree, dest, true);
    setenv("HOME", (tmp / "home").c_str(), 1);
    bench::Mkdir(tmp / "home");
    const std::string log = tmp / "log";
    std::string mirrorSummary, updateSummary;
    // The first mirror run takes the outputs into its list and copies the covers: the
    // state every later run finds.
    const double first = Run({"--mirror"}, dest, tree, log, &mirrorSummary);
    std::printf("%d music files; the first --mirror run took %.2f s (%s)\n", music, first,
                mirrorSummary.c_str());
    std::vector<double> update, mirror;
    Run({"--existing", "update"}, dest, tree, log, &updateSummary);  // warms the caches
    for (int round = 0; round < rounds; ++round) {
        update.push_back(Run({"--existing", "update"}, dest, tree, log, &updateSummary));
        mirror.push_back(Run({"--mirror"}, dest, tree, log, &mirrorSummary));
        std::printf("round %d: update %.2f s, mirror %.2f s\n", round + 1, update.back(),
                    mirror.back());
    }
    const double u = bench::Median(update), m = bench::Median(mirror);
    std::printf("--existing update: %.2f s (%s)\n", u, updateSummary.c_str());
    std::printf("--mirror:          %.2f s (%s)\n", m, mirrorSummary.c_str());
    std::printf("mirror / update: %.3f, target <= 1.10\n", m / u);
    return 0;
}
