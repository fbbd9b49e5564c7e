#include "toolproc/tool_runner.h"

#include "conversion/batch_engine.h"
#include "main/main_window.h"
#include "platform/posix/process_lookup.h"
#include "platform/qt/application.h"
#include "playback/preview.h"
#include "toolproc/output_parser.h"
#include "toolproc/output_rules.h"

namespace vk {

void TerminateRunningTools() {
    ConsoleProcess& runner = Form1->JvCreateProcess1;
    if (runner.Running()) runner.Terminate();
    // The jobs that run side by side, each with a runner of its own.
    if (app.engine) app.engine->TerminateAll();
}

void StopTool() {
    if (app.toolrunning) TerminateRunningTools();
    WaitWhile(app.toolrunning);
}

void StopToolKillingStrays() {
    if (app.toolrunning) TerminateRunningTools();
    WaitWhile(app.toolrunning, [] { KillToolProcesses(); });
}

void KillToolProcesses() {
    // Another window's tools are its own business.
    for (const char* name : ToolNames) CloseStrayProcessByName(name, 50);
}

void AppendToolLog(const std::string& line) { Form1->Memo1.Add(line); }

void TForm1::JvCreateProcess1Read(const std::string& S, bool /*StartsOnNewLine*/) {
    // Kept to say why, should the tool fail.
    if (!S.empty() && !TellsProgress(S)) app.toollastline = S;
    ParseToolOutput(S);
}

void TForm1::JvCreateProcess1Terminate(uint32_t ExitCode) {
    // Recorded before anything else runs, so a batch can tell how its job ended.
    app.lastend = {ExitCode, JvCreateProcess1.EndedByInterrupt(),
                   JvCreateProcess1.EndedByTerminate(), app.toollastline,
                   JvCreateProcess1.EndSignal()};
    app.toollastline.clear();
    AppendToolLog("*- *FINISHED* -*");
    app.toolrunning = false;
    ContinuePreview();
}

}  // namespace vk
