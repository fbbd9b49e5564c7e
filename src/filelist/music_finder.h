// Every music file of a folder tree, found without the window: the folder's own files
// in name order, then those of the folders below it, depth first; by the same rules as
// the folder add.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vk {

// Full paths below `folder` (which ends in '/'). Raises an error naming the folder when
// it cannot be read; a sub-folder that cannot be read adds nothing. The folder
// `destination` is never entered when it lies below (converted files are no sources).
// `stop` ends the scan early.
std::vector<std::string> FindMusicFiles(const std::string& folder,
                                        const std::string& destination = "",
                                        const std::function<bool()>& stop = {});

// The same scan with the CUE sheets kept among the music files, for ApplyCueSheets;
// with `others`, the other files found go there (covers, playlists).
std::vector<std::string> FindMusicAndSheets(const std::string& folder,
                                            const std::string& destination = "",
                                            const std::function<bool()>& stop = {},
                                            std::vector<std::string>* others = nullptr);

}  // namespace vk
