// The in-process engine against ffmpeg on the same sources: every format whose
// definition names the light engine, from every kind of source it decodes, run once
// with ffmpeg out of reach (so the job cannot have gone through it) and once forced
// onto ffmpeg. The two outputs decode to the same length (to the sample for lossless
// formats, within one encoder frame for lossy ones; lossless ones to the same samples),
// at the same bitrate, channels and rate, with the same tags and cover. A job the light
// engine does not take must fail without ffmpeg. Both check what they wrote alike
// (--verify, --verify-exact) and cut an album file's tracks (-vkrange) alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

struct Source {
    const char* name;
    int channels;
    std::vector<std::string> encode;  // ffmpeg options that make it from the WAV
    std::string cover;                // the picture it holds; empty for none
    bool lossless;
};

const std::vector<std::string> kTagOptions = {
    "-metadata",       "title=Light Title", "-metadata",  "artist=The Artist", "-metadata",
    "album=The Album", "-metadata",         "track=3/12", "-metadata",         "date=2019",
    "-metadata",       "genre=Jazz",        "-metadata",  "comment=A comment"};

const Source kSources[] = {
    {"plain.wav", 2, {"-c:a", "pcm_s16le"}, "", true},
    {"deep.flac", 2, {"-c:a", "flac", "-sample_fmt", "s32", "-ar", "48000"}, "png", true},
    {"mono.aiff",
     1,
     {"-ac", "1", "-ar", "22050", "-c:a", "pcm_s16be", "-write_id3v2", "1"},
     "",
     true},
    {"song.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "160k"}, "jpg", false},
    {"song.ogg", 2, {"-c:a", "libvorbis", "-q:a", "4"}, "", false},
    {"voice.opus", 1, {"-ac", "1", "-c:a", "libopus", "-b:a", "48k"}, "", false},
    // Its mix to two channels or one is ffmpeg's own.
    {"surround.wav", 6, {"-ac", "6", "-c:a", "pcm_s16le"}, "", true},
};

const char* const kFormats[] = {"MP3", "Ogg Vorbis", "Opus", "FLAC", "WAV", "AIFF"};

bool IsLossless(const std::string& format) {
    return format == "FLAC" || format == "WAV" || format == "AIFF";
}

// The samples of one encoder frame at the output's rate, the slack of a lossy length.
long FrameSamples(const std::string& format) {
    if (format == "MP3") return 1152;
    if (format == "Ogg Vorbis") return 2048;
    if (format == "Opus") return 960;
    return 0;
}

// Makes a tagged source of 1.3 s (not a whole number of any encoder's frames).
std::string MakeSource(const Source& s, const TempDir& temp) {
    const std::string path = temp / s.name;
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=330:duration=1.3:sample_rate=44100"};
    if (!s.cover.empty()) {
        const std::string picture = temp / ("cover." + s.cover);
        Ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1", picture});
        args.insert(args.end(), {"-i", picture, "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                 "-disposition:v", "attached_pic"});
    }
    args.insert(args.end(), {"-ac", "2"});
    args.insert(args.end(), s.encode.begin(), s.encode.end());
    const bool perStream = s.name == std::string("song.ogg") || s.name == std::string("voice.opus");
    for (size_t i = 0; i < kTagOptions.size(); i += 2)
        args.insert(args.end(), {perStream ? "-metadata:s:a:0" : "-metadata", kTagOptions[i + 1]});
    args.push_back(path);
    Ffmpeg(args);
    return path;
}

struct JobRun {
    int code = -1;
    std::string output;
};

using Env = std::map<std::string, std::string>;

// Runs jobs side by side, each with its own environment.
std::vector<JobRun> RunJobs(const std::vector<std::pair<std::vector<std::string>, Env>>& jobs) {
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (const auto& [argv, env] : jobs)
        tools.push_back(std::make_unique<ToolProcess>(argv, ToolProcess::Options{"", env}));
    std::vector<JobRun> runs;
    for (auto& tool : tools) {
        JobRun r;
        r.code = tool->Wait(60s);
        r.output = tool->Output();
        runs.push_back(r);
    }
    return runs;
}

JobRun RunJob(const std::vector<std::string>& argv, const Env& env) {
    return RunJobs({{argv, env}}).front();
}

// The same job in-process, with ffmpeg out of reach (so the job cannot have gone
// through it), and forced onto ffmpeg, side by side.
std::pair<JobRun, JobRun> RunBothWays(const std::vector<std::string>& light,
                                      const std::vector<std::string>& forced,
                                      const std::string& noEngines) {
    const std::vector<JobRun> runs =
        RunJobs({{light, {{"PATH", noEngines}}}, {forced, {{"VK_FORCE_FFMPEG", "1"}}}});
    return {runs[0], runs[1]};
}

// Whether the light engine takes the job: it mixes one or two channels only.
bool TakesLight(const Source& s) { return s.channels <= 2; }

// `exact`: a lossless source, whose samples a lossless format keeps, or mixes as ffmpeg
// does. What it read of the light engine's output.
Examined CompareOutputs(const std::string& format, const std::string& light,
                        const std::string& ffmpeg, bool exact) {
    std::vector<Examined> both = ExamineAll({light, ffmpeg});
    const MediaInfo &a = both[0].media, &b = both[1].media;
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(b.ok) << b.error;
    if (!a.ok || !b.ok) return both[0];
    EXPECT_EQ(a.codec, b.codec);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.bitrate, b.bitrate);
    const std::string &da = both[0].decoded, &db = both[1].decoded;
    const long frameBytes = 4L * a.channels;
    EXPECT_GT(frameBytes, 0);
    if (frameBytes <= 0) return both[0];
    const long samplesA = static_cast<long>(da.size()) / frameBytes;
    const long samplesB = static_cast<long>(db.size()) / frameBytes;
    if (IsLossless(format)) {
        EXPECT_EQ(samplesA, samplesB);
        // Two decoders of a lossy source round their last bits apart.
        if (exact) {
            EXPECT_TRUE(da == db) << "the decoded samples differ";
        }
    } else {
        EXPECT_LE(std::labs(samplesA - samplesB), FrameSamples(format))
            << samplesA << " samples against " << samplesB;
    }
    std::map<std::string, std::string> ta = both[0].tags, tb = both[1].tags;
    // Each names its own encoder.
    ta.erase("encoder");
    tb.erase("encoder");
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(both[0].covers, both[1].covers);
    return both[0];
}

TEST(ToolLight, SameOutputsAsTheFfmpegPath) {
    TempDir temp;
    const std::string noEngines = temp / "no engines";
    MakeDirs(noEngines);
    for (size_t si = 0; si < std::size(kSources); ++si) {
        const Source& s = kSources[si];
        const std::string source = MakeSource(s, temp);
        // Every format's two jobs side by side: without ffmpeg on the search path only
        // the light engine can write it; the other forced onto ffmpeg.
        std::vector<std::pair<std::vector<std::string>, Env>> jobs;
        std::vector<std::string> outputs;
        for (size_t fi = 0; fi < std::size(kFormats); ++fi) {
            const CodecDef codec = LoadCodec(kFormats[fi]);
            ASSERT_EQ(codec.engine, "light") << kFormats[fi];
            const bool mono = (si + fi) % 2 == 1;
            const std::string stem = temp / (std::string(s.name) + " " + kFormats[fi]);
            for (const bool light : {true, false}) {
                outputs.push_back(stem + (light ? " light." : " ffmpeg.") + codec.ext);
                jobs.push_back({JobCommand(codec, 8, mono, source, outputs.back()),
                                light ? Env{{"PATH", noEngines}} : Env{{"VK_FORCE_FFMPEG", "1"}}});
            }
        }
        const std::vector<JobRun> runs = RunJobs(jobs);
        for (size_t fi = 0; fi < std::size(kFormats); ++fi) {
            const std::string format = kFormats[fi];
            const bool mono = (si + fi) % 2 == 1;
            SCOPED_TRACE(std::string(s.name) + " to " + format + (mono ? " mono" : " stereo"));
            const JobRun &a = runs[2 * fi], &b = runs[2 * fi + 1];
            ASSERT_EQ(b.code, 0) << b.output;
            if (!TakesLight(s)) {
                EXPECT_NE(a.code, 0) << "converted without ffmpeg:\n" << a.output;
                EXPECT_NE(a.output.find("cannot find ffmpeg"), std::string::npos) << a.output;
                continue;
            }
            ASSERT_EQ(a.code, 0) << a.output;
            CompareOutputs(format, outputs[2 * fi], outputs[2 * fi + 1], s.lossless);
        }
    }
}

// The same job's lines from both engines: a length line of the source's length first,
// a last progress line at that length.
TEST(ToolLight, LinesAsTheFfmpegPath) {
    TempDir temp;
    const std::string source = MakeSource(kSources[1], temp);
    const CodecDef codec = LoadCodec("MP3");
    const JobRun a = RunJob(JobCommand(codec, 8, false, source, temp / "a.mp3"), {});
    const JobRun b =
        RunJob(JobCommand(codec, 8, false, source, temp / "b.mp3"), {{"VK_FORCE_FFMPEG", "1"}});
    ASSERT_EQ(a.code, 0) << a.output;
    ASSERT_EQ(b.code, 0) << b.output;
    const auto first = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    // The time of the last progress line.
    const auto last = [](std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        const std::string line = text.substr(text.rfind('\n') + 1);
        return line.find("time=") == std::string::npos
                   ? -1.0
                   : std::stod(line.substr(line.find("time=") + 5));
    };
    EXPECT_EQ(first(a.output), "Duration: 00:00:01.30, start: 0.000000");
    EXPECT_EQ(first(a.output), first(b.output));
    // ffmpeg's last time ends with the encoder's last frame, a little past the source.
    EXPECT_DOUBLE_EQ(last(a.output), 1.3);
    EXPECT_NEAR(last(a.output), last(b.output), 0.05);
}

// The switches the plan puts before the format's options: a track's part and tags, the
// check.
std::vector<std::string> WithSwitches(std::vector<std::string> argv,
                                      const std::vector<std::string>& switches) {
    argv.insert(argv.begin() + 3, switches.begin(), switches.end());
    return argv;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The length a "Duration: HH:MM:SS.cc, ..." line gives; -1 for another line.
double LineSeconds(const std::string& line) {
    int hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(line.c_str(), "Duration: %d:%d:%lf", &hours, &minutes, &seconds) != 3)
        return -1;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// With the check, each engine decodes what it wrote: the light run still needs no
// ffmpeg, and both show the same length and write the same files.
TEST(ToolLight, ChecksWhatItWroteAsTheFfmpegPath) {
    const struct {
        size_t source;  // in kSources
        const char* format;
        bool mono;
        const char* check;
    } cases[] = {
        {0, "FLAC", false, "--verify-exact"}, {1, "FLAC", false, "--verify-exact"},
        {2, "WAV", true, "--verify-exact"},   {2, "AIFF", true, "--verify"},
        {3, "MP3", false, "--verify"},        {4, "Ogg Vorbis", true, "--verify"},
        {5, "Opus", true, "--verify"},        {0, "MP3", true, "--verify"},
        {3, "FLAC", false, "--verify"},       {1, "WAV", false, "--verify"},
    };
    TempDir temp;
    const std::string noEngines = temp / "no engines";
    MakeDirs(noEngines);
    std::map<size_t, std::string> sources;
    int n = 0;
    for (const auto& c : cases) {
        const Source& s = kSources[c.source];
        SCOPED_TRACE(std::string(s.name) + " to " + c.format + " " + c.check);
        if (!sources.count(c.source)) sources[c.source] = MakeSource(s, temp);
        const CodecDef codec = LoadCodec(c.format);
        const std::string stem = temp / ("checked " + std::to_string(++n));
        const std::string light = stem + " light." + codec.ext;
        const std::string forced = stem + " ffmpeg." + codec.ext;
        const auto [a, b] = RunBothWays(
            WithSwitches(JobCommand(codec, 8, c.mono, sources[c.source], light), {c.check}),
            WithSwitches(JobCommand(codec, 8, c.mono, sources[c.source], forced), {c.check}),
            noEngines);
        ASSERT_EQ(a.code, 0) << a.output;
        ASSERT_EQ(b.code, 0) << b.output;
        // ffmpeg gives an Opus source's length from its last page, 10 ms apart.
        EXPECT_NEAR(LineSeconds(FirstLine(a.output)), LineSeconds(FirstLine(b.output)), 0.015);
        CompareOutputs(c.format, light, forced, s.lossless);
    }
}

// An MP3 whose header counts 15 frames (0.39 s) more than it holds: short of what it
// declares by less than the half second that makes a source one that ended early, so
// either engine converts it; decoded, the output is that much shorter than the source
// says. The check catches that, in-process as on ffmpeg, and leaves nothing.
TEST(ToolLight, TheCheckCatchesASourceThatIsShorterThanItSays) {
    TempDir temp;
    const std::string noEngines = temp / "no engines";
    MakeDirs(noEngines);
    const std::string source = temp / "liar.mp3";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=2:sample_rate=44100", "-c:a",
            "libmp3lame", "-b:a", "128k", source});
    std::string bytes = ReadFile(source);
    size_t at = bytes.find("Info");
    if (at == std::string::npos || at > 4096) at = bytes.find("Xing");
    ASSERT_LT(at, 4096u) << "no frame count in the first frame";
    const auto byte = [&bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
    };
    ASSERT_TRUE(byte(at + 7) & 1) << "the header holds no frame count";
    uint32_t frames = byte(at + 8) << 24 | byte(at + 9) << 16 | byte(at + 10) << 8 | byte(at + 11);
    ASSERT_GT(frames, 50u);
    frames += 15;
    for (int i = 0; i < 4; ++i)
        bytes[at + 8 + static_cast<size_t>(i)] = static_cast<char>(frames >> (24 - 8 * i));
    WriteFile(source, bytes);

    const CodecDef codec = LoadCodec("FLAC");
    MakeDirs(temp / "out");
    const std::string output = temp / "out/liar.flac";
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "in-process" : "ffmpeg");
        const std::map<std::string, std::string> env =
            light ? std::map<std::string, std::string>{{"PATH", noEngines}}
                  : std::map<std::string, std::string>{{"VK_FORCE_FFMPEG", "1"}};
        const JobRun plain = RunJob(JobCommand(codec, 8, false, source, output), env);
        ASSERT_EQ(plain.code, 0) << plain.output;
        EXPECT_GT(LineSeconds(FirstLine(plain.output)), 2.35) << plain.output;
        std::remove(output.c_str());
        const JobRun checked =
            RunJob(WithSwitches(JobCommand(codec, 8, false, source, output), {"--verify"}), env);
        EXPECT_EQ(checked.code, 1) << checked.output;
        EXPECT_NE(LastLine(checked.output).find("failed its check: the output decodes to 2.0"),
                  std::string::npos)
            << checked.output;
        EXPECT_TRUE(ListDir(temp / "out").empty());
    }
}

// A track of an album file (-vkrange, the sheet's tags, the cover beside the album) in
// every light format, both ways: the same files, tags and cover, the same length line;
// the lossless tracks, joined, are the album to the sample.
TEST(ToolLight, AlbumTracksAsTheFfmpegPath) {
    TempDir temp;
    const std::string noEngines = temp / "no engines";
    MakeDirs(noEngines);
    MakeDirs(temp / "album");
    const std::string album = temp / "album/Album.flac";
    Ffmpeg({"-f",
            "lavfi",
            "-i",
            "anoisesrc=d=4:r=44100:a=0.2:seed=5",
            "-f",
            "lavfi",
            "-i",
            "sine=f=330:d=4:r=44100",
            "-filter_complex",
            "[0][1]amerge=inputs=2",
            "-sample_fmt",
            "s16",
            "-c:a",
            "flac",
            "-metadata",
            "title=Whole file",
            "-metadata",
            "comment=kept from the source",
            "-metadata",
            "cuesheet=FILE \"Album.wav\" WAVE",
            album});
    Ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1",
            temp / "album/Cover.jpg"});
    const struct {
        const char* range;
        const char* title;
        const char* track;
    } tracks[] = {
        {"0:44107", "One", "1/3"}, {"44107:88500", "Two", "2/3"}, {"88500:", "Three", "3/3"}};
    const struct {
        const char* format;
        const char* check;  // as the plan asks for it; "" for none
    } formats[] = {{"FLAC", "--verify-exact"}, {"MP3", "--verify"}, {"Opus", ""},
                   {"WAV", "--verify-exact"},  {"AIFF", ""},        {"Ogg Vorbis", "--verify"}};
    for (const auto& f : formats) {
        const CodecDef codec = LoadCodec(f.format);
        std::string joined;
        for (const auto& t : tracks) {
            SCOPED_TRACE(std::string(f.format) + ", track " + t.range);
            std::vector<std::string> switches = {"-vkrange",  t.range,
                                                 "-metadata", std::string("title=") + t.title,
                                                 "-metadata", "artist=The Band",
                                                 "-metadata", "album=Whole Album",
                                                 "-metadata", "album_artist=The Band",
                                                 "-metadata", std::string("track=") + t.track,
                                                 "-metadata", "date=2001"};
            if (*f.check) switches.push_back(f.check);
            const std::string stem = temp / (std::string(f.format) + " " + t.title);
            const std::string light = stem + " light." + codec.ext;
            const std::string forced = stem + " ffmpeg." + codec.ext;
            const auto [a, b] = RunBothWays(
                WithSwitches(JobCommand(codec, 8, false, album, light), switches),
                WithSwitches(JobCommand(codec, 8, false, album, forced), switches), noEngines);
            ASSERT_EQ(a.code, 0) << a.output;
            ASSERT_EQ(b.code, 0) << b.output;
            EXPECT_EQ(FirstLine(a.output), FirstLine(b.output));
            Examined written = CompareOutputs(f.format, light, forced, true);
            EXPECT_EQ(written.tags.count("cuesheet"), 0u);
            EXPECT_EQ(written.tags["title"], t.title);
            if (IsLossless(f.format)) joined += written.decoded;
        }
        if (IsLossless(f.format)) {
            EXPECT_TRUE(joined == Decoded(album)) << "the tracks are not the album";
        }
    }
}

// The largest difference between two decodings' samples, as 32-bit integers.
long long LargestDifference(const std::string& a, const std::string& b) {
    long long largest = 0;
    for (size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4) {
        int32_t x = 0, y = 0;
        std::memcpy(&x, a.data() + i, 4);
        std::memcpy(&y, b.data() + i, 4);
        largest = std::max(largest, std::llabs(static_cast<long long>(x) - y));
    }
    return largest;
}

// A 24-bit 96 kHz source under the hi-res cap, both ways: the same rate and length to
// the sample; the samples within a few steps of the output's depth (ffmpeg's soxr set
// up alike; 24-bit steps are about the floating point's own rounding), or of its
// dither where the cap takes 16 bits.
TEST(ToolLight, UnderTheCapAsTheFfmpegPath) {
    TempDir temp;
    const std::string noEngines = temp / "no engines";
    MakeDirs(noEngines);
    const std::string source = temp / "hires.flac";
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1.3:sample_rate=96000", "-af",
            "volume=0.5", "-ac", "2", "-c:a", "flac", "-sample_fmt", "s32", source});
    const long long step16 = 65536, step24 = 256;
    const struct {
        const char* format;
        std::vector<std::string> switches;
        long long slack;  // in 32-bit steps
    } cases[] = {
        {"FLAC", {"--max-rate", "48000"}, 4 * step24},
        {"FLAC", {"--max-bits", "16"}, 3 * step16},
        {"FLAC", {"--max-rate", "48000", "--max-bits", "16"}, 3 * step16},
        {"WAV", {"--max-rate", "48000"}, 2 * step16},
        {"AIFF", {"--keep-depth", "--max-rate", "48000"}, 4 * step24},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string what = c.format;
        for (const std::string& word : c.switches) what += " " + word;
        SCOPED_TRACE(what);
        const CodecDef codec = LoadCodec(c.format);
        const std::string stem = temp / ("capped " + std::to_string(++n));
        const std::string light = stem + " light." + codec.ext;
        const std::string forced = stem + " ffmpeg." + codec.ext;
        const auto [a, b] = RunBothWays(
            WithSwitches(JobCommand(codec, 8, false, source, light), c.switches),
            WithSwitches(JobCommand(codec, 8, false, source, forced), c.switches), noEngines);
        ASSERT_EQ(a.code, 0) << a.output;
        ASSERT_EQ(b.code, 0) << b.output;
        const std::vector<Examined> both = ExamineAll({light, forced});
        const MediaInfo &ma = both[0].media, &mb = both[1].media;
        EXPECT_EQ(ma.codec, mb.codec);
        EXPECT_EQ(ma.rate, mb.rate);
        EXPECT_EQ(ma.channels, mb.channels);
        const std::string &da = both[0].decoded, &db = both[1].decoded;
        EXPECT_EQ(da.size(), db.size()) << "the lengths differ";
        EXPECT_LE(LargestDifference(da, db), c.slack);
    }
}

}  // namespace
