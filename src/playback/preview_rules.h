// The preview's rules without the window: the player's command line and which row
// plays next.
#pragma once

#include <optional>
#include <string>

#include "filelist/cue_rules.h"

namespace vk {

// The player with "-identify -v" and the quoted file; a track of a sheet plays its part
// of the file only ("-vkrange START:END" in samples, which the player tool turns into
// a start and a length).
std::string PlayerCommandLine(const std::string& appfolder, const std::string& path,
                              const std::optional<TrackPart>& part = std::nullopt);

// The row after `row`; after the last one, the first.
int NextPreviewRow(int row, int rowCount);

}  // namespace vk
