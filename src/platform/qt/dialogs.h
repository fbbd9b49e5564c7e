// The skinned dialogs. Each has a test seam that scripts the user's answer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vk {

// Multi-select file-open dialog; the picked files must exist.
class OpenDialog {
public:
    // "Name|pattern;pattern|Name|pattern" as the filter text.
    std::string Filter;
    std::string Title;
    std::string FileName;
    std::string InitialDir;
    // 1-based index of the selected filter; the dialog updates it to the user's last choice.
    int FilterIndex = 1;

    // Shows the dialog; true when the user confirmed. Files then holds the full paths.
    bool Execute();
    std::vector<std::string> Files;

    // Test seam: while set, Execute asks the script instead of showing the dialog.
    // The script fills `dialog.Files` (and may change FilterIndex) and returns the answer.
    using Script = std::function<bool(OpenDialog& dialog)>;
    static void SetScript(Script script);
};

// Folder dialog with OK and Cancel, no tool bar.
class SelectDirectoryDialog {
public:
    std::string Title;
    // Start folder on input; the chosen folder (no trailing '/', except the root) on output.
    std::string Directory;

    bool Execute();

    using Script = std::function<bool(SelectDirectoryDialog& dialog)>;
    static void SetScript(Script script);
};

// The skinned message box component.
class MessageDialog {
public:
    // Modal, no icon, one "OK" button that is default and cancel, centred on the screen.
    void Show(const std::string& title, const std::string& text);
};

// The message box itself, without the test seam of ShowMessageBox.
void ShowModalMessageBox(const std::string& title, const std::string& text);

// A modal question with buttons of its own; "&Replace" gives the button the key Alt+R.
// Returns the index of the button pressed. Enter presses `defaultButton`; Escape and the
// window's close give `escapeButton`.
int AskQuestion(const std::string& title, const std::string& text,
                const std::vector<std::string>& buttons, int defaultButton, int escapeButton);
// Test seam: while set, AskQuestion hands the question to the hook, which answers it.
using QuestionHook = std::function<int(const std::string& title, const std::string& text,
                                       const std::vector<std::string>& buttons)>;
void SetQuestionHook(QuestionHook hook);

}  // namespace vk
