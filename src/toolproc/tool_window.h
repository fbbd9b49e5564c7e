// What the tool runner and the output parser reach beyond their own subsystem: the
// window's runner, its tool log and gauge, the running flag, and what else stops with
// the runner's tool. The main window provides it.
#pragma once

#include <functional>
#include <string>

#include "platform/posix/text_lines.h"
#include "platform/qt/console_process.h"
#include "platform/qt/controls.h"

namespace vk {

struct ToolWindow {
    ConsoleProcess& JvCreateProcess1;
    TextLines& Memo1;  // the tool log while tools run
    Gauge& spSkinGauge1;
    bool& toolrunning;
    std::string& toollastline;  // the running tool's last line, kept to say why it failed
    // The wizard is in its convert step: tool output moves the gauge only then.
    std::function<bool()> converting;
    // Terminates the jobs that run side by side, each with a runner of its own.
    std::function<void()> terminateJobs;
};

ToolWindow& TheToolWindow();

}  // namespace vk
