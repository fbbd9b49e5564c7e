#include "settings/settings_file.h"

#include <algorithm>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/desktop.h"
#include "settings/quality.h"
#include "settings/settings_rules.h"
#include "settings/settings_window.h"
#include "settings/window_options.h"

namespace vk {

namespace {
// A stored index names an entry. An index beyond the list (formats removed since the
// save) or -1 keeps the format preselected at start-up.
std::vector<std::string> FormatNames(const ComboBox& formats) {
    std::vector<std::string> names;
    for (int i = 0; i < formats.Count(); ++i) names.push_back(formats.Item(i));
    return names;
}

void RestoreFormat(ComboBox& formats, int position) {
    const int index = FormatAtStoredPosition(position, FormatNames(formats));
    if (index >= 0 && index < formats.Count()) formats.SetItemIndex(index);
}

void Loaded(SettingKey key) { TheSettingsWindow().settingsloaded[static_cast<size_t>(key)] = true; }

SettingValues CurrentSettings() {
    const SettingsWindow& f = TheSettingsWindow();
    std::string mode = f.spSkinButton1.Caption();
    if (mode == f.amodecaption) mode = f.amodeline;
    return {IntToStr(StoredFormatPosition(f.spSkinComboBox1.ItemIndex(),
                                          FormatNames(f.spSkinComboBox1))),
            IntToStr(f.spSkinTrackBar1.Value()),
            mode,
            f.sourcefolder,
            f.destfolder,
            f.jobsline};
}

// The settings file's lines now; none when there is no file or it cannot be read.
std::vector<std::string> LinesNow(const std::string& path) {
    if (!RegularFileExists(path)) return {};
    try {
        TextLines lines;
        lines.SetText(AdjustLineBreaks(ReadFileBytes(path)));
        return lines.Lines();
    } catch (const Error&) {
        return {};
    }
}
}  // namespace

std::string MyDocumentsFolder() {
    std::string folder = DocumentsFolderPath();
    if (folder.empty()) throw Error("Could not determine My Documents path");
    return folder;
}

std::string AppDataFolder() {
    std::string folder = ConfigFolderPath();
    if (folder.empty()) throw Error("Could not determine Application Data");
    return folder;
}

void LoadSettings() {
    SettingsWindow& f = TheSettingsWindow();
    f.settingsloaded.fill(false);
    f.windowsizeloaded = false;
    f.amodeline.clear();
    f.amodecaption.clear();
    WindowOptions() = {};
    f.appdatafolder = IncludeTrailingSlash(AppDataFolder());
    f.Memo1.Clear();
    const std::string path = f.appdatafolder + SettingsFileName;
    if (!FileExists(path)) {
        // The first run: the start values are the settings.
        f.settingsloaded.fill(true);
        WindowOptions().loaded = true;
        f.windowsizeloaded = true;
        return;
    }
    // Lines may end in CR LF, CR or LF. A pipe or device is refused, not read.
    f.Memo1.SetText(AdjustLineBreaks(ReadFileBytes(path)));
    // The options' lines are read whole, whatever a bad settings line below does.
    WindowOptions() = {ReadOptionLines(f.Memo1.Lines()), true};
    // A window the user made larger opens as large again.
    if (const std::optional<WindowSize> size = ReadWindowSize(f.Memo1.Lines(), StartWindowSize))
        f.takeWindowSize(*size);
    f.windowsizeloaded = true;
    const int lineCount = f.Memo1.Count();
    for (int i = 0; i < lineCount; ++i) {
        // A line may count for several keys; a later line for the same key wins.
        const std::string& line = f.Memo1.Line(i);
        if (IsOptionLine(line)) continue;
        const std::string s = " " + line;
        if (Contains(s, SettingTest(SettingKey::Codec))) {
            RestoreFormat(f.spSkinComboBox1, StrToInt(SettingValue(line, SettingKey::Codec)));
            Loaded(SettingKey::Codec);
        }
        if (Contains(s, SettingTest(SettingKey::Audio))) {
            f.spSkinTrackBar1.SetValue(StrToInt(SettingValue(line, SettingKey::Audio)));
            Loaded(SettingKey::Audio);
        }
        if (Contains(s, SettingTest(SettingKey::AMode))) {
            f.amodeline = SettingValue(line, SettingKey::AMode);
            f.spSkinButton1.SetCaption(f.amodeline);
            f.amodecaption = f.spSkinButton1.Caption();
            Loaded(SettingKey::AMode);
        }
        if (Contains(s, SettingTest(SettingKey::Source))) {
            f.sourcefolder = SettingValue(line, SettingKey::Source);
            Loaded(SettingKey::Source);
        }
        // Tested without its colon, so a folder named "...Destination..." counts too.
        if (Contains(s, SettingTest(SettingKey::Destination))) {
            f.destfolder = SettingValue(line, SettingKey::Destination);
            Loaded(SettingKey::Destination);
        }
        // How many jobs run at once, when the user says so.
        if (Contains(s, SettingTest(SettingKey::Jobs))) {
            const std::string value = SettingValue(line, SettingKey::Jobs);
            f.jobs = std::max(1, StrToInt(value));
            f.jobsline = value;
            Loaded(SettingKey::Jobs);
        }
    }
    // A key the file does not hold keeps its start value, which is then the setting.
    f.settingsloaded.fill(true);
    f.spSkinLabel4.SetCaption(f.destfolder);
    spSkinTrackBar1Change();
}

void RecordSettingsBaseline() { TheSettingsWindow().settingsbaseline = CurrentSettings(); }

void SaveSettings() {
    SettingsWindow& f = TheSettingsWindow();
    const std::string folder = AppDataFolder();
    const std::string path = IncludeTrailingSlash(folder) + SettingsFileName;
    // What was never read is written back as the file holds it, and a start-up that
    // stopped before reading anything leaves the file alone.
    const std::vector<std::string> fileLines = LinesNow(path);
    const WindowOptionsState& options = WindowOptions();
    std::vector<std::string> lines = SettingsFileLines(
        SettingsToSave(CurrentSettings(), f.settingsbaseline, f.settingsloaded,
                       ReadStoredSettings(fileLines)),
        options.loaded ? std::optional<BatchOptions>(options.options) : std::nullopt, fileLines);
    // The size as it is now, when the file's was read or the user changed it since.
    const WindowSize size = f.windowSize();
    if (f.windowsizeloaded || size != StartWindowSize)
        lines = WithWindowSize(std::move(lines), size, StartWindowSize);
    if (lines.empty()) return;
    // A link (dotfiles kept in a repository) stays a link: its file is written.
    const std::string target = FollowLinks(path);
    if (PathExists(target) && !RegularFileExists(target)) throw Error(NotRegularFileText(path));
    // The user keeps these settings as they are.
    if (ReadOnlyFile(target)) return;
    f.Memo1.Clear();
    for (const std::string& line : lines) f.Memo1.Add(line);
    // A fresh account may have no configuration folder yet.
    ForceDirectories(folder);
    // Written beside the old file and renamed over it: an interrupted save leaves
    // the old settings whole. The file keeps its permissions (0600 stays 0600).
    WriteFileAtomic(path, f.Memo1.Text());
}

void spSkinButton19Click() {
    SettingsWindow& f = TheSettingsWindow();
    SelectDirectoryDialog& dialog = f.spSkinSelectDirectoryDialog1;
    // The dialog is shared with the folder add, whose title would ask for music.
    dialog.Title = "Select Destination Folder";
    dialog.Directory = f.destfolder;
    if (dialog.Execute()) f.destfolder = ReplaceFirst(dialog.Directory, "//", "/");
    f.destfolder = IncludeTrailingSlash(f.destfolder);
    f.spSkinLabel4.SetCaption(f.destfolder);
}

}  // namespace vk
