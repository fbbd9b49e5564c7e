// cli_100k: the command-line batch over a collection of 100 000 music files in 5 000
// folders whose outputs are all there already (--existing skip): what remains is finding
// the files, planning the batch and going through it. Prints the wall time beside
// `find TREE -type f` and the program's peak memory.
//
//   cli_100k [--files N] [--folders N]
//
// Targets: no longer than the window's folder add (3 x find + 2 s); memory below 200 MB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "support/support.h"
#include "tree_outputs.h"

int main(int argc, char** argv) {
    const int files = bench::IntOption(argc, argv, "--files", 100000);
    const int folders = bench::IntOption(argc, argv, "--folders", 5000);
    TempDir tmp;
    const std::string tree = tmp / "tree";
    const int music = bench::BuildTree(tree, files, folders);
    // Every output there already, as after an earlier run.
    const std::string dest = tmp / "out/";
    const int outputs = bench::MakeOutputs(tree, dest, false);
    bench::FindSeconds(tree);
    const double find = bench::FindSeconds(tree);
    setenv("HOME", (tmp / "home").c_str(), 1);
    bench::Mkdir(tmp / "home");

    const auto start = bench::Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(127);
        const std::string program = AppDir() + "/varnalo-kesh";
        execl(program.c_str(), program.c_str(), "--convert", "--dest", dest.c_str(), tree.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double took = bench::Seconds(start);
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("%d music files (%d outputs there), find %.2f s\n", music, outputs, find);
    std::printf(
        "varnalo-kesh --convert: %.2f s (target <= %.2f s), exit %d, peak memory %.1f MB "
        "(target < 200 MB)\n",
        took, 3 * find + 2, WIFEXITED(status) ? WEXITSTATUS(status) : -1, peakMb);
    return 0;
}
