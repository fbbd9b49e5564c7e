#include "main/main_window.h"
#include "platform/application.h"
#include "settings/settings_file.h"
#include "toolproc/tool_runner.h"

void TForm1::FormClose() {
    // A user can always quit: a settings file that cannot be written is reported,
    // and the close goes on.
    Guard([] { SaveSettings(); });
    wizardstep = 3;
    stoprequested = true;
    StopTool();
    KillToolProcesses();
}

void TForm1::FormDestroy() {
    SaveSettings();
    wizardstep = 3;
    stoprequested = true;
    StopToolKillingStrays();
}
