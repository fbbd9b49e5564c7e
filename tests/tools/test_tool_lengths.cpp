// Sources whose container gives no length, or only a guess from the bitrate: each tool
// kind must still give the program the real length, and progress that moves the gauge
// in step with the work, from empty to full.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>

#include "output_checks.h"
#include "support/locale_and_names.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

constexpr double kSeconds = 180;

struct AwkwardSource {
    const char* what;
    const char* name;
    std::vector<std::string> encode;  // ffmpeg options that make it from the WAV
    bool guessed;                     // ffprobe guesses a wrong length, rather than none
};

const AwkwardSource kSources[] = {
    // Loud noise first, a quiet tone after: the bitrate of the first frames, from which
    // the length is guessed, is far above the average.
    {"VBR MP3 without a length header",
     "vbr.mp3",
     {"-c:a", "libmp3lame", "-q:a", "0", "-write_xing", "0"},
     true},
    {"FLAC written as if to a pipe", "stream.flac", {"-c:a", "flac", "-seekable", "0"}, false},
    {"Matroska written live", "live.mka", {"-c:a", "libvorbis", "-live", "1"}, false},
};

// One progress line: the output's size so far and how far the job is, 0 to 1.
struct Step {
    long kb;
    double done;
};

std::vector<Step> Steps(const std::vector<std::string>& lines, double length) {
    static const std::regex time(R"(^size= (\d+)kB time=(\d+\.\d\d)$)"),
        percent(R"(^Encoded: (\d+) KB \((\d+\.\d)%\) Elapsed: \d+ s$)");
    std::vector<Step> steps;
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, time))
            steps.push_back({std::stol(m[1]), std::stod(m[2]) / length});
        else if (std::regex_match(line, m, percent))
            steps.push_back({std::stol(m[1]), std::stod(m[2]) / 100});
    }
    return steps;
}

class ToolLength : public ::testing::TestWithParam<int> {};

TEST_P(ToolLength, IsRealAndKeepsStep) {
    const AwkwardSource& source = kSources[GetParam()];
    TempDir temp;
    std::string wav = temp / "source.wav", src = temp / source.name;
    Ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=2:a=0.8:r=44100", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(kSeconds - 2),
            "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1", "-ac", "1", wav});
    std::vector<std::string> args = {"-i", wav};
    args.insert(args.end(), source.encode.begin(), source.encode.end());
    args.push_back(src);
    Ffmpeg(args);
    // The case is what it claims: ffprobe has no length, or one that is far off.
    MediaInfo probed = ProbeMedia(src);
    ASSERT_TRUE(probed.ok) << probed.error;
    if (source.guessed)
        ASSERT_LT(probed.duration, kSeconds * 0.8);
    else
        ASSERT_EQ(probed.duration, 0);

    // Constant bitrates, so that the output grows with the time done.
    const char* kinds[] = {"MP3", "LAME MP3 (mencoder)", "WMA"};
    std::vector<std::unique_ptr<ToolProcess>> runs;
    std::vector<std::string> outputs;
    for (const char* kind : kinds) {
        CodecDef codec = LoadCodec(kind);
        outputs.push_back(temp / (codec.tool + "." + codec.ext));
        runs.push_back(
            std::make_unique<ToolProcess>(JobCommand(codec, 8, false, src, outputs.back())));
    }
    std::vector<ToolProcess*> all;
    for (auto& run : runs) all.push_back(run.get());
    std::vector<int> codes = RunAll(all, 120s);

    ParserGauge gauge;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(std::string(kinds[i]) + " from a " + source.what + "\n" + runs[i]->Output());
        ASSERT_EQ(codes[i], 0);
        EXPECT_NEAR(ProbeMedia(outputs[i]).duration, kSeconds, 0.5);
        std::vector<std::string> lines = runs[i]->Lines();
        ASSERT_FALSE(lines.empty());
        gauge.Reset();
        gauge.Feed(lines);
        std::vector<Step> steps;
        if (std::string(kinds[i]) == "WMA") {
            ExpectPercentShapes(lines);
            steps = Steps(lines, 100);
            EXPECT_EQ(gauge.Max(), 100);
        } else {
            double length = DurationOf(lines[0]);
            EXPECT_NEAR(length, kSeconds, kSeconds * 0.02) << lines[0];
            ExpectTimeShapes(lines, length);
            steps = Steps(lines, length);
            EXPECT_EQ(gauge.Max(), static_cast<int>(length));
        }
        EXPECT_EQ(gauge.Value(), gauge.Max()) << "the gauge is full at the end";
        // The gauge moves through the job, each step where the output's size says the
        // work is. Sizes are counted as written out, in steps of up to 256 kB (a tenth
        // of these outputs); a guessed length would be off by 40 %.
        ASSERT_GE(steps.size(), 3u) << "too few progress lines to see the gauge move";
        double finalKb = static_cast<double>(steps.back().kb);
        for (const Step& step : steps)
            EXPECT_NEAR(step.done, step.kb / finalKb, 0.15)
                << step.kb << " kB of " << finalKb << " shown as " << step.done * 100 << "%";
    }
}

std::string SourceName(const ::testing::TestParamInfo<int>& info) {
    return RowName(kSources[info.param].what);
}

INSTANTIATE_TEST_SUITE_P(AwkwardLengths, ToolLength, ::testing::Range(0, 3), SourceName);

}  // namespace
