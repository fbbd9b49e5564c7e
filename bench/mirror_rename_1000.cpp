// mirror_rename_1000: an album folder of 1 000 songs renamed in the library, then
// mirrored: every output is moved, none converted. The outputs are first taken into
// the mirror's list by a --mirror run over outputs made as a run leaves them; then the
// folder is renamed back and forth, each rename mirrored and timed; medians printed,
// with a run that finds nothing changed beside them.
//
//   mirror_rename_1000 [--files N] [--rounds N]
//
// Target: at most 2 s, with 0 conversions.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/job_plan.h"
#include "platform/posix/files.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {
double Mirror(const std::string& dest, const std::string& library, const std::string& log,
              std::string* summary) {
    return bench::RunProgram(AppDir() + "/varnalo-kesh",
                             {"--convert", "--mirror", "--dest", dest, library}, log, summary);
}
}  // namespace

int main(int argc, char** argv) {
    int files = 1000, rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--files") files = std::atoi(argv[i + 1]);
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    TempDir tmp;
    const std::string library = tmp / "lib";
    const std::string dest = tmp / "out/";
    // One short song, each copy made another by bytes after its audio.
    const std::string song = tmp / "song.wav";
    if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=0.2", song}) != 0)
        return 1;
    const std::string bytes = vk::ReadFileBytes(song);
    fs::create_directories(library + "/Album");
    fs::create_directories(dest + "Album");
    for (int i = 0; i < files; ++i) {
        const std::string name = "Album/" + std::to_string(i + 1) + " - Track " + std::to_string(i);
        WriteFile(library + "/" + name + ".wav", bytes + std::to_string(1000000 + i));
        bench::Touch(dest + name + ".mp3");
        vk::RecordSourceOf(library + "/" + name + ".wav", dest + name + ".mp3");
    }
    setenv("HOME", (tmp / "home").c_str(), 1);
    bench::Mkdir(tmp / "home");
    const std::string log = tmp / "log";
    std::string summary;
    const double first = Mirror(dest, library, log, &summary);
    std::printf("%d songs; the first --mirror run took %.2f s (%s)\n", files, first,
                summary.c_str());
    std::vector<double> renamed, unchanged;
    std::string renamedSummary, unchangedSummary;
    const char* names[] = {"Album", "Album (remastered)"};
    for (int round = 0; round < 2 * rounds; ++round) {
        fs::rename(library + "/" + names[round % 2], library + "/" + names[(round + 1) % 2]);
        renamed.push_back(Mirror(dest, library, log, &renamedSummary));
        unchanged.push_back(Mirror(dest, library, log, &unchangedSummary));
        std::printf("rename %d: %.2f s (%s); again, nothing changed: %.2f s\n", round + 1,
                    renamed.back(), renamedSummary.c_str(), unchanged.back());
    }
    std::printf("the folder renamed: %.2f s (%s), target <= 2.00 s, 0 converted\n",
                bench::Median(renamed), renamedSummary.c_str());
    std::printf("nothing changed:    %.2f s (%s)\n", bench::Median(unchanged),
                unchangedSummary.c_str());
    return 0;
}
