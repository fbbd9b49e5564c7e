#include "toolproc/tool_runner.h"

#include "main/main_window.h"
#include "platform/application.h"
#include "platform/process_lookup.h"
#include "playback/preview.h"
#include "toolproc/output_parser.h"

void StopTool() {
    if (toolrunning) Form1->JvCreateProcess1.Terminate();
    WaitWhile(toolrunning);
}

void StopToolKillingStrays() {
    if (toolrunning) Form1->JvCreateProcess1.Terminate();
    WaitWhile(toolrunning, [] { KillToolProcesses(); });
}

void KillToolProcesses() {
    // Another window's tools are its own business.
    for (const char* name : ToolNames) CloseStrayProcessByName(name, 50);
}

void AppendToolLog(const std::string& line) { Form1->Memo1.Add(line); }

namespace {
ToolEnd lastEnd;
}

const ToolEnd& LastToolEnd() { return lastEnd; }

void TForm1::JvCreateProcess1Read(const std::string& S, bool /*StartsOnNewLine*/) {
    ParseToolOutput(S);
}

void TForm1::JvCreateProcess1Terminate(uint32_t ExitCode) {
    lastEnd = {ExitCode, JvCreateProcess1.EndedByInterrupt(), JvCreateProcess1.EndedByTerminate()};
    AppendToolLog("*- *FINISHED* -*");
    toolrunning = false;
    ContinuePreview();
}
