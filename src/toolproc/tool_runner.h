// Running the tools: the running flag's stop idioms, the close of stray tools and
// the tool log. The end of each run is recorded in app.lastend.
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

}  // namespace vk
