// The window's side of the Options dialog: the batch options as the dialog's fields, and
// step 2's "Options…" button.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/name_template_rules.h"
#include "settings/options_rules.h"

namespace vk {

class OptionsDialog;

// The file whose output the dialog shows under the name template as the template is
// typed: its row, the destination and the format's extension.
struct OptionsExample {
    ListedSource file;
    std::string destfolder, ext;
};

// The Options dialog over the batch options: one field for each.
class BatchOptionsDialog {
public:
    BatchOptionsDialog();
    ~BatchOptionsDialog();
    BatchOptionsDialog(const BatchOptionsDialog&) = delete;
    BatchOptionsDialog& operator=(const BatchOptionsDialog&) = delete;

    void Set(const BatchOptions& options);
    // The options as the controls hold them.
    BatchOptions Get() const;
    // Shows the dialog modally; true when the user pressed OK.
    bool Execute();
    // Under the name template: the output path `example` gets with the template (and
    // "Beside each source") as they are, or why the template cannot be used.
    void ShowNameOf(const OptionsExample& example);
    OptionsDialog& Dialog() { return *dialog_; }

private:
    std::unique_ptr<OptionsDialog> dialog_;
    // What the hi-res cap's entries stand for: rate and bits; a cap from the settings
    // file that is none of them gets an entry of its own, so that OK keeps it.
    std::vector<std::pair<int, int>> caps_;
    // The options as they were set: those the dialog does not show stay as they are.
    BatchOptions base_;
};

// Shows the Options dialog on the window's options; OK keeps what it holds (saved
// with the other settings at exit) and returns true, Cancel changes nothing.
bool ShowOptions(const std::optional<OptionsExample>& example = std::nullopt);

}  // namespace vk
