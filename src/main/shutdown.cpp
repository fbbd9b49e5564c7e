// Closing the window: save the settings, let nothing new start, and leave no tool
// running behind the program.
#include "main/main_window.h"
#include "platform/qt/application.h"
#include "settings/settings_file.h"
#include "toolproc/tool_runner.h"

namespace vk {

void TForm1::FormClose() {
    // A user can always quit: a settings file that cannot be written is reported,
    // and the close goes on.
    Guard([] { SaveSettings(); });
    // For good: no preview starts outside step 2 or while app.stoprequested is set, and a
    // batch or folder scan waiting further down ends when it resumes.
    app.wizardstep = WizardStep::Convert;
    app.stoprequested = true;
    app.windowclosing = true;
    StopTool();
    // Also when nothing ran: a tool left over from an earlier run is closed too.
    KillToolProcesses();
}

void TForm1::FormDestroy() {
    // After a normal close this writes the same settings a second time.
    SaveSettings();
    app.wizardstep = WizardStep::Convert;
    app.stoprequested = true;
    app.windowclosing = true;
    // Closes strays only while a run is still flagged; after a normal close none is.
    StopToolKillingStrays();
}

}  // namespace vk
