/*
 * Works out from a format's tool template and from what a source's tags say whether a job copies
 * bytes or encodes, and at which bitrate. TargetCodecOf reads the template into a codec and a
 * container, and SourceCodecName and ContainerOf put the source into the same terms, so that
 * ChooseJob can compare the two as plain strings. A codec name spelled differently in the encoder
 * table, the rate tables or SourceCodecName would therefore quietly turn copies into conversions.
 * The functions keep no state; they share only constant tables.
 */
#include "conversion/copy_rules.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/posix/strutil.h"

namespace vk {

namespace {

// The word after the first of `switches` in an argument template.
std::string WordAfter(const std::string& text, std::initializer_list<const char*> switches) {
    const std::vector<std::string> words = [&] {
        std::vector<std::string> out;
        std::string word;
        // The added space ends the last word, so it is stored without a separate step after the
        // loop.
        for (char ch : text + " ") {
            if (ch == ' ' || ch == '\t') {
                if (!word.empty()) out.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        return out;
    }();
    // The earliest matching word of the template wins, whatever the order of the switches. A
    // switch that is the last word has no value and is passed over, which gives an empty result.
    for (size_t i = 0; i + 1 < words.size(); ++i)
        for (const char* s : switches)
            if (words[i] == s) return words[i + 1];
    return "";
}

struct EncoderName {
    const char* encoder;
    const char* codec;
    bool lossless;
    int bits;
};

constexpr EncoderName kEncoders[] = {
    {"libmp3lame", "mp3", false, 0},
    {"mp3", "mp3", false, 0},
    {"libvorbis", "vorbis", false, 0},
    {"vorbis", "vorbis", false, 0},
    {"libopus", "opus", false, 0},
    {"opus", "opus", false, 0},
    {"aac", "aac", false, 0},
    {"libfdk_aac", "aac", false, 0},
    {"mp2", "mp2", false, 0},
    {"libtwolame", "mp2", false, 0},
    {"ac3", "ac3", false, 0},
    {"wmav2", "wma", false, 0},
    {"flac", "flac", true, 0},
    {"alac", "alac", true, 0},
    {"wavpack", "wavpack", true, 0},
    {"pcm_s16le", "pcm_s16le", true, 16},
    {"pcm_s24le", "pcm_s24le", true, 24},
    {"pcm_s16be", "pcm_s16be", true, 16},
    {"pcm_s24be", "pcm_s24be", true, 24},
};

// The lists must stay ascending and non-empty: WrittenBitrate takes the first rate that is high
// enough, BitrateAtMost the last that is low enough. Null means that the codec has no fixed steps
// here.
const std::vector<int>* RatesOf(const std::string& codec) {
    static const std::vector<int> mp3 = {32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320};
    static const std::vector<int> mp2 = {32,  48,  56,  64,  80,  96,  112,
                                         128, 160, 192, 224, 256, 320, 384};
    static const std::vector<int> ac3 = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                         192, 224, 256, 320, 384, 448, 512, 576, 640};
    // The wencoder's profiles stop at 192.
    static const std::vector<int> wma = {32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192};
    if (codec == "mp3") return &mp3;
    if (codec == "mp2") return &mp2;
    if (codec == "ac3") return &ac3;
    if (codec == "wma") return &wma;
    return nullptr;
}

}  // namespace

// Vorbis and Opus share the container "ogg"; it is the codec comparison in SameFormatChoice that
// keeps them apart.
std::string ContainerOf(const std::string& ext) {
    const std::string e = Lower(ext);
    if (e == "ogg" || e == "oga" || e == "opus") return "ogg";
    if (e == "m4a" || e == "m4b" || e == "mp4") return "mp4";
    if (e == "wav" || e == "wave") return "riff";
    if (e == "aif" || e == "aiff") return "aiff";
    return e;
}

TargetCodec TargetCodecOf(const CodecDefinition& definition) {
    TargetCodec target;
    target.container = ContainerOf(definition.ext);
    const std::string tool = Lower(definition.tool);
    std::string encoder;
    if (tool == "mencoder") {
        encoder = WordAfter(definition.code, {"-oac"});
        // The table lists this encoder under ffmpeg's name only.
        if (encoder == "mp3lame") encoder = "libmp3lame";
    } else if (tool == "wencoder") {
        // This tool's template is not searched: its output counts as WMA whatever the template
        // says.
        encoder = "wmav2";
    } else if (tool == "ffmpeg") {
        encoder = WordAfter(definition.code, {"-c:a", "-acodec", "-codec:a"});
    }
    for (const EncoderName& e : kEncoders) {
        if (encoder != e.encoder) continue;
        target.codec = e.codec;
        target.lossless = e.lossless;
        target.bits = e.bits;
    }
    // Any other linear PCM (pcm_s32le, pcm_f32be, pcm_u8) is lossless too, its sample
    // size in its name; mu-law and A-law are not.
    int bits = 0, used = 0;
    char kind = 0;
    // %n is not counted in sscanf's result, so 2 means that both the letter and the size were
    // read. For "pcm_f32be" they are 'f' and 32, `used` is 7 and the rest is "be"; "pcm_mulaw"
    // fails at the number. A longer ending such as "le_planar" is refused below, and the codec
    // stays empty.
    if (target.codec.empty() &&
        std::sscanf(encoder.c_str(), "pcm_%c%d%n", &kind, &bits, &used) == 2 &&
        (kind == 's' || kind == 'u' || kind == 'f') && bits > 0) {
        const std::string order = encoder.substr(static_cast<size_t>(used));
        if (order.empty() || order == "le" || order == "be") {
            target.codec = encoder;
            target.lossless = true;
            target.bits = bits;
        }
    }
    return target;
}

bool IsLosslessFormat(const CodecDefinition& definition) {
    return TargetCodecOf(definition).lossless;
}

int WrittenBitrate(const std::string& codec, int bitrate) {
    const std::vector<int>* rates = RatesOf(codec);
    if (!rates) return bitrate;
    for (int rate : *rates)
        if (rate >= bitrate) return rate;
    // Above the highest step the highest is written: 400 for MP3 gives 320.
    return rates->back();
}

int BitrateAtMost(const std::string& codec, int bitrate) {
    const std::vector<int>* rates = RatesOf(codec);
    if (!rates) {
        // libvorbis cannot go below 45 Kbps in stereo: the template raises 32 to that.
        if (codec == "vorbis" && bitrate < 45) return 32;
        // The floor can lift the result above what was asked: 24 for Opus gives 32.
        return std::max(bitrate, 32);
    }
    // Starting from the lowest step covers a bitrate below all of them: 24 for MP3 gives 32.
    int best = rates->front();
    for (int rate : *rates)
        if (rate <= bitrate) best = rate;
    return best;
}

bool TakesVbr(const std::string& codec) { return codec == "mp3" || codec == "vorbis"; }

int ClampVbr(const std::string& codec, int level) {
    // ffmpeg takes no negative quality (it falls back to its default bitrate): q -1 is
    // written as q 0.
    if (codec == "vorbis") return std::clamp(level, 0, 10);
    return std::clamp(level, 0, 9);
}

// The level goes in as passed, so a caller has to bring it into range with ClampVbr first.
std::string VbrTemplate(const std::string& vbrTemplate, int level) {
    return Trim(ReplaceFirst(vbrTemplate, "$vbr", IntToStr(level)));
}

int NominalVbrBitrate(const std::string& codec, int level) {
    // LAME's -V table and libvorbis' nominal rates for 44.1 kHz stereo.
    static const int kLame[] = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};
    static const int kVorbis[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
    // The clamp also keeps the index inside the tables, which have one entry per level: 0 to 9
    // here, 0 to 10 for Vorbis. A wider range in ClampVbr needs longer tables.
    if (codec == "mp3") return kLame[ClampVbr(codec, level)];
    if (codec == "vorbis") return kVorbis[ClampVbr(codec, level)];
    return 0;
}

std::string SourceCodecName(const SourceAudio& source) {
    const std::string c = source.codec;
    if (c == "WAV" || c == "AIFF") {
        // Other sample sizes and lossy WAV content get no name, so SameFormatChoice never takes
        // them for the target's codec and they are converted.
        if (!source.lossless || (source.bitsPerSample != 16 && source.bitsPerSample != 24))
            return "";
        return "pcm_s" + IntToStr(source.bitsPerSample) + (c == "WAV" ? "le" : "be");
    }
    if (c == "WMA") return "wma";
    return Lower(c);
}

namespace {
// The lossy codecs a source may hold, as the tags name them, and the extension a copy
// of such a source takes where its name has none.
struct LossyCodec {
    const char* codec;
    const char* ext;
};
constexpr LossyCodec kLossyCodecs[] = {{"MP3", "mp3"},    {"MP2", "mp2"},   {"AAC", "m4a"},
                                       {"Vorbis", "ogg"}, {"Opus", "opus"}, {"WMA", "wma"},
                                       {"AC3", "ac3"}};

// The match is exact, capitals included. Null means that the codec is not in the table, so
// IsLossySource says no even when the source is not marked lossless.
const LossyCodec* LossyCodecOf(const SourceAudio& source) {
    for (const LossyCodec& lossy : kLossyCodecs)
        if (source.codec == lossy.codec) return &lossy;
    return nullptr;
}
}  // namespace

bool IsLossySource(const SourceAudio& source) {
    return !source.lossless && LossyCodecOf(source) != nullptr;
}

std::string CopyExtension(const SourceAudio& source) {
    if (!source.ext.empty()) return source.ext;
    if (const LossyCodec* lossy = LossyCodecOf(source)) return lossy->ext;
    return Lower(source.codec);
}

namespace {
// Starts from a conversion with the requested values and leaves it only on known facts: a missing
// source or an unknown target codec, channel count or bitrate never leads to a copy.
JobChoice SameFormatChoice(const CopyRequest& r, const std::optional<SourceAudio>& source) {
    const bool vbr = r.vbr && TakesVbr(r.target.codec);
    JobChoice choice{false, r.bitrate, r.vbr};
    if (!source || r.target.codec.empty()) return choice;
    const SourceAudio& s = *source;
    const bool sameKind =
        SourceCodecName(s) == r.target.codec && ContainerOf(s.ext) == r.target.container;
    // More channels than the batch writes are mixed down: a stereo source with Mono
    // chosen is not what the batch writes.
    const bool channelsFit = s.channels > 0 && (r.channels <= 0 || s.channels <= r.channels);
    if (s.lossless) {
        // With a cap set, an unknown rate or sample size (0) counts as too high, so the source is
        // converted.
        const bool withinCaps =
            (r.maxRate == 0 || (s.sampleRate > 0 && s.sampleRate <= r.maxRate)) &&
            (r.maxBits == 0 || (s.bitsPerSample > 0 && s.bitsPerSample <= r.maxBits));
        choice.copy = sameKind && channelsFit && r.target.lossless && withinCaps;
        return choice;
    }
    if (s.bitrate <= 0) return choice;
    // For MP3 at level 2 the limit is 190: a 128 Kbps MP3 is copied, a 192 Kbps one is encoded
    // again.
    const int limit = vbr ? NominalVbrBitrate(r.target.codec, *r.vbr) : r.bitrate;
    if (sameKind && channelsFit && s.bitrate <= limit) {
        choice.copy = true;
        return choice;
    }
    // Encoding a lossy source above its own bitrate only makes the file bigger.
    if (!vbr && !r.target.lossless)
        choice.bitrate = std::min(r.bitrate, BitrateAtMost(r.target.codec, s.bitrate));
    return choice;
}
}  // namespace

JobChoice ChooseJob(const CopyRequest& r, const std::optional<SourceAudio>& source) {
    JobChoice choice =
        r.copySame ? SameFormatChoice(r, source) : JobChoice{false, r.bitrate, r.vbr};
    // Encoding lossy audio into another lossy format loses quality twice.
    if (choice.copy || !r.lossyCopy || !source || r.target.codec.empty() || r.target.lossless)
        return choice;
    // Reached only when the same-format rule chose no copy, so a source that already fits keeps
    // the format's extension. A 128 Kbps AAC file in a batch for MP3 is copied under its own
    // extension instead.
    if (IsLossySource(*source)) {
        choice.copy = true;
        choice.ownExtension = true;
    }
    return choice;
}

bool SampleExactOutput(const TargetCodec& target, int channels, const SourceAudio& source,
                       int maxRate, int maxBits) {
    if (!target.lossless || !source.lossless) return false;
    if (channels > 0 && source.channels != channels) return false;
    if (source.bitsPerSample <= 0) return false;
    // Only a loss of bits rules the comparison out: 24-bit into pcm_s16le fails, while 16-bit into
    // pcm_s24le passes.
    if (target.bits > 0 && source.bitsPerSample > target.bits) return false;
    if (maxRate > 0 && source.sampleRate > maxRate) return false;
    if (maxBits > 0 && source.bitsPerSample > maxBits) return false;
    return true;
}

}  // namespace vk
