// The console-process component: runs one tool at a time from a command line,
// hands its joined stdout/stderr to the UI thread as console lines (OnRead) and its
// end as OnTerminate. Events are raised only while the UI thread processes messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/posix/console_line.h"

namespace vk {

class ConsoleProcess {
public:
    ConsoleProcess();
    ~ConsoleProcess();  // kills a child that still runs
    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    // Split by SplitCommandLine; the first argument is the executable, run as given.
    std::string CommandLine;
    // The child's standard input is a socket that WriteInput writes to; otherwise a
    // pipe that is never written.
    bool OpenInput = false;

    // Raises "Cannot perform this operation when process is running" while running,
    // and "System Error.  Code: %d.\n<reason>" when the child cannot be started.
    void Run();
    // Ends the whole process group at once; raises "Process is not running" when idle.
    void Terminate();
    // Sends SIGINT to the child's process group only (Ctrl+C); no-op when idle.
    void Interrupt();
    // Stops the child's process group where it is (SIGSTOP) and lets it go on again
    // (SIGCONT); no-op when idle. A paused run that is interrupted, terminated or closed
    // is let go on first, so that it can end.
    void Pause();
    void Resume();
    bool Paused() const;
    // Writes to the child's standard input (OpenInput). 0, or the errno of the failure
    // (EPIPE when the child has closed it).
    int WriteInput(const std::string& bytes);
    // Closes the child's input, gives it `grace` to end by itself, then ends the run as
    // the destructor does. No events follow.
    void Close(std::chrono::milliseconds grace);

    bool Running() const;
    int64_t ProcessId() const;
    // Whether the last (or current) run was ended by Terminate or Interrupt.
    bool EndedByTerminate() const;
    bool EndedByInterrupt() const;
    // The signal that ended the last run's child, 0 when it exited by itself.
    int EndSignal() const;

    // The current console line from column 0, and whether it is the first event of
    // a line.
    std::function<void(const std::string& line, bool startsOnNewLine)> OnRead;
    // When set, the raw output goes here in place of OnRead's console lines.
    std::function<void(const char* data, size_t size)> OnOutput;
    // Exit status, or 128 + signal number when a signal ended the child.
    std::function<void(uint32_t exitCode)> OnTerminate;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
