// The command-line batch's options and texts, without running anything.
#include <gtest/gtest.h>

#include "cli/cli_rules.h"

using namespace vk;

namespace {

TEST(ParseConvertOptions, ReadsEveryOption) {
    const ParsedConvert p = ParseConvertOptions(
        {"--convert", "--format", "ogg vorbis", "--quality", "128", "--stereo", "--dest", "/o",
         "--jobs", "3", "--existing", "replace", "--use-settings", "a.flac", "-", "--", "--b"});
    ASSERT_EQ(p.error, "");
    const ConvertOptions& o = p.options;
    EXPECT_EQ(o.format, "ogg vorbis");
    EXPECT_EQ(o.step, 8);
    EXPECT_EQ(o.mono, false);
    EXPECT_EQ(o.dest, "/o");
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.existing, ExistingAnswer::Replace);
    EXPECT_TRUE(o.useSettings);
    EXPECT_EQ(o.paths, (std::vector<std::string>{"a.flac", "-", "--b"}));

    const ParsedConvert defaults = ParseConvertOptions({"--convert", "m"});
    EXPECT_EQ(defaults.error, "");
    EXPECT_FALSE(defaults.options.format.has_value());
    EXPECT_FALSE(defaults.options.mono.has_value());
    EXPECT_EQ(defaults.options.existing, ExistingAnswer::Skip);
    EXPECT_TRUE(ParseConvertOptions({"--list-formats"}).error.empty());
}

TEST(ParseConvertOptions, BadValuesAreUsageErrors) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--convert"}, "--convert needs files or folders"},
        {{"--convert", "--quality", "100", "m"},
         "--quality takes 32 to 192 kbps in steps of 16, not \"100\""},
        {{"--convert", "--quality", "208", "m"},
         "--quality takes 32 to 192 kbps in steps of 16, not \"208\""},
        {{"--convert", "--quality", "x", "m"},
         "--quality takes 32 to 192 kbps in steps of 16, not \"x\""},
        {{"--convert", "--jobs", "0", "m"}, "--jobs takes a whole number from 1 to 64, not \"0\""},
        {{"--convert", "--existing", "keep", "m"},
         "--existing takes replace or skip, not \"keep\""},
        {{"--convert", "m", "--format"}, "--format needs a value"},
        {{"--convert", "--frobnicate", "m"}, "unknown option --frobnicate"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(ParseConvertOptions(args).error, error);
}

TEST(ResultLine, SaysWhatBecameOfAFile) {
    EXPECT_EQ(ResultLine("/m/a.wav", FileResult::Converted, ""), "/m/a.wav: ok");
    EXPECT_EQ(ResultLine("/m/a.wav", FileResult::Failed, "bad data"), "/m/a.wav: failed: bad data");
    EXPECT_EQ(ResultLine("/m/a.wav", FileResult::Kept, ""), "/m/a.wav: skipped: exists");
    // A line break or escape in a name stays on the one line, other bytes as they are.
    EXPECT_EQ(ResultLine("/m/a\nb\x1b\t\xE9.wav", FileResult::Converted, ""),
              "/m/a\\nb\\x1b\\t\xE9.wav: ok");
}

TEST(SummaryLine, CountsAndTheExitCodeFollows) {
    Tally t{12, 1, 3, 0, false};
    EXPECT_EQ(SummaryLine(t, 65), "12 converted, 1 failed, 3 skipped (already there) in 1:05");
    EXPECT_EQ(ExitCodeOf(t), 1);
    t.failed = 0;
    EXPECT_EQ(ExitCodeOf(t), 0);
    t.interrupted = true;
    t.notStarted = 4;
    EXPECT_EQ(SummaryLine(t, 3725),
              "12 converted, 0 failed, 3 skipped (already there) in 1:02:05; stopped, 4 files "
              "not converted");
    EXPECT_EQ(ExitCodeOf(t), 130);
}

TEST(ProgressLine, FitsTheTerminal) {
    EXPECT_EQ(ProgressLine(3, 12, 25, 41, 123.0, {"a.flac", "b.wav"}, 200),
              "[3/12] 25% 0:41 elapsed, 2:03 left: a.flac, b.wav");
    EXPECT_EQ(ProgressLine(0, 2, 0, 0, std::nullopt, {}, 200), "[0/2] 0% 0:00 elapsed");
    const std::string cut = ProgressLine(0, 2, 0, 0, std::nullopt,
                                         {"caf\xC3\xA9"
                                          "bar.wav"},
                                         29);
    EXPECT_EQ(cut, "[0/2] 0% 0:00 elapsed: caf~");  // not inside the two bytes of the e
}

}  // namespace
