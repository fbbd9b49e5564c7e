// Running the job grid, one tool run per job.
#pragma once

#include <string>

void RunJobs();
// After a batch that was not cancelled: open the destination folder and say "Finished".
void EndOfBatch();
