// The Options dialog: one control for each of the batch options, shown from step 2.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "settings/options_rules.h"

class QDialog;

namespace vk {

// What the line under the name template says for the template as typed: the output
// path of an example file, or (error) why the template cannot be used.
struct TemplatePreview {
    std::string text;
    bool error = false;
};

class OptionsDialog {
public:
    // `checkTemplate` tells why a name template cannot be used (empty: it can); OK
    // stays open while it says so.
    explicit OptionsDialog(std::function<std::string(const std::string&)> checkTemplate);
    ~OptionsDialog();
    OptionsDialog(const OptionsDialog&) = delete;
    OptionsDialog& operator=(const OptionsDialog&) = delete;

    // Shows under the name template what `preview` says, again with every change of the
    // template or of "Beside each source"; without it the line stays hidden.
    void SetPreview(
        std::function<TemplatePreview(const std::string& nameTemplate, bool beside)> preview);

    void Set(const BatchOptions& options);
    // The options as the controls hold them.
    BatchOptions Get() const;
    // Shows the dialog modally; true when the user pressed OK.
    bool Execute();

    // The toolkit dialog, for tests that click.
    QDialog* Widget() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The dialog's title and its button's caption in step 2.
inline constexpr const char* OptionsTitle = "Options";
inline constexpr const char* OptionsButtonCaption = "Options\u2026";

}  // namespace vk
