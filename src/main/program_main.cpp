// Program entry: the application object, the one main window, the message loop.
#include "main/main_window.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    ApplySkin();
    TForm1 form;
    Form1 = &form;
    CloseOnTerminationSignals(form);
    // An error in start-up is shown; the window still appears as far as it got.
    Guard([] { Form1->FormCreate(); });
    form.ShowWindow();
    int result = app.Run();
    Guard([] { Form1->FormDestroy(); });
    Form1 = nullptr;
    return result;
}
