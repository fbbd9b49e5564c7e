// What the command-line batch converts and how, decided without any window: the format,
// quality, channels, destination and jobs from the flags, the settings file and the
// defaults, and the files it lists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_rules.h"
#include "conversion/job_plan.h"
#include "settings/codec_rules.h"
#include "settings/settings_rules.h"

namespace vk {

// Whether the arguments ask for the command-line batch.
bool WantsCommandLineBatch(const std::vector<std::string>& args);

// The settings file's values as the window reads them, from the settings file in
// `configFolder`; none when there is no folder or no such file.
StoredSettings ReadSavedSettings(const std::string& configFolder);
// The settings file's lines (none when there is no file), for the options' own lines.
std::vector<std::string> ReadSavedLines(const std::string& configFolder);

struct ConvertChoice {
    CodecDefinition format;
    int step = DefaultQualityStep;
    std::string channels = DefaultChannels;  // as the quality and the format leave them
    std::string dest;  // absolute, ending in '/'; empty: each file beside its source
    int jobs = 0;      // 0: as many as processors
    // A --mono or --stereo that the quality or the format overrules, to be said first.
    std::string notice;
    // A mistake in the options (exit code 2), or what else keeps the batch from
    // starting (exit code 1). Nothing is converted when either is set.
    std::string usageError, error;
};

// Flags win over the settings file (`saved`, read only with --use-settings), the settings
// file over the defaults; the window's channel rules apply last, with the bitrate of the
// batch's options (`batch`, see BatchOptionsOf) where one is beyond the slider.
// `documentsFolder` is asked only when neither names a destination (empty: unknown).
ConvertChoice ChooseConversion(const ConvertOptions& options,
                               const std::vector<CodecDefinition>& formats,
                               const StoredSettings& saved,
                               const std::function<std::string()>& documentsFolder,
                               const BatchOptions& batch = {});

struct ConvertFiles {
    std::vector<PlanFile> files;
    std::string usageError;  // a path that does not exist, or is no file nor folder
    // Why a CUE sheet could not be used (its audio is then listed as it is), once each.
    std::vector<std::string> sheetProblems;
    // With `others`: the files of the folders that are no music (covers, playlists).
    std::vector<std::string> others;
};

// Each file as a file add takes it, each folder as a folder add (the destination `dest`
// is not scanned where it lies inside).
ConvertFiles ListConvertFiles(const std::vector<std::string>& paths, const std::string& dest,
                              bool others = false);

// The batch's inputs for the plan.
BatchInputs ConvertBatchInputs(const ConvertChoice& choice, const std::string& appfolder,
                               std::vector<PlanFile> files);

}  // namespace vk
