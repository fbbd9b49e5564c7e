// A form fixture whose app folder holds chosen codec definition files.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/caesar_cipher.h"
#include "settings/codec_rules.h"
#include "support/form_fixture.h"

// Test code speaks the program's names unqualified.
using namespace vk;

class CodecFixture : public FormFixture {
protected:
    std::string CodecsDir() const { return AppFolder() + "codecs"; }

    // Replaces the shipped definitions by these files (name.dll, stored bytes as given).
    void UseStoredCodecs(const std::vector<std::pair<std::string, std::string>>& files) {
        std::filesystem::remove_all(CodecsDir());
        MakeDirs(CodecsDir());
        for (const auto& [name, bytes] : files) WriteFile(CodecsDir() + "/" + name, bytes);
    }

    // The same from plain texts, scrambled with the program's key.
    void UseCodecs(const std::vector<std::pair<std::string, std::string>>& plain) {
        std::vector<std::pair<std::string, std::string>> stored;
        for (const auto& [name, text] : plain)
            stored.emplace_back(name + ".dll", CaesarCipher::Encode(text, CodecKey));
        UseStoredCodecs(stored);
    }

    std::vector<std::string> FormatList() {
        std::vector<std::string> names;
        for (int i = 0; i < F().spSkinComboBox1.Count(); ++i)
            names.push_back(F().spSkinComboBox1.Item(i));
        return names;
    }

    // One row of the codec table: name, tool, code, ext.
    std::vector<std::string> CodecRow(int row) {
        std::vector<std::string> cells;
        for (int col = 0; col < 4; ++col) cells.push_back(F().StringGrid1.Cell(col, row));
        return cells;
    }
};
