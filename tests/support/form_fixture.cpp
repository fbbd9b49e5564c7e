/*
 * Prepares and undoes the surroundings in which a test runs the real main window. SetUp points the
 * environment at a private home, fills a private app folder and installs hooks that record what
 * the window shows and answer from queues the test fills. CreateForm is a separate step, so that a
 * test can change the app folder or script answers first. TearDown ends a running tool while the
 * form still exists, then drops the form, the hooks and the shared app state.
 */
#include "support/form_fixture.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

#include "platform/posix/files.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"
#include "platform/qt/dialogs.h"

using namespace vk;

namespace fs = std::filesystem;

void FormFixture::SetUp() {
    char cwd[4096];
    oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    home_ = tmp_ / "home";
    MakeDirs(home_ + "/Documents");
    MakeDirs(home_ + "/.config");
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");

    // The trailing slash matters: the names below are appended as plain text, giving "app/images"
    // and not "appimages".
    appDir_ = tmp_ / "app/";
    MakeDirs(appDir_);
    const fs::path built = AppDir();
    fs::copy(built / "images", appDir_ + "images", fs::copy_options::recursive);
    fs::copy(built / "codecs", appDir_ + "codecs", fs::copy_options::recursive);
    // Linked, not copied: a write inside this folder would reach the built one.
    fs::create_directory_symlink(built / "tools", appDir_ + "tools");
    SetExecutableFolder(appDir_);

    SetMessageBoxHook([this](const std::string& title, const std::string& text) {
        messages.emplace_back(title, text);
    });
    SetShellOpenHook([this](const std::string& folder) { openedFolders.push_back(folder); });
    SetQuestionHook([this](const std::string& title, const std::string& text,
                           const std::vector<std::string>& buttons) {
        questions.push_back({title, text, buttons});
        if (questionAnswers_.empty()) {
            ADD_FAILURE() << "unexpected question: " << title << ": " << text;
            // An index, so with three buttons the answer is 2.
            return static_cast<int>(buttons.size()) - 1;
        }
        const int answer = questionAnswers_.front();
        questionAnswers_.erase(questionAnswers_.begin());
        return answer;
    });
    SelectDirectoryDialog::SetScript([this](SelectDirectoryDialog& d) {
        ++folderDialogCalls;
        folderDialogTitles.push_back(d.Title);
        folderDialogStarts.push_back(d.Directory);
        // An unscripted dialog counts as cancelled and, unlike a question, does not fail the test.
        if (folderAnswers_.empty()) return false;
        auto [confirm, folder] = folderAnswers_.front();
        folderAnswers_.erase(folderAnswers_.begin());
        if (confirm) d.Directory = folder;
        return confirm;
    });
    OpenDialog::SetScript([this](OpenDialog& d) {
        ++fileDialogCalls;
        if (fileAnswers_.empty()) return false;
        auto [confirm, files] = fileAnswers_.front();
        fileAnswers_.erase(fileAnswers_.begin());
        if (confirm) d.Files = files;
        return confirm;
    });
}

void FormFixture::TearDown() {
    if (form_) {
        // Nothing may run on after the test: end any tool the test left running.
        app.stoprequested = true;
        if (app.toolrunning) {
            try {
                form_->JvCreateProcess1.Terminate();
            } catch (...) {
            }
            // Events handled during this wait can still reach the form, so it must finish before
            // Form1 is cleared.
            WaitWhile(app.toolrunning);
        }
    }
    Form1 = nullptr;
    form_.reset();
    // The hooks hold this fixture's address, which is invalid once the test is over.
    SetMessageBoxHook(nullptr);
    SetShellOpenHook(nullptr);
    SetQuestionHook(nullptr);
    SelectDirectoryDialog::SetScript(nullptr);
    OpenDialog::SetScript(nullptr);
    SetExecutableFolder("");
    if (chdir(oldCwd_.c_str()) != 0) {
    }
    // The state is global and would otherwise carry over into the next test.
    app = AppState{};
}

void FormFixture::CreateForm() {
    form_ = std::make_unique<TForm1>();
    // Must come before FormCreate, which is called through this pointer.
    Form1 = form_.get();
    Guard([] { Form1->FormCreate(); });
}

std::vector<std::string> FormFixture::MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(m.second);
    return texts;
}

void FormFixture::ScriptFolderDialog(bool confirm, const std::string& folder) {
    folderAnswers_.emplace_back(confirm, folder);
}

void FormFixture::ScriptFileDialog(bool confirm, const std::vector<std::string>& files) {
    fileAnswers_.emplace_back(confirm, files);
}
