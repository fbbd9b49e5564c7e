// Running the tools: the running flag's stop idioms and the close of stray tools.
#pragma once

#include <cstdint>
#include <string>

// The executable names of the four tools, in the order they are closed.
inline constexpr const char* ToolNames[] = {"dmplayer.exe", "dmencoder.exe", "dcscript.exe",
                                            "dffmpeg.exe"};

// Terminates the running tool (when toolrunning is set) and waits, processing
// messages, until its end has been handled.
void StopTool();
// The same, closing stray tools by name in every turn of the wait.
void StopToolKillingStrays();
// Closes the first process of each tool name (grace time 50 ms), one per name.
void KillToolProcesses();
// The tool log: the form's scratch buffer while tools run.
void AppendToolLog(const std::string& line);

// How the last run ended, recorded by the termination handler before anything else
// runs, so that a batch can tell a failed job from a skipped or finished one.
struct ToolEnd {
    uint32_t exitCode = 0;
    bool interrupted = false;  // ended after an interrupt (Skip)
    bool terminated = false;   // ended by a forced stop
};
const ToolEnd& LastToolEnd();
