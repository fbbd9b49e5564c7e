#include "settings/options_window.h"

#include "conversion/name_template_rules.h"
#include "platform/qt/options_dialog.h"
#include "settings/window_options.h"

namespace vk {

bool ShowOptions() {
    OptionsDialog dialog([](const std::string& text) { return ParseNameTemplate(text).error; });
    WindowOptionsState& state = WindowOptions();
    dialog.Set(state.options);
    if (!dialog.Execute()) return false;
    state.options = dialog.Get();
    // Chosen now: written at exit even when the file's lines were never read.
    state.loaded = true;
    return true;
}

}  // namespace vk
