// Lossless outputs bit-exact, the hi-res cap, and ReplayGain tags held against loudgain.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

// The decoded audio's MD5, every depth widened to 32 bits alike.
std::string AudioMd5(const std::string& path) {
    // The md5 muxer hashes the raw decoded samples and prints one line, so two files give equal
    // strings exactly when their samples agree. Container, tags and sample rate stay out of the
    // hash.
    std::string out;
    // The file: prefix keeps a colon in the path from being read as a protocol name. EXPECT is
    // used because ASSERT cannot return from a function that yields a value; after a failure the
    // caller still gets whatever was printed.
    EXPECT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path, "-map",
                          "0:a:0", "-c:a", "pcm_s32le", "-f", "md5", "-"},
                         &out),
              0)
        << out;
    return out;
}

// ffprobe's value of one entry of the first audio stream.
std::string StreamValue(const std::string& path, const std::string& entry) {
    std::string out;
    // The exit status is not looked at: a failed probe shows up as a value that does not match in
    // the caller's comparison. The output options drop section marks and key names, which leaves
    // the bare value and a line end to trim.
    RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", "file:" + path},
               &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Runs the tool for one job of a shipped format, with `extra` tool switches.
int Convert(const std::string& format, const std::string& source, const std::string& output,
            const std::vector<std::string>& extra = {}, std::string* log = nullptr,
            bool mono = false) {
    std::vector<std::string> argv = JobCommand(LoadCodec(format), 8, mono, source, output);
    // The output path is the last argument of a job's command, so the extra switches go just
    // before it.
    argv.insert(argv.end() - 1, extra.begin(), extra.end());
    ToolProcess tool(argv);
    // Wait gives -1 for a tool still running at the limit, which no caller takes for success. The
    // log is copied only afterwards, when the output is complete.
    int code = tool.Wait(120s);
    if (log) *log = tool.Output();
    return code;
}

// The rate is text because it is pasted into the filter string and later compared with what
// ffprobe prints.
struct Source {
    const char* name;
    const char* rate;
    const char* codec;
};
const Source kLosslessSources[] = {
    {"s16.wav", "44100", "pcm_s16le"},
    {"s24.flac", "96000", "flac"},
    {"s24.wav", "48000", "pcm_s24le"},
};

std::string MakeSource(const TempDir& temp, const Source& s) {
    const std::string path = temp / s.name;
    // Noise uses every bit of the depth; a sample format of 32 bits keeps 24 of them.
    Ffmpeg({"-f", "lavfi", "-i",
            std::string("anoisesrc=d=0.5:a=0.4:r=") + s.rate + ",aformat=channel_layouts=stereo",
            "-c:a", s.codec, "-sample_fmt", std::string(s.codec) == "pcm_s16le" ? "s16" : "s32",
            path});
    return path;
}

TEST(ToolLossless, OutputsDecodeToTheSourcesSamples) {
    TempDir temp;
    struct Format {
        const char* name;
        const char* ext;
        const char* codec16;  // ffprobe's codec for a 16-bit source, and a 24-bit one
        const char* codec24;
    };
    // AIFF holds plain PCM, so its codec name alone tells the depth; the other three use one codec
    // name for both depths, and for them the hash has to show a lost bit.
    const Format formats[] = {
        {"FLAC", "flac", "flac", "flac"},
        {"ALAC", "m4a", "alac", "alac"},
        {"AIFF", "aiff", "pcm_s16be", "pcm_s24be"},
        {"WavPack", "wv", "wavpack", "wavpack"},
    };
    for (const Source& s : kLosslessSources) {
        const std::string source = MakeSource(temp, s);
        // Taken once for each source; all four formats are held against the same hash.
        const std::string want = AudioMd5(source);
        for (const Format& f : formats) {
            SCOPED_TRACE(std::string(f.name) + " from " + s.name);
            // The source's full name stays in the output's name: s24.flac and s24.wav become
            // s24.flac.wv and s24.wav.wv, where the stem alone would make them collide.
            const std::string out = temp / (std::string(s.name) + "." + f.ext);
            std::string log;
            ASSERT_EQ(Convert(f.name, source, out, {}, &log), 0) << log;
            EXPECT_EQ(AudioMd5(out), want);
            EXPECT_EQ(StreamValue(out, "codec_name"),
                      std::string(s.codec) == "pcm_s16le" ? f.codec16 : f.codec24);
            // The hash covers samples only, so a file that declares a wrong rate would pass it;
            // the rate needs a check of its own.
            EXPECT_EQ(StreamValue(out, "sample_rate"), s.rate);
        }
    }
}

TEST(ToolCap, ResamplesAndDithersOnlyAboveIt) {
    TempDir temp;
    struct Case {
        const char* what;
        const char* rate;
        const char* codec;
        std::vector<std::string> cap;
        const char* wantRate;
        const char* wantFormat;  // the decoded sample format: s16 or s32
        // True where the source already lies within the cap, so that the output must decode to
        // exactly the source's samples.
        bool untouched;
    };
    // The rate expected is not simply the cap: 88200 under a cap of 48000 goes to 44100, half the
    // source's rate, while 96000 goes to 48000. Under a cap of 44100, 96000 has to leave its own
    // family of rates. The last two cases sit at or below both limits.
    const Case cases[] = {
        {"96/24 at most 48/16",
         "96000",
         "pcm_s24le",
         {"--max-rate", "48000", "--max-bits", "16"},
         "48000",
         "s16",
         false},
        {"88.2/24 at most 48/16",
         "88200",
         "pcm_s24le",
         {"--max-rate", "48000", "--max-bits", "16"},
         "44100",
         "s16",
         false},
        {"96/24 at most 44.1/24",
         "96000",
         "pcm_s24le",
         {"--max-rate", "44100", "--max-bits", "24"},
         "44100",
         "s32",
         false},
        {"48/24 at most 48/16",
         "48000",
         "pcm_s24le",
         {"--max-rate", "48000", "--max-bits", "16"},
         "48000",
         "s16",
         false},
        {"44.1/16 at most 48/16",
         "44100",
         "pcm_s16le",
         {"--max-rate", "48000", "--max-bits", "16"},
         "44100",
         "s16",
         true},
        {"48/24 at most 48/24",
         "48000",
         "pcm_s24le",
         {"--max-rate", "48000", "--max-bits", "24"},
         "48000",
         "s32",
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "cap " + std::to_string(++n);
        const std::string source = temp / (name + ".wav");
        Ffmpeg({"-f", "lavfi", "-i",
                std::string("anoisesrc=d=1:a=0.3:r=") + c.rate + ",aformat=channel_layouts=stereo",
                "-c:a", c.codec, source});
        const std::string out = temp / (name + ".flac");
        std::string log;
        ASSERT_EQ(Convert("FLAC", source, out, c.cap, &log), 0) << log;
        EXPECT_EQ(StreamValue(out, "sample_rate"), c.wantRate);
        // FLAC decodes to s16 or s32 only, so s32 stands for the 24-bit outputs here.
        EXPECT_EQ(StreamValue(out, "sample_fmt"), c.wantFormat);
        // This tests both directions: an output within the cap must be identical, and one above it
        // must differ, so a cap that was silently ignored fails too.
        EXPECT_EQ(AudioMd5(out) == AudioMd5(source), c.untouched);
        // Resampling may shift the length slightly, hence the tolerance. A missing duration makes
        // stod throw, which GoogleTest reports as a failure of this test.
        EXPECT_NEAR(std::stod(StreamValue(out, "duration")), 1.0, 0.05);
    }
}

// The depth a lossless output declares (its raw bits, a PCM codec's own, 32 for
// floating point) and its sample rate, from one look.
std::pair<int, std::string> DepthAndRate(const std::string& path) {
    std::string out;
    RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                "stream=codec_name,bits_per_raw_sample,sample_fmt,sample_rate", "-of",
                "default=noprint_wrappers=1", "file:" + path},
               &out);
    // Each line is key=value, such as sample_rate=96000. Looking up a key that ffprobe left out
    // yields an empty string, which is why the raw bits are tested for emptiness before stoi.
    std::map<std::string, std::string> v;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            v[line.substr(0, eq)] = line.substr(eq + 1);
    // The order of the cases matters: the sample format comes last because it only tells the
    // container of the samples. A 24-bit FLAC decodes to s32 but declares 24 raw bits, so it
    // counts as 24. The prefix "flt" takes in the planar "fltp" as well. Zero means that nothing
    // matched.
    int bits = 0;
    if (v["codec_name"].rfind("pcm_s16", 0) == 0)
        bits = 16;
    else if (v["codec_name"].rfind("pcm_s24", 0) == 0)
        bits = 24;
    else if (v["bits_per_raw_sample"] != "N/A" && !v["bits_per_raw_sample"].empty())
        bits = std::stoi(v["bits_per_raw_sample"]);
    else if (v["sample_fmt"].rfind("flt", 0) == 0)
        bits = 32;
    return {bits, v["sample_rate"]};
}

// Every lossless format keeps within the cap, whatever the source: a lossy one, which
// declares no depth but decodes to floating point, and one of 32 bits. A cap never
// makes an output deeper than it is without the cap.
TEST(ToolCap, EveryLosslessFormatKeepsWithinIt) {
    TempDir temp;
    const std::string lossy = temp / "lossy.ogg";
    Ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.3,aformat=channel_layouts=stereo", "-c:a",
            "libvorbis", lossy});
    const std::string deep = temp / "s32.wav";
    Ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.3,aformat=channel_layouts=stereo", "-c:a",
            "pcm_s32le", deep});
    // At 96000 Hz this source also shows that a cap on bits alone leaves a high rate as it is.
    const std::string s24 = temp / "s24.flac";
    Ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.3:r=96000,aformat=channel_layouts=stereo",
            "-c:a", "flac", "-sample_fmt", "s32", s24});
    // One counter serves both kinds of output, so no name repeats: plain 1, capped 2, capped 3,
    // then plain 4 for the next source.
    int n = 0;
    for (const char* format : {"FLAC", "ALAC", "WavPack", "AIFF"}) {
        for (const std::string& source : {lossy, deep, s24}) {
            const std::string ext = LoadCodec(format).ext;
            const std::string plain = temp / ("plain " + std::to_string(++n) + "." + ext);
            // The same job without a cap is the yardstick for the depth of the two capped ones.
            ASSERT_EQ(Convert(format, source, plain), 0);
            for (int cap : {16, 24}) {
                SCOPED_TRACE(std::string(format) + " from " + source + " at most " +
                             std::to_string(cap) + " bits");
                const std::string out = temp / ("capped " + std::to_string(++n) + "." + ext);
                std::string log;
                ASSERT_EQ(Convert(format, source, out, {"--max-bits", std::to_string(cap)}, &log),
                          0)
                    << log;
                const auto [bits, rate] = DepthAndRate(out);
                // An unknown depth comes back as 0 and would pass both upper limits below, so it
                // is ruled out first.
                EXPECT_GT(bits, 0);
                EXPECT_LE(bits, cap);
                // If the uncapped output has 16 bits, a cap of 24 must leave it at 16 or less.
                EXPECT_LE(bits, DepthAndRate(plain).first);
                EXPECT_EQ(rate, DepthAndRate(source).second);
            }
        }
    }
}

TEST(ToolCap, AWrongSwitchIsAUsageError) {
    TempDir temp;
    // The source is a valid one, so the switch is the only thing left for the tool to refuse.
    Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", temp / "a.wav"});
    // The first element names its type because a list of bare braces gives the compiler nothing to
    // deduce; the others convert to that type.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--max-bits", "20"},
                                                {"--max-rate", "fast"},
                                                {"--replaygain", "disc"}}) {
        std::string log;
        EXPECT_EQ(Convert("FLAC", temp / "a.wav", temp / "a.flac", bad, &log), 2) << log;
        // The refusal has to come before anything appears at the output path.
        EXPECT_FALSE(Exists(temp / "a.flac"));
    }
}

// The highest sample of the decoded file, a fraction of full scale, as ffmpeg's
// astats finds it (its overall figure comes last).
double SamplePeak(const std::string& path) {
    std::string out;
    RunProgram({"ffmpeg", "-nostdin", "-hide_banner", "-i", "file:" + path, "-map", "0:a:0", "-af",
                "astats", "-f", "null", "-"},
               &out);
    const size_t at = out.rfind("Peak level dB:");
    // Without a figure the result is NaN, which fails any EXPECT_NEAR instead of passing as a peak
    // of zero.
    if (at == std::string::npos) return std::nan("");
    // The label is 14 characters long, and strtod skips the blanks after it. Decibels become a
    // ratio of amplitudes: -6.02 dB gives 10^(-0.301), about 0.5.
    return std::pow(10.0, std::strtod(out.c_str() + at + 14, nullptr) / 20.0);
}

TEST(ToolReplayGain, TrackAndAlbumGainsMatchLoudgain) {
    TempDir temp;
    struct Material {
        const char* name;
        std::string filter;
    };
    const Material material[] = {
        {"loud", "anoisesrc=d=1.5:a=0.7:c=pink,aformat=channel_layouts=stereo"},
        {"quiet", "sine=f=330:d=1.5,volume=0.02,aformat=channel_layouts=stereo"},
        {"mono", "sine=f=1000:d=1.5,volume=0.5,aformat=channel_layouts=mono"},
        {"silence", "anullsrc=d=1.5:cl=stereo"},
    };
    // Sources, outputs and the material table share one index, so their order must stay the same.
    std::vector<std::string> sources;
    for (const Material& m : material) {
        sources.push_back(temp / (std::string(m.name) + ".wav"));
        Ffmpeg({"-f", "lavfi", "-i", m.filter + ",aresample=44100", "-c:a", "pcm_s16le",
                sources.back()});
    }
    struct Format {
        const char* name;
        const char* ext;
        bool opus;
    };
    const Format formats[] = {{"MP3", "mp3", false},        {"FLAC", "flac", false},
                              {"Ogg Vorbis", "ogg", false}, {"Opus", "opus", true},
                              {"AAC", "m4a", false},        {"WavPack", "wv", false}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> outputs;
        for (size_t i = 0; i < sources.size(); ++i) {
            outputs.push_back(temp / (std::string(material[i].name) + "." + f.ext));
            std::string log;
            // Only the one-channel material is converted as a mono job.
            const bool mono = std::string(material[i].name) == "mono";
            ASSERT_EQ(
                Convert(f.name, sources[i], outputs.back(), {"--replaygain", "album"}, &log, mono),
                0)
                << log;
        }
        // The album step over the album's files; silence takes no part in the gating.
        std::string log;
        // Each conversion sees a single file, so the gain of the whole album needs this second
        // pass, run once every output exists.
        std::vector<std::string> album = {ToolPath("dffmpeg.exe"), "--album-gain"};
        album.insert(album.end(), outputs.begin(), outputs.end());
        ASSERT_EQ(RunProgram(album, &log, 240000), 0) << log;
        // Loudgain measures the encoded outputs, not the sources, so changes made by a lossy codec
        // count on both sides of the comparison.
        const std::map<std::string, double> want = LoudgainTable(outputs);
        // One row for each file and one named "Album": five for the four files.
        ASSERT_EQ(want.size(), outputs.size() + 1);
        for (size_t i = 0; i < outputs.size(); ++i) {
            SCOPED_TRACE(outputs[i]);
            const auto tags = ProbedTags(outputs[i]);
            // The table is keyed by bare file name, such as loud.mp3, so the folder is cut off.
            const double lufs = want.at(outputs[i].substr(outputs[i].rfind('/') + 1));
            const std::string trackKey = f.opus ? "r128_track_gain" : "replaygain_track_gain";
            const std::string albumKey = f.opus ? "r128_album_gain" : "replaygain_album_gain";
            if (std::string(material[i].name) == "silence") {
                // Silence has no finite loudness, and a gain computed from it would be infinite;
                // the track tag must therefore be absent.
                EXPECT_TRUE(std::isinf(lufs));
                EXPECT_EQ(tags.count(trackKey), 0u) << "silence got a gain";
            } else {
                ASSERT_EQ(tags.count(trackKey), 1u);
                const double gain = std::stod(tags.at(trackKey));
                // Opus stores its gain as a whole number of 1/256 dB against -23 LUFS, the others
                // as decibels against -18 LUFS. At -10 LUFS that is -13 dB, stored as -3328,
                // against -8 dB. stod stops at a unit after the number.
                EXPECT_NEAR(f.opus ? gain / 256.0 : gain, (f.opus ? -23.0 : -18.0) - lufs, 0.1);
                // The peak is the output's highest sample (astats scales 16-bit samples a
                // little differently: 5e-5 is a thousandth of a decibel at this level).
                if (!f.opus) {
                    ASSERT_EQ(tags.count("replaygain_track_peak"), 1u);
                    EXPECT_NEAR(std::stod(tags.at("replaygain_track_peak")), SamplePeak(outputs[i]),
                                5e-5);
                }
            }
            // The silent file is checked here too: it gets no track gain but carries the album's
            // gain like the rest.
            ASSERT_EQ(tags.count(albumKey), 1u);
            const double albumGain = std::stod(tags.at(albumKey));
            EXPECT_NEAR(f.opus ? albumGain / 256.0 : albumGain,
                        (f.opus ? -23.0 : -18.0) - want.at("Album"), 0.1);
        }
    }
}

}  // namespace
