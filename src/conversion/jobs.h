// Turning the file list and the output settings into the job grid.
#pragma once

#include <string>

// Columns of the job grid convertgrid; one row per job. Only the first two are in view.
enum JobColumn {
    JobNumber = 0,      // "00001*"
    JobOutputName = 1,  // sub-folder + display name + "." + ext
    JobOutputFolder = 2,
    JobSource = 3,
    JobOutput = 4,
    JobHead = 5,  // tool, input switch, quoted source, one space
    JobArgs = 6,  // the format's argument template, filled in
    JobTail = 7,  // one space, output switch, quoted output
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

// The "wencoder" profile for a bitrate (32..192) and a channel count: "128_44_2".
std::string WencoderProfile(int bitrate, int channels);
