// The options' lines in the settings file: written only when they differ from the
// defaults, read back whole, and the file's other lines kept.
#include <gtest/gtest.h>

#include "settings/options_rules.h"
#include "settings/settings_rules.h"

using namespace vk;

namespace {

BatchOptions Everything() {
    BatchOptions o;
    o.nameTemplate = "{albumartist}/{year} - {album}/{track:02} {title}";
    o.updateExisting = true;
    o.copySame = true;
    o.verify = true;
    o.bitrate = 320;
    o.vbr = 2;
    o.replayGain = ReplayGainMode::Album;
    o.maxRate = 48000;
    o.maxBits = 16;
    o.lossyCopy = true;
    o.link = LinkMode::Reflink;
    o.coverMax = 600;
    o.beside = true;
    return o;
}

TEST(OptionLines, TheDefaultsWriteNothing) { EXPECT_TRUE(OptionLines(BatchOptions{}).empty()); }

TEST(OptionLines, EveryOptionRoundTrips) {
    const std::vector<std::string> lines = OptionLines(Everything());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Name:        {albumartist}/{year} - {album}/{track:02} {title}",
                         "Existing:    update", "CopySame:    yes", "Verify:      yes",
                         "Bitrate:     320", "VBR:         2", "ReplayGain:  album",
                         "MaxRate:     48000", "MaxBits:     16", "LossySources: copy",
                         "Link:        reflink", "CoverMax:    600", "Beside:      yes"}));
    EXPECT_EQ(ReadOptionLines(lines), Everything());
    // One option at a time, so no field hides behind another.
    struct Case {
        const char* what;
        void (*set)(BatchOptions&);
    };
    const Case cases[] = {
        {"name", [](BatchOptions& o) { o.nameTemplate = "{artist} - {title}"; }},
        {"update", [](BatchOptions& o) { o.updateExisting = true; }},
        {"copy", [](BatchOptions& o) { o.copySame = true; }},
        {"verify", [](BatchOptions& o) { o.verify = true; }},
        {"bitrate", [](BatchOptions& o) { o.bitrate = 224; }},
        {"vbr -1", [](BatchOptions& o) { o.vbr = -1; }},
        {"vbr 0", [](BatchOptions& o) { o.vbr = 0; }},
        {"track gain", [](BatchOptions& o) { o.replayGain = ReplayGainMode::Track; }},
        {"rate", [](BatchOptions& o) { o.maxRate = 44100; }},
        {"bits", [](BatchOptions& o) { o.maxBits = 24; }},
        {"lossy sources", [](BatchOptions& o) { o.lossyCopy = true; }},
        {"hard links", [](BatchOptions& o) { o.link = LinkMode::Hard; }},
        {"reflinks", [](BatchOptions& o) { o.link = LinkMode::Reflink; }},
        {"cover cap", [](BatchOptions& o) { o.coverMax = 1; }},
        {"beside each source", [](BatchOptions& o) { o.beside = true; }},
    };
    for (const Case& c : cases) {
        BatchOptions o;
        c.set(o);
        const std::vector<std::string> one = OptionLines(o);
        EXPECT_EQ(one.size(), 1u) << c.what;
        EXPECT_EQ(ReadOptionLines(one), o) << c.what;
    }
}

TEST(ReadOptionLines, BadValuesAndOtherLinesLeaveTheDefaults) {
    EXPECT_EQ(ReadOptionLines({"Codec:      3", "junk", "Bitrate:     300", "VBR:         11",
                               "VBR:         x", "MaxRate:     -5", "MaxBits:     20",
                               "ReplayGain:  loud", "Existing:    skip", "CopySame:    no",
                               "LossySources: keep", "Link:        soft", "CoverMax:    0",
                               "CoverMax:    16385", "CoverMax:    -600", "Beside:      no"}),
              BatchOptions{});
    // A later line wins; blanks and letter case around the values do not matter.
    BatchOptions want;
    want.bitrate = 256;
    want.verify = true;
    EXPECT_EQ(ReadOptionLines({"Bitrate: 224", "  Bitrate:256  ", "Verify: YES"}), want);
}

TEST(ReadStoredSettings, AnOptionLineCountsForNoSetting) {
    // A template holding "Destination" or "Source:" is no folder.
    const StoredSettings stored = ReadStoredSettings(
        {"Name:        Source: {album}/Destination/{title}", "Destination: /out/"});
    EXPECT_FALSE(stored[static_cast<size_t>(SettingKey::Source)].has_value());
    EXPECT_EQ(stored[static_cast<size_t>(SettingKey::Destination)], "/out/");
}

TEST(SettingsFileLines, KeepsOtherLinesAndWritesOptionsAfterTheSettings) {
    const std::vector<std::string> settings = {"Codec:      3", "Audio:       4"};
    const std::vector<std::string> file = {"Codec:      1", "Theme:       dark", "",
                                           "VBR:         4", "Audio:       4"};
    struct Case {
        const char* what;
        std::optional<BatchOptions> options;
        std::vector<std::string> want;
    };
    BatchOptions verify;
    verify.verify = true;
    const Case cases[] = {
        // Read and left at the defaults: the file's option line goes, its other stays.
        {"defaults", BatchOptions{}, {"Codec:      3", "Audio:       4", "Theme:       dark"}},
        {"set",
         verify,
         {"Codec:      3", "Audio:       4", "Verify:      yes", "Theme:       dark"}},
        // Never read: the file's option lines as they were.
        {"unread",
         std::nullopt,
         {"Codec:      3", "Audio:       4", "VBR:         4", "Theme:       dark"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsFileLines(settings, c.options, file), c.want) << c.what;
    // No settings to write: the file stays as it is.
    EXPECT_TRUE(SettingsFileLines({}, verify, file).empty());
}

}  // namespace

namespace {

// A mirror keeps one destination in step with the library; outputs beside their
// sources have none: the two together make no mirror.
TEST(Mirrors, OnlyWithADestinationOfItsOwn) {
    BatchOptions o;
    EXPECT_FALSE(Mirrors(o));
    o.mirror = true;
    EXPECT_TRUE(Mirrors(o));
    o.beside = true;
    EXPECT_FALSE(Mirrors(o));
    EXPECT_FALSE(Mirrors(ReadOptionLines({"Mirror:      yes", "Beside:      yes"})));
}

}  // namespace
