// The tool output parser applied to the window: the tool log in every step, the gauge
// in step 3 only.
#include <gtest/gtest.h>

#include <memory>

#include "main/main_window.h"
#include "toolproc/output_parser.h"

using namespace vk;

namespace {

// The parser takes no window or step as an argument: it works on the globals Form1 and
// app.wizardstep, so the fixture sets up the first and each test sets the second. FormCreate is
// not run.
class OutputParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
    }
    void TearDown() override {
        // Cleared here because the form is destroyed with the fixture, after TearDown, and the
        // global must not outlive it.
        Form1 = nullptr;
        app.wizardstep = WizardStep::StartUp;
    }
    Gauge& G() { return form->spSkinGauge1; }
    std::unique_ptr<TForm1> form;
};

TEST_F(OutputParserTest, PlayerLinesGoToTheToolLogInEveryStep) {
    struct Case {
        const char* line;
        std::vector<std::string> logged;
    };
    // Length lines are logged whole, while the position line is cut after its percent sign, which
    // drops " rest". The next two rows each lack one part of that pattern, the percent sign or the
    // bracket, and log nothing.
    const Case cases[] = {
        {"D_LENGTH=205.00", {"D_LENGTH=205.00"}},
        {"ID_LENGTH=30.00", {"ID_LENGTH=30.00"}},
        {"A:  12.3 (01:02.3) 6.0% rest", {"A:  12.3 (01:02.3) 6.0%"}},
        {"A: 12.3 without percent", {}},
        {"A: 1 2% no bracket", {}},
        {"", {}},
    };
    for (WizardStep step : {WizardStep::Select, WizardStep::List, WizardStep::Convert}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.line) + " in step " +
                         std::to_string(static_cast<int>(step)));
            app.wizardstep = step;
            // The log gathers lines across calls, so without this each case would also see the
            // earlier ones.
            form->Memo1.Clear();
            ParseToolOutput(c.line);
            EXPECT_EQ(form->Memo1.Lines(), c.logged);
        }
    }
}

TEST_F(OutputParserTest, GaugeFollowsLengthTimeAndPercentLinesInStepThree) {
    struct Case {
        const char* line;
        int maxBefore, valueBefore;
        int max, value;
    };
    // A length becomes whole seconds: 01:02:03.5 is 3600 + 120 + 3 = 3723. The "n/a" row sets the
    // maximum to 0, which pulls the value from 10 down to 0. In the "(45%)" row nothing sets the
    // value; it falls from 150 to 100 because the new maximum is 100.
    const Case cases[] = {
        {"Duration: 01:02:03.5, start: 0", 300, 10, 3723, 10},
        {"  Duration: 00:03:25.04, start: 0.000000, bitrate: 128 kb/s", 300, 0, 205, 0},
        {"Duration: n/a, start: 0.5", 300, 10, 0, 0},
        {"Duration: 00:01:00.00, bitrate: 1411 kb/s", 300, 10, 300, 10},  // no start:
        {"size= 100kB time=42.7 rate=5", 300, 0, 300, 42},
        {"size=     512kB time=35.89 bitrate= 116.9kbits/s", 300, 0, 300, 35},
        {"size=1.5kB time=42.7", 300, 7, 300, 7},          // the first full stop comes before time=
        {"size= 100kB time=00:00:35.89", 300, 7, 300, 7},  // no whole seconds
        {"size= 1kB time=99999999999.5", 300, 7, 300, 7},  // too large
        {"size= 1kB time=400.0", 300, 7, 300, 300},        // clamps at the maximum
        {"Encoded: 300 KB (45.6%) Elapsed: 10 s", 300, 0, 100, 45},
        {"Encoded: 300 KB (45%) Elapsed: 10 s", 300, 150, 100, 100},  // maximum only
        {"encoded: 1 KB (1e5.0%) elapsed: 1 s", 300, 0, 100, 0},      // no plain integer
        {"", 300, 7, 300, 7},
        {"n/a", 300, 7, 300, 7},
    };
    app.wizardstep = WizardStep::Convert;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The maximum goes first, since a value is clamped to the one in force. The "n/a" row
        // leaves 0 behind, and setting the next row's 10 before its 300 would store 0.
        G().SetMax(c.maxBefore);
        G().SetValue(c.valueBefore);
        ParseToolOutput(c.line);
        EXPECT_EQ(G().Max(), c.max);
        EXPECT_EQ(G().Value(), c.value);
    }
}

TEST_F(OutputParserTest, GaugeIgnoresProgressOutsideStepThree) {
    for (WizardStep step : {WizardStep::StartUp, WizardStep::Select, WizardStep::List}) {
        app.wizardstep = step;
        // Each line below would change at least one of these two numbers in step 3, to 3723, 42,
        // or 100 and 45, so any effect would show.
        G().SetMax(300);
        G().SetValue(7);
        for (const char* line : {"Duration: 01:02:03.5, start: 0", "size= 100kB time=42.7",
                                 "Encoded: 300 KB (45.6%) Elapsed: 10 s"}) {
            SCOPED_TRACE(line);
            ParseToolOutput(line);
            EXPECT_EQ(G().Max(), 300);
            EXPECT_EQ(G().Value(), 7);
        }
    }
}

TEST(GaugeTest, ClampsAndShowsEmptyWithoutARange) {
    Gauge gauge(nullptr);
    // No maximum has been set yet, so the 300 expected next is the one a new gauge starts with.
    gauge.SetValue(400);
    EXPECT_EQ(gauge.Value(), 300);
    gauge.SetValue(-5);
    EXPECT_EQ(gauge.Value(), 0);
    gauge.SetValue(250);
    gauge.SetMax(100);  // lowering the maximum lowers the value
    EXPECT_EQ(gauge.Value(), 100);
    gauge.SetMax(0);
    EXPECT_EQ(gauge.Value(), 0);
}

}  // namespace
