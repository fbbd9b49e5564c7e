// Adding music: picked files, or every music file of a folder tree.
#pragma once

#include <string>

#include "platform/posix/text_lines.h"

namespace vk {

// Adds the files picked in the file dialog, then enters the list step. Pipes, sockets
// and devices are refused with a message.
void AddMusicFiles();
// Adds every music file of a chosen folder tree, then enters the list step.
void AddMusicFolder();

// Empties `list`, then fills it with every file matching `mask` in the folders below
// `folder`, depth first; the folder's own files are not collected. Hidden folders
// are not entered; a folder that cannot be read is passed over. Stops entering
// folders once stoprequested is set. Each folder entered is shown in `status`.
void ScanFolderTree(const std::string& folder, const std::string& mask, TextLines& list);

}  // namespace vk
