// Running the tools: the running flag's stop idioms, the close of stray tools, the
// tool log, and what the runner's output and end do (the window's handlers
// JvCreateProcess1Read and JvCreateProcess1Terminate hand them on).
#pragma once

#include <cstdint>
#include <string>

namespace vk {

// The executable names of the four tools, in the order they are closed.
inline constexpr const char* ToolNames[] = {"dmplayer.exe", "dmencoder.exe", "dcscript.exe",
                                            "dffmpeg.exe"};

// Terminates every running tool: the runner's, and those of jobs running side by side.
void TerminateRunningTools();
// Terminates the running tools (when toolrunning is set) and waits, processing
// messages, until their ends have been handled.
void StopTool();
// The same, closing stray tools by name in every turn of the wait.
void StopToolKillingStrays();
// Closes the first process of each tool name (grace time 50 ms), one per name.
void KillToolProcesses();
// The tool log: the form's scratch buffer while tools run.
void AppendToolLog(const std::string& line);

// A line of the runner's tool: kept as its last line unless it tells progress (it says
// why, should the tool fail), then parsed.
void ToolLineRead(const std::string& line);
// The runner's tool has ended: its last line is forgotten, the log says so, and the
// running flag is cleared.
void ToolRunEnded();

}  // namespace vk
