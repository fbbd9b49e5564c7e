// The window's side of the Options dialog: step 2's "Options…" button.
#pragma once

#include <optional>
#include <string>

#include "conversion/name_template_rules.h"

namespace vk {

// The file whose output the dialog shows under the name template, as the template is
// typed: its row, the destination and the format's extension.
struct OptionsExample {
    ListedSource file;
    std::string destfolder, ext;
};

// Shows the Options dialog on the window's options; OK keeps what it holds (saved
// with the other settings at exit) and returns true, Cancel changes nothing.
bool ShowOptions(const std::optional<OptionsExample>& example = std::nullopt);

}  // namespace vk
