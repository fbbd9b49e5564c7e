// What each subsystem reaches of the window: the form's controls and the program's
// state, handed to it as one narrow part per subsystem. TForm1 holds the parts; each
// subsystem finds its own through its accessor (TheToolWindow() and so on).
#pragma once

#include "conversion/batch_window.h"
#include "filelist/list_window.h"
#include "playback/preview_window.h"
#include "settings/settings_window.h"
#include "toolproc/tool_window.h"

namespace vk {

class TForm1;

ToolWindow ToolWindowOf(TForm1& f);
PreviewWindow PreviewWindowOf(TForm1& f);
ListWindow ListWindowOf(TForm1& f);
SettingsWindow SettingsWindowOf(TForm1& f);
BatchWindow BatchWindowOf(TForm1& f);

}  // namespace vk
