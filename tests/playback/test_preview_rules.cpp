// Which row plays next and the player's command line, without a window.
#include <gtest/gtest.h>

#include "platform/posix/command_line.h"
#include "playback/preview_rules.h"

using namespace vk;

namespace {

TEST(NextPreviewRow, GoesOnAndWrapsToTheFirst) {
    EXPECT_EQ(NextPreviewRow(0, 3), 1);
    EXPECT_EQ(NextPreviewRow(1, 3), 2);
    // Rows count from zero, so row 2 is the last of three and the next is 0.
    EXPECT_EQ(NextPreviewRow(2, 3), 0);
    // A single row follows itself, so a list of one file repeats.
    EXPECT_EQ(NextPreviewRow(0, 1), 0);
}

TEST(PlayerCommandLine, IsThePlayerWithIdentifyAndTheQuotedFile) {
    const std::string line = PlayerCommandLine("/App/", "/M/-x \"q\" caf\xE9.mp3");
    // Splitting the line again shows that the quoting holds: blanks, inner quotes and the byte E9
    // come back unchanged inside one argument.
    EXPECT_EQ(SplitCommandLine(line),
              (std::vector<std::string>{"/App/tools/dmplayer.exe", "-identify", "-v",
                                        "/M/-x \"q\" caf\xE9.mp3"}));
    EXPECT_EQ(PlayerCommandLine("/App/", "/m/a.mp3"),
              "\"/App/tools/dmplayer.exe\" -identify -v \"/m/a.mp3\"");
}

TEST(PlayerCommandLine, GivesATracksPartInSamples) {
    const struct {
        TrackPart part;
        std::vector<std::string> args;
    } cases[] = {
        {{48000, 96000, {{"title", "x"}}}, {"-vkrange", "48000:96000"}},
        {{176400, -1, {}}, {"-vkrange", "176400:"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = {"/App/tools/dmplayer.exe", "-identify", "-v"};
        // The range goes after -v and before the file, which stays the last argument.
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        expected.push_back("/m/Album.flac");
        EXPECT_EQ(SplitCommandLine(PlayerCommandLine("/App/", "/m/Album.flac", c.part)), expected);
    }
}

}  // namespace
