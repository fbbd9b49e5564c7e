// What a format writes, which bitrates and VBR levels it holds, and when a source is
// copied as it is: one table per decision.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "conversion/copy_rules.h"
#include "conversion/job_rules.h"
#include "platform/posix/strutil.h"
#include "support/locale_and_names.h"

using namespace vk;

namespace {

// The codec files as they ship, read as the program reads them.
CodecDefinition Shipped(const std::string& name) {
    // The name is also the file's name, so it has to match to the letter, spaces and brackets
    // included: "LAME MP3 (mencoder)" reads "codecs/LAME MP3 (mencoder).txt". If the file can't be
    // opened, the loop below runs zero times and the definition holds a name alone; that shows up
    // later as failed expectations, not as an error here.
    std::ifstream in(std::string(VK_SOURCE_DIR) + "/codecs/" + name + ".txt");
    CodecDefinition d;
    // Set by hand because the name comes from the file's name; ReadCodecLine then fills the same
    // definition line by line.
    d.name = name;
    std::string line;
    while (std::getline(in, line)) ReadCodecLine(line, d);
    return d;
}

// One row of the format table. The rows are filled by position, so a new field belongs at the end
// or every row has to change.
struct Written {
    const char* format;
    const char* codec;
    const char* container;
    // Held against two answers, IsLosslessFormat and TargetCodec::lossless, so that the two can't
    // drift apart.
    bool lossless;
    // The fixed sample size of a linear PCM format, 16 for WAV and AIFF. It is 0 for the lossy
    // formats and also for FLAC, ALAC and WavPack, so 0 does not mean lossy.
    int bits;
};

// Empty on purpose: it gives the suite its name and the type GetParam() returns.
class TargetCodecTest : public ::testing::TestWithParam<Written> {};

TEST_P(TargetCodecTest, KnowsWhatEachShippedFormatWrites) {
    const Written& w = GetParam();
    const TargetCodec t = TargetCodecOf(Shipped(w.format));
    EXPECT_EQ(IsLosslessFormat(Shipped(w.format)), w.lossless);
    EXPECT_EQ(t.codec, w.codec);
    EXPECT_EQ(t.container, w.container);
    EXPECT_EQ(t.lossless, w.lossless);
    EXPECT_EQ(t.bits, w.bits);
}

// The last argument makes each row's test name. googletest takes only letters, digits and
// underscores there and wants each name once, so a format such as "LAME MP3 (mencoder)" has to
// pass through RowName.
INSTANTIATE_TEST_SUITE_P(Formats, TargetCodecTest,
                         ::testing::Values(Written{"MP3", "mp3", "mp3", false, 0},
                                           Written{"LAME MP3 (mencoder)", "mp3", "mp3", false, 0},
                                           Written{"Ogg Vorbis", "vorbis", "ogg", false, 0},
                                           Written{"Opus", "opus", "ogg", false, 0},
                                           Written{"FLAC", "flac", "flac", true, 0},
                                           Written{"AAC", "aac", "mp4", false, 0},
                                           Written{"WAV", "pcm_s16le", "riff", true, 16},
                                           Written{"MP2", "mp2", "mp2", false, 0},
                                           Written{"AC3", "ac3", "ac3", false, 0},
                                           Written{"WMA", "wma", "wma", false, 0},
                                           Written{"ALAC", "alac", "mp4", true, 0},
                                           Written{"AIFF", "pcm_s16be", "aiff", true, 16},
                                           Written{"WavPack", "wavpack", "wv", true, 0}),
                         [](const auto& row) { return RowName(row.param.format); });

// An empty codec is the answer for "not known". The mu-law and A-law encoders carry the pcm_
// prefix but compress the samples with loss, so the prefix alone must not make a format lossless.
TEST(TargetCodec, AnUnknownEncoderIsNoCodec) {
    EXPECT_EQ(TargetCodecOf({"X", "ffmpeg", "-c:a pcm_mulaw", "au"}).codec, "");
    EXPECT_FALSE(IsLosslessFormat({"X", "ffmpeg", "-c:a pcm_alaw", "au"}));
    // The tool counts as well as the arguments: "-c:a flac" is no known codec when the tool is
    // sox.
    EXPECT_EQ(TargetCodecOf({"X", "sox", "-c:a flac", "flac"}).codec, "");
}

// Signed, unsigned and floating-point samples in either byte order: the encoder's name is the
// codec's name, and its number is the sample size, as in pcm_f32be with 32 bits.
TEST(TargetCodec, AnyLinearPcmIsLosslessWithItsSampleSize) {
    const struct {
        const char* encoder;
        int bits;
    } cases[] = {{"pcm_s32le", 32}, {"pcm_f32be", 32}, {"pcm_u8", 8}, {"pcm_f64le", 64}};
    for (const auto& c : cases) {
        const TargetCodec t = TargetCodecOf({"X", "ffmpeg", std::string("-c:a ") + c.encoder, "w"});
        EXPECT_EQ(t.codec, c.encoder);
        EXPECT_TRUE(t.lossless) << c.encoder;
        EXPECT_EQ(t.bits, c.bits) << c.encoder;
    }
    // It begins like a 24-bit linear PCM name, yet is expected to be unknown: matching "pcm_s" and
    // a number is not enough, the ending has to fit too.
    EXPECT_EQ(TargetCodecOf({"X", "ffmpeg", "-c:a pcm_s24daud", "302"}).codec, "");
}

// Two roundings of one chosen bitrate. WrittenBitrate goes up to the next step the codec holds,
// BitrateAtMost goes down: 144 for MP3 lies between 128 and 160, so they give 160 and 128. Outside
// the range both give the nearest end: 400 becomes 320, and 20 becomes 32, so even the "at most"
// value can exceed the one asked for. Opus keeps 144 as it is.
TEST(WrittenBitrate, AFormatWritesTheNextBitrateItHolds) {
    const struct {
        const char* codec;
        int chosen, written, atMost;
    } cases[] = {
        {"mp3", 144, 160, 128}, {"mp3", 176, 192, 160}, {"mp3", 128, 128, 128},
        {"mp3", 320, 320, 320}, {"mp3", 400, 320, 320}, {"mp3", 20, 32, 32},
        {"mp2", 176, 192, 160}, {"wma", 256, 192, 192}, {"opus", 144, 144, 144},
        {"vorbis", 40, 40, 32}, {"vorbis", 50, 50, 50}, {"ac3", 144, 160, 128},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; the checks below share their source lines among all
        // rows.
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.chosen));
        EXPECT_EQ(WrittenBitrate(c.codec, c.chosen), c.written);
        EXPECT_EQ(BitrateAtMost(c.codec, c.chosen), c.atMost);
    }
}

TEST(Vbr, OnlyMp3AndVorbisTakeLevelsWithinTheirRange) {
    EXPECT_TRUE(TakesVbr("mp3"));
    EXPECT_TRUE(TakesVbr("vorbis"));
    EXPECT_FALSE(TakesVbr("opus"));
    EXPECT_FALSE(TakesVbr("flac"));
    // Levels outside the range are pulled to its ends, not refused: 0 to 9 for MP3, 0 to 10 for
    // Vorbis.
    EXPECT_EQ(ClampVbr("mp3", -1), 0);
    EXPECT_EQ(ClampVbr("mp3", 12), 9);
    EXPECT_EQ(ClampVbr("vorbis", -1), 0);
    EXPECT_EQ(ClampVbr("vorbis", 11), 10);
    // The two scales run in opposite directions. Level 0 is 245 kbps for MP3, where a higher
    // number means a smaller file, but 64 kbps for Vorbis, which climbs to 500 at level 10. Code
    // that compares levels without their codec gets one of them backwards.
    EXPECT_EQ(NominalVbrBitrate("mp3", 0), 245);
    EXPECT_EQ(NominalVbrBitrate("vorbis", 0), 64);
    // The nominal bitrate takes an out-of-range level too, and treats -1 as 0.
    EXPECT_EQ(NominalVbrBitrate("vorbis", -1), 64);
    EXPECT_EQ(NominalVbrBitrate("vorbis", 10), 500);
}

TEST(Vbr, TheFormatsVbrTemplateReplacesTheBitrate) {
    const struct {
        const char* format;
        int level;
        // A fragment that must appear in the finished arguments. It runs on past the level into
        // the next option, so that "-q:a 2" can't be matched by a longer number such as 20.
        const char* has;
        const char* hasNot;
    } cases[] = {
        {"MP3", 2, "-c:a libmp3lame -q:a 2 -ac 2", "-b:a"},
        {"Ogg Vorbis", 0, "-c:a libvorbis -q:a 0 -ac 2", "-b:a"},
        {"LAME MP3 (mencoder)", 4, "-lameopts vbr=2:q=4 -af", "cbr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const CodecDefinition d = Shipped(c.format);
        // The VBR template stands where the constant-bitrate one would. The bitrate of 128 is
        // still passed, which lets the test prove that it no longer reaches the command.
        JobSettings s{Lower(d.tool), VbrTemplate(d.vbr, c.level), d.ext, 128, 2, "/A/"};
        const std::string args = CommandFor(s).args;
        EXPECT_NE(args.find(c.has), std::string::npos) << args;
        EXPECT_EQ(args.find(c.hasNot), std::string::npos) << args;
        // Without a level the bitrate is written as always.
        s.templ = d.code;
        // The same fragment that had to be missing must now be found. This also guards the check
        // above: a misspelt fragment would be missing from both commands and pass there unnoticed.
        EXPECT_NE(CommandFor(s).args.find(c.hasNot), std::string::npos);
    }
}

TEST(Vbr, OnlyTheShippedMp3AndVorbisFormatsHaveAVbrTemplate) {
    for (const char* format : {"Opus", "FLAC", "AAC", "WAV", "MP2", "AC3", "WMA"})
        EXPECT_EQ(Shipped(format).vbr, "") << format;
    // The line does not disturb the others.
    const CodecDefinition mp3 = Shipped("MP3");
    EXPECT_EQ(mp3.tool, "ffmpeg");
    EXPECT_EQ(mp3.ext, "mp3");
    // The template is kept raw when it is read, with the placeholder $abrk still in it.
    EXPECT_NE(mp3.code.find("-b:a $abrk"), std::string::npos);
}

// A source with a bitrate but no sample size (bits 0). A bitrate of 0 stands for unknown, as the
// "unknown bitrate is encoded" row uses it.
SourceAudio Lossy(const char* codec, const char* ext, int kbps, int channels = 2) {
    return {codec, ext, kbps, channels, 44100, 0, false};
}
// The reverse of Lossy: bits and sample rate are what counts, and the bitrate stays 0. Zero
// channels stands for a count that could not be told.
SourceAudio Lossless(const char* codec, const char* ext, int bits, int channels = 2,
                     int rate = 44100) {
    return {codec, ext, 0, channels, rate, bits, true};
}

// One row of the decision table: what the user asked for, what the source is, and the expected
// outcome. Rows are filled by position.
struct Decision {
    const char* what;
    const char* format;
    int bitrate;
    // 0 means that each file keeps its own channel count.
    int channels;
    // Empty means constant bitrate. With a level set, the level and not the bitrate is the limit:
    // at level 2 a 190 kbps MP3 is copied although the row's bitrate is 128.
    std::optional<int> vbr;
    // Empty stands for a source that could not be read, which has to be converted.
    std::optional<SourceAudio> source;
    bool copy;
    int writtenBitrate;  // when converted
    // Caps on sample rate in Hz and on bits, 0 for no cap. They come last with defaults so that
    // rows without caps can leave them out.
    int maxRate = 0, maxBits = 0;
};

class ChooseJobTest : public ::testing::TestWithParam<Decision> {};

TEST_P(ChooseJobTest, CopiesOnlyWhatTheBatchWouldWriteAnyway) {
    const Decision& d = GetParam();
    const CodecDefinition def = Shipped(d.format);
    // copySame and lossyCopy are left at their defaults, so the copies this table expects rest on
    // those.
    CopyRequest r;
    r.target = TargetCodecOf(def);
    r.bitrate = d.bitrate;
    r.channels = d.channels;
    r.vbr = d.vbr;
    r.maxRate = d.maxRate;
    r.maxBits = d.maxBits;
    const JobChoice choice = ChooseJob(r, d.source);
    EXPECT_EQ(choice.copy, d.copy);
    if (!choice.copy) {
        // Checked for conversions alone; copied rows hold a filler 0. The rate follows a lossy
        // source down, then has to be one the format holds: Vorbis at 100 kbps into MP3 at 192
        // gives 96, not 100 and not 192. A lossless source keeps the chosen 192.
        EXPECT_EQ(choice.bitrate, d.writtenBitrate);
    }
}

// The rows come in near pairs that differ in one condition. The file's extension counts as well as
// its codec: AAC in .m4a is copied, in .aac it is converted, while "MP3" in capitals still
// matches. Channels work one way: a mono file passes when stereo is chosen, a stereo file does not
// when mono is. With channels at 0 a 5.1 file is copied, but one of unknown count is not.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseJobTest,
    ::testing::Values(
        Decision{"mp3 below the bitrate", "MP3", 192, 2, {}, Lossy("MP3", "mp3", 128), true, 0},
        Decision{"mp3 at the bitrate", "MP3", 128, 2, {}, Lossy("MP3", "mp3", 128), true, 0},
        Decision{
            "mp3 above: down, never up", "MP3", 128, 2, {}, Lossy("MP3", "mp3", 192), false, 128},
        Decision{"mp3 into LAME's format",
                 "LAME MP3 (mencoder)",
                 160,
                 2,
                 {},
                 Lossy("MP3", "MP3", 128),
                 true,
                 0},
        Decision{
            "stereo mp3 with Mono chosen", "MP3", 128, 1, {}, Lossy("MP3", "mp3", 96), false, 96},
        Decision{
            "mono mp3 with Stereo chosen", "MP3", 128, 2, {}, Lossy("MP3", "mp3", 64, 1), true, 0},
        Decision{
            "mp2 in an .mp3 name's place", "MP3", 192, 2, {}, Lossy("MP3", "mp2", 128), false, 128},
        Decision{"vorbis into MP3: clamped to a rate MP3 holds",
                 "MP3",
                 192,
                 2,
                 {},
                 Lossy("Vorbis", "ogg", 100),
                 false,
                 96},
        Decision{"vorbis into Ogg Vorbis",
                 "Ogg Vorbis",
                 160,
                 2,
                 {},
                 Lossy("Vorbis", "ogg", 112),
                 true,
                 0},
        Decision{
            "opus is no vorbis", "Ogg Vorbis", 160, 2, {}, Lossy("Opus", "opus", 96), false, 96},
        Decision{"aac in m4a", "AAC", 192, 2, {}, Lossy("AAC", "m4a", 128), true, 0},
        Decision{
            "aac in another file kind", "AAC", 192, 2, {}, Lossy("AAC", "aac", 128), false, 128},
        Decision{"mp3 within V2", "MP3", 128, 2, 2, Lossy("MP3", "mp3", 190), true, 0},
        Decision{"mp3 above V5", "MP3", 128, 2, 5, Lossy("MP3", "mp3", 192), false, 128},
        Decision{"flac into FLAC", "FLAC", 128, 2, {}, Lossless("FLAC", "flac", 24), true, 0},
        Decision{"ogg flac is no FLAC file",
                 "FLAC",
                 128,
                 2,
                 {},
                 Lossless("FLAC", "oga", 16),
                 false,
                 128},
        Decision{
            "flac with Mono chosen", "FLAC", 128, 1, {}, Lossless("FLAC", "flac", 16), false, 128},
        Decision{"5.1 flac keeping each file's channels",
                 "FLAC",
                 128,
                 0,
                 {},
                 Lossless("FLAC", "flac", 16, 6),
                 true,
                 0},
        Decision{"flac of unknown channels keeping each file's",
                 "FLAC",
                 128,
                 0,
                 {},
                 Lossless("FLAC", "flac", 16, 0),
                 false,
                 128},
        Decision{"flac above the rate cap",
                 "FLAC",
                 128,
                 2,
                 {},
                 Lossless("FLAC", "flac", 16, 2, 96000),
                 false,
                 128,
                 48000,
                 0},
        Decision{"flac above the bits cap",
                 "FLAC",
                 128,
                 2,
                 {},
                 Lossless("FLAC", "flac", 24),
                 false,
                 128,
                 0,
                 16},
        Decision{"flac within both caps",
                 "FLAC",
                 128,
                 2,
                 {},
                 Lossless("FLAC", "flac", 16),
                 true,
                 0,
                 48000,
                 16},
        Decision{"16-bit wav into WAV", "WAV", 128, 2, {}, Lossless("WAV", "wav", 16), true, 0},
        Decision{"24-bit wav into 16-bit WAV",
                 "WAV",
                 128,
                 2,
                 {},
                 Lossless("WAV", "wav", 24),
                 false,
                 128},
        Decision{
            "wav into FLAC is encoded", "FLAC", 128, 2, {}, Lossless("WAV", "wav", 16), false, 128},
        Decision{"lossless into a lossy format keeps the bitrate",
                 "MP3",
                 192,
                 2,
                 {},
                 Lossless("FLAC", "flac", 16),
                 false,
                 192},
        Decision{
            "a lossy source into FLAC", "FLAC", 128, 2, {}, Lossy("MP3", "mp3", 128), false, 128},
        Decision{
            "unknown bitrate is encoded", "MP3", 128, 2, {}, Lossy("MP3", "mp3", 0), false, 128},
        Decision{"unreadable source is encoded", "MP3", 128, 2, {}, std::nullopt, false, 128}),
    [](const auto& row) { return RowName(row.param.what); });

// --lossy-sources copy: what each kind of source becomes, told by its codec (as the
// source's own file says it), not by its name.
struct LossyCase {
    const char* what;
    const char* format;
    std::optional<SourceAudio> source;
    // Whether --copy-same is on as well; it is tried together with --lossy-sources copy to show
    // which of the two decides.
    bool copySame;
    bool copy;
    const char* ext;  // the copy's, when it keeps its own; "" for the format's
};

class LossySourcesTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(LossySourcesTest, ALossySourceIntoALossyFormatIsCopiedWithItsOwnExtension) {
    const LossyCase& c = GetParam();
    CopyRequest r;
    r.target = TargetCodecOf(Shipped(c.format));
    // A low bitrate and mono, so that most lossy sources here exceed what was chosen. Their copies
    // can then be owed only to lossyCopy.
    r.bitrate = 96;
    r.channels = 1;
    r.copySame = c.copySame;
    r.lossyCopy = true;
    const JobChoice choice = ChooseJob(r, c.source);
    EXPECT_EQ(choice.copy, c.copy);
    // Wrapped in std::string because c.ext is a plain pointer; compared directly with "" it would
    // compare addresses, not text.
    EXPECT_EQ(choice.ownExtension, std::string(c.ext) != "");
    if (choice.ownExtension) {
        // Usually the source's own extension, capitals kept ("MP3"). A source without one gets an
        // extension from its codec: AAC becomes "m4a".
        EXPECT_EQ(CopyExtension(*c.source), c.ext);
    }
    // Without the option every one of them is converted, as before.
    r.lossyCopy = false;
    // Rows with copySame on are left out, since that option can still copy a file by itself, such
    // as the mono MP3 at 64 kbps.
    if (!c.copySame) {
        EXPECT_FALSE(ChooseJob(r, c.source).copy);
    }
}

// Both kinds share codec name, extension and bitrate and differ in the flag alone, so the decision
// has to come from the flag and not from "WMA".
SourceAudio Wma(bool lossless) {
    SourceAudio s = Lossy("WMA", "wma", 192);
    s.lossless = lossless;
    return s;
}

// The last two rows show the order of the options. An MP3 at 64 kbps mono fits within 96 kbps
// mono, so copy-same takes it and the format's extension stays. At 320 kbps stereo it does not
// fit, and the lossy copy takes it with its own extension.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LossySourcesTest,
    ::testing::Values(
        // Above the bitrate, more channels than chosen: still copied, never encoded again.
        LossyCase{"mp3 into MP3", "MP3", Lossy("MP3", "mp3", 320), false, true, "mp3"},
        LossyCase{"aac into MP3", "MP3", Lossy("AAC", "m4a", 256), false, true, "m4a"},
        LossyCase{"vorbis into Opus", "Opus", Lossy("Vorbis", "ogg", 160), false, true, "ogg"},
        LossyCase{"opus into AAC", "AAC", Lossy("Opus", "opus", 128), false, true, "opus"},
        LossyCase{"wma into Ogg Vorbis", "Ogg Vorbis", Wma(false), false, true, "wma"},
        LossyCase{"mpeg layer 2 into MP3", "MP3", Lossy("MP3", "mp2", 192), false, true, "mp2"},
        LossyCase{"ac3 into MP3", "MP3", Lossy("AC3", "ac3", 0), false, true, "ac3"},
        LossyCase{"upper-case name kept", "MP2", Lossy("MP3", "MP3", 128), false, true, "MP3"},
        LossyCase{"a name without extension", "AC3", Lossy("AAC", "", 128), false, true, "m4a"},
        LossyCase{"into LAME's format", "LAME MP3 (mencoder)", Lossy("Opus", "opus", 96), false,
                  true, "opus"},
        LossyCase{"wma lossless is encoded", "MP3", Wma(true), false, false, ""},
        LossyCase{"flac is encoded", "MP3", Lossless("FLAC", "flac", 16), false, false, ""},
        LossyCase{"wav is encoded", "Opus", Lossless("WAV", "wav", 16), false, false, ""},
        LossyCase{"alac is encoded", "AAC", Lossless("ALAC", "m4a", 16), false, false, ""},
        LossyCase{"another codec in mp4 is encoded", "MP3", Lossy("MP4", "m4a", 0), false, false,
                  ""},
        LossyCase{"into a lossless format: encoded as chosen", "FLAC", Lossy("MP3", "mp3", 128),
                  false, false, ""},
        LossyCase{"into WAV: encoded as chosen", "WAV", Lossy("AAC", "m4a", 128), false, false, ""},
        LossyCase{"unreadable source is encoded", "MP3", std::nullopt, false, false, ""},
        // What --copy-same copies anyway keeps the format's extension.
        LossyCase{"mono mp3 within the bitrate, with copy-same", "MP3", Lossy("MP3", "mp3", 64, 1),
                  true, true, ""},
        LossyCase{"mp3 above the bitrate, with copy-same", "MP3", Lossy("MP3", "mp3", 320), true,
                  true, "mp3"}),
    [](const auto& row) { return RowName(row.param.what); });

// Failing to count as lossless does not make a target lossy. With the codec unknown, the source is
// converted although lossyCopy is on.
TEST(LossySources, AFormatOfAnUnknownEncoderIsNotTakenForLossy) {
    CopyRequest r;
    r.target = TargetCodecOf({"X", "ffmpeg", "-c:a pcm_mulaw", "au"});
    r.lossyCopy = true;
    EXPECT_FALSE(ChooseJob(r, Lossy("MP3", "mp3", 128)).copy);
}

// The last two arguments are the rate cap and the bits cap, 0 for none. A 24-bit source stays
// exact in FLAC, which has no fixed sample size here, but not in WAV, which writes 16 bits, nor in
// FLAC under a 16-bit cap. Mixing stereo to mono, a lossy target and a lossy source each rule it
// out.
TEST(SampleExactOutput, LosslessFromLosslessWithTheSameChannelsAndNoFewerBits) {
    const TargetCodec flac = TargetCodecOf(Shipped("FLAC"));
    const TargetCodec wav = TargetCodecOf(Shipped("WAV"));
    const TargetCodec mp3 = TargetCodecOf(Shipped("MP3"));
    EXPECT_TRUE(SampleExactOutput(flac, 2, Lossless("WAV", "wav", 16), 0, 0));
    EXPECT_TRUE(SampleExactOutput(flac, 2, Lossless("FLAC", "flac", 24), 0, 0));
    EXPECT_TRUE(SampleExactOutput(wav, 2, Lossless("FLAC", "flac", 16), 0, 0));
    EXPECT_FALSE(SampleExactOutput(wav, 2, Lossless("FLAC", "flac", 24), 0, 0));
    EXPECT_FALSE(SampleExactOutput(flac, 1, Lossless("WAV", "wav", 16), 0, 0));
    EXPECT_FALSE(SampleExactOutput(mp3, 2, Lossless("WAV", "wav", 16), 0, 0));
    EXPECT_FALSE(SampleExactOutput(flac, 2, Lossy("MP3", "mp3", 128), 0, 0));
    EXPECT_FALSE(SampleExactOutput(flac, 2, Lossless("FLAC", "flac", 24), 0, 16));
    // Each file keeping its own channels: any count is held against itself.
    EXPECT_TRUE(SampleExactOutput(flac, 0, Lossless("WAV", "wav", 16, 6), 0, 0));
    EXPECT_TRUE(SampleExactOutput(flac, 0, Lossless("FLAC", "flac", 24, 1), 0, 0));
}

}  // namespace
