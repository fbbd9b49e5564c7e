// The batch's rules without a window: jobs at once, the progress over all jobs, its
// hint, and why a job failed.
#include <gtest/gtest.h>

#include "conversion/batch_rules.h"
#include "toolproc/output_rules.h"

using namespace vk;

namespace {

TEST(JobsAtOnce, TheSettingUpToTwicePerProcessorElseTheProcessorsAtMostEight) {
    const struct {
        int setting, processors, expected;
    } cases[] = {
        // No setting: one per processor, at most 8.
        {0, 2, 2},
        {0, 16, 8},
        {0, 0, 1},
        // A setting: as given, up to twice the processors, never above 64.
        {1, 8, 1},
        {3, 2, 3},
        {4, 2, 4},
        {12, 2, 4},
        {1000, 2, 4},
        {1000, 30, 60},
        {1000, 40, 64},
        {64, 128, 64},
        {5, 0, 2},  // processors not known: counted as one
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobsAtOnce(c.setting, c.processors), c.expected)
            << c.setting << " with " << c.processors << " processors";
}

ToolLine Length(int seconds) {
    ToolLine line;
    line.length = seconds;
    return line;
}
ToolLine Elapsed(int seconds) {
    ToolLine line;
    line.elapsed = seconds;
    return line;
}
ToolLine Percent(int percent) {
    ToolLine line;
    line.percent = percent;
    return line;
}

TEST(BatchProgress, UnknownLengthsCountAsTheAverageOfTheKnown) {
    BatchProgress p(4);
    // Nothing known: every job alike.
    EXPECT_EQ(p.Max(), 400);
    EXPECT_EQ(p.Value(), 0);
    p.Started(0);
    p.Started(1);
    p.Read(0, Length(60));
    p.Read(1, Length(120));
    // Jobs 2 and 3 count as 90 s each until their tools say.
    EXPECT_EQ(p.Max(), 60 + 120 + 90 + 90);
    p.Read(0, Elapsed(30));
    p.Read(1, Elapsed(150));  // past its length: counts whole
    EXPECT_EQ(p.Value(), 30 + 120);
    p.Ended(0);  // ends, whole
    EXPECT_EQ(p.Value(), 60 + 120);
    EXPECT_EQ(p.EndedCount(), 1);
    // A tool that tells percentages only (its length stays the average).
    p.Started(2);
    p.Read(2, Percent(50));
    EXPECT_EQ(p.Value(), 60 + 120 + 45);
    p.Ended(1);
    p.Ended(2);
    p.Ended(3);  // passed over without a run: whole as well
    EXPECT_EQ(p.Value(), p.Max());
    EXPECT_EQ(p.EndedCount(), 4);
    // Lines of an ended job change nothing.
    p.Read(0, Length(1000));
    EXPECT_EQ(p.Value(), p.Max());
}

TEST(BatchProgress, TimeLeftAtThePaceSoFar) {
    BatchProgress p(2);
    EXPECT_FALSE(p.SecondsLeft(10).has_value());  // nothing done yet
    p.Started(0);
    p.Read(0, Length(100));
    p.Read(0, Elapsed(50));
    // 50 of 200 s of audio in 10 s: 150 more take 30 s.
    ASSERT_TRUE(p.SecondsLeft(10).has_value());
    EXPECT_DOUBLE_EQ(*p.SecondsLeft(10), 30.0);
}

TEST(BatchHint, CountsFilesAndRoundsTheTimeToMinutes) {
    const BatchCounts three{12, 3, 0, 0};
    EXPECT_EQ(BatchHint({12, 0, 0, 0}, std::nullopt), "0 of 12 files converted");
    EXPECT_EQ(BatchHint(three, 25.0), "3 of 12 files converted, less than a minute left");
    EXPECT_EQ(BatchHint(three, 80.0), "3 of 12 files converted, about 1 minute left");
    EXPECT_EQ(BatchHint(three, 150.0), "3 of 12 files converted, about 3 minutes left");
}

// A failed or skipped file is never counted as converted: the count says apart what
// became of each file, and keeps its plain form when every file was converted.
TEST(BatchHint, CountsFailedAndSkippedFilesApart) {
    const struct {
        BatchCounts counts;
        std::optional<double> left;
        const char* text;
    } cases[] = {
        {{30, 28, 1, 1},
         70.0,
         "28 of 30 files converted, 1 failed, 1 skipped, about 1 minute left"},
        {{30, 29, 1, 0}, std::nullopt, "29 of 30 files converted, 1 failed"},
        {{30, 27, 0, 3}, 10.0, "27 of 30 files converted, 3 skipped, less than a minute left"},
        {{2, 0, 2, 0}, std::nullopt, "0 of 2 files converted, 2 failed"},
        {{30, 30, 0, 0}, std::nullopt, "30 of 30 files converted"},
        // Sources copied as they are are no conversions either.
        {{30, 25, 1, 0, 4}, std::nullopt, "25 of 30 files converted, 4 copied, 1 failed"},
        {{3, 0, 0, 0, 3}, std::nullopt, "0 of 3 files converted, 3 copied"},
        // Files that hold no audio are neither converted nor failed.
        {{3, 1, 0, 0, 0, 2}, std::nullopt, "1 of 3 files converted, 2 not audio"},
        {{5, 2, 1, 1, 0, 1},
         20.0,
         "2 of 5 files converted, 1 failed, 1 skipped, 1 not audio, less than a minute left"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchHint(c.counts, c.left), c.text);
}

TEST(FailureReason, IsTheToolsLastLineWithoutItsName) {
    const std::pair<const char*, const char*> cases[] = {
        {"dffmpeg.exe: cannot read audio from /m/x.mp3: Invalid data found when processing input",
         "cannot read audio from /m/x.mp3: Invalid data found when processing input"},
        {"  dcscript.exe: unknown profile x  ", "unknown profile x"},
        {"ffmpeg: something", "ffmpeg: something"},  // no tool of ours
        {"a b.exe: c", "a b.exe: c"},
        {"", ""},
    };
    for (const auto& [line, reason] : cases) EXPECT_EQ(FailureReason(line), reason) << line;
    EXPECT_EQ(FailureHint({3, false, false, ""}), "The tool ended with exit status 3.");
    EXPECT_EQ(FailureHint({1, false, false, "dffmpeg.exe: bad"}), "bad");
    // Killed from outside: the signal, not the last line it printed.
    EXPECT_EQ(FailureHint({137, false, false, "dffmpeg.exe: half", 9}),
              "The tool was stopped by signal 9 (Killed).");
    // Ended by the program's own stop: not a signal from outside.
    EXPECT_EQ(FailureHint({137, false, true, "", 9}), "The tool ended with exit status 137.");
}

TEST(ToolNote, IsWhatAToolsNoteSaysWithoutItsName) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"dffmpeg.exe: note: left out the tag BIG (20.0 MB): FLAC holds at most 16 MB of tags",
         "left out the tag BIG (20.0 MB): FLAC holds at most 16 MB of tags"},
        {"dcscript.exe: note: left out the tag X  ", "left out the tag X"},
        {"dffmpeg.exe: cannot read audio from /m/x.mp3", std::nullopt},
        {"ffmpeg: note: something", std::nullopt},  // no tool of ours
        {"a b.exe: note: c", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, note] : cases) EXPECT_EQ(ToolNote(line), note) << line;
}

TEST(TellsProgress, LengthAndProgressLinesAreNoReason) {
    EXPECT_TRUE(TellsProgress("size=     256kB time=51.46 bitrate= 40.7kbits/s"));
    EXPECT_TRUE(TellsProgress("Duration: 00:01:00.00, start: 0.000000, bitrate: 1411 kb/s"));
    EXPECT_FALSE(TellsProgress("dffmpeg.exe: cannot write the output: No space left on device"));
    EXPECT_FALSE(TellsProgress(""));
}

TEST(BatchProgress, AStoppedJobIsNeitherRunningNorDone) {
    BatchProgress p(2);
    p.Started(0);
    p.Started(1);
    p.Read(0, Length(100));
    p.Read(1, Length(100));
    p.Read(0, Elapsed(50));
    p.Read(1, Elapsed(50));
    EXPECT_EQ(p.Value(), 100);
    p.Ended(0);
    p.Stopped(1);
    EXPECT_EQ(p.EndedCount(), 1);
    EXPECT_EQ(p.Value(), 100);  // job 0 whole, nothing of job 1
    p.Read(1, Elapsed(90));     // lines after the stop change nothing
    EXPECT_EQ(p.Value(), 100);
}

}  // namespace

namespace {

// The time a batch worked stands still while it is paused, and the estimate made from
// it with it: a pause of ten minutes leaves the time left where it was.
TEST(WorkClock, PausedTimeDoesNotCount) {
    WorkClock clock;
    clock.Start(1000);
    EXPECT_DOUBLE_EQ(clock.Seconds(1000), 0);
    EXPECT_DOUBLE_EQ(clock.Seconds(11000), 10);
    clock.Pause(11000);
    EXPECT_TRUE(clock.Paused());
    EXPECT_DOUBLE_EQ(clock.Seconds(611000), 10);  // ten minutes later, still 10 s
    clock.Pause(700000);                          // a second pause while paused: no change
    clock.Resume(611000 + 60000);
    EXPECT_FALSE(clock.Paused());
    EXPECT_DOUBLE_EQ(clock.Seconds(671000), 10);
    EXPECT_DOUBLE_EQ(clock.Seconds(676000), 15);
    clock.Resume(680000);  // not paused: nothing happens
    EXPECT_DOUBLE_EQ(clock.Seconds(681000), 20);
    // Two pauses add up.
    clock.Pause(681000);
    clock.Resume(691000);
    EXPECT_DOUBLE_EQ(clock.Seconds(692000), 21);

    // The time left follows the worked time: a batch half done after 30 s of work has
    // 30 s left, however long it stood paused since.
    BatchProgress progress(2);
    progress.Started(0);
    ToolLine told;
    told.length = 100;
    told.elapsed = 100;
    progress.Read(0, told);
    progress.Ended(0);
    WorkClock batch;
    batch.Start(0);
    batch.Pause(30000);
    const std::optional<double> before = progress.SecondsLeft(batch.Seconds(30000));
    const std::optional<double> after = progress.SecondsLeft(batch.Seconds(900000));
    ASSERT_TRUE(before);
    EXPECT_DOUBLE_EQ(*before, 30);
    EXPECT_EQ(after, before);
    EXPECT_EQ(PausedHint({2, 1, 0, 0}, before),
              "Paused: 1 of 2 files converted, about 1 minute left");
}

// The end of a batch where its gauge was: converted, failed and skipped always, copied
// files and files never started only when there are any, the counts of other steps
// before the time.
TEST(BatchSummary, SaysWhatBecameOfEachFileAndHowLongItTook) {
    const auto tally = [](int converted, int copied, int failed, int kept, int skipped,
                          int notStarted) {
        BatchTally t;
        t.jobs = converted + copied + failed + kept + skipped + notStarted;
        t.converted = converted;
        t.copied = copied;
        t.failed = failed;
        t.kept = kept;
        t.skipped = skipped;
        t.notStarted = notStarted;
        return t;
    };
    const struct {
        BatchTally tally;
        double seconds;
        std::vector<std::pair<int, std::string>> more;
        const char* text;
    } cases[] = {
        {tally(28, 0, 1, 0, 1, 0), 133, {}, "28 converted, 1 failed, 1 skipped in 2:13"},
        {tally(3, 0, 0, 0, 0, 0), 0.4, {}, "3 converted, 0 failed, 0 skipped in 0:00"},
        // Kept files are skipped ones to the window, as the gauge counts them.
        {tally(2, 0, 0, 2, 1, 0), 61, {}, "2 converted, 0 failed, 3 skipped in 1:01"},
        {tally(5, 4, 0, 0, 0, 0),
         3725,
         {},
         "5 converted, 4 copied, 0 failed, 0 skipped in 1:02:05"},
        {tally(1, 0, 1, 0, 0, 2), 5, {}, "1 converted, 1 failed, 0 skipped, 2 not started in 0:05"},
        {tally(4, 0, 0, 0, 0, 0),
         9,
         {{2, "not audio"}, {1, "moved"}},
         "4 converted, 0 failed, 0 skipped, 2 not audio, 1 moved in 0:09"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchSummary(c.tally, c.seconds, c.more), c.text);
}

}  // namespace
