// Adding music: picked files, or every music file of a folder tree.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/text_lines.h"

namespace vk {

// Adds the files picked in the file dialog, then enters the list step. Pipes, sockets
// and devices are refused with a message.
void AddMusicFiles();
// Adds every music file of a chosen folder tree, then enters the list step.
void AddMusicFolder();

// The two adds after their dialogs. AddChosenFiles adds the regular files among
// `files` and enters the list step when there is one; it returns the others.
// AddChosenFolder adds the music of the folder tree and enters the list step. A CUE
// sheet among the files adds its tracks in place of its audio file; why a sheet could
// not be used goes to `cueReasons`, for the add's one message.
std::vector<std::string> AddChosenFiles(const std::vector<std::string>& files,
                                        std::vector<std::string>* cueReasons = nullptr);
void AddChosenFolder(const std::string& folder, std::vector<std::string>* cueReasons = nullptr);

// Music that comes as paths, from a drop or the command line: the files as one file
// add, then each folder as a folder add. What could not be added is reported once, at
// the end.
void AddMusicPaths(const std::vector<std::string>& paths);

// Empties `list`, then fills it with every file matching `mask` in the folders below
// `folder`, depth first; the folder's own files are not collected. Hidden folders
// are not entered; a folder that cannot be read is passed over. Stops entering
// folders once stoprequested is set. Each folder entered is shown in `status`.
void ScanFolderTree(const std::string& folder, const std::string& mask, TextLines& list);

}  // namespace vk
