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

// One folder scan: its mask and list, where it reads folders, and what it tells.
struct FolderScan {
    std::string mask;
    std::vector<std::string>* list = nullptr;
    ListFolderFn listFolder;
    std::function<void(const std::string& name)> entered;  // a sub-folder is entered
    std::function<bool()> stop;                            // ends the scan when true
};

// One level of the scan: for each sub-folder that is not hidden (links to folders are
// not followed), reports it, collects its files, then scans below it. Depth first;
// once `stop` says so, nothing more is entered.
void ScanFolder(const std::string& folder, const FolderScan& scan);

// Appends folder + name for every entry of `folder` (ending in '/') that matches
// `mask` and is no folder, pipe, socket or device; hidden files included.
void CollectFiles(const std::string& folder, const std::string& mask,
                  std::vector<std::string>& list, const ListFolderFn& listFolder);

}  // namespace vk
