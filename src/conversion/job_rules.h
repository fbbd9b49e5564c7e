// Rules of a batch that need no window: where each job's output goes when names clash.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One job's output as the settings make it, before the batch's clashes are settled.
struct PlannedOutput {
    std::string source;  // the listed file
    std::string folder;  // the output folder, ending in '/'
    std::string name;    // the display name
    std::string ext;     // without its dot
};

// "name.ext" for the first number, "name (2).ext" from the second on.
std::string NumberedName(const std::string& name, int number, const std::string& ext);

// How a job's output was settled.
struct SettledOutput {
    int number = 1;          // 1: the name as planned; n > 1: "name (n).ext"
    bool ownSource = false;  // the planned output is the job's own source: it never runs
};

// Settles the outputs of a whole batch, in row order. An output that is the same
// file as a listed source (other than the job's own), or that an earlier job already
// writes, takes the first free number; free means neither a listed source nor an
// earlier job's output. `identity` tells files apart: two paths are one file exactly
// when their identities are equal (names are bytes and compared case-exactly).
std::vector<SettledOutput> SettleOutputs(
    const std::vector<PlannedOutput>& outputs,
    const std::function<std::string(const std::string& path)>& identity);
