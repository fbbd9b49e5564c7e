// A batch planned from its inputs, without the window: each job's paths, its output
// name settled over the whole batch, and its command line. The window's job builder and
// the command-line batch both plan with it.
#pragma once

#include <string>
#include <vector>

#include "conversion/job_rules.h"
#include "settings/codec_rules.h"
#include "settings/options_rules.h"

namespace vk {

// One listed file: its display name, path and source root.
struct PlanFile {
    std::string name, path, root;
};

struct BatchInputs {
    CodecDefinition codec;
    int bitrate = 128;
    int channels = 2;
    std::string appfolder;   // ending in '/'
    std::string destfolder;  // ending in '/'
    std::vector<PlanFile> files;
    BatchOptions options;  // the defaults: a batch as it always was
};

struct PlannedJob {
    std::string path, subFolder, outputFolder, name;
    SettledOutput settled;
};

struct BatchPlan {
    JobCommand command;
    std::string ext;
    std::vector<PlannedJob> jobs;
    // After the jobs, each album's outputs get their album gain (see AlbumsOf).
    bool albumGain = false;
    std::string appfolder;

    std::string OutputName(const PlannedJob& job) const;   // "name (2).ext"
    std::string Output(const PlannedJob& job) const;       // folder + name
    std::string CommandLine(const PlannedJob& job) const;  // empty for an unknown tool
};

// Reads the files on disk only to tell them apart (same file through another name).
// Rows passed over (see SettleOutputs) get no job.
BatchPlan PlanBatch(const BatchInputs& inputs);

// How many planned outputs exist already (and are no listed file), and in `writing` how
// many files the batch would write (listed outputs are kept and not counted).
int ExistingOutputs(const BatchPlan& plan, int* writing = nullptr);

}  // namespace vk
