// What the desktop knows: the user's documents folder and the file manager.
#pragma once

#include <functional>
#include <string>

namespace vk {

// The user's documents folder (XDG), without a trailing '/'; empty when unknown.
std::string DocumentsFolderPath();

// The shell's "open" on a folder (the desktop's file manager).
void ShellOpenFolder(const std::string& folder);
// Test seam: while set, ShellOpenFolder hands the folder to the hook instead.
void SetShellOpenHook(std::function<void(const std::string& folder)> hook);

}  // namespace vk
