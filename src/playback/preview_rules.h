// The preview's rules without the window: the player's command line and which row
// plays next.
#pragma once

#include <string>

namespace vk {

// The player with "-identify -v" and the quoted file.
std::string PlayerCommandLine(const std::string& appfolder, const std::string& path);

// The row after `row`; after the last one, the first.
int NextPreviewRow(int row, int rowCount);

}  // namespace vk
