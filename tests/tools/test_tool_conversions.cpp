// Every shipped format, run through its tool exactly as a conversion job builds the
// command line, from a generated WAV and from an MP3, a FLAC and an OGG made from it;
// and one format of each tool kind from the other music formats the program lists.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>

#include "output_checks.h"
#include "support/locale_and_names.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

struct Case {
    int step;
    bool mono;
};

struct Source {
    const char* kind;
    const char* ext;
    int channels;
    int rate;
    std::vector<std::string> encode;  // ffmpeg options that make it from the WAV
    std::vector<Case> cases;
};

// From the WAV every main step in both modes, and the steps where an encoder needs a
// way round (2: vorbis stereo, 9 and 11: MPEG bitrates). From the other sources the
// four main steps, each mode twice.
const Source kSources[] = {
    {"WAV",
     "wav",
     2,
     44100,
     {},
     {{2, true},
      {2, false},
      {4, true},
      {4, false},
      {8, true},
      {8, false},
      {9, true},
      {9, false},
      {11, true},
      {11, false},
      {12, true},
      {12, false}}},
    {"MP3",
     "mp3",
     1,
     44100,
     {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k"},
     {{2, true}, {4, false}, {8, false}, {12, true}}},
    {"FLAC",
     "flac",
     2,
     48000,
     {"-ar", "48000", "-c:a", "flac"},
     {{2, false}, {4, true}, {8, true}, {12, false}}},
    {"OGG",
     "ogg",
     2,
     44100,
     {"-c:a", "libvorbis", "-q:a", "4"},
     {{2, true}, {4, false}, {8, true}, {12, false}}},
    // The other music formats, each at one step. APE is missing: ffmpeg has no encoder
    // for it.
    {"OPUS", "opus", 2, 48000, {"-c:a", "libopus"}, {{8, false}}},
    {"AIFF", "aiff", 2, 44100, {"-c:a", "pcm_s16be"}, {{4, true}}},
    {"AIF", "aif", 2, 44100, {"-c:a", "pcm_s16be", "-f", "aiff"}, {{8, false}}},
    {"WV", "wv", 2, 44100, {"-c:a", "wavpack"}, {{8, true}}},
    {"WEBM", "webm", 2, 48000, {"-c:a", "libopus"}, {{8, false}}},
    {"MKA", "mka", 2, 44100, {"-c:a", "flac"}, {{4, false}}},
    {"M4B", "m4b", 2, 44100, {"-c:a", "aac", "-f", "ipod"}, {{8, true}}},
};
constexpr int kMainSources = 4;
constexpr int kAllSources = static_cast<int>(std::size(kSources));

// What ffprobe must read from a format's output.
struct Expected {
    std::string codec;
    int rate = 0;
    long kbps = 0;  // the stream's nominal bitrate; 0 when the encoder has none fixed
};

// MPEG audio and AC-3 have no 144 or 176 kbps: the step below is used.
long MpegKbps(long kbps) { return kbps == 144 || kbps == 176 ? kbps - 16 : kbps; }

// Returns false for a format the table does not know.
bool ExpectedFor(const std::string& format, int step, int sourceRate, Expected* e) {
    long kbps = step * 16;
    if (format == "MP3")
        *e = {"mp3", 44100, MpegKbps(kbps)};
    else if (format == "LAME MP3 (mencoder)")
        *e = {"mp3", sourceRate, MpegKbps(kbps)};
    else if (format == "Ogg Vorbis")
        *e = {"vorbis", 44100, kbps == 32 ? 45 : kbps};  // libvorbis' stereo minimum
    else if (format == "AAC")
        *e = {"aac", sourceRate, 0};
    else if (format == "Opus")
        *e = {"opus", 48000, 0};
    else if (format == "FLAC")
        *e = {"flac", sourceRate, 0};
    else if (format == "WAV")
        *e = {"pcm_s16le", sourceRate, 0};
    else if (format == "AIFF")  // the sources here are 16-bit
        *e = {"pcm_s16be", sourceRate, 0};
    else if (format == "ALAC")
        *e = {"alac", sourceRate, 0};
    else if (format == "WavPack")
        *e = {"wavpack", sourceRate, 0};
    else if (format == "MP2")
        *e = {"mp2", 44100, MpegKbps(kbps)};
    else if (format == "AC3")
        *e = {"ac3", 48000, MpegKbps(kbps)};
    else if (format == "WMA")  // the profiles: 20_22 is 24 kbps at 22.05 kHz, 96_48 at 48 kHz
        *e = {"wmav2",
              kbps == 32    ? 22050
              : kbps == 112 ? 48000
                            : 44100,
              kbps == 32    ? 24
              : kbps <= 112 ? kbps - 16
                            : MpegKbps(kbps)};
    else
        return false;
    return true;
}

using Param = std::tuple<std::string, int>;  // format name, index into kSources

class ToolConversion : public ::testing::TestWithParam<Param> {};

TEST_P(ToolConversion, GivesFileAndLines) {
    const std::string format = std::get<0>(GetParam());
    const Source& source = kSources[std::get<1>(GetParam())];
    CodecDef codec = LoadCodec(format);
    ASSERT_FALSE(codec.tool.empty() || codec.code.empty() || codec.ext.empty()) << format;

    TempDir temp;
    // Left and right differ, so a mono mix is not a copy of one side. The sources are the
    // same for every format: made once.
    const std::string wav =
        SharedMedia("source.wav", {"-f", "lavfi", "-i",
                                   "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=44100:d=2",
                                   "-c:a", "pcm_s16le"});
    std::string src = wav;
    if (!source.encode.empty()) {
        std::vector<std::string> args = {"-i", wav};
        args.insert(args.end(), source.encode.begin(), source.encode.end());
        src = SharedMedia(std::string("source.") + source.ext, args);
    }
    MediaInfo in = ProbeMedia(src);
    ASSERT_TRUE(in.ok) << in.error;
    ASSERT_EQ(in.channels, source.channels);

    const std::vector<Case>& cases = source.cases;
    std::vector<std::string> outputs, folders;
    std::vector<std::unique_ptr<ToolProcess>> runs;
    for (const Case& c : cases) {
        std::string folder = temp / (std::to_string(c.step) + (c.mono ? "-mono" : "-stereo"));
        MakeDirs(folder);
        folders.push_back(folder);
        outputs.push_back(folder + "/out." + codec.ext);
        runs.push_back(
            std::make_unique<ToolProcess>(JobCommand(codec, c.step, c.mono, src, outputs.back())));
    }
    std::vector<ToolProcess*> all;
    for (auto& run : runs) all.push_back(run.get());
    std::vector<int> codes = RunAll(all, 120s);
    std::vector<MediaInfo> outs = ProbeAll(outputs);

    ParserGauge gauge;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(format + " from " + source.kind + " at step " + std::to_string(c.step) +
                     (c.mono ? " mono" : " stereo") + ": " + FillTemplate(codec, c.step, c.mono) +
                     "\n" + runs[i]->Output());
        ASSERT_EQ(codes[i], 0);
        EXPECT_EQ(ListDir(folders[i]), std::vector<std::string>{"out." + codec.ext})
            << "only the output is left in its folder";
        Expected e;
        ASSERT_TRUE(ExpectedFor(format, c.step, source.rate, &e))
            << "no expectations for the shipped format " << format;
        const MediaInfo& out = outs[i];
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.codec, e.codec);
        EXPECT_EQ(out.channels, c.mono ? 1 : 2);
        EXPECT_EQ(out.rate, e.rate);
        EXPECT_NEAR(out.duration, in.duration, 0.1);
        if (e.kbps) {
            EXPECT_EQ(out.bitrate, e.kbps * 1000);
        }

        std::vector<std::string> lines = runs[i]->Lines();
        gauge.Reset();
        gauge.Feed(lines);
        if (codec.tool == "wencoder") {
            ExpectPercentShapes(lines);
            EXPECT_EQ(gauge.Max(), 100);
            EXPECT_EQ(gauge.Value(), 100);
        } else {
            ExpectTimeShapes(lines, in.duration);
            // The length line sets the maximum to the whole seconds, the last time
            // line takes the value there.
            EXPECT_EQ(gauge.Max(), static_cast<int>(std::floor(in.duration + 0.005)));
            EXPECT_EQ(gauge.Value(), gauge.Max());
        }
    }
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    return RowName(std::get<0>(info.param) + "_from_" + kSources[std::get<1>(info.param)].kind);
}

INSTANTIATE_TEST_SUITE_P(ShippedFormats, ToolConversion,
                         ::testing::Combine(::testing::ValuesIn(ShippedFormatNames()),
                                            ::testing::Range(0, kMainSources)),
                         ParamName);

// One format of each tool kind is enough to show that its engine reads them.
INSTANTIATE_TEST_SUITE_P(OtherSources, ToolConversion,
                         ::testing::Combine(::testing::Values("MP3", "LAME MP3 (mencoder)", "WMA"),
                                            ::testing::Range(kMainSources, kAllSources)),
                         ParamName);

}  // namespace
