#include "filelist/music_rules.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/posix/strutil.h"

namespace vk {

namespace {
// In the order of the test; the same set as the file dialog's first filter.
constexpr std::array<const char*, 22> kMusicExtensions = {
    "aac", "ac3",  "amr", "au",  "aud", "cda", "cdr", "cmf", "dsp", "flac", "m4a",
    "mid", "midi", "mp2", "mp3", "mpa", "ogg", "pcm", "ra",  "wav", "wma",  "wave"};

// Formats the engines decode that came later. They match only as the whole extension:
// as parts of a longer one they would take ".tape" ("ape") or ".wvx" ("wv") for music.
constexpr std::array<const char*, 8> kExactMusicExtensions = {".opus", ".aiff", ".aif", ".wv",
                                                              ".ape",  ".webm", ".mka", ".m4b"};

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }
}  // namespace

const char* const MusicFilter =
    "Music Files|*.aac;*.ac3;*.amr;*.au;*.aud;*.cda;*.cdr;*.cmf;*.dsp;*.flac;*.m4a;*.mid;*.midi;"
    "*.mp2;*.mp3;*.mpa;*.ogg;*.pcm;*.ra;*.wma;*.wav;*.wave;"
    "*.opus;*.aiff;*.aif;*.wv;*.ape;*.webm;*.mka;*.m4b;*.cue;|All Files|*.*";

bool IsMusicFile(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    const std::string extension =
        dot == std::string::npos ? std::string() : Lower(name.substr(dot));
    const std::string test = " " + extension;
    for (const char* music : kMusicExtensions)
        if (Contains(test, music)) return true;
    for (const char* music : kExactMusicExtensions)
        if (extension == music) return true;
    return false;
}

std::string DisplayNameOf(const std::string& path) {
    // Only '/' separates folders; a colon is an ordinary character here.
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string NotAddedText(const std::vector<std::string>& paths) {
    constexpr size_t kShown = 10;
    if (paths.size() == 1)
        return "\"" + paths.front() + "\" is not a regular file (a pipe, socket or device) " +
               "and was not added.";
    std::string text =
        "These are not regular files (pipes, sockets or devices) and were not added:";
    for (size_t i = 0; i < paths.size() && i < kShown; ++i) text += "\n" + paths[i];
    if (paths.size() > kShown)
        text += "\nand " + IntToStr(static_cast<int64_t>(paths.size() - kShown)) + " more";
    return text;
}

namespace {
bool ListSorted(const std::string& folder, const FolderScan& scan, std::vector<DirEntry>& entries) {
    if (!scan.listFolder(folder, entries)) return false;
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return NaturalLess(a.name, b.name); });
    return true;
}

void AppendFiles(const std::string& folder, const std::vector<DirEntry>& entries,
                 const std::string& mask, std::vector<std::string>& list) {
    for (const DirEntry& entry : entries)
        if (!entry.isDir && !entry.isSpecial && MatchesMask(entry.name, mask))
            list.push_back(folder + entry.name);
}

// One level of the scan over the folder's sorted entries; `entered` holds every folder
// entered so far.
void ScanLevel(const std::string& base, const std::vector<DirEntry>& entries,
               const FolderScan& scan, std::set<FolderId>& entered) {
    std::vector<DirEntry> below;
    for (const DirEntry& entry : entries) {
        if (scan.stop && scan.stop()) break;
        // Hidden folders are never entered. A link to a folder is followed, unless that
        // folder was entered already, by this name or another: a link back up the tree
        // would make the scan endless.
        if (!entry.isDir || IsHidden(entry.name)) continue;
        if (entry.folder.Known() ? !entered.insert(entry.folder).second : entry.isLink) continue;
        if (scan.entered) scan.entered(entry.name);
        const std::string folder = base + entry.name + "/";
        below.clear();
        if (!ListSorted(folder, scan, below)) continue;  // an unreadable sub-folder adds nothing
        AppendFiles(folder, below, scan.mask, *scan.list);
        ScanLevel(folder, below, scan, entered);
    }
}
}  // namespace

void ScanFolder(const std::string& folder, const FolderScan& scan) {
    std::set<FolderId> entered;
    FolderId self;
    if (scan.folderId && scan.folderId(folder, self) && self.Known()) entered.insert(self);
    if (scan.passOver.Known()) entered.insert(scan.passOver);
    const std::string base = IncludeTrailingSlash(folder);
    std::vector<DirEntry> entries;
    if (ListSorted(base, scan, entries)) ScanLevel(base, entries, scan, entered);
}

}  // namespace vk
