#include "filelist/add_music.h"

#include <array>
#include <vector>

#include "filelist/cue_sheet.h"
#include "filelist/drop_rules.h"
#include "filelist/file_list.h"
#include "filelist/list_window.h"
#include "filelist/music_rules.h"
#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"

namespace vk {

namespace {
// The window as it was before an add disabled its buttons; Restore puts it back
// when the add fails, so the step stays usable.
class WindowState {
public:
    explicit WindowState(ListWindow& f) : f_(f), statusVisible_(f.status.Visible()) {
        for (size_t i = 0; i < enabled_.size(); ++i) enabled_[i] = f.buttons[i]->Enabled();
    }
    void Restore() {
        for (size_t i = 0; i < enabled_.size(); ++i) f_.buttons[i]->SetEnabled(enabled_[i]);
        f_.status.SetVisible(statusVisible_);
    }

private:
    ListWindow& f_;
    bool statusVisible_;
    std::array<bool, 8> enabled_{};
};

void DisableAddButtons(ListWindow& f) {
    for (Button* b : f.buttons) b->SetEnabled(false);
}

bool ListOnDisk(const std::string& folder, std::vector<DirEntry>& entries) {
    return ListFolder(folder, entries);
}

// Marks an add as under way, from its dialog to its end: a drop is refused meanwhile.
class AddUnderWay {
public:
    AddUnderWay() : outer_(TheListWindow().addingmusic) { TheListWindow().addingmusic = true; }
    ~AddUnderWay() { TheListWindow().addingmusic = outer_; }
    AddUnderWay(const AddUnderWay&) = delete;
    AddUnderWay& operator=(const AddUnderWay&) = delete;

private:
    bool outer_;
};

// The music dialogs open on the folder music came from last; when it is gone, on the
// user's music folder (or home), never on the program's own folders.
std::string MusicDialogStart() {
    const std::string& sourcefolder = TheListWindow().sourcefolder;
    if (DirectoryExists(sourcefolder)) return sourcefolder;
    return IncludeTrailingSlash(MusicFolderPath());
}

PathKind KindOf(const std::string& path) {
    if (DirectoryExists(path)) return PathKind::Folder;
    return PathExists(path) ? PathKind::File : PathKind::Missing;
}
}  // namespace

void AddMusicFiles() {
    ListWindow& f = TheListWindow();
    AddUnderWay adding;
    f.status.Clear();
    OpenDialog& dialog = f.spSkinOpenDialog1;
    dialog.Filter = MusicFilter;
    dialog.Title = "Select Music File(s)";
    dialog.FileName = "Music File";
    dialog.InitialDir = MusicDialogStart();
    // FilterIndex is left alone: the dialog reopens with the filter chosen last.
    if (!dialog.Execute()) return;
    std::vector<std::string> cueReasons;
    const std::vector<std::string> refused = AddChosenFiles(dialog.Files, &cueReasons);
    std::string text = refused.empty() ? "" : NotAddedText(refused);
    if (!cueReasons.empty()) text += (text.empty() ? "" : "\n\n") + CueReasonsText(cueReasons);
    if (!text.empty()) throw Error(text);
}

std::vector<std::string> AddChosenFiles(const std::vector<std::string>& chosen,
                                        std::vector<std::string>* cueReasons) {
    ListWindow& f = TheListWindow();
    AddUnderWay adding;
    // A pipe, socket or device under a music name is no music: reading it would hang.
    std::vector<std::string> files, refused;
    for (const std::string& path : chosen)
        (RegularFileExists(path) ? files : refused).push_back(path);
    if (!files.empty()) {
        f.sourcefolder = ExtractFilePath(files.front());
        DisableAddButtons(f);
        ListedFiles listed;
        for (const ListedMusic& music : ApplyCueSheets(files, cueReasons))
            if (listed.Add(music.path, music.part ? IntToStr(music.part->start) : ""))
                AppendMusicRow(music, ExtractFilePath(music.path));
        f.showListStep();
    }
    return refused;
}

void AddMusicFolder() {
    ListWindow& f = TheListWindow();
    AddUnderWay adding;
    f.status.Clear();
    SelectDirectoryDialog& dialog = f.spSkinSelectDirectoryDialog1;
    dialog.Directory = MusicDialogStart();
    dialog.Title = "Select Music Folder";
    if (!dialog.Execute()) return;
    std::vector<std::string> cueReasons;
    AddChosenFolder(dialog.Directory, &cueReasons);
    if (!cueReasons.empty()) throw Error(CueReasonsText(cueReasons));
}

void AddChosenFolder(const std::string& chosen, std::vector<std::string>* cueReasons) {
    ListWindow& f = TheListWindow();
    AddUnderWay adding;
    WindowState before(f);
    f.status.Show();
    DisableAddButtons(f);
    try {
        // Also enters the folder, which becomes the current directory. A folder that
        // cannot be entered or listed raises an error naming it and the reason.
        f.spSkinFileListBox1.Read(chosen, "*.*");
    } catch (...) {
        before.Restore();
        throw;
    }

    const std::string folder = IncludeTrailingSlash(ReplaceFirst(chosen, "//", "/"));
    f.sourcefolder = folder;
    f.Memo1.Clear();
    ScanFolderTree(folder, "*.*", f.Memo1);

    // Every file found, the chosen folder's own included, before the music test.
    std::vector<std::string>& candidates = f.ListBox1;
    candidates.clear();
    candidates.reserve(static_cast<size_t>(f.spSkinFileListBox1.Count()) +
                       static_cast<size_t>(f.Memo1.Count()));
    for (const std::string& name : f.spSkinFileListBox1.Items())
        candidates.push_back(folder + name);
    for (const std::string& line : f.Memo1.Lines())
        if (!Trim(line).empty()) candidates.push_back(line);

    f.status.Clear();
    f.status.Add(" ");
    f.status.Add("* Organizing " + IntToStr(static_cast<int64_t>(candidates.size())) +
                 " found files *");
    f.status.Add(" ");
    f.status.Add(" Please wait......");
    f.status.SetItemIndex(f.status.Count() - 1);
    f.status.SetItemIndex(f.status.Count() - 3);

    // A CUE sheet's tracks take the place of its album's audio file.
    std::vector<std::string> music;
    for (const std::string& candidate : candidates)
        if (IsMusicFile(candidate) || IsCueSheet(candidate)) music.push_back(candidate);
    ListedFiles listed;
    for (const ListedMusic& row : ApplyCueSheets(music, cueReasons, ProcessMessages)) {
        ProcessMessages();
        if (listed.Add(row.path, row.part ? IntToStr(row.part->start) : ""))
            AppendMusicRow(row, folder);
    }
    f.showListStep();
}

void ScanFolderTree(const std::string& folder, const std::string& mask, TextLines& list) {
    ListWindow& f = TheListWindow();
    ListBox& status = f.status;
    status.Add("Scanning folders");
    list.Clear();
    if (folder.empty()) return;
    std::vector<std::string> found;
    FolderScan scan;
    scan.mask = mask;
    scan.list = &found;
    scan.listFolder = ListOnDisk;
    scan.folderId = FolderIdOf;
    // Files converted into a folder below are no music to convert again.
    FolderIdOf(f.destfolder, scan.passOver);
    scan.entered = [&status](const std::string& name) {
        status.Add(name);
        status.SetItemIndex(status.Count() - 1);
        ProcessMessages();
    };
    scan.stop = [&f] { return f.stoprequested; };
    ScanFolder(folder, scan);
    for (std::string& path : found) list.Add(std::move(path));
}

void AddMusicPaths(const std::vector<std::string>& paths) {
    ListWindow& f = TheListWindow();
    AddUnderWay adding;
    const MusicPaths split = SplitMusicPaths(paths, KindOf);
    // One folder that cannot be read keeps none of the others out.
    std::vector<std::string> problems, cueReasons;
    if (!split.files.empty()) {
        f.status.Clear();
        const std::vector<std::string> refused = AddChosenFiles(split.files, &cueReasons);
        if (!refused.empty()) problems.push_back(NotAddedText(refused));
    }
    for (const std::string& folder : split.folders) {
        if (f.windowclosing) break;
        f.status.Clear();
        try {
            AddChosenFolder(folder, &cueReasons);
        } catch (const Error& e) {
            problems.push_back(e.what());
        }
    }
    if (!cueReasons.empty()) problems.push_back(CueReasonsText(cueReasons));
    if (problems.empty()) return;
    std::string text = problems.front();
    for (size_t i = 1; i < problems.size(); ++i) text += "\n\n" + problems[i];
    throw Error(text);
}

}  // namespace vk
