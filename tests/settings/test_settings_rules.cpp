// The settings lines: what a file holds, and what is written back, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_rules.h"

using namespace vk;

namespace {

TEST(ReadStoredSettings, ReadsEachKeyAsTheWindowDoes) {
    const StoredSettings stored =
        ReadStoredSettings({"Codec:      3", "  Audio:9 ", "AMode:       Stereo", "junk",
                            "Source:      /in/", "Destination: /out/", "Audio:       7"});
    EXPECT_EQ(stored[0], "3");
    EXPECT_EQ(stored[1], "7");  // the later line wins
    EXPECT_EQ(stored[2], "Stereo");
    EXPECT_EQ(stored[3], "/in/");
    EXPECT_EQ(stored[4], "/out/");
    // "Destination" is tested without its colon: a source path holding the word counts.
    const StoredSettings odd = ReadStoredSettings({"Source:      /Destination/x/"});
    EXPECT_EQ(odd[4], "Source:      /Destination/x/");
    EXPECT_FALSE(ReadStoredSettings({"nothing"})[0].has_value());
}

TEST(SettingsToSave, WritesWhatIsKnownAndKeepsWhatWasNeverRead) {
    const SettingValues now = {"3", "9", "Stereo", "/in/", "/out/", ""};
    const SettingFlags all = {true, true, true, true, true, true};
    const SettingFlags none{};
    const StoredSettings stored = {"1", "x7", "Mono", "/old in/", "/old out/", std::nullopt};
    const std::vector<std::string> current = {"Codec:      3", "Audio:       9",
                                              "AMode:       Stereo", "Source:      /in/",
                                              "Destination: /out/"};
    // Everything read: the state as it is.
    EXPECT_EQ(SettingsToSave(now, now, all, stored), current);
    // Nothing read and nothing changed: nothing to write.
    EXPECT_TRUE(SettingsToSave(now, now, none, stored).empty());
    // Nothing read, the quality changed: it is written, the rest stays as stored.
    SettingValues baseline = now;
    baseline[1] = "4";
    EXPECT_EQ(SettingsToSave(now, baseline, none, stored),
              (std::vector<std::string>{"Codec:      1", "Audio:       9", "AMode:       Mono",
                                        "Source:      /old in/", "Destination: /old out/"}));
    // Read up to a bad line: the later keys keep their stored text.
    const SettingFlags firstTwo = {true, true, false, false, false, false};
    EXPECT_EQ(SettingsToSave(now, now, firstTwo, stored)[2], "AMode:       Mono");
    // Never read and not stored: the current value.
    EXPECT_EQ(SettingsToSave(now, baseline, none, StoredSettings{})[0], "Codec:      3");
}

TEST(SettingsToSave, AJobsLineOnlyWhenTheFileHadOne) {
    const SettingFlags all = {true, true, true, true, true, true};
    SettingValues now = {"3", "9", "Stereo", "/in/", "/out/", ""};
    EXPECT_EQ(SettingsToSave(now, now, all, StoredSettings{}).size(), 5u);
    now[5] = "2";
    EXPECT_EQ(SettingsToSave(now, now, all, StoredSettings{}).back(), "Jobs:        2");
    // Never read: the file's line stays.
    StoredSettings stored;
    stored[5] = "4";
    const SettingValues baseline = now;
    EXPECT_EQ(SettingsToSave(now, baseline, {true, true, true, true, true, false}, stored).back(),
              "Jobs:        4");
}

TEST(SettingsToSave, ALineBreakInAValueKeepsTheStoredValueOrLeavesTheLineOut) {
    const SettingValues now = {"3", "9", "Stereo", "/a\nb/", "/c\rd/", ""};
    const SettingFlags all = {true, true, true, true, true, true};
    StoredSettings stored;
    stored[3] = "/in/";
    const std::vector<std::string> lines = SettingsToSave(now, now, all, stored);
    EXPECT_EQ(lines, (std::vector<std::string>{"Codec:      3", "Audio:       9",
                                               "AMode:       Stereo", "Source:      /in/"}));
}

// A position stored before the lossless formats came still names the same format, and
// a file that names one of the earlier formats is written as it was.
TEST(StoredFormatPosition, PositionsOfEarlierFilesKeepTheirFormat) {
    const std::vector<std::string> before = {"AAC", "AC3", "FLAC",       "LAME MP3 (mencoder)",
                                             "MP2", "MP3", "Ogg Vorbis", "Opus",
                                             "WAV", "WMA"};
    const std::vector<std::string> now = {
        "AAC",        "AC3",  "AIFF", "ALAC",    "FLAC", "LAME MP3 (mencoder)", "MP2", "MP3",
        "Ogg Vorbis", "Opus", "WAV",  "WavPack", "WMA"};
    for (int position = 0; position < static_cast<int>(before.size()); ++position) {
        SCOPED_TRACE(before[static_cast<size_t>(position)]);
        const int index = vk::FormatAtStoredPosition(position, now);
        ASSERT_GE(index, 0);
        EXPECT_EQ(now[static_cast<size_t>(index)], before[static_cast<size_t>(position)]);
        EXPECT_EQ(vk::StoredFormatPosition(index, now), position);
        // Without the later formats a position is the list's own index.
        EXPECT_EQ(vk::FormatAtStoredPosition(position, before), position);
    }
    // The later formats come after all others, and read back as themselves.
    for (const char* later : {"AIFF", "ALAC", "WavPack"}) {
        const int index = static_cast<int>(std::find(now.begin(), now.end(), later) - now.begin());
        const int position = vk::StoredFormatPosition(index, now);
        EXPECT_GE(position, static_cast<int>(before.size())) << later;
        EXPECT_EQ(vk::FormatAtStoredPosition(position, now), index) << later;
    }
    EXPECT_EQ(vk::FormatAtStoredPosition(13, now), -1);
    EXPECT_EQ(vk::FormatAtStoredPosition(-1, now), -1);
    EXPECT_EQ(vk::StoredFormatPosition(-1, now), -1);
}

}  // namespace

namespace {

// The window's size is a line of its own: read when it is a size at least the start
// size (the last such line wins), written only while the window is larger than that,
// and a file with none gets none when the window keeps its size.
TEST(WindowSize, IsALineOnlyWhileTheWindowIsLarger) {
    const WindowSize least{650, 400};
    const struct {
        std::vector<std::string> lines;
        std::optional<WindowSize> read;
    } reads[] = {
        {{"Window:      800x500"}, WindowSize{800, 500}},
        {{"  Window: 650x401 "}, WindowSize{650, 401}},
        {{"Window: 800x500", "Window: 900x600"}, WindowSize{900, 600}},
        {{"Window: 900x600", "Window: 640x480"}, WindowSize{900, 600}},  // smaller: not used
        {{"Window: 800 x 500"}, std::nullopt},
        {{"Window: -800x500"}, std::nullopt},
        {{"Window: 99999999x5"}, std::nullopt},
        {{"Window: x500"}, std::nullopt},
        {{"Destination: /home/me/Window: 800x500/"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& r : reads)
        EXPECT_EQ(ReadWindowSize(r.lines, least), r.read) << (r.lines.empty() ? "" : r.lines[0]);

    const std::vector<std::string> settings = {"Codec:      5", "Window:      800x500", "Other"};
    EXPECT_EQ(WithWindowSize(settings, {900, 640}, least),
              (std::vector<std::string>{"Codec:      5", "Other", "Window:      900x640"}));
    // Back at the start size: the line goes.
    EXPECT_EQ(WithWindowSize(settings, least, least),
              (std::vector<std::string>{"Codec:      5", "Other"}));
    EXPECT_EQ(WithWindowSize({"Codec:      5"}, {650, 500}, least),
              (std::vector<std::string>{"Codec:      5", "Window:      650x500"}));
    // Nothing to write stays nothing.
    EXPECT_TRUE(WithWindowSize({}, {900, 640}, least).empty());
    // The line is no setting of the five, nor an option.
    const StoredSettings stored = ReadStoredSettings({"Window:      800x500"});
    for (const auto& value : stored) EXPECT_FALSE(value.has_value());
    EXPECT_FALSE(IsOptionLine("Window:      800x500"));
}

}  // namespace
