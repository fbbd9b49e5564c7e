// What a line of tool output says, without a window: the tool log and the gauge.
#include <gtest/gtest.h>

#include "toolproc/output_rules.h"

using namespace vk;

namespace {

using Field = GaugeChange::Field;

TEST(ParseToolLine, PlayerLinesGoToTheToolLog) {
    struct Case {
        const char* line;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"D_LENGTH=205.00", {"D_LENGTH=205.00"}},
        {"ID_LENGTH=30.00", {"ID_LENGTH=30.00"}},
        {"A:  12.3 (01:02.3) 6.0% rest", {"A:  12.3 (01:02.3) 6.0%"}},
        {"A: 12.3 without percent", {}},
        {"A: 1 2% no bracket", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseToolLine(c.line).log, c.logged) << c.line;
}

TEST(ParseToolLine, LengthTimeAndPercentLinesMoveTheGauge) {
    struct Case {
        const char* line;
        std::vector<GaugeChange> gauge;
    };
    const Case cases[] = {
        {"Duration: 01:02:03.5, start: 0", {{Field::Max, 3723}}},
        {"  Duration: 00:03:25.04, start: 0.000000, bitrate: 128 kb/s", {{Field::Max, 205}}},
        // "n/a, start: 0": no hours or minutes, and the seconds read 0.
        {"Duration: n/a, start: 0.5", {{Field::Max, 0}}},
        {"Duration: 00:01:00.00, bitrate: 1411 kb/s", {}},  // no start:
        {"size= 100kB time=42.7 rate=5", {{Field::Value, 42}}},
        {"size=     512kB time=35.89 bitrate= 116.9kbits/s", {{Field::Value, 35}}},
        {"size=1.5kB time=42.7", {}},          // the first full stop comes before time=
        {"size= 100kB time=00:00:35.89", {}},  // no whole seconds
        {"size= 1kB time=99999999999.5", {}},  // too large
        {"Encoded: 300 KB (45.6%) Elapsed: 10 s", {{Field::Max, 100}, {Field::Value, 45}}},
        {"Encoded: 300 KB (45%) Elapsed: 10 s", {{Field::Max, 100}}},  // maximum only
        {"encoded: 1 KB (1e5.0%) elapsed: 1 s", {{Field::Max, 100}}},  // no plain integer
        {"", {}},
        {"n/a", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseToolLine(c.line).gauge, c.gauge) << c.line;
}

TEST(IsNumeric, AcceptsFloatingPointTextOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"42", true},     {" 42 ", true},   {"-3", true},  {"+3", true},  {"4.5", true},
        {"1e5", true},    {"1.5E-3", true}, {"", false},   {" ", false},  {"n/", false},
        {"4.5.6", false}, {"12a", false},   {"e5", false}, {"1e", false}, {".", false},
    };
    for (auto [text, numeric] : cases) EXPECT_EQ(IsNumeric(text), numeric) << text;
}

}  // namespace
