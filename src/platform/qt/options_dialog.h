// The Options dialog: a form of fields, each a line edit, a check box, a list of
// choices, a number or a note, with OK and Cancel. What the fields mean is the settings' own
// business (settings/options_window.*).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;

namespace vk {

struct OptionsField {
    enum class Kind { Text, Check, Choice, Number, Note };
    Kind kind = Kind::Check;
    std::string name = {};   // the control's object name
    std::string label = {};  // in the form before it; empty: none
    // A check box's or a note's text; a line edit's placeholder.
    std::string text = {};
    std::vector<std::string> choices = {};  // a list's entries
    std::string help = {};                  // below a line edit: what it takes
    // A line edit's check: why its text (trimmed, when not empty) cannot be used;
    // empty when it can. OK stays open while it says so, the reason shown below the
    // line edit (object name: the field's name followed by "error").
    std::function<std::string(const std::string&)> check = {};
    // A number's range and step, its unit, and what its lowest value is shown as
    // (empty: the number).
    int lowest = 0, highest = 0, step = 1;
    std::string unit = {}, lowestText = {};
};

// What a field holds: a line edit its text (trimmed), a check box whether it is
// checked, a list the index of its entry, a number its value.
struct OptionsValue {
    std::string text;
    bool checked = false;
    int choice = 0;
    int number = 0;
};

// What the line under a line edit says for the values as they are now: a text, or
// (error) why they cannot be used.
struct OptionsPreview {
    std::string text;
    bool error = false;
};

class OptionsDialog {
public:
    OptionsDialog(const std::string& title, const std::vector<OptionsField>& fields);
    ~OptionsDialog();
    OptionsDialog(const OptionsDialog&) = delete;
    OptionsDialog& operator=(const OptionsDialog&) = delete;

    // One value per field, in the fields' order (a note's is not looked at).
    void Set(const std::vector<OptionsValue>& values);
    std::vector<OptionsValue> Get() const;
    // Adds an entry to the end of a list; returns its index.
    int AddChoice(size_t field, const std::string& text);
    // Shows under the line edit `field` what `preview` makes of the values, again with
    // every change of any field (object name: the field's name followed by "preview").
    void SetPreview(size_t field,
                    std::function<OptionsPreview(const std::vector<OptionsValue>&)> preview);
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
