#include "filelist/source_tags.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/posix/strutil.h"

namespace vk {
namespace {

// The first value under `key`, as UTF-8, or an empty string when the key is absent or has no
// values. Later values are dropped: a file with two ARTIST entries yields the first one alone.
std::string First(const TagLib::PropertyMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty()) return {};
    return it->second.front().to8Bit(true);
}

// "5/12" or "5" (with the total apart under its own key).
void NumberAndTotal(const std::string& text, const std::string& totalText, int* number,
                    int* total) {
    *number = std::atoi(text.c_str());
    // For "5/12" atoi stops at the slash and gives 5, and the text after the slash gives the
    // total, 12.
    const auto slash = text.find('/');
    if (slash != std::string::npos) *total = std::atoi(text.c_str() + slash + 1);
    // The separate total is used only while *total is still 0, so callers pass it in as 0. "5/12"
    // with a total text of "10" keeps 12. Text without leading digits reads as 0, which means
    // none.
    if (*total == 0) *total = std::atoi(totalText.c_str());
}

// AAC or ALAC; an MP4 file may hold another codec (FLAC, Opus): it is none of them.
void ReadMp4(TagLib::MP4::File& mp4, SourceTags* tags) {
    const auto* p = mp4.audioProperties();
    const bool alac = p && p->codec() == TagLib::MP4::Properties::ALAC;
    const bool aac = p && p->codec() == TagLib::MP4::Properties::AAC;
    tags->codec = alac ? "ALAC" : aac ? "AAC" : "MP4";
    tags->lossless = alac;
    if (alac) tags->bitsPerSample = p->bitsPerSample();
}

// WMA, lossy but for WMA Lossless.
void ReadAsf(TagLib::ASF::File& asf, SourceTags* tags) {
    tags->codec = "WMA";
    const auto* p = asf.audioProperties();
    tags->lossless = p && p->codec() == TagLib::ASF::Properties::WMA9Lossless;
    if (tags->lossless) tags->bitsPerSample = p->bitsPerSample();
}

void ReadKind(TagLib::File* file, SourceTags* tags) {
    if (dynamic_cast<TagLib::MPEG::File*>(file)) {
        tags->codec = "MP3";
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        tags->codec = "FLAC";
        tags->lossless = true;
        if (flac->audioProperties()) tags->bitsPerSample = flac->audioProperties()->bitsPerSample();
    } else if (dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
        tags->codec = "FLAC";
        tags->lossless = true;
    } else if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        tags->codec = "Vorbis";
    } else if (dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        tags->codec = "Opus";
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        ReadMp4(*mp4, tags);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        tags->codec = "WAV";
        const auto* p = wav->audioProperties();
        tags->lossless = p && p->format() == 1;  // integer PCM
        if (p) tags->bitsPerSample = p->bitsPerSample();
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        tags->codec = "AIFF";
        tags->lossless = true;
        if (aiff->audioProperties()) tags->bitsPerSample = aiff->audioProperties()->bitsPerSample();
    } else if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(file)) {
        tags->codec = "WavPack";
        const auto* p = wv->audioProperties();
        tags->lossless = p && p->isLossless();
        if (p) tags->bitsPerSample = p->bitsPerSample();
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        tags->codec = "APE";
        tags->lossless = true;
        if (ape->audioProperties()) tags->bitsPerSample = ape->audioProperties()->bitsPerSample();
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        ReadAsf(*asf, tags);
    }
}

// Looks for the eleven set bits that open an MPEG frame: a byte 0xFF, then one whose top three
// bits are set. FF FB passes, since FB & E0 is E0; FF D8 does not, since D8 & E0 is C0. The casts
// matter where char is signed, as 0xFF would then compare as -1.
bool HasFrameSync(const std::string& head) {
    for (size_t i = 0; i + 1 < head.size(); ++i)
        if (static_cast<unsigned char>(head[i]) == 0xFF &&
            (static_cast<unsigned char>(head[i + 1]) & 0xE0) == 0xE0)
            return true;
    return false;
}
}  // namespace

namespace {
// The length in bytes of the AC3 or E-AC3 frame whose header begins `bytes` (at least
// 6 of them); 0 when it is none.
size_t Ac3FrameBytes(const std::string& bytes) {
    const auto h = [&bytes](size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
    };
    if (bytes.size() < 6 || h(0) != 0x0B || h(1) != 0x77) return 0;
    const unsigned bsid = h(5) >> 3;
    if (bsid > 10 && bsid <= 16) {
        // E-AC3: the frame's size in 16-bit words, less one.
        return 2 * ((static_cast<size_t>(h(2) & 7) << 8 | h(3)) + 1);
    }
    if (bsid > 8) return 0;
    const unsigned fscod = h(4) >> 6, code = h(4) & 0x3F;
    if (fscod == 3 || code >= 38) return 0;
    static const size_t kKbps[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
    const size_t kbps = kKbps[code / 2];
    // 1536 samples a frame.
    if (fscod == 0) return kbps * 4;
    if (fscod == 2) return kbps * 6;
    return 2 * (kbps * 96000 / 44100 + (code & 1));
}

std::string BytesAt(std::ifstream& in, std::streamoff at, size_t count) {
    std::string bytes(count, '\0');
    in.seekg(at);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(in ? count : 0);
    return bytes;
}
}  // namespace

bool IsAc3Stream(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const size_t frame = Ac3FrameBytes(BytesAt(in, 0, 8));
    if (frame < 8) return false;
    return Ac3FrameBytes(BytesAt(in, static_cast<std::streamoff>(frame), 8)) > 0;
}

namespace {
// LooksLikeAudio on an open stream; `head` gets the file's first bytes (at most 4 KiB).
bool StartsLikeAudio(std::ifstream& in, std::string& head) {
    head.clear();
    if (!in) return false;
    // Containers say what they are in their first bytes; only a bare MPEG stream needs
    // its first frame searched for, further in. A scan reads every album file's start.
    constexpr size_t kFirst = 4096, kSearched = 64 * 1024;
    head.assign(kFirst, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    if (head.size() < 12) return false;
    for (const char* magic :
         {"ID3", "fLaC", "OggS", "RIFF", "FORM", "wvpk", "MAC ", "TTA1", "MPCK", "MP+"})
        if (head.compare(0, std::strlen(magic), magic) == 0) return true;
    if (head.compare(4, 4, "ftyp") == 0) return true;
    if (head.compare(0, 4, "\x30\x26\xB2\x75") == 0) return true;  // ASF
    if (HasFrameSync(head)) return true;
    if (head.size() < kFirst) return false;
    std::string rest(kSearched - kFirst, '\0');
    in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
    rest.resize(static_cast<size_t>(in.gcount()));
    // The frame sync may straddle the two reads.
    return HasFrameSync(head.substr(kFirst - 1) + rest);
}
}  // namespace

bool LooksLikeAudio(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head;
    return StartsLikeAudio(in, head);
}

bool MayHoldCueSheet(const std::string& path) {
    // The last dot may belong to a folder: "/a.b/song" gives "b/song", which equals none of the
    // three names, so the answer is still false.
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : Lower(path.substr(dot + 1));
    return ext == "flac" || ext == "wv" || ext == "ape";
}

std::string ReadEmbeddedCueSheet(const std::string& path) {
    // The name test comes first because it needs no file access.
    if (!MayHoldCueSheet(path) || !LooksLikeAudio(path)) return {};
    // Tags only: the sheet is all that is wanted, and every album file of an add is read.
    TagLib::FileRef ref(path.c_str(), false);
    // The null test must come first, since a null FileRef has no valid file to ask.
    if (ref.isNull() || !ref.file()->isValid()) return {};
    // TagLib's property keys are upper case, so an APE item named "Cuesheet" is found under this
    // key too.
    return First(ref.file()->properties(), "CUESHEET");
}

namespace {
// The file's kind as its first bytes tell it, for the containers that say what they
// are: a file's name may lie (a FLAC named .mp3 holds frames that TagLib's MPEG reader
// takes for MP3). Nothing for a bare stream or an unknown start: then the name decides.
TagLib::File* OpenByContent(const std::string& path, const std::string& fileStart) {
    // The first 64 bytes say it.
    const std::string_view head = std::string_view(fileStart).substr(0, 64);
    const char* name = path.c_str();
    constexpr bool kProperties = true;
    constexpr auto kStyle = TagLib::AudioProperties::Average;
    const auto starts = [&head](const char* magic, size_t at = 0) {
        return head.size() >= at + std::strlen(magic) &&
               head.compare(at, std::strlen(magic), magic) == 0;
    };
    if (starts("fLaC")) return new TagLib::FLAC::File(name, kProperties, kStyle);
    if (starts("RIFF") && starts("WAVE", 8))
        return new TagLib::RIFF::WAV::File(name, kProperties, kStyle);
    if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8)))
        return new TagLib::RIFF::AIFF::File(name, kProperties, kStyle);
    if (starts("ftyp", 4)) return new TagLib::MP4::File(name, kProperties, kStyle);
    if (starts("\x30\x26\xB2\x75")) return new TagLib::ASF::File(name, kProperties, kStyle);
    if (starts("wvpk")) return new TagLib::WavPack::File(name, kProperties, kStyle);
    if (starts("MAC ")) return new TagLib::APE::File(name, kProperties, kStyle);
    if (starts("OggS") && head.size() > 27) {
        const size_t packet = 27 + static_cast<unsigned char>(head[26]);
        if (starts("\x01vorbis", packet))
            return new TagLib::Ogg::Vorbis::File(name, kProperties, kStyle);
        if (starts("OpusHead", packet))
            return new TagLib::Ogg::Opus::File(name, kProperties, kStyle);
        if (starts("\x7f"
                   "FLAC",
                   packet))
            return new TagLib::Ogg::FLAC::File(name, kProperties, kStyle);
    }
    return nullptr;
}
}  // namespace

std::optional<SourceTags> ReadSourceTags(const std::string& path) {
    std::string head;
    {
        std::ifstream in(path, std::ios::binary);
        if (!StartsLikeAudio(in, head)) return std::nullopt;
    }
    TagLib::File* byContent = OpenByContent(path, head);
    // The reference owns the file it is given.
    TagLib::FileRef ref =
        byContent ? TagLib::FileRef(byContent)
                  : TagLib::FileRef(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.file()->isValid()) return std::nullopt;
    SourceTags tags;
    const TagLib::PropertyMap map = ref.file()->properties();
    tags.title = First(map, "TITLE");
    tags.artist = First(map, "ARTIST");
    tags.album = First(map, "ALBUM");
    tags.albumArtist = First(map, "ALBUMARTIST");
    tags.genre = First(map, "GENRE");
    // Vorbis comments often keep the comment as DESCRIPTION (ffmpeg writes it so).
    tags.comment = First(map, "COMMENT");
    if (tags.comment.empty()) tags.comment = First(map, "DESCRIPTION");
    if (tags.comment.empty() && ref.tag()) tags.comment = ref.tag()->comment().to8Bit(true);
    // ffmpeg keeps a WMA comment as a "Description" attribute, beside the content
    // description that TagLib reads.
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(ref.file());
        tags.comment.empty() && asf && asf->tag()) {
        const auto& attributes = asf->tag()->attributeListMap();
        const auto it = attributes.find("Description");
        if (it != attributes.end() && !it->second.isEmpty())
            tags.comment = it->second.front().toString().to8Bit(true);
    }
    NumberAndTotal(First(map, "TRACKNUMBER"), First(map, "TRACKTOTAL"), &tags.track,
                   &tags.trackTotal);
    NumberAndTotal(First(map, "DISCNUMBER"), First(map, "DISCTOTAL"), &tags.disc, &tags.discTotal);
    tags.year = std::atoi(First(map, "DATE").c_str());
    if (const auto* p = ref.audioProperties()) {
        tags.lengthMs = p->lengthInMilliseconds();
        tags.bitrate = p->bitrate();
        tags.sampleRate = p->sampleRate();
        tags.channels = p->channels();
    }
    ReadKind(ref.file(), &tags);
    return tags;
}

}  // namespace vk
