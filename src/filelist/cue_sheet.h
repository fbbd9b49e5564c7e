// CUE sheets among added files, read from disk: an album kept as one audio file with
// its sheet is listed as its tracks, and the audio file is not listed on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filelist/cue_rules.h"

namespace vk {

// One row of the list: a whole file, or a track of a sheet (`part`).
struct ListedMusic {
    std::string path;  // the audio file
    std::string name;  // the row's display name
    std::optional<TrackPart> part;
};

// The rows that added paths (music files and sheets, in their order) make. A sheet
// that parses and whose audio files are all there (beside it, or with the base name
// the sheet gives) becomes its tracks, at the place of the first of the sheet and its
// audio files; those audio files are then left out. A sheet that cannot be used leaves
// its audio files listed as they are, and the reason goes to `reasons` (one line per
// sheet). A FLAC, WavPack or Monkey's Audio file that no sheet beside it covers and
// that holds a sheet in its tags becomes that sheet's tracks in its place (a sheet
// there that cannot be used is a reason too). Other music files are listed as they are.
// Reading those files' tags takes a while in a large lossless library: `between` is
// called before each of them (the window handles its messages there).
std::vector<ListedMusic> ApplyCueSheets(const std::vector<std::string>& paths,
                                        std::vector<std::string>* reasons,
                                        const std::function<void()>& between = {});

// The message for sheets that could not be used, one add's worth.
std::string CueReasonsText(const std::vector<std::string>& reasons);

}  // namespace vk
