#include "toolproc/tool_runner.h"

#include "platform/posix/process_lookup.h"
#include "platform/qt/application.h"
#include "toolproc/output_parser.h"
#include "toolproc/output_rules.h"
#include "toolproc/tool_window.h"

namespace vk {

void TerminateRunningTools() {
    ToolWindow& w = TheToolWindow();
    ConsoleProcess& runner = w.JvCreateProcess1;
    if (runner.Running()) runner.Terminate();
    // The jobs that run side by side, each with a runner of its own.
    if (w.terminateJobs) w.terminateJobs();
}

void StopTool() {
    const bool& toolrunning = TheToolWindow().toolrunning;
    if (toolrunning) TerminateRunningTools();
    WaitWhile(toolrunning);
}

void StopToolKillingStrays() {
    const bool& toolrunning = TheToolWindow().toolrunning;
    if (toolrunning) TerminateRunningTools();
    WaitWhile(toolrunning, [] { KillToolProcesses(); });
}

void KillToolProcesses() {
    // Another window's tools are its own business.
    for (const char* name : ToolNames) CloseStrayProcessByName(name, 50);
}

void AppendToolLog(const std::string& line) { TheToolWindow().Memo1.Add(line); }

void ToolLineRead(const std::string& line) {
    // Kept to say why, should the tool fail.
    if (!line.empty() && !TellsProgress(line)) TheToolWindow().toollastline = line;
    ParseToolOutput(line);
}

void ToolRunEnded() {
    ToolWindow& w = TheToolWindow();
    w.toollastline.clear();
    AppendToolLog("*- *FINISHED* -*");
    w.toolrunning = false;
}

}  // namespace vk
