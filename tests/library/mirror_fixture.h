// Runs the built program's mirror over a library of real files, and looks at what the
// mirror holds afterwards.
#pragma once

#include <regex>
#include <set>
#include <string>

#include "cli/batch_process.h"

namespace mirror_test {

using namespace cli_test;

// The counts of a run's summary line.
struct Summary {
    int converted = -1, failed = -1, skipped = -1, moved = -1, removed = -1;
};

inline Summary SummaryOf(const std::string& err) {
    static const std::regex line(
        R"((\d+) converted, (?:\d+ copied, )?(\d+) failed, (\d+) skipped \(already there\), (\d+) moved, (\d+) removed in )");
    Summary s;
    std::smatch m;
    if (std::regex_search(err, m, line)) {
        s.converted = std::stoi(m[1]);
        s.failed = std::stoi(m[2]);
        s.skipped = std::stoi(m[3]);
        s.moved = std::stoi(m[4]);
        s.removed = std::stoi(m[5]);
    }
    return s;
}

// Every file below `folder` but the mirror's own list, relative to it.
inline std::set<std::string> MirrorFiles(const std::string& folder) {
    std::set<std::string> files = FilesBelow(folder);
    files.erase(".varnalo-kesh-mirror");
    return files;
}

// The decoded length of an audio file in seconds; -1 when it does not decode.
inline double Seconds(const std::string& file) {
    const auto probe = Probe(file);
    const auto it = probe.find("duration");
    return it == probe.end() ? -1 : std::stod(it->second);
}

}  // namespace mirror_test
