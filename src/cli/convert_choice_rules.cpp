#include "cli/convert_choice_rules.h"

#include <algorithm>
#include <optional>

#include "conversion/copy_rules.h"
#include "filelist/cue_sheet.h"
#include "filelist/music_finder.h"
#include "filelist/music_rules.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/posix/text_lines.h"
#include "settings/quality_rules.h"

namespace vk {

bool WantsCommandLineBatch(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--convert" || a == "--list-formats" || a == "--plan" || a == "--report")
            return true;
    }
    return false;
}

std::vector<std::string> ReadSavedLines(const std::string& configFolder) {
    if (configFolder.empty()) return {};
    const std::string path = IncludeTrailingSlash(configFolder) + SettingsFileName;
    if (!RegularFileExists(path)) return {};
    TextLines lines;
    lines.SetText(AdjustLineBreaks(ReadFileBytes(path)));
    return lines.Lines();
}

StoredSettings ReadSavedSettings(const std::string& configFolder) {
    return ReadStoredSettings(ReadSavedLines(configFolder));
}

namespace {
std::optional<int> StoredNumber(const std::optional<std::string>& text) {
    try {
        if (text) return StrToInt(*text);
    } catch (const Error&) {
    }
    return std::nullopt;
}

const std::optional<std::string>& Stored(const StoredSettings& saved, SettingKey key) {
    return saved[static_cast<size_t>(key)];
}

// Takes the window's saved format, quality, channels, destination and jobs into `c`;
// the format as its index in `names`, into `format` when it is one of them.
void TakeSavedSettings(const StoredSettings& saved, const std::vector<std::string>& names,
                       ConvertChoice& c, int& format) {
    const std::optional<int> index = StoredNumber(Stored(saved, SettingKey::Codec));
    if (index && FormatAtStoredPosition(*index, names) >= 0)
        format = FormatAtStoredPosition(*index, names);
    if (const std::optional<int> step = StoredNumber(Stored(saved, SettingKey::Audio)))
        c.step = std::clamp(*step, 2, 12);
    if (const auto& mode = Stored(saved, SettingKey::AMode)) c.channels = *mode;
    if (const auto& dest = Stored(saved, SettingKey::Destination)) c.dest = *dest;
    if (const std::optional<int> jobs = StoredNumber(Stored(saved, SettingKey::Jobs)))
        c.jobs = std::max(1, *jobs);
}

// The index of the format named `name` (any case), -1 for none.
int FormatNamed(const std::vector<CodecDefinition>& formats, const std::string& name) {
    int format = -1;
    for (size_t i = 0; i < formats.size(); ++i)
        if (SameText(formats[i].name, name)) format = static_cast<int>(i);
    return format;
}

// The flags' quality and channels over the saved ones, then the window's rules: low
// bitrates are mono, high ones stereo (a bitrate beyond the slider too), Ogg always
// stereo; a lossless format keeps each file's channels unless --mono is given.
void ChooseChannels(const ConvertOptions& o, int bitrateOption, ConvertChoice& c) {
    if (o.step) c.step = *o.step;
    if (o.mono) c.channels = *o.mono ? "Mono" : "Stereo";
    c.channels = ChannelCaptionForStep(ChannelRuleStep(c.step, bitrateOption), c.channels);
    if (FixedStereoFormat(c.format)) c.channels = "Stereo";
    if (IsLosslessFormat(c.format) && o.mono && *o.mono) c.channels = "Mono";
    c.notice = ChannelNotice(o.mono, c.channels, ChosenBitrate(c.step, bitrateOption), c.format);
}

// The destination of the flags, else the saved one, else the one in the documents
// folder; absolute, ending in '/'. False with the error set in `c` when there is none
// or it cannot be used.
bool ChooseDestination(const ConvertOptions& o, const std::function<std::string()>& documentsFolder,
                       ConvertChoice& c) {
    if (o.dest) c.dest = *o.dest;
    if (c.dest.empty()) {
        const std::string documents = documentsFolder ? documentsFolder() : "";
        if (documents.empty()) {
            c.error = "Could not determine My Documents path";
            return false;
        }
        c.dest = IncludeTrailingSlash(documents) + DestinationFolderName;
    }
    c.dest = IncludeTrailingSlash(AbsolutePath(c.dest));
    c.usageError = DestinationProblem(c.dest);
    return c.usageError.empty();
}
}  // namespace

ConvertChoice ChooseConversion(const ConvertOptions& o, const std::vector<CodecDefinition>& formats,
                               const StoredSettings& saved,
                               const std::function<std::string()>& documentsFolder,
                               const BatchOptions& batch) {
    std::vector<std::string> names;
    for (const CodecDefinition& f : formats) names.push_back(f.name);
    ConvertChoice c;
    int format = PreselectedFormat(names);
    if (o.useSettings) TakeSavedSettings(saved, names, c, format);
    if (o.format) {
        format = FormatNamed(formats, *o.format);
        if (format < 0) {
            c.usageError = UnknownFormatText(*o.format, names);
            return c;
        }
    }
    if (format < 0) {
        c.usageError = "no output format: give one with --format";
        return c;
    }
    c.format = formats[static_cast<size_t>(format)];
    ChooseChannels(o, batch.bitrate, c);
    // Beside their sources the files need no destination of their own.
    if (batch.beside) {
        c.dest.clear();
    } else if (!ChooseDestination(o, documentsFolder, c)) {
        return c;
    }
    if (o.jobs) c.jobs = *o.jobs;
    return c;
}

ConvertFiles ListConvertFiles(const std::vector<std::string>& paths, const std::string& dest,
                              bool others) {
    ConvertFiles listed;
    for (const std::string& path : paths) {
        if (!PathExists(path)) {
            listed.usageError = "no such file or folder: " + path;
            return listed;
        }
        if (!DirectoryExists(path) && !RegularFileExists(path)) {
            listed.usageError = path + " is not a regular file (a pipe, socket or device)";
            return listed;
        }
    }
    // A CUE sheet lists its album's tracks in place of the audio file; files named one
    // after another are one add, so that a sheet and its audio named together are one
    // album.
    const auto add = [&](const std::vector<std::string>& found, const std::string& root) {
        for (ListedMusic& row : ApplyCueSheets(found, &listed.sheetProblems))
            listed.files.push_back({std::move(row.name), row.path,
                                    root.empty() ? ExtractFilePath(row.path) : root,
                                    std::move(row.part)});
    };
    std::vector<std::string> named;
    for (const std::string& given : paths) {
        const std::string path = AbsolutePath(given);
        if (DirectoryExists(path)) {
            add(named, "");
            named.clear();
            const std::string root = IncludeTrailingSlash(path);
            add(FindMusicAndSheets(root, dest, {}, others ? &listed.others : nullptr), root);
        } else {
            named.push_back(path);
        }
    }
    add(named, "");
    return listed;
}

BatchInputs ConvertBatchInputs(const ConvertChoice& choice, const std::string& appfolder,
                               std::vector<PlanFile> files) {
    BatchInputs in;
    in.codec = choice.format;
    in.bitrate = BitrateOf(choice.step);
    in.channels = JobChannels(choice.format, choice.channels);
    in.appfolder = appfolder;
    in.destfolder = choice.dest;
    in.files = std::move(files);
    return in;
}

}  // namespace vk
