// Which row plays next and the player's command line, without a window.
#include <gtest/gtest.h>

#include "platform/posix/command_line.h"
#include "playback/preview_rules.h"

using namespace vk;

namespace {

TEST(NextPreviewRow, GoesOnAndWrapsToTheFirst) {
    EXPECT_EQ(NextPreviewRow(0, 3), 1);
    EXPECT_EQ(NextPreviewRow(1, 3), 2);
    EXPECT_EQ(NextPreviewRow(2, 3), 0);
    EXPECT_EQ(NextPreviewRow(0, 1), 0);
}

TEST(PlayerCommandLine, IsThePlayerWithIdentifyAndTheQuotedFile) {
    const std::string line = PlayerCommandLine("/App/", "/M/-x \"q\" caf\xE9.mp3");
    EXPECT_EQ(SplitCommandLine(line),
              (std::vector<std::string>{"/App/tools/dmplayer.exe", "-identify", "-v",
                                        "/M/-x \"q\" caf\xE9.mp3"}));
    EXPECT_EQ(PlayerCommandLine("/App/", "/m/a.mp3"),
              "\"/App/tools/dmplayer.exe\" -identify -v \"/m/a.mp3\"");
}

}  // namespace
