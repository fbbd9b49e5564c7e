#include "light.h"

#include <ebur128.h>
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common.h"
#include "conversion/sound_rules.h"
#include "convert.h"
#include "cover_cap.h"
#include "engine_settings.h"
#include "light_encoders.h"
#include "light_libs.h"
#include "light_source.h"
#include "light_tags.h"
#include "ogg_length.h"
#include "output_file.h"
#include "platform/posix/error.h"
#include "tags.h"

namespace vktools {

namespace {

std::optional<LightCodec> CodecNamed(const std::string& name) {
    if (name == "libmp3lame") return LightCodec::Mp3;
    if (name == "libvorbis") return LightCodec::Vorbis;
    if (name == "libopus") return LightCodec::Opus;
    if (name == "flac") return LightCodec::Flac;
    if (name == "pcm_s16le") return LightCodec::Wav;
    if (name == "pcm_s16be") return LightCodec::Aiff;
    return std::nullopt;
}

bool Lossless(LightCodec codec) {
    return codec == LightCodec::Flac || codec == LightCodec::Wav || codec == LightCodec::Aiff;
}

// The volume filter at its neutral setting is the only filter handled here: its volume
// (by place or name) 1, in floating point or fixed point. False for any other chain.
bool TakeVolume(const std::vector<AudioFilter>& filters, LightJob& job) {
    if (filters.empty()) return true;
    if (filters.size() != 1 || filters.front().name != "volume") return false;
    static const char* const kByPlace[] = {"volume", "precision", "eval"};
    std::optional<double> volume;
    std::string precision = "float";
    size_t place = 0;
    for (const auto& [key, value] : filters.front().options) {
        const std::string name = !key.empty()                  ? key
                                 : place < std::size(kByPlace) ? kByPlace[place]
                                                               : "";
        ++place;
        if (name == "volume")
            volume = FfmpegExpression(value);
        else if (name == "precision")
            precision = value;
        else if (name != "eval" || (value != "once" && value != "frame"))
            return false;
    }
    job.floatVolume = precision == "float";
    return volume == 1.0 && (precision == "float" || precision == "fixed");
}

// The maps and the video codec: the first audio stream, and the source's pictures
// copied (films never); nothing else is handled here.
bool TakeStreams(const EngineSettings& s, LightJob& job) {
    for (const std::string& map : s.maps) {
        if (map == "0:v?")
            job.covers = true;
        else if (map != "0:a:0" && map != "-0:V?")
            return false;
    }
    return !s.videoCodec || *s.videoCodec == "copy";
}

// The numbers of the job; false for one the engine cannot take.
bool TakeNumbers(const EngineSettings& s, LightJob& job) {
    if (s.bitrate && (*s.bitrate <= 0 || *s.bitrate > INT_MAX)) return false;
    job.bitrate = s.bitrate ? static_cast<int>(*s.bitrate) : 0;
    job.quality = s.quality;
    // It mixes to one or two channels only.
    if (s.channels && (*s.channels < 1 || *s.channels > 2)) return false;
    job.channels = s.channels.value_or(0);
    if (s.rate && *s.rate <= 0) return false;
    job.rate = s.rate.value_or(0);
    // Of the sample formats, 16 bits: what a lossless output of 16 bits is written in.
    if (s.sampleFormat && *s.sampleFormat != "s16" && *s.sampleFormat != "s16p") return false;
    job.sampleBits = s.sampleFormat ? 16 : 0;
    return !s.writeId3v2 || *s.writeId3v2 == 1;
}

// The extension ffmpeg would pick the codec's container by.
bool ExtensionFits(LightCodec codec, const std::string& output) {
    std::string ext = Extension(output);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    switch (codec) {
        case LightCodec::Mp3:
            return ext == "mp3";
        case LightCodec::Vorbis:
            return ext == "ogg";
        case LightCodec::Opus:
            return ext == "opus";
        case LightCodec::Flac:
            return ext == "flac";
        case LightCodec::Wav:
            return ext == "wav";
        case LightCodec::Aiff:
            return ext == "aiff" || ext == "aif";
    }
    return false;
}

}  // namespace

std::optional<LightJob> ReadLightJob(const std::vector<std::string>& options,
                                     const SoundSwitches& sound) {
    const std::optional<EngineSettings> settings = ReadEngineSettings(options);
    if (!settings || !settings->codec) return std::nullopt;
    const std::optional<LightCodec> codec = CodecNamed(*settings->codec);
    LightJob job;
    job.sound = sound;
    job.keepDepth = sound.keepDepth;
    job.tags = settings->tags;
    if (!codec || !TakeStreams(*settings, job) || !TakeNumbers(*settings, job) ||
        !TakeVolume(settings->filters, job))
        return std::nullopt;
    job.codec = *codec;
    // The Ogg formats get the source's cover as a comment whatever the mapping.
    if (job.codec == LightCodec::Vorbis || job.codec == LightCodec::Opus) job.covers = true;
    const bool lossy = !Lossless(job.codec);
    if (lossy && job.bitrate == 0 && !job.quality) return std::nullopt;
    // libopus has no quality level, and encodes at 48 kHz only.
    if (job.codec == LightCodec::Opus && (job.quality || job.rate != 48000)) return std::nullopt;
    return job;
}

namespace {

using SoundFile = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

// The kinds of file libsndfile decodes for this engine; the rest goes to ffmpeg.
bool Decodable(const SF_INFO& info) {
    switch (info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
            return info.channels > 0 && info.samplerate > 0;
        default:
            return false;
    }
}

// The source's depth as a lossless output keeps it; 0 where the source is no plain
// integer PCM of 8 to 24 bits.
int SourceBits(const SF_INFO& info) {
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        default:
            return 0;
    }
}

// How the source becomes what the encoder takes.
struct Shape {
    int inChannels = 0, outChannels = 0;
    int inRate = 0, outRate = 0;
    int bits = 16;
    bool lossless = false;
    // A lossless job's channels are mixed in 16-bit fixed point (a source of at most 16
    // bits, no filter in floating point), else in floating point.
    bool fixedMix = false;
    // A 24-bit source to 16 bits through a filter in floating point: rounded, not cut.
    bool rounds = false;
    // Under the hi-res cap: resampled as ffmpeg's soxr does it, and with `dither` reduced
    // to 16 bits with triangular dither.
    bool capped = false, dither = false;
};

// Nothing where the job needs what ffmpeg does: a mix of more than two channels,
// another rate, the cap, or a depth of a lossless output that is not the source's.
std::optional<Shape> ShapeFor(const LightJob& job, const SF_INFO& info) {
    Shape s;
    s.inChannels = info.channels;
    s.inRate = info.samplerate;
    s.outChannels = job.channels ? job.channels : info.channels;
    s.outRate = job.rate ? job.rate : info.samplerate;
    s.lossless = Lossless(job.codec);
    if (!s.lossless) {
        // ffmpeg's mix of more channels is its own.
        if (s.inChannels > 2 && s.inChannels != s.outChannels) return std::nullopt;
        return s;
    }
    const int bits = SourceBits(info);
    const vk::CapDecision cap =
        vk::CapFor(info.samplerate, bits, job.sound.maxRate, job.sound.maxBits);
    if (s.outRate != s.inRate) return std::nullopt;
    if (s.outChannels != s.inChannels && s.inChannels > 2) return std::nullopt;
    s.fixedMix = bits == 16 && !job.floatVolume;
    if (cap.rate || cap.bits) {
        // A 24-bit source of the channels it keeps. ffmpeg resamples a 16-bit one in
        // 16-bit samples, and mixes in the resampler.
        if (bits != 24 || s.outChannels != s.inChannels) return std::nullopt;
        s.capped = true;
        s.dither = cap.bits == 16;
        if (cap.rate) s.outRate = cap.rate;
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const bool lossySource = major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
    if (bits == 0 && !lossySource) return std::nullopt;
    // WAV is always 16-bit; AIFF keeps 24 bits with --keep-depth; FLAC keeps them.
    s.bits = job.codec == LightCodec::Wav                      ? 16
             : job.codec == LightCodec::Aiff && !job.keepDepth ? 16
             : bits == 24 && !s.dither                         ? 24
                                                               : 16;
    s.rounds = bits == 24 && s.bits == 16 && job.floatVolume;
    return s;
}

// Mixes interleaved frames to the output's channels as ffmpeg does for one or two:
// both halves for mono, the mono channel 3 dB down on each side for stereo.
void Mix(const std::vector<float>& in, long frames, const Shape& s, std::vector<float>& out) {
    if (s.inChannels == s.outChannels) {
        out.assign(in.begin(), in.begin() + frames * s.inChannels);
        return;
    }
    out.resize(static_cast<size_t>(frames * s.outChannels));
    for (long i = 0; i < frames; ++i) {
        if (s.outChannels == 1) {
            out[static_cast<size_t>(i)] =
                0.5f * (in[static_cast<size_t>(2 * i)] + in[static_cast<size_t>(2 * i + 1)]);
        } else {
            const float v = in[static_cast<size_t>(i)] * static_cast<float>(M_SQRT1_2);
            out[static_cast<size_t>(2 * i)] = out[static_cast<size_t>(2 * i + 1)] = v;
        }
    }
}

// A lossless job's frames mixed to the output's channels as ffmpeg's resampler mixes
// them for an integer output. Of a source of at most 16 bits, in its 16-bit fixed
// point: the mean of both channels rounded, or the one channel at 23170/32768 on each
// side.
void MixFixed(const std::vector<int>& in, long frames, const Shape& s, std::vector<int>& out) {
    for (long i = 0; i < frames; ++i) {
        const auto at = [](long k) { return static_cast<size_t>(k); };
        if (s.outChannels == 1) {
            const int left = in[at(2 * i)] >> 16, right = in[at(2 * i + 1)] >> 16;
            out[at(i)] = ((16384 * left + 16384 * right + 16384) >> 15) * 65536;
        } else {
            const int v = (23170 * (in[at(i)] >> 16) + 16384) >> 15;
            out[at(2 * i)] = out[at(2 * i + 1)] = v * 65536;
        }
    }
}

// A sample in floating point as ffmpeg converts it to an integer output: rounded to
// 16 bits, or to 32, of which a 24-bit encoder keeps the upper bits; as 32-bit samples.
int Rounded(float v, int bits) {
    if (bits == 16)
        return static_cast<int>(std::clamp(std::lrintf(v * 32768.0f), -32768L, 32767L)) * 65536;
    return static_cast<int>(
        std::clamp(std::llrintf(v * 2147483648.0f), -2147483648LL, 2147483647LL));
}

// ffmpeg's triangular dither to 16 bits: per channel, the difference of two draws of
// its generator, from its seed for the channel, at one step of the output.
class Dither {
public:
    explicit Dither(int channels) {
        for (unsigned long long c = 0; c < static_cast<unsigned>(channels); ++c)
            seeds_.push_back(
                static_cast<uint32_t>((12345678913579ULL * c + 3141592) % 2718281828U));
    }
    float Next(size_t channel) {
        uint32_t& seed = seeds_[channel];
        seed = seed * 1664525 + 1013904223;
        double v = static_cast<double>(seed) / UINT_MAX;
        seed = seed * 1664525 + 1013904223;
        v -= static_cast<double>(seed) / UINT_MAX;
        return static_cast<float>(v / 32768);
    }

private:
    std::vector<uint32_t> seeds_;
};

// Of other sources (24 bits, lossy ones, or through a filter in floating point), in
// floating point, rounded to the output's depth; the same channels only rounded.
void MixRounded(const std::vector<float>& in, long frames, const Shape& s, std::vector<int>& out) {
    const auto rounded = [&s](float v) { return Rounded(v, s.bits); };
    if (s.inChannels == s.outChannels) {
        std::transform(in.begin(), in.begin() + frames * s.inChannels, out.begin(), rounded);
        return;
    }
    for (long i = 0; i < frames; ++i) {
        const auto at = [](long k) { return static_cast<size_t>(k); };
        if (s.outChannels == 1) {
            out[at(i)] = rounded(0.5f * in[at(2 * i)] + 0.5f * in[at(2 * i + 1)]);
        } else {
            out[at(2 * i)] = out[at(2 * i + 1)] =
                rounded(static_cast<float>(M_SQRT1_2) * in[at(i)]);
        }
    }
}

// libsoxr at high quality where the rate changes; passes the samples through otherwise.
class Resampler {
public:
    Resampler(const Shape& s) : channels_(s.outChannels) {
        if (s.inRate == s.outRate) return;
        const soxr_io_spec_t io = Soxr().soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = Soxr().soxr_quality_spec(SOXR_HQ, 0);
        // The cap's filter asks soxr for 28 bits of precision; ffmpeg's passband for soxr
        // ends at 0.91 of the output's Nyquist frequency.
        if (s.capped) {
            quality = Soxr().soxr_quality_spec(SOXR_28_BITQ, 0);
            quality.precision = 28;
            quality.passband_end = 0.91;
        }
        soxr_error_t error = nullptr;
        soxr_ = Soxr().soxr_create(s.inRate, s.outRate, static_cast<unsigned>(channels_), &error,
                                   &io, &quality, nullptr);
        ratio_ = static_cast<double>(s.outRate) / s.inRate;
    }
    ~Resampler() {
        if (soxr_) Soxr().soxr_delete(soxr_);
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // `frames` of `in` (none: the end) into `out`; the frames there.
    long Process(const std::vector<float>& in, long frames, std::vector<float>& out) {
        if (!soxr_) {
            out.assign(in.begin(), in.begin() + frames * channels_);
            return frames;
        }
        out.clear();
        const size_t room = static_cast<size_t>(frames * ratio_) + 4096;
        std::vector<float> piece(room * static_cast<size_t>(channels_));
        size_t used = 0;
        for (;;) {
            size_t done = 0, made = 0;
            const float* from =
                frames > 0 ? in.data() + used * static_cast<size_t>(channels_) : nullptr;
            Soxr().soxr_process(soxr_, from, static_cast<size_t>(frames) - used, &done,
                                piece.data(), room, &made);
            used += done;
            out.insert(out.end(), piece.begin(),
                       piece.begin() + static_cast<long>(made) * channels_);
            if (frames > 0 ? used >= static_cast<size_t>(frames) && made < room : made == 0) break;
        }
        return static_cast<long>(out.size()) / channels_;
    }
    bool Failed(const Shape& s) const { return s.inRate != s.outRate && !soxr_; }

private:
    int channels_;
    soxr_t soxr_ = nullptr;
    double ratio_ = 1;
};

// Loudness for the ReplayGain tags: of what goes to a lossless encoder, which is what
// the file holds, or of a lossy file as written, decoded once more.
class GainMeter {
public:
    GainMeter(bool wanted, const Shape& s) {
        if (wanted)
            state_ = ebur128_init(
                static_cast<unsigned>(s.outChannels), static_cast<unsigned long>(s.outRate),
                EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_SAMPLE_PEAK);
        channels_ = static_cast<unsigned>(s.outChannels);
    }
    ~GainMeter() {
        if (state_) ebur128_destroy(&state_);
    }
    GainMeter(const GainMeter&) = delete;
    GainMeter& operator=(const GainMeter&) = delete;
    void Add(const float* samples, long frames) {
        if (state_) ebur128_add_frames_float(state_, samples, static_cast<size_t>(frames));
    }
    void Add(const int* samples, long frames) {
        if (state_) ebur128_add_frames_int(state_, samples, static_cast<size_t>(frames));
    }
    Loudness Result() const {
        Loudness l{-HUGE_VAL, 0};
        if (!state_) return l;
        if (ebur128_loudness_global(state_, &l.lufs) != EBUR128_SUCCESS) l.lufs = -HUGE_VAL;
        for (unsigned c = 0; c < channels_; ++c) {
            double peak = 0;
            if (ebur128_sample_peak(state_, c, &peak) == EBUR128_SUCCESS)
                l.peak = std::max(l.peak, peak);
        }
        return l;
    }

private:
    ebur128_state* state_ = nullptr;
    unsigned channels_ = 0;
};

// The progress lines: the length first, then what has been converted, about twice a
// second, and the whole length at the end.
// The length line waits for the first decoded audio: a source that does not decode
// here goes to ffmpeg with nothing shown yet.
class Gauge {
public:
    Gauge(double length, int rate, const OutputFile& out)
        : out_(out), rate_(rate), length_(length), scale_(length), last_(Now()) {}
    void Frames(long long frames) {
        frames_ = frames;
        ShowLength();
        if (Now() - last_ < 0.5) return;
        last_ = Now();
        PrintLine(ProgressLine(out_.Size(), scale_(Seconds())));
    }
    // As ffmpeg's gauge ends: at the whole length, which the source's container may
    // give a little beyond its decoded samples (an MP3's padding).
    void Done() {
        ShowLength();
        PrintLine(ProgressLine(out_.Size(), scale_(std::max(Seconds(), length_))));
    }
    double Seconds() const { return static_cast<double>(frames_) / rate_; }

private:
    void ShowLength() {
        if (shown_) return;
        shown_ = true;
        PrintLine(length_ > 0 ? DurationLine(scale_(length_)) : UnknownDurationLine());
    }

    const OutputFile& out_;
    int rate_;
    double length_;
    TimeScale scale_;
    double last_;
    long long frames_ = 0;
    bool shown_ = false;
};

// The source's length as ffmpeg describes it: an MP3's counts its frames whole (TagLib
// reads that from its header), libsndfile leaves out the encoder's delay and padding.
// 0 where the source does not say it for sure: an MP3 without a Xing or VBRI header
// (libsndfile would stop at its guess), a FLAC written to a pipe. ffmpeg measures those.
double SourceLength(const std::string& source, const SF_INFO& info) {
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        TagLib::MPEG::File mpeg(source.c_str(), true, TagLib::AudioProperties::Accurate);
        const TagLib::MPEG::Properties* p = mpeg.isValid() ? mpeg.audioProperties() : nullptr;
        return p && p->xingHeader() ? p->lengthInMilliseconds() / 1000.0 : 0;
    }
    const bool known = info.frames > 0 && info.frames < SF_COUNT_MAX / 2;
    return known ? static_cast<double>(info.frames) / info.samplerate : 0;
}

constexpr int kEncoderFailed = -1, kDecoderFailed = -2;

constexpr long kBlock = 8192;

// How many frames the next read takes: a block, or what is left of `frames` (-1: the
// whole source).
sf_count_t NextRead(long long frames, long long decoded) {
    return frames < 0 ? kBlock
                      : static_cast<sf_count_t>(std::min<long long>(kBlock, frames - decoded));
}

// A lossless job under the cap: resampled in floating point, with or without dither,
// rounded to the output's depth.
int PumpCapped(LightSource& in, long long frames, const Shape& s, LightEncoder& encoder,
               GainMeter& gain, Gauge& gauge) {
    Resampler resampler(s);
    if (resampler.Failed(s)) return kEncoderFailed;
    Dither dither(s.outChannels);
    std::vector<float> block(static_cast<size_t>(kBlock * s.inChannels)), resampled;
    std::vector<int> samples;
    const auto channels = static_cast<size_t>(s.outChannels);
    long long decoded = 0;
    for (;;) {
        const sf_count_t want = NextRead(frames, decoded);
        const sf_count_t n = want > 0 ? in.ReadFloat(block.data(), want) : 0;
        if (const int stop = Signals::Poll()) return stop;
        const long made = resampler.Process(block, n > 0 ? static_cast<long>(n) : 0, resampled);
        samples.resize(static_cast<size_t>(made) * channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                Rounded(s.dither ? resampled[i] + dither.Next(i % channels) : resampled[i], s.bits);
        gain.Add(samples.data(), made);
        if (made > 0 && !encoder.WriteInt(samples.data(), made)) return kEncoderFailed;
        if (n <= 0) return in.Failed() ? kDecoderFailed : 0;
        gauge.Frames(decoded += n);
    }
}

// A lossless job: the source's samples as they are, or mixed to the output's channels.
int PumpLossless(LightSource& in, long long frames, const Shape& s, LightEncoder& encoder,
                 GainMeter& gain, Gauge& gauge) {
    const bool mixes = s.inChannels != s.outChannels;
    const bool rounds = s.rounds || (mixes && !s.fixedMix);
    std::vector<int> block(static_cast<size_t>(kBlock * s.inChannels));
    std::vector<int> mixed(mixes || rounds ? static_cast<size_t>(kBlock * s.outChannels) : 0);
    std::vector<float> floats(rounds ? block.size() : 0);
    long long decoded = 0;
    for (;;) {
        const sf_count_t want = NextRead(frames, decoded);
        if (want <= 0) break;
        const sf_count_t n =
            floats.empty() ? in.ReadInt(block.data(), want) : in.ReadFloat(floats.data(), want);
        if (n <= 0) break;
        if (const int stop = Signals::Poll()) return stop;
        const long got = static_cast<long>(n);
        if (rounds)
            MixRounded(floats, got, s, mixed);
        else if (mixes)
            MixFixed(block, got, s, mixed);
        const int* samples = mixes || rounds ? mixed.data() : block.data();
        gain.Add(samples, got);
        if (!encoder.WriteInt(samples, got)) return kEncoderFailed;
        gauge.Frames(decoded += n);
    }
    return in.Failed() ? kDecoderFailed : 0;
}

// Decodes the source (from where it stands, `frames` of it or all) into the encoder; 0
// when it went through, a stop signal, or which side failed.
int Pump(LightSource& in, long long frames, const Shape& s, LightEncoder& encoder, GainMeter& gain,
         Gauge& gauge) {
    if (s.capped) return PumpCapped(in, frames, s, encoder, gain, gauge);
    if (s.lossless) return PumpLossless(in, frames, s, encoder, gain, gauge);
    Resampler resampler(s);
    if (resampler.Failed(s)) return kEncoderFailed;
    std::vector<float> block(static_cast<size_t>(kBlock * s.inChannels)), mixed, resampled;
    long long decoded = 0;
    for (;;) {
        const sf_count_t want = NextRead(frames, decoded);
        const sf_count_t n = want > 0 ? in.ReadFloat(block.data(), want) : 0;
        if (const int stop = Signals::Poll()) return stop;
        if (n > 0) Mix(block, static_cast<long>(n), s, mixed);
        const long made = resampler.Process(mixed, n > 0 ? static_cast<long>(n) : 0, resampled);
        gain.Add(resampled.data(), made);
        if (made > 0 && !encoder.WriteFloat(resampled.data(), made)) return kEncoderFailed;
        if (n <= 0) return in.Failed() ? kDecoderFailed : 0;
        gauge.Frames(decoded += n);
    }
}

// The part of the source a job converts, and what its output is held against.
struct Part {
    long long start = 0;
    long long frames = -1;  // -1: to the end of the source
    double seconds = 0;     // the length the output must decode to
    std::string picture;    // a track's cover beside its album file; empty for none
};

// What a check found: nothing when the output holds, else why not, or a stop.
struct Check {
    std::optional<std::string> wrong;
    int stop = 0;
};

Check StoppedCheck(int signal) { return {std::string("stopped"), signal}; }

Check Wrong(const std::string& why) { return {why, 0}; }

// The written file decoded once, as the ffmpeg path's check decodes it: its length
// within 0.1 s of the source's. A lossy output's loudness is measured on the way, when
// `gain` is given.
Check CheckLength(const OutputFile& out, double seconds, Loudness* gain) {
    SF_INFO info{};
    SoundFile in(Sndfile().sf_open(out.EnginePath().c_str(), SFM_READ, &info), Sndfile().sf_close);
    if (!in || info.channels <= 0 || info.samplerate <= 0)
        return Wrong("the output does not decode: " + std::string(Sndfile().sf_strerror(nullptr)));
    Shape s;
    s.outChannels = info.channels;
    s.outRate = info.samplerate;
    GainMeter meter(gain != nullptr, s);
    std::vector<float> block(static_cast<size_t>(kBlock * info.channels));
    long long frames = 0;
    for (sf_count_t n; (n = Sndfile().sf_readf_float(in.get(), block.data(), kBlock)) > 0;) {
        if (const int stop = Signals::Poll()) return StoppedCheck(stop);
        meter.Add(block.data(), static_cast<long>(n));
        frames += n;
    }
    if (Sndfile().sf_error(in.get()) != SF_ERR_NO_ERROR)
        return Wrong("the output does not decode: " + std::string(Sndfile().sf_strerror(in.get())));
    if (gain) *gain = meter.Result();
    const double decoded = static_cast<double>(frames) / info.samplerate;
    if (std::abs(decoded - seconds) <= 0.1) return {};
    char line[128];
    std::snprintf(line, sizeof line, "the output decodes to %.2f s of the source's %.2f s", decoded,
                  seconds);
    return Wrong(line);
}

// The written file's samples against the source's part, decoded once more, both as
// 32-bit integers: the same to the last sample, and as many.
Check CheckSamples(const std::string& source, const OutputFile& out, const Part& part) {
    SF_INFO outInfo{}, inInfo{};
    SoundFile written(Sndfile().sf_open(out.EnginePath().c_str(), SFM_READ, &outInfo),
                      Sndfile().sf_close);
    if (!written)
        return Wrong("the output does not decode: " + std::string(Sndfile().sf_strerror(nullptr)));
    SoundFile in(Sndfile().sf_open(source.c_str(), SFM_READ, &inInfo), Sndfile().sf_close);
    if (!in || (part.start > 0 && Sndfile().sf_seek(in.get(), part.start, SEEK_SET) != part.start))
        return Wrong("the source does not decode: " + std::string(Sndfile().sf_strerror(in.get())));
    const Check differ = Wrong("the output's samples differ from the source's");
    if (outInfo.channels != inInfo.channels) return differ;
    std::vector<int> a(static_cast<size_t>(kBlock * inInfo.channels)), b(a.size());
    long long done = 0;
    for (;;) {
        if (const int stop = Signals::Poll()) return StoppedCheck(stop);
        const sf_count_t want = NextRead(part.frames, done);
        const sf_count_t n = want > 0 ? Sndfile().sf_readf_int(in.get(), a.data(), want) : 0;
        // One frame more than the source's part shows an output that is longer.
        const sf_count_t m = Sndfile().sf_readf_int(written.get(), b.data(), n > 0 ? n : 1);
        if (Sndfile().sf_error(written.get()) != SF_ERR_NO_ERROR)
            return Wrong("the output does not decode: " +
                         std::string(Sndfile().sf_strerror(written.get())));
        if (Sndfile().sf_error(in.get()) != SF_ERR_NO_ERROR)
            return Wrong("the source does not decode: " +
                         std::string(Sndfile().sf_strerror(in.get())));
        if (n <= 0) return m > 0 ? differ : Check{};
        if (m != n || !std::equal(a.begin(), a.begin() + n * inInfo.channels, b.begin()))
            return differ;
        done += n;
    }
}

// The loudness of a lossy output as written: its encoder's low-pass alone moves it.
Loudness Written(const OutputFile& out) {
    Loudness loudness{-HUGE_VAL, 0};
    CheckLength(out, 0, &loudness);
    return loudness;
}

// --verify and --verify-exact as on the ffmpeg path: the same reasons, the same lines.
std::optional<int> Verify(const LightRequest& r, OutputFile& out, const Part& part,
                          Loudness* gain) {
    const Check check =
        r.exact ? CheckSamples(r.source, out, part) : CheckLength(out, part.seconds, gain);
    if (check.stop || Signals::Poll()) {
        out.Discard();
        return Stopped(0, check.stop ? check.stop : Signals::Stop());
    }
    if (!check.wrong) return std::nullopt;
    out.Discard();
    PrintError("the written file failed its check: " + *check.wrong + "; no output written");
    return 1;
}

// The steps after the audio: tags as the ffmpeg path leaves them, the check, the gain,
// the name.
int Complete(const LightRequest& r, const LightJob& job, const Part& part, const PrivateDir& dir,
             OutputFile& out, const GainMeter& gain, const std::string& encoder) {
    std::string error;
    // TagLib does not tell when a write fails for want of room: the room the tags may
    // take is set aside first, beyond the file's end.
    const auto reserve = [&out, &error](long long bytes) {
        if (fallocate(out.Fd(), FALLOC_FL_KEEP_SIZE, 0, out.Size() + bytes) == 0 ||
            errno == EOPNOTSUPP)
            return true;
        error = "cannot write the output: " + vk::SystemErrorText(errno) + "; no output written";
        return false;
    };
    if (!CopyTags(r.source, out.EnginePath(), job, encoder, part.picture, reserve) ||
        !TagsForPlayers("", r.source, std::nullopt, dir, out.EnginePath(), &error) ||
        !CapCovers(out.EnginePath(), job.sound.coverMax, &error)) {
        out.Discard();
        PrintError(error.empty() ? "cannot write the tags of " + r.output : error);
        return 1;
    }
    const bool lossless = Lossless(job.codec);
    const bool wantGain = !job.sound.replayGain.empty();
    // A lossy output's loudness comes from the check's decoding where there is one.
    std::optional<Loudness> written;
    if (r.verify) {
        Loudness measured{-HUGE_VAL, 0};
        const bool measure = wantGain && !lossless && !r.exact;
        if (std::optional<int> code = Verify(r, out, part, measure ? &measured : nullptr))
            return *code;
        if (measure) written = measured;
    }
    if (wantGain && !TagTrackGain(out.EnginePath(),
                                  lossless  ? gain.Result()
                                  : written ? *written
                                            : Written(out),
                                  &error)) {
        out.Discard();
        PrintError(error + " of " + r.output);
        return 1;
    }
    return CommitUnlessStopped(out);
}

// The part of the source the request takes, in frames; nothing where ffmpeg must cut
// it. Leaves the source at the part's first sample.
std::optional<Part> PartOf(const LightRequest& r, LightSource& in, const SF_INFO& info,
                           double length) {
    Part part;
    part.seconds = length;
    if (!r.range) return part;
    const Range& range = *r.range;
    const double rate = info.samplerate;
    // A track that begins at or past the end: ffmpeg's path says why it holds nothing.
    if (BeginsPastEnd(range, info.samplerate, length)) return std::nullopt;
    // libsndfile seeks to the sample in every format it decodes here.
    if (range.start > 0 && !in.Seek(range.start)) return std::nullopt;
    part.start = range.start;
    part.frames = range.end >= 0 ? range.end - range.start : -1;
    // A track's length is its part of the source, as the ffmpeg path shows it; a sheet's
    // track may reach past the end of the file, which then ends it.
    const double end =
        range.end >= 0 ? std::min(static_cast<double>(range.end) / rate, length) : length;
    part.seconds = end - static_cast<double>(range.start) / rate;
    if (part.seconds <= 0) return std::nullopt;
    // Every track of an album gets a cover: the album file's, else one beside it.
    part.picture = PictureBeside(r.source);
    return part;
}

// The length the source declares of the part a job converts (a WAV in its header,
// FLAC and AIFF in theirs, an MP3 in its Xing header, Ogg in its last page's granule
// position; libsndfile's count of an Ogg file's frames may be its estimate): a track
// ends where its sheet says or where the source does.
double DeclaredPart(const LightRequest& r, const SF_INFO& info, double length, const Part& part) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const double rate = info.samplerate;
    // An MP3's length is its header's, as ffmpeg takes it.
    const double known = major == SF_FORMAT_MPEG  ? length
                         : major == SF_FORMAT_OGG ? OggDeclaredSeconds(r.source).value_or(0)
                                                  : static_cast<double>(info.frames) / rate;
    double declared = DeclaredLength(r.source, known);
    if (r.range) {
        declared = std::max(0.0, declared - static_cast<double>(part.start) / rate);
        if (part.frames >= 0)
            declared = std::min(declared, static_cast<double>(part.frames) / rate);
    }
    return declared;
}

}  // namespace

std::optional<int> LightRun(const LightRequest& r) {
    if (!ExtensionFits(r.job.codec, r.output)) return std::nullopt;
    LightSource in;
    std::string missing;
    if (!in.Open(r.source, &missing)) {
        if (missing.empty()) return std::nullopt;
        PrintError(missing);
        return 1;
    }
    const SF_INFO& info = in.Info();
    if (!Decodable(info)) return std::nullopt;
    const std::optional<Shape> shape = ShapeFor(r.job, info);
    // A sample format asked for is one the engine writes anyway (a lossless output's),
    // or ffmpeg's to make.
    if (!shape || (r.job.sampleBits && (!shape->lossless || shape->bits != r.job.sampleBits)))
        return std::nullopt;
    // Resampling needs libsoxr; the check, and the gain of a lossy output, decode the
    // file as written, which libsndfile does.
    const bool measuresWritten = !r.job.sound.replayGain.empty() && !Lossless(r.job.codec);
    if ((shape->inRate != shape->outRate && !LoadSoxr(&missing)) ||
        ((r.verify || measuresWritten) && !LoadSndfile(&missing))) {
        PrintError(missing);
        return 1;
    }

    const double length = SourceLength(r.source, info);
    if (length <= 0) return std::nullopt;
    const std::optional<Part> part = PartOf(r, in, info, length);
    if (!part) return std::nullopt;
    LightJob job = r.job;
    // The album's own sheet describes no single track.
    if (r.range) job.tags.insert(job.tags.begin(), {"cuesheet", ""});

    PrivateDir dir;
    OutputFile out;
    if (!PrepareOutput(r.output, dir, out)) return 1;
    Gauge gauge(part->seconds, info.samplerate, out);
    std::string error;
    const EncoderFormat format{shape->outChannels, shape->outRate, shape->bits};
    std::unique_ptr<LightEncoder> encoder = MakeEncoder(job, format, out.Fd(), &error);
    if (!encoder) {
        out.Discard();
        PrintError(error + "; no output written");
        return 1;
    }
    // A lossy output is measured as written, so its source need not be.
    GainMeter gain(!job.sound.replayGain.empty() && shape->lossless, *shape);
    const int pumped = Pump(in, part->frames, *shape, *encoder, gain, gauge);
    if (pumped > 0) {
        out.Discard();
        return Stopped(0, pumped);
    }
    if (pumped == kEncoderFailed || !encoder->Finish()) {
        out.Discard();
        PrintError((encoder->Error().empty() ? "cannot convert " + r.source : encoder->Error()) +
                   "; no output written");
        return 1;
    }
    const std::string encoderName = encoder->Name();
    encoder.reset();
    // A damaged source, or one cut short that declares more than it holds: ffmpeg
    // decodes what it can of it or says why not, as it always has.
    const double declared = DeclaredPart(r, info, length, *part);
    if (pumped == kDecoderFailed || gauge.Seconds() < declared - std::max(0.5, declared * 0.01)) {
        out.Discard();
        return std::nullopt;
    }
    gauge.Done();
    Part checked = *part;
    // A whole source is held against the length its WAV header declares, as on the
    // ffmpeg path.
    if (!r.range) checked.seconds = DeclaredLength(r.source, part->seconds);
    return Complete(r, job, checked, dir, out, gain, encoderName);
}

}  // namespace vktools
