// Helpers for the conversion tests: output formats, file rows and quality set
// straight into the form's controls, as the settings and the file list leave them.
#pragma once

#include <string>
#include <vector>

#include "support/form_fixture.h"

// Test code speaks the program's names unqualified.
using namespace vk;

class ConversionFixture : public FormFixture {
protected:
    struct Format {
        std::string name, tool, code, ext;
    };

    // Replaces the format list and the codec table, then selects `selected`.
    void SetFormats(const std::vector<Format>& formats, int selected = 0);
    void SetFormat(const std::string& tool, const std::string& code, const std::string& ext) {
        SetFormats({{"Test", tool, code, ext}});
    }
    // The quality step, then the channel-mode caption ("Mono" or "Stereo").
    void SetQuality(int step, const std::string& channels);
    // Empties the file list, then adds one row per (path, source root).
    void SetFiles(const std::vector<std::pair<std::string, std::string>>& files);

    // The counts of the summary a batch leaves where its gauge was ("2 converted, 1
    // failed, 0 skipped"), when it ends in " in M:SS" as it must; else the whole text.
    static std::string SummaryCounts(const std::string& summary);

    // One job row's eleven cells.
    std::vector<std::string> JobRow(int row);
    // The command line of a job, and that line split as the runner splits it.
    std::string CommandLineOf(int row);
    std::vector<std::string> ArgumentsOf(int row);
};
