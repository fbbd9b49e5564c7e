#include "playback/preview_rules.h"

#include "platform/posix/command_line.h"

namespace vk {

std::string PlayerCommandLine(const std::string& appfolder, const std::string& path) {
    return QuoteArgument(appfolder + "tools/dmplayer.exe") + " -identify -v " + QuoteArgument(path);
}

int NextPreviewRow(int row, int rowCount) { return row < rowCount - 1 ? row + 1 : 0; }

}  // namespace vk
