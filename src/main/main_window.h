// The main window TForm1: every control of the program and the event handlers. The
// handlers hand each event to the routine of the subsystem that owns it (most under the
// handler's own name there, main/form_handlers.cpp); the shared state is in
// app_state.h. No subsystem includes this header: each reaches the window through its
// own part of it (main/window_parts.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "main/app_state.h"
#include "main/window_parts.h"
#include "platform/posix/caesar_cipher.h"
#include "platform/posix/files.h"
#include "platform/posix/text_lines.h"
#include "platform/qt/console_process.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/form.h"
#include "platform/qt/string_grid.h"
#include "settings/settings_rules.h"

namespace vk {

class TForm1 : public Form {
public:
    TForm1();
    ~TForm1() override;

    // Components, in declaration order. The skin data and the skinned frame are
    // the application-wide style sheet and the form's own frame.
    CaesarCipher jvcaesarcipher1;
    ConsoleProcess JvCreateProcess1;
    Panel background{this, "background"};
    Picture wallpaper{&background};
    Button button1{&background};
    Button button2{&background};
    FileListBox spSkinFileListBox1;
    StringGrid StringGrid1{nullptr, 6, 1};
    TextLines Memo1;
    TextLines Memo2;
    OpenDialog spSkinOpenDialog1;
    SelectDirectoryDialog spSkinSelectDirectoryDialog1;
    std::vector<std::string> ListBox1;
    StringGrid stringgrid2{this, 11, 1};
    ScrollBar spSkinScrollBar1{this};
    ListBox status{&background};
    Button button3{&background, "Play"};
    Button button4{&background, "Stop"};
    Button button5{&background, "Add Music Files"};
    Button button6{&background, "Add Music Folder"};
    Button button7{&background, "Delete Selected"};
    Button button8{&background, "Delete All"};
    Panel settingspanel{&background, "settingspanel"};
    Picture Image1{&settingspanel};
    Label spSkinLabel1{&settingspanel, "Output audio file-format :"};
    ComboBox spSkinComboBox1{&settingspanel};
    Label spSkinLabel2{&settingspanel, "Output quality :"};
    TrackBar spSkinTrackBar1{&settingspanel, 2, 12, DefaultQualityStep};
    Label spSkinLabel3{&settingspanel, "Output audio quality mode :"};
    Button spSkinButton19{&settingspanel, "Browse"};
    Label spSkinLabel4{&settingspanel};
    Button spSkinButton1{&settingspanel, DefaultChannels};
    // Below Browse, where the settings panel has room: the batch options.
    Button optionsbutton{&settingspanel, "Options\u2026"};
    StringGrid convertgrid{this, 11, 1};
    Gauge spSkinGauge1{this};
    MessageDialog spSkinMessage1;
    // Step 3, right of Skip: "Pause" (then "Resume") while the batch runs, "Open Folder"
    // in its place once it has ended; the failures under the job grid, each with why.
    Button pausebutton{&background, "Pause"};
    Button openfolderbutton{&background, "Open Folder"};
    ListBox failurelist{this};

    // What each subsystem reaches of the window and the program's state, one part per
    // subsystem, made once the controls are there (main/window_parts.cpp).
    ToolWindow toolwindow = ToolWindowOf(*this);
    PreviewWindow previewwindow = PreviewWindowOf(*this);
    ListWindow listwindow = ListWindowOf(*this);
    SettingsWindow settingswindow = SettingsWindowOf(*this);
    BatchWindow batchwindow = BatchWindowOf(*this);

    // Event handlers, in declaration order.
    void FormCreate();
    void button1Click();
    void button2Click();
    void stringgrid2Click();
    void stringgrid2ColumnMoved();
    void JvCreateProcess1Read(const std::string& S, bool StartsOnNewLine);
    void JvCreateProcess1Terminate(uint32_t ExitCode);
    void button3Click();
    void FormClose();
    void FormDestroy();
    void button4Click();
    void button5Click();
    void button6Click();
    void button7Click();
    void button8Click();
    void spSkinButton19Click();
    void Skip();
    void spSkinTrackBar1Change();
    void spSkinButton1Click();
    void spSkinComboBox1Change();

    // Step 3's "Pause"/"Resume" and "Open Folder" (main/wizard.cpp); a change of the
    // window's size (main/main_window.cpp).
    void pausebuttonClick();
    void openfolderbuttonClick();
    void FormResize();

    // Files and folders dragged onto the window: whether a drop is taken now, and the
    // drop itself (filelist/add_music.cpp).
    bool FormDragOver();
    void FormDragDrop(const std::vector<std::string>& paths);
};

// The one main window, assigned before FormCreate runs.
extern TForm1* Form1;

// Start-up: default folders, layout, formats, step 1, backdrop, window size.
void InitMainWindow();

// Places the controls for the window's size: at 650 x 400 where the layout rules put
// them; a larger window moves and widens them (main/layout_rules.h). While the failure
// list shows, the job grid makes room for it.
void ArrangeWindow();

}  // namespace vk
