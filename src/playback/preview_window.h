// What the preview player reaches beyond its own subsystem: the Play and Stop buttons,
// the runner it plays through, the file list it walks, the details list it shows, and
// the shared state it reads and sets. The main window provides it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/posix/text_lines.h"
#include "platform/qt/console_process.h"
#include "platform/qt/controls.h"
#include "platform/qt/string_grid.h"

namespace vk {

struct PreviewWindow {
    Button& button3;  // Play
    Button& button4;  // Stop
    ConsoleProcess& JvCreateProcess1;
    TextLines& Memo1;
    StringGrid& stringgrid2;
    ListBox& status;
    bool& toolrunning;
    bool& userpicked;
    uint64_t& previewstarts;  // every preview start so far
    const bool& stoprequested;
    const std::string& appfolder;
    // The wizard is in its list step: a preview starts only there.
    std::function<bool()> listing;
};

PreviewWindow& ThePreviewWindow();

}  // namespace vk
