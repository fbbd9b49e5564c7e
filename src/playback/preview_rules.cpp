/*
 * Turns plain arguments into the player's command line and a row into its successor, keeping no
 * state.
 */
#include "playback/preview_rules.h"

#include "platform/posix/command_line.h"
#include "platform/posix/strutil.h"

namespace vk {

std::string PlayerCommandLine(const std::string& appfolder, const std::string& path,
                              const std::optional<TrackPart>& part) {
    std::string range;
    // Part 100 to -1 gives "-vkrange 100:", a range with no end.
    if (part)
        range = "-vkrange " + IntToStr(part->start) + ":" +
                (part->end < 0 ? std::string() : IntToStr(part->end)) + " ";
    return QuoteArgument(appfolder + "tools/dmplayer.exe") + " -identify -v " + range +
           QuoteArgument(path);
}

int NextPreviewRow(int row, int rowCount) { return row < rowCount - 1 ? row + 1 : 0; }

}  // namespace vk
