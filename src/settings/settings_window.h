// What the output settings reach beyond their own subsystem: the format list, the
// quality and channel controls, the destination label and dialog, the hidden codec
// table and buffers, the program's folders and the settings as the file held them, and
// the step the format list's load ends in. The main window provides it.
#pragma once

#include <functional>
#include <string>

#include "platform/posix/caesar_cipher.h"
#include "platform/posix/files.h"
#include "platform/posix/text_lines.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/string_grid.h"
#include "settings/settings_rules.h"

namespace vk {

struct SettingsWindow {
    StringGrid& StringGrid1;  // the codec table
    ComboBox& spSkinComboBox1;
    TrackBar& spSkinTrackBar1;
    Label& spSkinLabel2;  // the quality label
    Button& spSkinButton1;
    Label& spSkinLabel4;  // the destination folder
    SelectDirectoryDialog& spSkinSelectDirectoryDialog1;
    FileListBox& spSkinFileListBox1;
    TextLines& Memo1;
    TextLines& Memo2;
    CaesarCipher& jvcaesarcipher1;
    const std::string& appfolder;
    std::string& appdatafolder;
    std::string& sourcefolder;
    std::string& destfolder;
    // The settings file as it was read, and what the window made of it.
    SettingValues& settingsbaseline;
    SettingFlags& settingsloaded;
    int& jobs;
    std::string& jobsline;
    std::string& amodeline;
    std::string& amodecaption;
    // Enters step 1 once the formats are loaded.
    std::function<void()> showSelectStep;
    // The window's size now, and a size for it to take (centred again); whether the
    // settings file's size line was read (or there was no file).
    std::function<WindowSize()> windowSize;
    std::function<void(WindowSize)> takeWindowSize;
    bool& windowsizeloaded;
};

SettingsWindow& TheSettingsWindow();

}  // namespace vk
