// The length and progress lines the conversion tools print, fed to the program's own
// output parser: the gauge must run from empty to full for any length, also those the
// parser cannot read as they are (100 hours and more).
#include <gtest/gtest.h>

#include <cmath>

#include "../../tools/output_lines.h"
#include "output_checks.h"

using namespace tooltest;

namespace {

struct LengthCase {
    const char* what;
    double seconds;
    int gaugeMax;  // what the parser must make of the length line
};

const LengthCase kLengths[] = {
    {"half a second", 0.5, 0},           {"three minutes", 183.27, 183},
    {"an hour and a bit", 3723.5, 3723}, {"just under 100 hours", 359999.0, 359999},
    {"99:59:59.99", 359999.99, 359999},  {"rounds up to 100 hours", 359999.996, 359999},
    {"100 hours", 360000.0, 359999},     {"123:45:06", 123 * 3600 + 45 * 60 + 6, 359999},
    {"1000 hours", 3600000.0, 359999},
};

TEST(ToolLines, EveryLengthFillsTheGaugeFromEmptyToFull) {
    ParserGauge gauge;
    for (const LengthCase& c : kLengths) {
        SCOPED_TRACE(c.what);
        vktools::TimeScale scale(c.seconds);
        std::string length = vktools::DurationLine(scale(c.seconds));
        EXPECT_GE(DurationOf(length), 0) << "not the length shape: " << length;
        gauge.Reset();
        gauge.Feed({length});
        EXPECT_EQ(gauge.Max(), c.gaugeMax) << length;
        EXPECT_EQ(gauge.Value(), 0);

        // Progress at a tenth, half and the end of the job.
        for (double part : {0.1, 0.5, 1.0}) {
            std::string progress = vktools::ProgressLine(1 << 20, scale(c.seconds * part));
            gauge.Feed({progress});
            EXPECT_NEAR(gauge.Value(), c.gaugeMax * part, 1.0) << progress;
        }
        EXPECT_EQ(gauge.Value(), gauge.Max()) << "the end of the job fills the gauge";
    }
}

TEST(ToolLines, LengthsUnder100HoursAreShownUnscaled) {
    for (double seconds : {0.0, 1.0, 59.99, 3600.0, 359999.0}) {
        vktools::TimeScale scale(seconds);
        EXPECT_EQ(scale(seconds), seconds);
        EXPECT_NEAR(DurationOf(vktools::DurationLine(seconds)), seconds, 0.005);
    }
    EXPECT_EQ(vktools::DurationLine(3723.5), "Duration: 01:02:03.50, start: 0.000000");
    EXPECT_EQ(vktools::DurationLine(444444.0), "Duration: 99:59:59.99, start: 0.000000");
}

TEST(ToolLines, PercentLinesAreRoundedDownAndKeptWithinTheWhole) {
    struct Case {
        double percent;
        const char* shown;
        int gaugeValue;
    };
    const Case cases[] = {{-3, "(0.0%)", 0},
                          {45.67, "(45.6%)", 45},
                          {99.99, "(99.9%)", 99},
                          {100, "(100.0%)", 100},
                          {250, "(100.0%)", 100}};
    ParserGauge gauge;
    for (const Case& c : cases) {
        std::string line = vktools::EncodedLine(4096, c.percent, 3);
        EXPECT_NE(line.find(c.shown), std::string::npos) << line;
        gauge.Reset();
        gauge.Feed({line});
        EXPECT_EQ(gauge.Max(), 100);
        EXPECT_EQ(gauge.Value(), c.gaugeValue) << line;
    }
}

}  // namespace
