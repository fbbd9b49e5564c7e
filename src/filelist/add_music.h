// Adding music: picked files, or every music file of a folder tree.
#pragma once

#include <string>
#include <vector>

#include "platform/text_lines.h"

// Adds the files picked in the file dialog, then enters the list step.
void AddMusicFiles();
// Adds every music file of a chosen folder tree, then enters the list step.
void AddMusicFolder();

// Empties `list`, then fills it with every file matching `mask` in the folders below
// `folder`, depth first; the folder's own files are not collected. Hidden folders
// are not entered; a folder that cannot be read is passed over. Stops entering
// folders once stoprequested is set.
void ScanFolderTree(const std::string& folder, const std::string& mask, TextLines& list);
// One level of the scan, with the mask and list of the ScanFolderTree call it serves.
void ScanFolder(const std::string& folder);
// The message for picked files that are not regular files and were left out.
std::string NotAddedText(const std::vector<std::string>& paths);

// Appends folder + name for every file that is no folder, pipe, socket or device of `folder` (ending in '/') that
// matches `mask`, hidden files included.
void CollectFiles(const std::string& folder, const std::string& mask, TextLines& list);

// The music-file test: the lower-case extension, after a space, contains one of the
// music extension names.
bool IsMusicFile(const std::string& path);
