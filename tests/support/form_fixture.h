// A fixture that builds the real TForm1 offscreen over a private app folder and
// home folder, with every dialog, message box and shell call scripted.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main/main_window.h"
#include "support/support.h"

// Test code speaks the program's names unqualified.
using namespace vk;

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the built app folder (program data, codecs, images; tools linked) to a
    // temporary app folder. Call before CreateForm to change its content.
    std::string AppFolder() const { return appDir_; }
    std::string Home() const { return home_; }
    std::string Documents() const { return home_ + "/Documents"; }
    std::string ConfigDir() const { return home_ + "/.config"; }
    TempDir& Temp() { return tmp_; }

    // Creates TForm1, assigns Form1 and runs FormCreate through the error boundary.
    void CreateForm();
    TForm1& F() { return *form_; }

    // Message boxes shown (title, text), and folders opened in the shell.
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> openedFolders;
    std::vector<std::string> MessageTexts() const;

    // Scripts the next dialogs: each call answers one Execute.
    void ScriptFolderDialog(bool confirm, const std::string& folder = "");
    void ScriptFileDialog(bool confirm, const std::vector<std::string>& files = {});
    // Scripts the next question's answer (the index of its button); an unscripted
    // question is answered with its last button and fails the test.
    void ScriptQuestion(int answer) { questionAnswers_.push_back(answer); }
    struct Question {
        std::string title, text;
        std::vector<std::string> buttons;
    };
    std::vector<Question> questions;
    int folderDialogCalls = 0;
    int fileDialogCalls = 0;
    std::vector<std::string> folderDialogTitles;
    std::vector<std::string> folderDialogStarts;

private:
    TempDir tmp_;
    std::string appDir_, home_, oldCwd_;
    std::unique_ptr<TForm1> form_;
    std::vector<std::pair<bool, std::string>> folderAnswers_;
    std::vector<std::pair<bool, std::vector<std::string>>> fileAnswers_;
    std::vector<int> questionAnswers_;
};
