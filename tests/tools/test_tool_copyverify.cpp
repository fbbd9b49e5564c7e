// The tool's own switches: --copy writes the source's bytes as they are, through the
// same unnamed file and rename as a conversion; --verify and --verify-exact decode what
// was written and fail a job whose output is not its source's audio, leaving nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/locale_and_names.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

std::vector<std::string> Tool(const std::string& source, const std::vector<std::string>& args,
                              const std::string& output) {
    std::vector<std::string> argv = {ToolPath("dffmpeg.exe"), "-i", source};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(output);
    return argv;
}

std::string LastLine(const ToolProcess& tool) {
    const std::vector<std::string> lines = tool.Lines();
    return lines.empty() ? "" : lines.back();
}

TEST(ToolCopy, WritesTheSourcesBytesUnderOddNames) {
    TempDir tmp;
    const std::string source = tmp / "in/-it's a \"song\".mp3";
    MakeDirs(tmp / "in");
    Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "libmp3lame", "-b:a", "96k", "-metadata",
            "title=Tune", source});
    MakeDirs(tmp / "out");
    const std::string output = tmp / "out/-it's a \"song\".mp3";
    WriteFile(output, "an older file");
    ToolProcess tool(Tool(source, {"--copy"}, output));
    ASSERT_EQ(tool.Wait(30s), 0) << tool.Output();
    EXPECT_EQ(ReadFile(output), ReadFile(source));
    // Nothing else is left beside it.
    EXPECT_EQ(ListDir(tmp / "out"), std::vector<std::string>{"-it's a \"song\".mp3"});
}

TEST(ToolCopy, AnUnreadableSourceLeavesNothing) {
    TempDir tmp;
    MakeDirs(tmp / "out");
    ToolProcess tool(Tool(tmp / "missing.mp3", {"--copy"}, tmp / "out/missing.mp3"));
    EXPECT_NE(tool.Wait(30s), 0);
    EXPECT_TRUE(ListDir(tmp / "out").empty());
}

struct VerifyCase {
    const char* what;
    std::vector<std::string> encode;  // the codec arguments, as a codec file gives them
    const char* ext;
    bool broken;              // the encoder writes less than it reports
    const char* checkSwitch;  // --verify or --verify-exact
};

class ToolVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(ToolVerify, FailsAnOutputThatIsNotItsSourcesAudio) {
    const VerifyCase& c = GetParam();
    TempDir tmp;
    const std::string source = tmp / "song.wav";
    Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "2", "-c:a", "pcm_s16le", source});
    MakeDirs(tmp / "out");
    const std::string output = tmp / (std::string("out/song.") + c.ext);

    // Without the check the tool takes the broken output as written.
    if (c.broken) {
        ToolProcess tool(Tool(source, c.encode, output));
        ASSERT_EQ(tool.Wait(60s), 0) << tool.Output();
        ASSERT_TRUE(Exists(output));
    }
    std::vector<std::string> args = {c.checkSwitch};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    std::remove(output.c_str());
    ASSERT_TRUE(ListDir(tmp / "out").empty());
    ToolProcess tool(Tool(source, args, output));
    const int status = tool.Wait(60s);
    if (!c.broken) {
        EXPECT_EQ(status, 0) << tool.Output();
        EXPECT_TRUE(Exists(output));
        return;
    }
    EXPECT_EQ(status, 1) << tool.Output();
    EXPECT_NE(LastLine(tool).find("failed its check"), std::string::npos) << tool.Output();
    EXPECT_TRUE(ListDir(tmp / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolVerify,
    ::testing::Values(
        VerifyCase{"a sound MP3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "mp3", false, "--verify"},
        // Every other frame is lost on the way into the file: the engine still reports
        // the whole length, the file decodes to half of it.
        VerifyCase{"an MP3 that lost frames",
                   {"-c:a", "libmp3lame", "-b:a", "128k", "-bsf:a", "noise=drop=mod(n\\,2)"},
                   "mp3",
                   true,
                   "--verify"},
        VerifyCase{
            "a sound Ogg Vorbis", {"-c:a", "libvorbis", "-b:a", "128k"}, "ogg", false, "--verify"},
        VerifyCase{"a sound FLAC, sample by sample",
                   {"-c:a", "flac", "-af", "volume=256/256:precision=fixed"},
                   "flac",
                   false,
                   "--verify-exact"},
        // As long as its source, but not its samples.
        VerifyCase{"a FLAC at half the volume",
                   {"-c:a", "flac", "-af", "volume=0.5"},
                   "flac",
                   true,
                   "--verify-exact"},
        VerifyCase{"a sound WAV, sample by sample",
                   {"-c:a", "pcm_s16le"},
                   "wav",
                   false,
                   "--verify-exact"}),
    [](const auto& row) { return RowName(row.param.what); });

// The mencoder and WMA tools check what they wrote as dffmpeg.exe does. An ffmpeg whose
// file loses its second half after it reported the whole (the size stays) gets past
// them without --verify; with it the job fails with the reason and leaves nothing,
// while a sound output passes.
TEST(ToolVerify, TheMencoderAndWmaToolsCheckTheLengthTheyWrote) {
    const char* const real = "/usr/bin/ffmpeg";
    ASSERT_TRUE(Exists(real));
    for (const char* format : {"LAME MP3 (mencoder)", "WMA"}) {
        for (const bool lossy : {false, true}) {
            SCOPED_TRACE(std::string(format) + (lossy ? ", losing packets" : ", sound"));
            TempDir tmp;
            const std::string source = tmp / "in/it's a \"song\".wav";
            MakeDirs(tmp / "in");
            Ffmpeg(
                {"-f", "lavfi", "-i", "sine=f=440:d=3", "-ac", "2", "-c:a", "pcm_s16le", source});
            MakeDirs(tmp / "bin");
            std::filesystem::create_symlink(FakesDir() + "/lossyffmpeg", tmp / "bin/ffmpeg");
            ToolProcess::Options options;
            if (lossy) {
                options.env["PATH"] = tmp / "bin" + ":" + std::getenv("PATH");
                options.env["VK_REAL_FFMPEG"] = real;
            }
            MakeDirs(tmp / "out");
            const CodecDef codec = LoadCodec(format);
            const std::string output = tmp / "out/song." + codec.ext;
            std::vector<std::string> argv = JobCommand(codec, 8, false, source, output);

            // Without the check the tool takes what was written.
            {
                ToolProcess tool(argv, options);
                ASSERT_EQ(tool.Wait(60s), 0) << tool.Output();
                ASSERT_TRUE(Exists(output));
                std::remove(output.c_str());
            }
            // The switch comes right after the source.
            argv.insert(std::find(argv.begin(), argv.end(), source) + 1, "--verify");
            ToolProcess tool(argv, options);
            const int status = tool.Wait(60s);
            if (!lossy) {
                EXPECT_EQ(status, 0) << tool.Output();
                EXPECT_TRUE(Exists(output));
                continue;
            }
            EXPECT_EQ(status, 1) << tool.Output();
            EXPECT_NE(LastLine(tool).find("the written file failed its check: the output "),
                      std::string::npos)
                << tool.Output();
            EXPECT_TRUE(ListDir(tmp / "out").empty());
        }
    }
}

}  // namespace
