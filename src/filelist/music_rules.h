// Which files are music, how a file-list row names its file, and the folder scan, all
// without the window: the scan walks folders through a listing function it is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/files.h"

namespace vk {

// The file dialog's filter: the music files, then every file.
extern const char* const MusicFilter;

// The music-file test: the lower-case extension, after a space, holds one of the
// 22 music extension names as a substring (so ".rar" passes, for "ra"), or is one of
// the later formats exactly (".opus", ".aiff", ".aif", ".wv", ".ape", ".webm", ".mka",
// ".m4b").
bool IsMusicFile(const std::string& path);

// The file-name part of a path (after the last '/') without its last extension.
std::string DisplayNameOf(const std::string& path);

// The message for picked files that are not regular files and were left out.
std::string NotAddedText(const std::vector<std::string>& paths);

// Lists a folder's entries; false when it cannot be read.
using ListFolderFn = std::function<bool(const std::string& folder, std::vector<DirEntry>& entries)>;
// Tells which folder a path leads to; false when it cannot tell.
using FolderIdFn = std::function<bool(const std::string& folder, FolderId& id)>;

// One folder scan: its mask and list, where it reads folders, and what it tells.
struct FolderScan {
    std::string mask;
    std::vector<std::string>* list = nullptr;
    ListFolderFn listFolder;
    FolderIdFn folderId;  // asked for the scanned folder
    FolderId passOver;    // never entered: the destination, when it lies inside
    std::function<void(const std::string& name)> entered;  // a sub-folder is entered
    std::function<bool()> stop;                            // ends the scan when true
};

// The scan below `folder`: for each sub-folder that is not hidden, in name order
// (NaturalLess), reports it, collects its files in name order, then scans below it.
// Depth first; once `stop` says so, nothing more is entered. Links to folders are followed, but no
// folder is entered twice: the scan remembers which folders (device and inode) it has entered, the
// scanned folder among them, so a link back up the tree ends at once and a folder reached by two
// names is scanned under the first. A link to a folder that cannot be told apart
// from the others is not followed.
void ScanFolder(const std::string& folder, const FolderScan& scan);

}  // namespace vk
