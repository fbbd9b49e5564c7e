// The in-process engine's source reader against libsndfile itself: for plain PCM WAVs,
// which it reads straight from the file, and for the WAVs it leaves to libsndfile, it
// tells the same kind, rate, channels and length, and gives the same samples, as floats
// and as integers, to the last bit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "light_libs.h"
#include "light_source.h"
#include "ogg_length.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace vktools;

namespace {

struct Wav {
    const char* name;
    std::vector<std::string> make;  // ffmpeg's options after the input
    long cut = 0;                   // bytes taken off the end after it was written
};

// Noise at full scale reaches both ends of every sample width.
const std::vector<std::string> kNoise = {"-f", "lavfi", "-i",
                                         "anoisesrc=c=white:a=1:d=0.37:seed=7"};

template <class Sample>
std::vector<Sample> ReadAll(const std::function<sf_count_t(Sample*, sf_count_t)>& read,
                            int channels) {
    // An odd block size: reads end in the middle of the data's pieces.
    constexpr sf_count_t kFrames = 999;
    std::vector<Sample> all, block(static_cast<size_t>(kFrames * channels));
    for (sf_count_t n; (n = read(block.data(), kFrames)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + n * channels);
    return all;
}

TEST(LightSource, ReadsEveryWavAsLibsndfileDoes) {
    const Wav wavs[] = {
        {"s16 stereo", {"-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le"}},
        {"s16 mono with tags",
         {"-ac", "1", "-ar", "22050", "-c:a", "pcm_s16le", "-metadata", "title=Tagged"}},
        {"s24 stereo, extensible", {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s24le"}},
        {"s16 six channels, extensible", {"-ac", "6", "-ar", "44100", "-c:a", "pcm_s16le"}},
        // For libsndfile alone: another sample format, and a header that declares more
        // than the file holds.
        {"u8", {"-ac", "2", "-c:a", "pcm_u8"}},
        {"float", {"-ac", "2", "-c:a", "pcm_f32le"}},
        {"s16 cut short", {"-ac", "2", "-c:a", "pcm_s16le"}, 1001},
    };
    std::string error;
    ASSERT_NE(LoadSndfile(&error), nullptr) << error;
    const SndfileLib& sf = Sndfile();
    TempDir dir;
    for (const Wav& wav : wavs) {
        SCOPED_TRACE(wav.name);
        const std::string path = dir / (std::string(wav.name) + ".wav");
        std::vector<std::string> args = kNoise;
        args.insert(args.end(), wav.make.begin(), wav.make.end());
        args.push_back(path);
        tooltest::Ffmpeg(args);
        if (wav.cut > 0)
            std::filesystem::resize_file(path, std::filesystem::file_size(path) - wav.cut);

        SF_INFO expected{};
        using File = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;
        File floatFile(sf.sf_open(path.c_str(), SFM_READ, &expected), sf.sf_close);
        File intFile(sf.sf_open(path.c_str(), SFM_READ, &expected), sf.sf_close);
        ASSERT_NE(floatFile, nullptr) << sf.sf_strerror(nullptr);
        ASSERT_NE(intFile, nullptr) << sf.sf_strerror(nullptr);
        const std::vector<float> floats = ReadAll<float>(
            [&](float* s, sf_count_t n) { return sf.sf_readf_float(floatFile.get(), s, n); },
            expected.channels);
        const std::vector<int> ints =
            ReadAll<int>([&](int* s, sf_count_t n) { return sf.sf_readf_int(intFile.get(), s, n); },
                         expected.channels);
        ASSERT_GT(floats.size(), 1000U);

        for (const bool asFloat : {true, false}) {
            LightSource source;
            ASSERT_TRUE(source.Open(path, &error)) << error;
            const SF_INFO& info = source.Info();
            EXPECT_EQ(info.format, expected.format);
            EXPECT_EQ(info.channels, expected.channels);
            EXPECT_EQ(info.samplerate, expected.samplerate);
            EXPECT_EQ(info.frames, expected.frames);
            if (asFloat)
                EXPECT_EQ(
                    ReadAll<float>([&](float* s, sf_count_t n) { return source.ReadFloat(s, n); },
                                   info.channels),
                    floats);
            else
                EXPECT_EQ(ReadAll<int>([&](int* s, sf_count_t n) { return source.ReadInt(s, n); },
                                       info.channels),
                          ints);
            EXPECT_FALSE(source.Failed());
        }
    }
}

TEST(LightSource, LeavesWhatNeitherReadsToFfmpeg) {
    TempDir dir;
    std::string error;
    for (const std::string& bytes : {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), std::string(),
                                     std::string("not audio at all")}) {
        WriteFile(dir / "odd.wav", bytes);
        LightSource source;
        EXPECT_FALSE(source.Open(dir / "odd.wav", &error));
        EXPECT_EQ(error, "");
    }
}

// The length an Ogg file declares, which a damaged one is held against: its last page's
// granule position, less Opus's pre-skip; none where the file does not say it for sure.
TEST(LightSource, OggFilesDeclareTheirLengthInTheirLastPage) {
    TempDir dir;
    const auto make = [&dir](const std::string& name, const std::vector<std::string>& codec) {
        std::vector<std::string> args = {"-f",  "lavfi", "-i", "sine=frequency=500:duration=5",
                                         "-ac", "2"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(dir / name);
        tooltest::Ffmpeg(args);
        return ReadFile(dir / name);
    };
    const std::string vorbis = make("a.ogg", {"-c:a", "libvorbis"});
    const std::string opus = make("a.opus", {"-c:a", "libopus"});
    const std::string flac = make("a.flac", {"-c:a", "flac"});
    std::string endDamaged = vorbis;
    // Its last page (about a second).
    for (size_t i = endDamaged.size() - 1000; i < endDamaged.size(); ++i) endDamaged[i] ^= 0x5a;
    const struct {
        const char* what;
        std::string bytes;
        std::optional<double> seconds;  // nothing: none declared
        double within;
    } cases[] = {
        {"Ogg Vorbis", vorbis, 5.0, 1e-9},
        {"Opus, its pre-skip left out", opus, 5.0, 1e-9},
        // Up to its last whole page.
        {"Ogg Vorbis whose last page is damaged", endDamaged, 4.0, 0.5},
        {"two streams chained", vorbis + opus, std::nullopt, 0},
        {"no Ogg file", flac, std::nullopt, 0},
        {"an empty file", "", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "file", c.bytes);
        const std::optional<double> seconds = OggDeclaredSeconds(dir / "file");
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, c.within);
        }
    }
}

}  // namespace
