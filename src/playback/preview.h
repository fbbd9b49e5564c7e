// The preview player: Play, Stop, and going on through the file list when a file
// has played to its end.
#pragma once

#include <string>

namespace vk {

// Stops whatever tool runs, then plays `path` with the player tool (in the list step
// only, and not while stoprequested is set).
void PlayFile(const std::string& path, const std::string& part = {});
// Run by the termination handler once the end of a run has been handled: while a
// preview plays, moves on to the next row (unless the user picked one since the file
// started) and plays the current row.
void ContinuePreview();

// "Play": plays the selected row's file.
void button3Click();
// "Stop": stops the preview, closing stray players in the wait.
void button4Click();

}  // namespace vk
