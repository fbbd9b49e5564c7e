// What the music file list reaches beyond its own subsystem: the file list grid, the
// details list, the dialogs and scratch buffers of an add, the main buttons it holds
// still while music is added, the shared state it reads and sets, and the steps and
// the player it hands on to. The main window provides it.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "platform/posix/text_lines.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/string_grid.h"

namespace vk {

struct ListWindow {
    StringGrid& stringgrid2;
    ListBox& status;
    TextLines& Memo1;
    std::vector<std::string>& ListBox1;
    FileListBox& spSkinFileListBox1;
    OpenDialog& spSkinOpenDialog1;
    SelectDirectoryDialog& spSkinSelectDirectoryDialog1;
    std::array<Button*, 8> buttons;  // button1 to button8
    std::string& sourcefolder;
    const std::string& destfolder;
    bool& addingmusic;
    bool& userpicked;
    const bool& toolrunning;
    const bool& stoprequested;
    const bool& windowclosing;
    // Enters the list step once music has been added.
    std::function<void()> showListStep;
    // Plays a row's file (its path and part) while a preview runs.
    std::function<void(const std::string& path, const std::string& part)> play;
};

ListWindow& TheListWindow();

}  // namespace vk
