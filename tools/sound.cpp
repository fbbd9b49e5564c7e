#include "sound.h"

#include <ebur128.h>
#include <fcntl.h>
#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "common.h"
#include "conversion/sound_rules.h"
#include "convert.h"
#include "engine.h"
#include "filelist/source_tags.h"
#include "platform/posix/error.h"
#include "platform/posix/file_link.h"

namespace vktools {

namespace {

bool WholeNumber(const std::string& text, int* value) {
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n <= 0 || n > 10000000) return false;
    *value = static_cast<int>(n);
    return true;
}

}  // namespace

bool TakeSoundSwitches(std::vector<std::string>& args, SoundSwitches* s, std::string* error) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool valued =
            a == "--max-rate" || a == "--max-bits" || a == "--replaygain" || a == "--cover-max";
        if (a == "--keep-depth") {
            s->keepDepth = true;
            continue;
        }
        if (!valued) {
            kept.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = a + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (a == "--max-rate")
            ok = WholeNumber(value, &s->maxRate);
        else if (a == "--max-bits")
            ok = WholeNumber(value, &s->maxBits) && (s->maxBits == 16 || s->maxBits == 24);
        else if (a == "--cover-max")
            ok = WholeNumber(value, &s->coverMax);
        else
            ok = (value == "track" || value == "album") && (s->replayGain = value, true);
        if (!ok) {
            *error = "wrong value for " + a + ": " + value;
            return false;
        }
    }
    args = kept;
    return true;
}

std::vector<std::string> ApplySoundSwitches(const std::vector<std::string>& args,
                                            const SoundSwitches& s, const std::string& source) {
    if (!s.keepDepth && s.maxRate == 0 && s.maxBits == 0) return args;
    const std::optional<vk::SourceTags> tags = vk::ReadSourceTags(source);
    const int rate = tags ? tags->sampleRate : 0;
    const int bits = tags ? tags->bitsPerSample : 0;
    // A lossy source declares no depth. It decodes to floating point, which the
    // encoders write at 24 or 32 bits: deeper than a cap.
    const bool floating = tags && bits == 0;
    const vk::CapDecision cap = vk::CapFor(rate, floating ? 32 : bits, s.maxRate, s.maxBits);
    std::vector<std::string> out = args;
    // The depth written: the cap's, else the source's own. A PCM codec writes a lossy
    // source at 16 bits, with or without a cap.
    const int depth = floating ? 0 : cap.bits ? cap.bits : bits;
    if (s.keepDepth && depth > 16) {
        for (size_t i = 0; i + 1 < out.size(); ++i)
            if (out[i] == "-c:a" && out[i + 1].rfind("pcm_s16", 0) == 0)
                out[i + 1] = "pcm_s24" + out[i + 1].substr(7);
    }
    // A cap at 24 bits: the encoder writes 24 (WavPack would write 32-bit samples of a
    // 24-bit source or of the resampler's output as 32 bits).
    if (s.maxBits == 24 && (cap.bits == 24 || (!floating && bits == 24)))
        out.insert(out.end(), {"-bits_per_raw_sample", "24"});
    if (cap.rate == 0 && cap.bits == 0) return out;
    // soxr at its highest precision; to 16 bits with triangular dither. A cap at 24
    // bits keeps 32-bit samples, of which the encoder writes the upper 24.
    std::string filter = "aresample=resampler=soxr:precision=28";
    if (cap.rate) filter += ":osr=" + std::to_string(cap.rate);
    if (cap.bits == 16) filter += ":osf=s16:dither_method=triangular";
    if (cap.bits == 24) filter += ":osf=s32";
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == "-af" || out[i] == "-filter:a") {
            out[i + 1] += "," + filter;
            return out;
        }
    out.insert(out.end(), {"-af", filter});
    return out;
}

namespace {

// The decoded audio of a file, fed block by block to `state`, which is made for the
// file's rate and channels.
struct Measured {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state{nullptr, [](ebur128_state* p) {
                                                                       if (p) ebur128_destroy(&p);
                                                                   }};
    double peak = 0;
};

uint32_t Le(const unsigned char* b, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

// Reads a pipe in large pieces.
class PipeReader {
public:
    explicit PipeReader(int fd) : fd_(fd) {}
    // Up to `size` bytes, fewer only at the end of the stream.
    size_t Read(void* into, size_t size) {
        auto* out = static_cast<char*>(into);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = read(fd_, out + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    }
    bool Skip(size_t size) {
        char scratch[4096];
        while (size > 0) {
            const size_t n = Read(scratch, std::min(size, sizeof scratch));
            if (n == 0) return false;
            size -= n;
        }
        return true;
    }
    // To the end, so that the writer never blocks on a full pipe.
    void Drain() {
        while (Skip(1 << 20)) {
        }
    }

private:
    int fd_;
};

// The WAV stream of 32-bit floats that ffmpeg writes to the pipe, measured as it comes.
// The sizes in its header are unknown (a pipe cannot be rewound): the data runs to the end.
// Reads the stream's chunks up to its samples: its channels and rate from "fmt ".
// False when no "data" chunk comes.
bool ReadStreamHead(PipeReader& in, unsigned& channels, unsigned& rate) {
    unsigned char head[12];
    if (in.Read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0) return false;
    unsigned char chunk[8];
    while (in.Read(chunk, 8) == 8) {
        const uint32_t size = Le(chunk + 4, 4);
        if (std::memcmp(chunk, "data", 4) == 0) return true;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size < 4096) {
            std::string fmt(size, '\0');
            if (in.Read(fmt.data(), size) != size) return false;
            const auto* f = reinterpret_cast<const unsigned char*>(fmt.data());
            channels = Le(f + 2, 2);
            rate = Le(f + 4, 4);
            if ((size & 1) && !in.Skip(1)) return false;
        } else if (!in.Skip(size + (size & 1))) {
            return false;
        }
    }
    return false;
}

bool MeasureStream(int fd, Measured* m) {
    PipeReader in(fd);
    unsigned channels = 0, rate = 0;
    const bool data = ReadStreamHead(in, channels, rate);
    if (data && channels > 0 && channels <= 64 && rate > 0)
        m->state.reset(ebur128_init(
            channels, rate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_SAMPLE_PEAK));
    if (!m->state) {
        in.Drain();
        return false;
    }
    // A mono file counts as one channel, as loudgain and other taggers measure it.
    std::vector<float> block(static_cast<size_t>(channels) * 16384);
    const size_t frameBytes = sizeof(float) * channels;
    for (;;) {
        const size_t got = in.Read(block.data(), block.size() * sizeof(float));
        const size_t frames = got / frameBytes;
        if (frames > 0) ebur128_add_frames_float(m->state.get(), block.data(), frames);
        if (got < block.size() * sizeof(float)) break;
    }
    for (unsigned c = 0; c < channels; ++c) {
        double peak = 0;
        if (ebur128_sample_peak(m->state.get(), c, &peak) == EBUR128_SUCCESS)
            m->peak = std::max(m->peak, peak);
    }
    return true;
}

// Decodes a file once and measures it as it is decoded, through a pipe: no copy of the
// decoded audio is written anywhere. The peak is the highest sample (the true peak's
// oversampling would cost more than the decoding itself).
bool Measure(const std::string& ffmpeg, const std::string& path, Measured* m, std::string* error,
             int inheritFd = -1) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "cannot measure the loudness: " + vk::SystemErrorText(errno);
        return false;
    }
    EngineRun run;
    run.argv = {ffmpeg};
    for (auto& option : FfmpegQuietOptions()) run.argv.push_back(option);
    run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(path), "-map", "0:a:0", "-c:a", "pcm_f32le",
                                     "-f", "wav", "pipe:" + std::to_string(fds[1])});
    // An output not yet named is reached through the tool's descriptor.
    run.inheritFds = {inheritFd, fds[1]};
    std::string last;
    run.onLine = [](const std::string&) {};
    run.onErrLine = [&last](const std::string& line) { last = EngineMessage(line); };
    bool measured = false;
    std::thread reader([&] { measured = MeasureStream(fds[0], m); });
    const EngineResult result = RunEngine(run);
    // The engine's end closes its end of the pipe; ours goes now, and the reader sees
    // the end of the stream.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    if (!result.started || result.status != 0 || result.stopSignal) {
        *error = "cannot measure the loudness" + (last.empty() ? "" : ": " + last);
        return false;
    }
    if (!measured) {
        *error = "cannot measure the loudness: no audio decoded";
        return false;
    }
    return true;
}

double Integrated(ebur128_state* state) {
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return lufs;
}

enum class Scope { Track, Album };

// One scope's gain and peak as tags hold them; silence gets none.
struct GainTags {
    bool album = false, loud = false;
    double lufs = 0;
    std::string gainKey, peakKey, gain, peak;
};

GainTags GainTagsOf(Scope scope, const Loudness& l) {
    GainTags g;
    g.album = scope == Scope::Album;
    g.gainKey = g.album ? "REPLAYGAIN_ALBUM_GAIN" : "REPLAYGAIN_TRACK_GAIN";
    g.peakKey = g.album ? "REPLAYGAIN_ALBUM_PEAK" : "REPLAYGAIN_TRACK_PEAK";
    g.loud = vk::HasLoudness(l.lufs);
    g.lufs = l.lufs;
    g.gain = g.loud ? vk::GainText(vk::ReplayGainDb(l.lufs)) : "";
    g.peak = g.loud ? vk::PeakText(l.peak) : "";
    return g;
}

void SetXiphGain(TagLib::Ogg::XiphComment* c, const GainTags& g) {
    c->removeFields(g.gainKey);
    c->removeFields(g.peakKey);
    if (g.loud) {
        c->addField(g.gainKey, g.gain);
        c->addField(g.peakKey, g.peak);
    }
}

void SetId3Gain(TagLib::ID3v2::Tag* tag, const GainTags& g) {
    for (const std::string& key : {g.gainKey, g.peakKey})
        while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, key))
            tag->removeFrame(old);
    if (!g.loud) return;
    for (const auto& [key, value] : {std::pair{g.gainKey, g.gain}, {g.peakKey, g.peak}}) {
        auto frame =
            std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
        frame->setDescription(key);
        frame->setText(value);
        tag->addFrame(frame.release());  // the tag owns its frames
    }
}

bool SaveMpegGain(const std::string& path, const GainTags& g) {
    TagLib::MPEG::File f(path.c_str(), false);
    if (!f.isValid()) return false;
    SetId3Gain(f.ID3v2Tag(true), g);
    auto version =
        f.ID3v2Tag()->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                  TagLib::File::DoNotDuplicate);
}

bool SaveFlacGain(const std::string& path, const GainTags& g) {
    TagLib::FLAC::File f(path.c_str(), false);
    if (!f.isValid()) return false;
    SetXiphGain(f.xiphComment(true), g);
    return f.save();
}

// `packet`: the first packet of the Ogg stream.
bool SaveOggGain(const std::string& path, const GainTags& g, const std::string& packet) {
    if (packet.rfind("OpusHead", 0) == 0) {
        // Opus: R128 gains, Q7.8 relative to -23 LUFS; players add the output gain.
        TagLib::Ogg::Opus::File f(path.c_str(), false);
        if (!f.isValid() || !f.tag()) return false;
        const std::string key = g.album ? "R128_ALBUM_GAIN" : "R128_TRACK_GAIN";
        f.tag()->removeFields(key);
        if (g.loud) f.tag()->addField(key, std::to_string(vk::R128Gain(g.lufs)));
        return f.save();
    }
    TagLib::Ogg::Vorbis::File f(path.c_str(), false);
    if (!f.isValid() || !f.tag()) return false;
    SetXiphGain(f.tag(), g);
    return f.save();
}

bool SaveMp4Gain(const std::string& path, const GainTags& g) {
    TagLib::MP4::File f(path.c_str(), false);
    if (!f.isValid() || !f.tag()) return false;
    for (const auto& [key, value] : {std::pair{g.gainKey, g.gain}, {g.peakKey, g.peak}}) {
        // Apple's own tools and taggers write the freeform names in lower case.
        std::string atom = "----:com.apple.iTunes:";
        for (char ch : key) atom += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        f.tag()->removeItem(atom);
        if (g.loud) f.tag()->setItem(atom, TagLib::StringList(TagLib::String(value)));
    }
    return f.save();
}

bool SaveAiffGain(const std::string& path, const GainTags& g) {
    TagLib::RIFF::AIFF::File f(path.c_str(), false);
    if (!f.isValid() || !f.tag()) return false;
    SetId3Gain(f.tag(), g);
    return f.save();
}

bool SaveWavPackGain(const std::string& path, const GainTags& g) {
    TagLib::WavPack::File f(path.c_str(), false);
    if (!f.isValid()) return false;
    TagLib::APE::Tag* ape = f.APETag(true);
    ape->removeItem(g.gainKey);
    ape->removeItem(g.peakKey);
    if (g.loud) {
        ape->addValue(g.gainKey, g.gain);
        ape->addValue(g.peakKey, g.peak);
    }
    return f.save();
}

// The first bytes of a file, that tell its container.
std::string FileHead(const std::string& path) {
    std::ifstream probe(path, std::ios::binary);
    char head[64] = {};
    probe.read(head, sizeof head);
    return std::string(head, static_cast<size_t>(probe.gcount()));
}

// Writes one scope's gain and peak into the tags of the file's container.
bool TagGain(const std::string& path, Scope scope, const Loudness& l, std::string* error) {
    const GainTags g = GainTagsOf(scope, l);
    const std::string bytes = FileHead(path);
    bool saved = true;
    if (bytes.rfind("ID3", 0) == 0)
        saved = SaveMpegGain(path, g);
    else if (bytes.rfind("fLaC", 0) == 0)
        saved = SaveFlacGain(path, g);
    else if (bytes.size() > 27 && bytes.rfind("OggS", 0) == 0)
        saved = SaveOggGain(path, g, bytes.substr(27 + static_cast<unsigned char>(bytes[26])));
    else if (bytes.size() > 8 && bytes.compare(4, 4, "ftyp") == 0)
        saved = SaveMp4Gain(path, g);
    else if (bytes.rfind("FORM", 0) == 0)
        saved = SaveAiffGain(path, g);
    else if (bytes.rfind("wvpk", 0) == 0)
        saved = SaveWavPackGain(path, g);
    // WAV, MP2, AC3: no tag that players read gains from.
    if (!saved) *error = "cannot write the gain tags";
    return saved;
}

}  // namespace

bool WriteTrackGain(const std::string& ffmpeg, const std::string& path, int inheritFd,
                    std::string* error) {
    Measured m;
    if (!Measure(ffmpeg, path, &m, error, inheritFd)) return false;
    return TagGain(path, Scope::Track, {Integrated(m.state.get()), m.peak}, error);
}

bool TagTrackGain(const std::string& path, const Loudness& loudness, std::string* error) {
    return TagGain(path, Scope::Track, loudness, error);
}

int AlbumGain(const std::string& ffmpeg, const std::vector<std::string>& files) {
    std::string error;
    std::vector<Measured> measured(files.size());
    std::vector<ebur128_state*> states;
    double albumPeak = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (Signals::Poll()) return Stopped(0, Signals::Stop());
        if (!Measure(ffmpeg, files[i], &measured[i], &error)) {
            PrintError(error + " of " + files[i]);
            return 1;
        }
        states.push_back(measured[i].state.get());
        albumPeak = std::max(albumPeak, measured[i].peak);
    }
    // Gated over all of the album's blocks together, not an average of the tracks.
    double albumLufs = -HUGE_VAL;
    if (!states.empty() && ebur128_loudness_global_multiple(states.data(), states.size(),
                                                            &albumLufs) != EBUR128_SUCCESS)
        albumLufs = -HUGE_VAL;
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // A file with other names gets one of its own first: the tags never reach them.
        if (!vk::SeparateLinks(files[i], &error) ||
            !TagGain(files[i], Scope::Track,
                     {Integrated(measured[i].state.get()), measured[i].peak}, &error) ||
            !TagGain(files[i], Scope::Album, {albumLufs, albumPeak}, &error)) {
            PrintError(error + " of " + files[i]);
            status = 1;
            continue;
        }
        PrintLine(files[i] + ": album gain " +
                  (vk::HasLoudness(albumLufs) ? vk::GainText(vk::ReplayGainDb(albumLufs))
                                              : std::string("none (silence)")));
    }
    return status;
}

}  // namespace vktools
