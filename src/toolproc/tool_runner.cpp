#include "toolproc/tool_runner.h"

#include "main/main_window.h"
#include "platform/posix/process_lookup.h"
#include "platform/qt/application.h"
#include "playback/preview.h"
#include "toolproc/output_parser.h"

namespace vk {

void StopTool() {
    if (app.toolrunning) Form1->JvCreateProcess1.Terminate();
    WaitWhile(app.toolrunning);
}

void StopToolKillingStrays() {
    if (app.toolrunning) Form1->JvCreateProcess1.Terminate();
    WaitWhile(app.toolrunning, [] { KillToolProcesses(); });
}

void KillToolProcesses() {
    // Another window's tools are its own business.
    for (const char* name : ToolNames) CloseStrayProcessByName(name, 50);
}

void AppendToolLog(const std::string& line) { Form1->Memo1.Add(line); }

void TForm1::JvCreateProcess1Read(const std::string& S, bool /*StartsOnNewLine*/) {
    ParseToolOutput(S);
}

void TForm1::JvCreateProcess1Terminate(uint32_t ExitCode) {
    // Recorded before anything else runs, so a batch can tell how its job ended.
    app.lastend = {ExitCode, JvCreateProcess1.EndedByInterrupt(),
                   JvCreateProcess1.EndedByTerminate()};
    AppendToolLog("*- *FINISHED* -*");
    app.toolrunning = false;
    ContinuePreview();
}

}  // namespace vk
