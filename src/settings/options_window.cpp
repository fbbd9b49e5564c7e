#include "settings/options_window.h"

#include "conversion/name_template_rules.h"
#include "platform/qt/options_dialog.h"
#include "settings/window_options.h"

namespace vk {

bool ShowOptions(const std::optional<OptionsExample>& example) {
    OptionsDialog dialog([](const std::string& text) { return ParseNameTemplate(text).error; });
    if (example)
        dialog.SetPreview([e = *example](const std::string& text, bool beside) {
            const NamePreview shown =
                PreviewNameTemplate(text, e.file, e.destfolder, e.ext, beside);
            return shown.error.empty() ? TemplatePreview{shown.path, false}
                                       : TemplatePreview{shown.error, true};
        });
    WindowOptionsState& state = WindowOptions();
    dialog.Set(state.options);
    if (!dialog.Execute()) return false;
    state.options = dialog.Get();
    // Chosen now: written at exit even when the file's lines were never read.
    state.loaded = true;
    return true;
}

}  // namespace vk
