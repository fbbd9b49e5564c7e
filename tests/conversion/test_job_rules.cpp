// Where outputs go when their names clash: settled over the whole batch, in row order.
#include <gtest/gtest.h>

#include "conversion/job_rules.h"
#include "platform/strutil.h"

namespace {

struct Clash {
    const char* what;
    std::vector<PlannedOutput> outputs;
    std::vector<std::string> names;  // the settled file names, "=" for an own source
};

std::string Identity(const std::string& path) { return NormalisePath(path); }

PlannedOutput Out(const std::string& source, const std::string& folder, const std::string& name,
                  const std::string& ext = "mp3") {
    return {source, folder, name, ext};
}

class SettleOutputsTest : public ::testing::TestWithParam<Clash> {};

TEST_P(SettleOutputsTest, GivesEachJobAFreeName) {
    const Clash& c = GetParam();
    const std::vector<SettledOutput> settled = SettleOutputs(c.outputs, Identity);
    ASSERT_EQ(settled.size(), c.names.size());
    for (size_t i = 0; i < settled.size(); ++i) {
        SCOPED_TRACE(i);
        const PlannedOutput& o = c.outputs[i];
        if (c.names[i] == "=") {
            EXPECT_TRUE(settled[i].ownSource);
            continue;
        }
        EXPECT_FALSE(settled[i].ownSource);
        EXPECT_EQ(NumberedName(o.name, settled[i].number, o.ext), c.names[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, SettleOutputsTest,
    ::testing::Values(
        Clash{"the folder converted into itself",
              {Out("/m/song.flac", "/m/", "song"), Out("/m/song.mp3", "/m/", "song"),
               Out("/m/x.flac", "/m/", "x"), Out("/m/x.wav", "/m/", "x"),
               Out("/m/sub/y.wav", "/m/sub/", "y")},
              {"song (2).mp3", "=", "x.mp3", "x (2).mp3", "y.mp3"}},
        Clash{"three of one name, a listed file at the second number",
              {Out("/a/x.wav", "/o/", "x"), Out("/b/x.wav", "/o/", "x"),
               Out("/o/x (2).mp3", "/o/", "x (2)", "ogg"), Out("/c/x.wav", "/o/", "x")},
              {"x.mp3", "x (3).mp3", "x (2).ogg", "x (4).mp3"}},
        Clash{"another spelling of one folder is one folder",
              {Out("/a/x.wav", "/o/", "x"), Out("/b/x.wav", "/o/./sub/../", "x")},
              {"x.mp3", "x (2).mp3"}},
        Clash{"names differing in case are different files",
              {Out("/a/X.wav", "/o/", "X"), Out("/b/x.wav", "/o/", "x")}, {"X.mp3", "x.mp3"}},
        Clash{"a name that is not UTF-8 keeps its bytes",
              {Out("/a/caf\xE9.wav", "/o/", "caf\xE9"), Out("/b/caf\xE9.flac", "/o/", "caf\xE9")},
              {"caf\xE9.mp3", "caf\xE9 (2).mp3"}},
        Clash{"no clash changes nothing",
              {Out("/a/1.wav", "/o/", "1"), Out("/a/2.wav", "/o/", "2")}, {"1.mp3", "2.mp3"}}),
    [](const ::testing::TestParamInfo<Clash>& info) { return "Case" + std::to_string(info.index); });

TEST(NumberedName, CountsFromTheSecond) {
    EXPECT_EQ(NumberedName("a", 1, "mp3"), "a.mp3");
    EXPECT_EQ(NumberedName("a", 2, "mp3"), "a (2).mp3");
    EXPECT_EQ(NumberedName("live.take2", 12, "ogg"), "live.take2 (12).ogg");
}

TEST(NormalisePath, TakesBackDotsAndDoubleSlashes) {
    EXPECT_EQ(NormalisePath("/a//b/./c/../d"), "/a/b/d");
    EXPECT_EQ(NormalisePath("a/../../b"), "../b");
    EXPECT_EQ(NormalisePath("/../x"), "/x");
    EXPECT_EQ(NormalisePath("./"), ".");
}

}  // namespace
