// The in-process engine reads a job's settings by value: every shipped definition at
// every quality step, bitrate or VBR level, as the job builder fills it in, gives the
// codec, bitrate, quality, channels and rate it asks for; definitions written another
// way (other spacing, other order, ffmpeg's other names and units) are read alike, and
// anything the engine does not know leaves the job to ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/copy_rules.h"
#include "conversion/job_rules.h"
#include "engine_settings.h"
#include "light.h"
#include "platform/posix/command_line.h"
#include "settings/codec_rules.h"
#include "sound.h"
#include "tool_fixture.h"

using namespace vktools;

namespace {

// Reads the definition from the source tree, handing each line to vk::ReadCodecLine, which fills
// it in step by step. A file that cannot be opened gives no lines and no error here: the
// definition then comes back with its name and nothing read.
vk::CodecDefinition ShippedDefinition(const std::string& name) {
    vk::CodecDefinition definition;
    definition.name = name;
    std::ifstream in(std::string(VK_SOURCE_DIR) + "/codecs/" + name + ".txt");
    for (std::string line; std::getline(in, line);) vk::ReadCodecLine(line, definition);
    return definition;
}

// The tool's options of one job, as the job builder fills in the template and the tool
// gets them.
std::vector<std::string> Options(const vk::CodecDefinition& d, const std::string& templ,
                                 int bitrate, int channels) {
    // The template is a parameter of its own because a VBR job is built from the text made out of
    // d.vbr, not from d.code.
    vk::JobSettings s;
    s.tool = d.tool;
    // The cast to unsigned char is needed: std::tolower is undefined for a negative char.
    for (char& c : s.tool) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s.templ = templ;
    s.ext = d.ext;
    s.bitrate = bitrate;
    s.channels = channels;
    s.appfolder = "/app/";
    std::vector<std::string> options = vk::SplitCommandLine(vk::CommandFor(s).args);
    // The tool's own switches (AIFF's --keep-depth) never reach the engine's options.
    SoundSwitches sound;
    std::string error;
    // EXPECT rather than ASSERT: ASSERT leaves with a bare return, which does not compile in a
    // function that returns a value. After a failure the options are still returned and checked.
    EXPECT_TRUE(TakeSoundSwitches(options, &sound, &error)) << error;
    return options;
}

// What each shipped format's definition asks of the engine, whatever it is read by.
struct Asked {
    std::optional<LightCodec> codec;  // nothing: ffmpeg's alone
    std::string ffmpegCodec;
    int rate;                        // 0: the source's
    bool covers;                     // the source's pictures come along
    bool floats;                     // its volume filter works in floating point
    // Takes the step in kbps and returns bits per second. A plain function pointer is enough,
    // since the lambdas in the table capture nothing.
    long long (*bitrate)(int kbps);  // 0: none asked
};

// A kilobit is 1000 bits here, not 1024: step 128 asks for 128000.
long long Kbps(int kbps) { return 1000LL * kbps; }
long long NoBitrate(int) { return 0; }

// Keyed by the shipped format's name, with an entry for each format that ffmpeg encodes. The test
// compares the table's size with the number of such formats, so adding or removing a definition
// means changing the table too.
const std::map<std::string, Asked> kAsked = {
    {"MP3", {LightCodec::Mp3, "libmp3lame", 44100, true, true, Kbps}},
    // libvorbis needs 45 kbps for stereo: the lowest step asks for that.
    {"Ogg Vorbis",
     {LightCodec::Vorbis, "libvorbis", 44100, true, true,
      [](int kbps) { return 1000LL * (kbps == 32 ? 45 : kbps); }}},
    {"Opus", {LightCodec::Opus, "libopus", 48000, true, true, Kbps}},
    {"FLAC", {LightCodec::Flac, "flac", 0, true, false, NoBitrate}},
    {"WAV", {LightCodec::Wav, "pcm_s16le", 0, false, true, NoBitrate}},
    {"AIFF", {LightCodec::Aiff, "pcm_s16be", 0, true, false, NoBitrate}},
    {"AAC", {std::nullopt, "aac", 0, true, true, Kbps}},
    {"ALAC", {std::nullopt, "alac", 0, true, false, NoBitrate}},
    {"AC3", {std::nullopt, "ac3", 48000, false, true, Kbps}},
    // MPEG-1 Layer II has no 144 or 176 kbps: those steps ask for 128 and 160.
    {"MP2",
     {std::nullopt, "mp2", 44100, false, true,
      [](int kbps) { return 1000LL * (kbps == 144 || kbps == 176 ? kbps - 16 : kbps); }}},
    {"WavPack", {std::nullopt, "wavpack", 0, false, false, NoBitrate}},
};

// The list holds the steps that the table treats apart: 32 for Ogg Vorbis (45000 asked), and 144
// and 176 for MP2 (128000 and 160000 asked).
const int kBitrates[] = {32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 320};

// One job's settings as the definition asks for them.
void ExpectAsked(const std::string& format, const vk::CodecDefinition& d,
                 const std::vector<std::string>& options, int kbps, int channels,
                 std::optional<int> vbr) {
    // at() throws for an unknown format, so the caller asserts that the entry exists first.
    const Asked& asked = kAsked.at(format);
    const std::optional<EngineSettings> s = ReadEngineSettings(options);
    // A failed ASSERT leaves only this function; the caller goes on with its next step or level.
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->codec, asked.ffmpegCodec);
    // A VBR job asks for a quality and no bitrate. Zero stands for "none asked" on both sides,
    // because value_or(0) below turns a missing bitrate into 0 as well.
    const long long bitrate = vbr ? 0 : asked.bitrate(kbps);
    EXPECT_EQ(s->bitrate.value_or(0), bitrate);
    EXPECT_EQ(s->quality, vbr ? std::optional<double>(*vbr) : std::nullopt);
    // A definition that names no channel count keeps the source's.
    const bool namesChannels = d.code.find("$ac") != std::string::npos;
    // The answer is taken from d.code for VBR jobs too, although their options come from d.vbr, so
    // a definition's two templates have to agree on whether they name the channels.
    EXPECT_EQ(s->channels, namesChannels ? std::optional<int>(channels) : std::nullopt);
    EXPECT_EQ(s->rate.value_or(0), asked.rate);

    const std::optional<LightJob> job = ReadLightJob(options, {});
    // The options do not carry d.engine, so this also holds the definition to its own options:
    // they must give a light job exactly when the table names a LightCodec and the definition says
    // "light". For AAC the settings above are read, yet no job may come back.
    ASSERT_EQ(job.has_value(), asked.codec.has_value() && d.engine == "light");
    if (!job) return;
    EXPECT_EQ(job->codec, *asked.codec);
    EXPECT_EQ(job->bitrate, bitrate);
    EXPECT_EQ(job->quality, s->quality);
    // The job writes "as in the source" as 0, where the settings leave the optional empty; the
    // rate below follows the same rule.
    EXPECT_EQ(job->channels, namesChannels ? channels : 0);
    EXPECT_EQ(job->rate, asked.rate);
    EXPECT_EQ(job->covers, asked.covers);
    EXPECT_EQ(job->floatVolume, asked.floats);
    EXPECT_EQ(job->sampleBits, 0);
    EXPECT_TRUE(job->tags.empty());
}

// Builds the options of each shipped format in mono and stereo, at each bitrate step and then at
// each VBR level, and has ExpectAsked compare both readers with the table. The nested traces name
// the format, channels and step in a failure's message.
TEST(EngineSettings, EveryShippedDefinitionAtEveryQualityIsReadByValue) {
    int ffmpegFormats = 0;
    for (const std::string& format : tooltest::ShippedFormatNames()) {
        SCOPED_TRACE(format);
        const vk::CodecDefinition d = ShippedDefinition(format);
        std::string tool = d.tool;
        for (char& c : tool) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
            for (const int kbps : kBitrates) {
                SCOPED_TRACE(std::to_string(kbps) + " kbps");
                const std::vector<std::string> options = Options(d, d.code, kbps, channels);
                // The other tools' options are no ffmpeg's: nothing of them is read.
                if (tool != "ffmpeg") {
                    // Checked at each step, so that no bitrate or channel count makes another
                    // tool's options pass for ffmpeg's.
                    EXPECT_FALSE(ReadEngineSettings(options).has_value());
                    EXPECT_FALSE(ReadLightJob(options, {}).has_value());
                    continue;
                }
                // Ends the whole test with a clear message, before kAsked.at() could throw.
                ASSERT_EQ(kAsked.count(format), 1u) << "a shipped format without expectations";
                ExpectAsked(format, d, options, kbps, channels, std::nullopt);
            }
            // Skipped for a definition without a VBR template. The levels run from 0 to 9, and
            // level 4, say, must be read back as quality 4.0.
            for (int level = 0; !d.vbr.empty() && tool == "ffmpeg" && level <= 9; ++level) {
                SCOPED_TRACE("VBR level " + std::to_string(level));
                const std::vector<std::string> options =
                    Options(d, vk::VbrTemplate(d.vbr, level), 128, channels);
                // The 128 given to Options only fills the bitrate field: with a level set,
                // ExpectAsked wants no bitrate at all, so a 128000 leaking into the options would
                // fail.
                ExpectAsked(format, d, options, 128, channels, level);
            }
        }
        ffmpegFormats += tool == "ffmpeg" ? 1 : 0;
    }
    // Each format counted was found in the table, so with no name listed twice, equal counts mean
    // that no entry of the table was left without a shipped definition.
    EXPECT_EQ(static_cast<size_t>(ffmpegFormats), kAsked.size()) << "every format was read";
}

// A definition written by hand: the same settings whatever their spacing, order, names
// or units; anything else is ffmpeg's.
TEST(EngineSettings, HandWrittenDefinitionsAreReadAlikeOrLeftToFfmpeg) {
    // In bitrate, channels and rate, 0 means that the options do not ask for one. The defaults of
    // the last two fields suit a case with a floating-point volume filter and no sample format;
    // cases without a filter, or with precision=fixed, set `floats` to false.
    struct Job {
        LightCodec codec;
        int bitrate;
        std::optional<double> quality;
        int channels, rate;
        bool floats = true;
        int sampleBits = 0;
    };
    // The accepted cases come down to plain numbers: 0.128M is 128000, 44.1k is 44100, and the
    // expression with blanks stores 32, finds it equal to 32 and gives 1000 * (32 + 13) = 45000.
    const struct {
        const char* what;
        const char* options;
        std::optional<Job> job;  // nothing: ffmpeg's
    } cases[] = {
        {"as shipped", "-c:a libmp3lame -b:a 128k -ac 2 -ar 44100 -af volume=256/256",
         Job{LightCodec::Mp3, 128000, std::nullopt, 2, 44100}},
        {"another order and spacing",
         "  -ar 44100   -af volume=256/256 -b:a 128k -ac 2  -c:a libmp3lame",
         Job{LightCodec::Mp3, 128000, std::nullopt, 2, 44100}},
        {"other names and units", "-acodec libmp3lame -ab 0.128M -ac 1 -ar 44.1k",
         Job{LightCodec::Mp3, 128000, std::nullopt, 1, 44100, false}},
        {"an expression with blanks",
         "-c:a libvorbis -b:a \"1000 * ( st(0, 32) + 13 * eq(ld(0), 32) )\" -ac 2 -ar 44100",
         Job{LightCodec::Vorbis, 45000, std::nullopt, 2, 44100, false}},
        {"a quality level by another name", "-codec:a libvorbis -aq 6 -ar 44100",
         Job{LightCodec::Vorbis, 0, 6.0, 0, 44100, false}},
        {"the neutral volume in decibels, named, in fixed point",
         "-c:a libopus -b:a 96000 -ar 48000 -filter:a \"volume = 0dB : precision = fixed\"",
         Job{LightCodec::Opus, 96000, std::nullopt, 0, 48000, false}},
        {"a sample format the engine writes", "-c:a pcm_s16le -sample_fmt s16",
         Job{LightCodec::Wav, 0, std::nullopt, 0, 0, false, 16}},
        {"a volume that is not neutral", "-c:a flac -af volume=2", std::nullopt},
        {"a second filter", "-c:a flac -af volume=1,aresample=48000", std::nullopt},
        {"a volume that changes with time", "-c:a flac -af volume=1+t", std::nullopt},
        {"an option the engine does not know", "-c:a libmp3lame -b:a 128k -compression_level 5",
         std::nullopt},
        {"a codec the engine does not have", "-c:a aac -b:a 128k", std::nullopt},
        {"a bitrate ffmpeg refuses", "-c:a libmp3lame -b:a 128kbps", std::nullopt},
        {"half a channel", "-c:a libmp3lame -b:a 128k -ac 1.5", std::nullopt},
        {"a mix to six channels", "-c:a libmp3lame -b:a 128k -ac 6", std::nullopt},
        {"every audio stream", "-map 0:a -c:a libmp3lame -b:a 128k", std::nullopt},
        {"a sample format of 32 bits", "-c:a flac -sample_fmt s32", std::nullopt},
        {"Opus at another rate", "-c:a libopus -b:a 64k -ar 44100", std::nullopt},
        {"an option without its value", "-c:a libmp3lame -b:a", std::nullopt},
        {"no codec", "-b:a 128k", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The splitter honours the quotes, so an expression or filter with blanks inside reaches
        // the reader as one argument.
        const std::optional<LightJob> job = ReadLightJob(vk::SplitCommandLine(c.options), {});
        // Both sides must agree on whether there is a job, as the checks below dereference both
        // optionals after testing only one.
        ASSERT_EQ(job.has_value(), c.job.has_value());
        if (!job) continue;
        EXPECT_EQ(job->codec, c.job->codec);
        EXPECT_EQ(job->bitrate, c.job->bitrate);
        EXPECT_EQ(job->quality, c.job->quality);
        EXPECT_EQ(job->channels, c.job->channels);
        EXPECT_EQ(job->rate, c.job->rate);
        EXPECT_EQ(job->floatVolume, c.job->floats);
        EXPECT_EQ(job->sampleBits, c.job->sampleBits);
    }
}

TEST(EngineSettings, NumbersAndExpressionsAsFfmpegReadsThem) {
    // st(0,x) stores x and returns it, and eq gives 1 or 0. So st(0,48) gives 1000 * (48 + 0) =
    // 48000, and st(0,144) gives 1000 * (144 - 16 * (1 + 0)) = 128000. The suffix B multiplies by
    // 8, Ki is 1024, power binds tighter than the minus sign, and -20dB is 10^(-20/20) = 0.1.
    const std::pair<const char*, std::optional<double>> expressions[] = {
        {"128k", 128000},
        {"128000", 128000},
        {"1000*(st(0,32)+13*eq(ld(0),32))", 45000},
        {"1000*(st(0,48)+13*eq(ld(0),32))", 48000},
        {" 1000 * ( st(0,144) - 16 * ( eq(ld(0),144) + eq(ld(0),176) ) ) ", 128000},
        {"1Ki", 1024},
        {"1kB", 8000},
        {"2^-1", 0.5},
        {"-2^2", -4},
        {"2*3+4/2-1", 7},
        {"0dB", 1},
        {"-20dB", 0.1},
        {"256/256", 1},
        {"if(gt(3,2),7,9)", 7},
        {"ifnot(1,7)", 0},
        {"max(1,min(5,3))", 3},
        {"1;2", 2},
        {"(1", std::nullopt},
        {"1+", std::nullopt},
        {"1/0", std::nullopt},
        {"foo(1)", std::nullopt},
        {"ld(10)", std::nullopt},
        {"t", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : expressions) {
        SCOPED_TRACE(text);
        const std::optional<double> read = FfmpegExpression(text);
        ASSERT_EQ(read.has_value(), value.has_value());
        if (read) {
            // The tolerance is relative for large values and never below 1e-9: 128000 may be off
            // by 0.000128, 0.1 by 1e-9.
            EXPECT_NEAR(*read, *value, 1e-9 * std::max(1.0, std::fabs(*value)));
        }
    }
    // A number may have an exponent or a suffix but is no expression: 1+1 is refused here, though
    // FfmpegExpression takes sums, and so is a trailing blank.
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"44100", 44100},      {"44.1k", 44100},      {"1e3", 1000},      {"2", 2},
        {"1+1", std::nullopt}, {"12 ", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
    };
    // Compared exactly, without a tolerance: 44.1k has to give 44100 itself.
    for (const auto& [text, value] : numbers) EXPECT_EQ(FfmpegNumber(text), value) << text;

    // Blanks around names, signs and separators must be dropped, while the order of filters and of
    // their options is kept.
    const std::optional<std::vector<AudioFilter>> chain =
        ReadFilterChain(" volume = 256/256 : precision=fixed , aresample=44100");
    ASSERT_TRUE(chain.has_value());
    ASSERT_EQ(chain->size(), 2u);
    EXPECT_EQ((*chain)[0].name, "volume");
    using Options = std::vector<std::pair<std::string, std::string>>;
    // A value given without a name is kept under an empty name, and it stays text: 256/256 is not
    // worked out at this stage.
    EXPECT_EQ((*chain)[0].options, (Options{{"", "256/256"}, {"precision", "fixed"}}));
    EXPECT_EQ((*chain)[1].name, "aresample");
    EXPECT_EQ((*chain)[1].options, (Options{{"", "44100"}}));
    // Link labels, quotes, an empty chain and an empty filter between two commas are each refused
    // outright, rather than read in part.
    for (const char* refused : {"[in]volume=1", "volume='1'", "", "volume=1,,anull"})
        EXPECT_FALSE(ReadFilterChain(refused).has_value()) << refused;
}

}  // namespace
