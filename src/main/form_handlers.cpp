// The window's event handlers whose work belongs to a subsystem: each hands the event
// to the subsystem's routine, most of them under the handler's own name there.
#include "conversion/batch.h"
#include "filelist/add_music.h"
#include "filelist/file_details.h"
#include "filelist/file_list.h"
#include "main/main_window.h"
#include "main/wizard.h"
#include "main/wizard_rules.h"
#include "playback/preview.h"
#include "settings/quality.h"
#include "settings/settings_file.h"
#include "toolproc/tool_runner.h"

namespace vk {

void TForm1::stringgrid2Click() { vk::stringgrid2Click(); }

void TForm1::JvCreateProcess1Read(const std::string& S, bool /*StartsOnNewLine*/) {
    ToolLineRead(S);
}

void TForm1::JvCreateProcess1Terminate(uint32_t ExitCode) {
    // Recorded before anything else runs, so a batch can tell how its job ended.
    app.lastend = {ExitCode, JvCreateProcess1.EndedByInterrupt(),
                   JvCreateProcess1.EndedByTerminate(), app.toollastline,
                   JvCreateProcess1.EndSignal()};
    ToolRunEnded();
    ContinuePreview();
}

void TForm1::button3Click() { vk::button3Click(); }

void TForm1::button4Click() { vk::button4Click(); }

void TForm1::button5Click() { AddMusicFiles(); }

void TForm1::button6Click() { AddMusicFolder(); }

// Delete Selected.
void TForm1::button7Click() { vk::button7Click(); }

// Delete All.
void TForm1::button8Click() { ShowSelectStep(); }

void TForm1::spSkinButton19Click() { vk::spSkinButton19Click(); }

void TForm1::Skip() { vk::Skip(); }

void TForm1::spSkinTrackBar1Change() { vk::spSkinTrackBar1Change(); }

void TForm1::spSkinButton1Click() { vk::spSkinButton1Click(); }

void TForm1::spSkinComboBox1Change() { vk::spSkinComboBox1Change(); }

bool TForm1::FormDragOver() {
    return DropAccepted(app.wizardstep, app.addingmusic, app.stoprequested);
}

void TForm1::FormDragDrop(const std::vector<std::string>& paths) {
    // The drop was taken a moment ago; what ran since may have changed the step.
    if (!FormDragOver()) return;
    AddMusicPaths(paths);
}

}  // namespace vk
