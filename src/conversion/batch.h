// The batch run: the job grid's jobs one after another, Skip, and the end of a batch.
#pragma once

namespace vk {

// Runs every job of the job grid in turn. Returns when each has been run or passed
// over; "Back" or closing the window passes over the rest. A job whose tool fails or
// is skipped, or whose output would be its own source, is marked in the grid.
void RunJobs();
// "Skip": Ctrl+C to the selected row's tool when it runs, else to the oldest running
// job's; the batch goes on when the tool has ended. Returns at once.
void Skip();
// Whether the last batch ran to its end in the convert step (not cut short by
// "Back" or by closing the window).
bool BatchRanToEnd();
// While RunJobs runs: pauses the batch (every running tool, worker and copy stands
// still, no job starts, the time does not count) or lets it go on.
bool BatchRunning();
bool BatchPaused();
void SetBatchPaused(bool paused);
// After a batch that ran to its end: open the destination folder, then say
// "Finished", with the number of files that could not be converted, if any.
void EndOfBatch();
// Opens the folder the batch's outputs went to in the desktop's file manager: the
// destination (or, with outputs beside their sources, the folder that holds them all).
void OpenOutputFolder();
// Before a batch: when outputs exist already, asks "Files Already Exist" whether to
// replace them or skip their jobs. False when the user cancels.
bool ConfirmExistingOutputs();

}  // namespace vk
