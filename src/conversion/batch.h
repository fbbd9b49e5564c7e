// Running the job grid, one tool run per job.
#pragma once

#include <string>

// Runs every job of the job grid in turn. Returns when each has been run or passed
// over; "Back" or closing the window passes over the rest. A job whose tool fails or
// is skipped, or whose output would be its own source, is marked in the grid.
void RunJobs();
// Whether the last batch ran to its end in the convert step (not cut short by
// "Back" or by closing the window).
bool BatchRanToEnd();
// After a batch that ran to its end: open the destination folder, then say
// "Finished", with the number of files that could not be converted, if any.
void EndOfBatch();
// Before a batch: when outputs exist already, asks "Files Already Exist" whether to
// replace them or skip their jobs. False when the user cancels.
bool ConfirmExistingOutputs();
// The end message for `unconverted` of `jobs` files.
std::string FinishedText(int unconverted, int jobs);

// Marks in the job grid's output-name column, before the name.
inline constexpr const char* FailedMark = "[failed] ";
inline constexpr const char* SkippedMark = "[skipped] ";
inline constexpr const char* SameAsSourceMark = "[failed: output is the source] ";
inline constexpr const char* ExistsMark = "[exists] ";
// Row colours of failed and skipped jobs.
inline constexpr int FailedColor = 0xC0392B;
inline constexpr int SkippedColor = 0x9A6A00;
// Jobs passed over because the user kept the files that were there.
inline constexpr int ExistsColor = 0x2E7D32;
