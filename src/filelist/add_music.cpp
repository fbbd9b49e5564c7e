#include "filelist/add_music.h"

#include <array>
#include <vector>

#include "filelist/file_list.h"
#include "main/main_window.h"
#include "main/wizard.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/strutil.h"

namespace {
// In the order of the test; the same set as the file dialog's first filter.
constexpr std::array<const char*, 22> kMusicExtensions = {
    "aac", "ac3",  "amr", "au",  "aud", "cda", "cdr", "cmf", "dsp", "flac", "m4a",
    "mid", "midi", "mp2", "mp3", "mpa", "ogg", "pcm", "ra",  "wav", "wma",  "wave"};

const char* const kMusicFilter =
    "Music Files|*.aac;*.ac3;*.amr;*.au;*.aud;*.cda;*.cdr;*.cmf;*.dsp;*.flac;*.m4a;*.mid;*.midi;"
    "*.mp2;*.mp3;*.mpa;*.ogg;*.pcm;*.ra;*.wma;*.wav;*.wave;|All Files|*.*";

// The mask and list of the ScanFolderTree call that ScanFolder serves.
const std::string* scanMask = nullptr;
TextLines* scanList = nullptr;

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

std::array<Button*, 8> AddButtons(TForm1& f) {
    return {&f.button1, &f.button2, &f.button3, &f.button4,
            &f.button5, &f.button6, &f.button7, &f.button8};
}

// The window as it was before an add disabled its buttons; Restore puts it back
// when the add fails, so the step stays usable.
class WindowState {
public:
    explicit WindowState(TForm1& f) : f_(f), statusVisible_(f.status.Visible()) {
        for (size_t i = 0; i < enabled_.size(); ++i) enabled_[i] = AddButtons(f)[i]->Enabled();
    }
    void Restore() {
        for (size_t i = 0; i < enabled_.size(); ++i) AddButtons(f_)[i]->SetEnabled(enabled_[i]);
        f_.status.SetVisible(statusVisible_);
    }

private:
    TForm1& f_;
    bool statusVisible_;
    std::array<bool, 8> enabled_{};
};

void DisableAddButtons(TForm1& f) {
    for (Button* b : AddButtons(f)) b->SetEnabled(false);
}
}  // namespace

void AddMusicFiles() {
    TForm1& f = *Form1;
    f.status.Clear();
    OpenDialog& dialog = f.spSkinOpenDialog1;
    dialog.Filter = kMusicFilter;
    dialog.Title = "Select Music File(s)";
    dialog.FileName = "Music File";
    dialog.InitialDir = sourcefolder;
    // FilterIndex is left alone: the dialog reopens with the filter chosen last.
    if (!dialog.Execute()) return;
    // A pipe, socket or device under a music name is no music: reading it would hang.
    std::vector<std::string> files, refused;
    for (const std::string& path : dialog.Files)
        (RegularFileExists(path) ? files : refused).push_back(path);
    if (!files.empty()) {
        sourcefolder = ExtractFilePath(files.front());
        DisableAddButtons(f);
        for (const std::string& path : files) AppendFileRow(path, ExtractFilePath(path));
        ShowListStep();
    }
    if (!refused.empty()) throw Error(NotAddedText(refused));
}

std::string NotAddedText(const std::vector<std::string>& paths) {
    constexpr size_t kShown = 10;
    if (paths.size() == 1)
        return "\"" + paths.front() + "\" is not a regular file (a pipe, socket or device) " +
               "and was not added.";
    std::string text = "These are not regular files (pipes, sockets or devices) and were not added:";
    for (size_t i = 0; i < paths.size() && i < kShown; ++i) text += "\n" + paths[i];
    if (paths.size() > kShown)
        text += "\nand " + IntToStr(static_cast<int64_t>(paths.size() - kShown)) + " more";
    return text;
}

void AddMusicFolder() {
    TForm1& f = *Form1;
    f.status.Clear();
    SelectDirectoryDialog& dialog = f.spSkinSelectDirectoryDialog1;
    dialog.Directory = sourcefolder;
    dialog.Title = "Select Music Folder";
    if (!dialog.Execute()) return;
    const std::string chosen = dialog.Directory;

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

    std::string folder = IncludeTrailingSlash(ReplaceFirst(chosen, "//", "/"));
    sourcefolder = folder;
    f.Memo1.Clear();
    ScanFolderTree(folder, "*.*", f.Memo1);

    // Every file found, the chosen folder's own included, before the music test.
    std::vector<std::string>& candidates = f.ListBox1;
    candidates.clear();
    candidates.reserve(static_cast<size_t>(f.spSkinFileListBox1.Count() + f.Memo1.Count()));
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

    for (const std::string& candidate : candidates) {
        if (!IsMusicFile(candidate)) continue;
        ProcessMessages();
        AppendFileRow(candidate, folder);
    }
    ShowListStep();
}

void ScanFolderTree(const std::string& folder, const std::string& mask, TextLines& list) {
    Form1->status.Add("Scanning folders");
    list.Clear();
    if (folder.empty()) return;
    const std::string* outerMask = scanMask;
    TextLines* outerList = scanList;
    scanMask = &mask;
    scanList = &list;
    try {
        ScanFolder(folder);
    } catch (...) {
        scanMask = outerMask;
        scanList = outerList;
        throw;
    }
    scanMask = outerMask;
    scanList = outerList;
}

void ScanFolder(const std::string& folder) {
    const std::string base = IncludeTrailingSlash(folder);
    if (!scanMask || !scanList) return;  // only inside ScanFolderTree
    std::vector<DirEntry> entries;
    if (!ListFolder(base, entries)) return;  // an unreadable sub-folder adds nothing
    ListBox& status = Form1->status;
    for (const DirEntry& entry : entries) {
        if (stoprequested) break;
        // Hidden folders are never entered. Links to folders are not followed either:
        // a link back up the tree would make the scan endless.
        if (!entry.isDir || entry.isLink || IsHidden(entry.name)) continue;
        status.Add(entry.name);
        status.SetItemIndex(status.Count() - 1);
        ProcessMessages();
        CollectFiles(base + entry.name + "/", *scanMask, *scanList);
        ScanFolder(base + entry.name);
    }
}

void CollectFiles(const std::string& folder, const std::string& mask, TextLines& list) {
    std::vector<DirEntry> entries;
    if (!ListFolder(folder, entries)) return;
    for (const DirEntry& entry : entries)
        if (!entry.isDir && !entry.isSpecial && MatchesMask(entry.name, mask))
            list.Add(folder + entry.name);
}

bool IsMusicFile(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    const std::string test =
        " " + (dot == std::string::npos ? std::string() : Lower(name.substr(dot)));
    for (const char* extension : kMusicExtensions)
        if (Contains(test, extension)) return true;
    return false;
}

void TForm1::button5Click() { AddMusicFiles(); }

void TForm1::button6Click() { AddMusicFolder(); }
