// The application object, the message pump and the default error handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCoreApplication;

namespace vk {

class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the message loop until the main form has been closed.
    int Run();
    // Runs `call` from the message loop once it runs, through the error boundary.
    static void RunWhenStarted(std::function<void()> call);

    // The application's title (the task-bar text); the default error handler's
    // message box carries it. No other window's title is changed by it.
    static void SetTitle(const std::string& title);
    static std::string Title();
};

// The application object of a program without windows: messages are processed, and no
// display or toolkit platform is needed.
class ConsoleApplication {
public:
    ConsoleApplication(int& argc, char** argv);
    ~ConsoleApplication();
    ConsoleApplication(const ConsoleApplication&) = delete;
    ConsoleApplication& operator=(const ConsoleApplication&) = delete;

private:
    std::unique_ptr<QCoreApplication> app_;
};

// Handles every pending message once, then returns.
void ProcessMessages();

// Processes messages until `flag` is clear. Each turn blocks until a message
// arrives or 100 ms pass, so the end of a tool is handled at once. `eachTurn`
// runs once per 100 ms while the flag stays set.
void WaitWhile(const bool& flag, const std::function<void()>& eachTurn = {});

// The desktop's double-click interval: a second click within it makes a double click.
int DoubleClickIntervalMs();

// A press of a mouse button, as the windowing system timed it. Each press has a serial
// number of its own (one press may reach several widgets; each delivery counts).
struct MousePress {
    uint64_t serial = 0;  // 0: no press seen
    int64_t time = 0;     // ms, the windowing system's clock
};
// The latest press of a mouse button anywhere in the program. Presses are watched from
// the first call on.
MousePress LastMousePress();

// Sleeps without processing messages.
void SleepMs(int ms);

// The error boundary: runs `handler` and shows any error it raises in a message
// box. Every event handler that the toolkit calls is entered through it, so no
// exception ever reaches the toolkit's event loop.
void Guard(const std::function<void()>& handler);

// The default error handler's message box (title: the application title).
void ShowErrorMessage(const std::string& text);

// A modal message box with one "OK" button, which Enter and Esc close.
void ShowMessageBox(const std::string& title, const std::string& text);

// Test seam: while set, message boxes are handed to the hook instead of shown.
using MessageBoxHook = std::function<void(const std::string& title, const std::string& text)>;
void SetMessageBoxHook(MessageBoxHook hook);
// Where a message box goes without a hook: the application object of a program with
// windows sets its modal box; without one the text goes to standard error.
void SetModalMessageBox(void (*show)(const std::string& title, const std::string& text));

// Folder of the running executable, ending in '/'.
std::string ExecutableFolder();
// Test seam: while not empty, ExecutableFolder returns this folder instead.
void SetExecutableFolder(const std::string& folder);

// Ctrl+Z on the terminal (SIGTSTP): `stopping` runs from the message loop, then the
// program stops as a terminal's job stops, and once it goes on again (the shell's fg or
// bg) `goingOn` runs. Where no shell could let it go on (its process group is orphaned)
// the signal is ignored, as the system ignores it there. EndTerminalStops restores
// the default.
void OnTerminalStops(std::function<void()> stopping, std::function<void()> goingOn);
void EndTerminalStops();

class Form;
// SIGTERM, SIGINT and SIGHUP are handed to `handler` as messages, outside the signal.
void OnTerminationSignals(const std::function<void(int signal)>& handler);
// SIGTERM, SIGINT and SIGHUP close `form` through its normal close path, as the
// desktop's own close request does.
void CloseOnTerminationSignals(Form& form);

}  // namespace vk
