// Program entry: the command line, the application object, the one main window, the
// message loop.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line_batch.h"
#include "cli/convert_choice_rules.h"
#include "main/args_rules.h"
#include "main/main_window.h"
#include "platform/posix/files.h"
#include "platform/qt/application.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Converting from the command line needs no window.
    if (vk::WantsCommandLineBatch(args)) return vk::RunCommandLineBatch(argc, argv, args);
    // Read before the toolkit starts: help, the version and mistakes need no display,
    // and the toolkit takes none of the arguments for its own.
    const vk::CommandLine line = vk::ParseCommandLine(args, vk::CurrentDir(), vk::PathExists);
    if (!line.startWindow) {
        std::fputs(line.out.c_str(), stdout);
        std::fputs(line.err.c_str(), stderr);
        return line.exitCode;
    }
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
