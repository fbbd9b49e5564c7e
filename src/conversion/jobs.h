// Turning the file list and the output settings into the job grid.
#pragma once

void BuildJobs();
