// The window's entry: the application object, the one main window, the message loop.
#include <string>
#include <vector>

#include "main/args_rules.h"
#include "main/main_window.h"
#include "platform/posix/files.h"
#include "platform/qt/application.h"

extern "C" __attribute__((visibility("default"))) int VarnaloKeshWindowMain(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const vk::CommandLine line = vk::ParseCommandLine(args, vk::CurrentDir(), vk::PathExists);
    int toolkitArgc = 1;
    vk::Application application(toolkitArgc, argv);
    vk::ApplySkin();
    vk::TForm1 form;
    vk::Form1 = &form;
    vk::CloseOnTerminationSignals(form);
    // An error in start-up is shown; the window still appears as far as it got.
    vk::Guard([] { vk::Form1->FormCreate(); });
    form.ShowWindow();
    // Music named on the command line comes in as a drop would, in the shown window, so
    // that a big folder shows its scan.
    if (!line.paths.empty())
        vk::Application::RunWhenStarted([paths = line.paths] { vk::Form1->FormDragDrop(paths); });
    const int result = application.Run();
    vk::Guard([] { vk::Form1->FormDestroy(); });
    vk::Form1 = nullptr;
    return result;
}
