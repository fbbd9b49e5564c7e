// The preview player as the program runs it: "dmplayer.exe -identify -v FILE". This
// machine has no sound device, so the silent real-time output plays.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <regex>

#include "output_checks.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

using Clock = std::chrono::steady_clock;

const std::regex kLength(R"(^ID_LENGTH=\d+\.\d\d$)");
const std::regex kStatus(R"(^A: +-?\d+\.\d \(.*\) of \d+\.\d \(.*\) +.*%$)");

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        // mplayer writes a config file into the home folder: give it one of its own.
        options.env["HOME"] = temp.Path();
    }
    std::vector<std::string> Command(const std::string& file) const {
        return {ToolPath("dmplayer.exe"), "-identify", "-v", file};
    }
    TempDir temp;
    ToolProcess::Options options;
};

TEST_F(Player, PlaysAThreeSecondFileForAboutThreeSeconds) {
    std::string file = temp / "three seconds.wav";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", file});
    auto start = Clock::now();
    ToolProcess player(Command(file), options);
    // Keys on standard input ("p" pauses, "q" quits mplayer) are ignored.
    player.WriteStdin("pq\n");
    ASSERT_EQ(player.Wait(15s), 0) << player.Output();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Played in real time, not decoded at full speed; a slow machine may take longer.
    EXPECT_GT(seconds, 2.8);

    std::vector<std::string> lines = player.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ID_LENGTH=3.00");
    int status = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], kStatus)) << "not a status line: " << lines[i];
        ++status;
    }
    // A few status lines per second, not mplayer's flood.
    EXPECT_GE(status, 3);
    EXPECT_LE(status, 30);
    EXPECT_NE(lines.back().find("A:   3.0"), std::string::npos) << "ends at the end";

    // The parser logs the length line and each status line up to its percent sign.
    ParserGauge gauge;
    gauge.Feed(lines);
    EXPECT_EQ(gauge.Max(), 300) << "player lines leave the gauge alone";
}

TEST_F(Player, PlaysOnlyATracksPartOfTheFile) {
    std::string file = temp / "album.flac";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=5", file});
    const struct {
        const char* range;  // in samples
        const char* length;
    } cases[] = {{"88200:132300", "ID_LENGTH=1.00"}, {"176400:", "ID_LENGTH=1.00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto start = Clock::now();
        ToolProcess player({ToolPath("dmplayer.exe"), "-identify", "-v", "-vkrange", c.range, file},
                           options);
        ASSERT_EQ(player.Wait(15s), 0) << player.Output();
        // Played in real time: a load on the machine only makes it longer.
        EXPECT_GT(std::chrono::duration<double>(Clock::now() - start).count(), 0.8);
        std::vector<std::string> lines = player.Lines();
        ASSERT_GE(lines.size(), 2u) << player.Output();
        EXPECT_EQ(lines[0], c.length);
        // Positions count from the track's start: a seek to the wrong place would show
        // below zero or beyond the track. They rise through the part, a few a second (a
        // decoding at full speed shows only its first and last), and end at its end,
        // where a player of the whole file would go on.
        std::vector<double> positions;
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[i], kStatus)) << "not a status line: " << lines[i];
            const double at = std::stod(lines[i].substr(2));
            EXPECT_GE(at, 0.0) << lines[i];
            EXPECT_LE(at, 1.1) << lines[i];
            EXPECT_NE(lines[i].find(" of 1.0 ("), std::string::npos) << lines[i];
            if (!positions.empty()) {
                EXPECT_GE(at, positions.back()) << lines[i];
            }
            if (positions.empty() || at != positions.back()) positions.push_back(at);
        }
        ASSERT_FALSE(positions.empty());
        EXPECT_GE(positions.size(), 3u) << player.Output();
        EXPECT_LE(positions.front(), 0.3) << player.Output();
        EXPECT_GE(positions.back(), 0.9) << player.Output();
    }
    ToolProcess wrong({ToolPath("dmplayer.exe"), "-identify", "-v", "-vkrange", "5:2", file},
                      options);
    EXPECT_EQ(wrong.Wait(15s), 2) << wrong.Output();
}

TEST_F(Player, PlaysTheOtherMusicFormats) {
    // APE is missing: ffmpeg has no encoder for it.
    struct Format {
        const char* ext;
        std::vector<std::string> encode;
    };
    const Format formats[] = {
        {"opus", {"-c:a", "libopus"}},
        {"aiff", {"-c:a", "pcm_s16be"}},
        {"aif", {"-c:a", "pcm_s16be", "-f", "aiff"}},
        {"wv", {"-c:a", "wavpack"}},
        {"webm", {"-c:a", "libopus"}},
        {"mka", {"-c:a", "flac"}},
        {"m4b", {"-c:a", "aac", "-f", "ipod"}},
    };
    std::vector<std::unique_ptr<ToolProcess>> players;
    for (const Format& f : formats) {
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=44100:duration=1"};
        args.insert(args.end(), f.encode.begin(), f.encode.end());
        args.push_back(temp / (std::string("song.") + f.ext));
        Ffmpeg(args);
        players.push_back(std::make_unique<ToolProcess>(Command(args.back()), options));
    }
    for (size_t i = 0; i < players.size(); ++i) {
        SCOPED_TRACE(std::string(formats[i].ext) + "\n" + players[i]->Output());
        ASSERT_EQ(players[i]->Wait(15s), 0);
        std::vector<std::string> lines = players[i]->Lines();
        ASSERT_GE(lines.size(), 2u) << "a length line and status lines";
        ASSERT_TRUE(std::regex_match(lines[0], kLength));
        EXPECT_NEAR(std::stod(lines[0].substr(10)), 1.0, 0.1);
        for (size_t j = 1; j < lines.size(); ++j)
            EXPECT_TRUE(std::regex_match(lines[j], kStatus)) << "not a status line: " << lines[j];
        // Played to (about) its end.
        EXPECT_GE(std::stod(lines.back().substr(2)), 0.7) << lines.back();
    }
}

TEST_F(Player, AMissingFileEndsAtOnceWithAnError) {
    ToolProcess player(Command(temp / "not there.mp3"), options);
    const int code = player.Wait(10s);
    ASSERT_NE(code, -1) << "still running: " << player.Output();
    EXPECT_NE(code, 0);
    EXPECT_NE(player.Output().find("dmplayer.exe: cannot read"), std::string::npos)
        << player.Output();
    // At once: it gave up before playing anything.
    EXPECT_EQ(player.Output().find("A:"), std::string::npos) << player.Output();
}

TEST_F(Player, AFileItCannotPlayEndsWithAnError) {
    std::string file = temp / "noise.mp3";
    WriteFile(file, std::string(20000, 'x'));
    ToolProcess player(Command(file), options);
    const int code = player.Wait(10s);
    ASSERT_NE(code, -1) << "still running: " << player.Output();
    EXPECT_NE(code, 0);
    EXPECT_NE(player.Output().find("dmplayer.exe: cannot play"), std::string::npos)
        << player.Output();
    EXPECT_EQ(player.Output().find("A:"), std::string::npos);
}

TEST_F(Player, PlaysAnAwkwardRelativeNameAndStopsOnInterrupt) {
    std::string name = "-dash 'q' \"d\" \xe9.wav";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30", temp / name});
    options.cwd = temp.Path();
    ToolProcess player(Command(name), options);
    ASSERT_TRUE(player.WaitForOutput("A:   1.", 10s)) << player.Output();
    EXPECT_NE(player.Output().find("ID_LENGTH=30.00"), std::string::npos);
    player.SignalGroup(SIGINT);
    // The guard only keeps a player that ignores the interrupt from hanging the test:
    // the file would play on for half a minute.
    const int code = player.Wait(10s);
    ASSERT_NE(code, -1) << "still playing after the interrupt";
    EXPECT_NE(code, 0);
    EXPECT_TRUE(WaitUntil([&] { return LiveMembers(player.Pid()).empty(); }, 10s));
}

TEST_F(Player, KilledAloneItLeavesNoMplayerBehind) {
    std::string file = temp / "long.wav";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=30", file});
    ToolProcess player(Command(file), options);
    ASSERT_TRUE(player.WaitForOutput("A:", 10s)) << player.Output();
    ASSERT_EQ(LiveMembers(player.Pid()).size(), 2u) << "the tool and mplayer";
    player.SignalTool(SIGKILL);
    EXPECT_EQ(player.Wait(5s), 128 + SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return LiveMembers(player.Pid()).empty(); }, 2s))
        << "mplayer outlived its tool";
}

}  // namespace
