// What the desktop knows: the user's documents and music folders and the file manager.
#pragma once

#include <functional>
#include <string>

namespace vk {

// The user's documents folder (XDG), without a trailing '/'; empty when unknown.
std::string DocumentsFolderPath();

// Where a music dialog starts when it has no folder of its own: the user's music folder
// (XDG) when it exists, else the home folder. Without a trailing '/'.
std::string MusicFolderPath();

// The shell's "open" on a folder (the desktop's file manager). Opens nothing when the
// desktop has no folder handler, or when that handler is this program: it would start
// a second window of it.
void ShellOpenFolder(const std::string& folder);
// Test seam: while set, ShellOpenFolder hands the folder to the hook instead.
void SetShellOpenHook(std::function<void(const std::string& folder)> hook);

}  // namespace vk
