// The job builder: the file list and the output settings become the job grid.
#pragma once

#include <memory>

namespace vk {

struct BatchPlan;
class MirrorRun;

// Columns of the job grid convertgrid; one row per job. Only the first two are in view.
enum class JobColumn {
    Number = 0,      // "00001*"
    OutputName = 1,  // sub-folder + display name (+ " (n)") + "." + ext
    OutputFolder = 2,
    Source = 3,
    Output = 4,
    Head = 5,  // tool, input switch, quoted source, one space
    Args = 6,  // the format's argument template, filled in
    Tail = 7,  // one space, output switch, quoted output
};

// Writes the job grid from the file list and the settings, then runs the batch.
// Returns when the batch has ended.
void BuildJobs();
// The first part of BuildJobs alone: reads the settings and writes the job grid.
// With no format selected it raises the list index error and leaves the grid alone.
void WriteJobGrid();
// How many outputs of the batch that BuildJobs would build exist already (files that
// are no listed source), and in `jobs` how many files it would write. Raises the list
// index error when no format is selected.
int ExistingOutputCount(int* jobs = nullptr);
// The plan of the job grid last written, which the batch runs; null before the first.
std::shared_ptr<const BatchPlan> JobGridPlan();

// With "Mirror the folder" in the Options, the mirror of the job grid last written: what
// it moves before the batch and removes after it; null without.
MirrorRun* BatchMirror();

}  // namespace vk
