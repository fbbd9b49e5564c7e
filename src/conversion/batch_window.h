// What the job builder and the batch run reach beyond their own subsystem: the job grid
// and gauge, the file list and settings they read, the message box, the shared state
// they read and set, and the window's own record of the last batch. The main window
// provides it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/batch_rules.h"
#include "conversion/job_rules.h"
#include "library/mirror_rules.h"
#include "platform/posix/text_lines.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/form.h"
#include "platform/qt/string_grid.h"

namespace vk {

class BatchEngine;

// The last batch, as RunJobs and BuildJobs leave it.
struct BatchRecord {
    int jobs = 0;
    int unconverted = 0;                // failed or skipped
    BatchTally tally;                   // how its jobs have ended so far
    bool ranToEnd = false;              // not cut short by "Back" or the close
    int64_t startedms = 0;              // when it began (MonotonicMs)
    std::string format;                 // the format the job grid was written for
    std::string linkfallback;           // why links asked for were copies (said once), or empty
    std::optional<MirrorTally> mirror;  // with "Mirror the folder": what it moved and removed
    std::vector<std::string> failures;  // each failed job's name and why, in row order
};

struct BatchWindow {
    Form& form;
    StringGrid& convertgrid;
    Gauge& spSkinGauge1;
    MessageDialog& spSkinMessage1;
    TextLines& Memo1;  // the tool log
    // What the job builder reads: the codec table, the format list, the quality
    // controls and the file list.
    const StringGrid& StringGrid1;
    const ComboBox& spSkinComboBox1;
    const TrackBar& spSkinTrackBar1;
    const Button& spSkinButton1;
    const StringGrid& stringgrid2;
    BatchRecord& batch;
    BatchEngine*& engine;  // while a batch runs
    bool& toolrunning;
    bool& stoprequested;
    const bool& windowclosing;
    ExistingAnswer& existinganswer;
    const std::string& appfolder;
    const std::string& destfolder;
    const int& jobs;  // the settings' "Jobs:" value
    // The wizard is in its convert step: "Back" leaves it and ends the batch.
    std::function<bool()> converting;
};

BatchWindow& TheBatchWindow();

}  // namespace vk
