#include "settings/settings_file.h"

#include "main/main_window.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strutil.h"
#include "settings/line_breaks.h"

namespace {
// The keys as written, padded to their fixed widths; the first is one blank shorter.
constexpr const char* kCodecKey = "Codec:      ";
constexpr const char* kAudioKey = "Audio:       ";
constexpr const char* kModeKey = "AMode:       ";
constexpr const char* kSourceKey = "Source:      ";
constexpr const char* kDestKey = "Destination: ";

// The line (with a blank in front) without the first `key`, trimmed.
std::string ValueOf(const std::string& s, const std::string& key) {
    return Trim(ReplaceFirst(s, key, ""));
}

// A stored index names an entry, or none (-1). An index beyond the list (formats
// removed since the save) keeps the format preselected at start-up.
void RestoreFormat(ComboBox& formats, int index) {
    if (index == -1 || (index >= 0 && index < formats.Count())) formats.SetItemIndex(index);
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
    TForm1& f = *Form1;
    appdatafolder = IncludeTrailingSlash(AppDataFolder());
    f.Memo1.Clear();
    const std::string path = appdatafolder + SettingsFileName;
    if (!FileExists(path)) return;
    // Lines may end in CR LF, CR or LF.
    f.Memo1.SetText(AdjustLineBreaks(ReadFileBytes(path)));
    const int lineCount = f.Memo1.Count();
    for (int i = 0; i < lineCount; ++i) {
        // A line may count for several keys; a later line for the same key wins.
        const std::string s = " " + f.Memo1.Line(i);
        if (Contains(s, "Codec:")) RestoreFormat(f.spSkinComboBox1, StrToInt(ValueOf(s, "Codec:")));
        if (Contains(s, "Audio:")) f.spSkinTrackBar1.SetValue(StrToInt(ValueOf(s, "Audio:")));
        if (Contains(s, "AMode:")) f.spSkinButton1.SetCaption(ValueOf(s, "AMode:"));
        if (Contains(s, "Source:")) sourcefolder = ValueOf(s, "Source:");
        // Tested without its colon, so a folder named "...Destination..." counts too.
        if (Contains(s, "Destination")) destfolder = ValueOf(s, "Destination:");
    }
    f.spSkinLabel4.SetCaption(destfolder);
    f.spSkinTrackBar1Change();
}

void SaveSettings() {
    TForm1& f = *Form1;
    const std::string folder = AppDataFolder();
    const std::string path = IncludeTrailingSlash(folder) + SettingsFileName;
    f.Memo1.Clear();
    f.Memo1.Add(kCodecKey + IntToStr(f.spSkinComboBox1.ItemIndex()));
    f.Memo1.Add(kAudioKey + IntToStr(f.spSkinTrackBar1.Value()));
    f.Memo1.Add(kModeKey + f.spSkinButton1.Caption());
    f.Memo1.Add(kSourceKey + sourcefolder);
    f.Memo1.Add(kDestKey + destfolder);
    // A fresh account may have no configuration folder yet.
    ForceDirectories(folder);
    // Written beside the old file and renamed over it: an interrupted save leaves
    // the old settings whole.
    WriteFileAtomic(path, f.Memo1.Text());
}

void TForm1::spSkinButton19Click() {
    SelectDirectoryDialog& dialog = spSkinSelectDirectoryDialog1;
    // The dialog keeps the title of the last folder add; before any, it has none.
    if (dialog.Title.empty()) dialog.Title = "Select Destination Folder";
    dialog.Directory = destfolder;
    if (dialog.Execute()) destfolder = ReplaceFirst(dialog.Directory, "//", "/");
    destfolder = IncludeTrailingSlash(destfolder);
    spSkinLabel4.SetCaption(destfolder);
}
