// The preview with the real player tool and its engine: files play in real time (on
// the silent output when there is no sound device) and the list goes round.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>

#include <QElapsedTimer>

#include "platform/qt/application.h"
#include "playback/preview_support.h"
#include "support/form_fixture.h"

using namespace vk;

namespace {
using namespace std::chrono_literals;
using namespace preview_test;

class RealPreviewTest : public FormFixture {};

struct Start {
    int row;
    qint64 at;  // ms after Play
};

TEST_F(RealPreviewTest, TwoFilesOfTwoSecondsPlayInTurnUntilStop) {
    const std::vector<std::string> files = {Temp() / "music/first.wav",
                                            Temp() / "music/second.wav"};
    for (const std::string& file : files) WriteWavFile(file, 2.0);
    CreateForm();
    ScriptFileDialog(true, files);
    F().button1.Click();
    ASSERT_EQ(app.wizardstep, WizardStep::List);

    // Each new player run, seen by its process id, with the row that was current.
    std::vector<Start> starts;
    int64_t lastPid = 0;
    QElapsedTimer clock;
    auto watch = [&] {
        const int64_t pid = F().JvCreateProcess1.ProcessId();
        if (app.toolrunning && pid != 0 && pid != lastPid) {
            lastPid = pid;
            starts.push_back({F().stringgrid2.Row(), clock.elapsed()});
        }
    };
    clock.start();
    F().button3.Click();
    watch();
    ASSERT_TRUE(PumpUntil(
        [&] {
            watch();
            return starts.size() >= 3;
        },
        15s));
    // The third file plays for a while (its player's status line has passed the first
    // second of its two), then Stop ends it.
    auto pastOneSecond = [&] {
        for (const std::string& line : F().Memo1.Lines()) {
            const size_t at = line.find("A:");
            if (at != std::string::npos && std::strtod(line.c_str() + at + 2, nullptr) >= 1.0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(PumpUntil(
        [&] {
            watch();
            return pastOneSecond();
        },
        15s))
        << "the third file's status never passed one second";
    F().button4.Click();

    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].row, 0);
    EXPECT_EQ(starts[1].row, 1);
    EXPECT_EQ(starts[2].row, 0);
    // Real time: each file lasts at least its two seconds (a busy machine only adds to
    // that), so the next one starts only after the last one played to its end.
    for (size_t i = 1; i < starts.size(); ++i) {
        const qint64 gap = starts[i].at - starts[i - 1].at;
        EXPECT_GE(gap, 1900) << "file " << i;
    }

    EXPECT_FALSE(app.toolrunning);
    EXPECT_TRUE(F().button3.Enabled());
    EXPECT_FALSE(F().button4.Enabled());
    EXPECT_EQ(F().stringgrid2.Row(), 0);
    EXPECT_TRUE(Descendants(getpid()).empty()) << "a player or engine was left running";
    // Stop waited for the player's end; nothing it left behind starts another.
    HandleWaitingEvents();
    watch();
    EXPECT_EQ(starts.size(), 3u);
    // The player's log: its length line and the end of the run.
    ASSERT_GE(F().Memo1.Count(), 2);
    EXPECT_EQ(F().Memo1.Line(0), "ID_LENGTH=2.00");
    EXPECT_EQ(F().Memo1.Lines().back(), "*- *FINISHED* -*");
    EXPECT_TRUE(MessageTexts().empty());
}

}  // namespace
