// The benchmark trees' outputs as an earlier run left them, and the drivers' options.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_support.h"
#include "conversion/job_plan.h"
#include "filelist/music_finder.h"

namespace bench {

// `--name N` among the arguments, or `fallback`.
inline int IntOption(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return std::atoi(argv[i + 1]);
    return fallback;
}

// An MP3 under `dest` for each music file of `tree`, at the same place, made after its
// source; with `marked`, each with its source's size recorded, as a run leaves it.
// `each` is told every source and output. Returns the number of outputs.
inline int MakeOutputs(
    const std::string& tree, const std::string& dest, bool marked,
    const std::function<void(const std::string& source, const std::string& output)>& each = {}) {
    int outputs = 0;
    for (const std::string& path : vk::FindMusicFiles(tree + "/")) {
        std::string relative = path.substr(tree.size() + 1);
        relative = relative.substr(0, relative.rfind('.')) + ".mp3";
        std::filesystem::create_directories(std::filesystem::path(dest + relative).parent_path());
        Touch(dest + relative);
        if (marked) vk::RecordSourceOf(path, dest + relative);
        if (each) each(path, dest + relative);
        ++outputs;
    }
    return outputs;
}

}  // namespace bench
