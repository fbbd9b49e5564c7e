// Program entry: the application object, the one main window, the message loop.
#include <string>
#include <vector>

#include "cli/command_line_batch.h"
#include "main/main_window.h"
#include "platform/qt/application.h"

int main(int argc, char** argv) {
    // Converting from the command line needs no window.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (vk::WantsCommandLineBatch(args)) return vk::RunCommandLineBatch(argc, argv, args);

    vk::Application application(argc, argv);
    vk::ApplySkin();
    vk::TForm1 form;
    vk::Form1 = &form;
    vk::CloseOnTerminationSignals(form);
    // An error in start-up is shown; the window still appears as far as it got.
    vk::Guard([] { vk::Form1->FormCreate(); });
    form.ShowWindow();
    const int result = application.Run();
    vk::Guard([] { vk::Form1->FormDestroy(); });
    vk::Form1 = nullptr;
    return result;
}
