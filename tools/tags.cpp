#include "tags.h"

#include <taglib/aifffile.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common.h"
#include "convert.h"
#include "engine.h"

namespace vktools {

namespace {

bool SameLetters(const TagLib::String& a, const char* b) { return a.upper() == TagLib::String(b); }

// The values of a TXXX frame (its fields after the description).
TagLib::String UserText(const TagLib::ID3v2::UserTextIdentificationFrame& frame) {
    TagLib::StringList fields = frame.fieldList();
    if (fields.size() < 2) return TagLib::String();
    fields.erase(fields.begin());
    return fields.toString(" / ");
}

TagLib::ID3v2::UserTextIdentificationFrame* FindUserText(TagLib::ID3v2::Tag& tag,
                                                         std::initializer_list<const char*> names) {
    for (TagLib::ID3v2::Frame* frame : tag.frameList("TXXX"))
        if (auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
            for (const char* name : names)
                if (SameLetters(text->description(), name)) return text;
    return nullptr;
}

// ffmpeg writes the comment as TXXX "comment" (or "COMMENT", as a Vorbis source names
// it), which players do not show; and a total that the source keeps apart as a TXXX
// frame beside the number. Returns whether something changed.
bool FixId3v2(TagLib::ID3v2::Tag& tag) {
    bool changed = false;
    if (auto* comment = FindUserText(tag, {"COMMENT"})) {
        bool hasComm = false;
        for (TagLib::ID3v2::Frame* frame : tag.frameList("COMM"))
            if (auto* comm = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
                hasComm = hasComm || comm->description().isEmpty();
        if (!hasComm) {
            auto comm = std::make_unique<TagLib::ID3v2::CommentsFrame>(comment->textEncoding());
            comm->setLanguage("eng");
            comm->setDescription(TagLib::String());
            comm->setText(UserText(*comment));
            tag.addFrame(comm.release());  // the tag owns its frames
            tag.removeFrame(comment);
            changed = true;
        }
    }
    struct Pair {
        const char* frame;
        std::initializer_list<const char*> totals;
    };
    for (const Pair& pair :
         {Pair{"TRCK", {"TRACKTOTAL", "TOTALTRACKS"}}, Pair{"TPOS", {"DISCTOTAL", "TOTALDISCS"}}}) {
        TagLib::ID3v2::FrameList numbers = tag.frameList(pair.frame);
        auto* total = FindUserText(tag, pair.totals);
        if (numbers.isEmpty() || !total) continue;
        auto* number = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(numbers.front());
        TagLib::String value = UserText(*total).stripWhiteSpace();
        if (!number || number->toString().find("/") >= 0 || number->toString().isEmpty() ||
            value.isEmpty())
            continue;
        number->setText(number->toString() + "/" + value);
        tag.removeFrame(total);
        changed = true;
    }
    return changed;
}

bool FixMp3(const std::string& path, std::string* error) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid() || !file.hasID3v2Tag()) return true;
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    if (!FixId3v2(tag)) return true;
    // The version the engine chose stays; no other tag is added.
    auto version = tag.header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    if (file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                  TagLib::File::DoNotDuplicate))
        return true;
    *error = "cannot write the tags";
    return false;
}

// AIFF keeps its tags in an ID3v2 chunk, written as in MP3.
bool FixAiff(const std::string& path, std::string* error) {
    TagLib::RIFF::AIFF::File file(path.c_str(), false);
    if (!file.isValid() || !file.hasID3v2Tag() || !FixId3v2(*file.tag()) || file.save())
        return true;
    *error = "cannot write the tags";
    return false;
}

// "5/12" in TRACKNUMBER becomes TRACKNUMBER=5 and TRACKTOTAL=12, as taggers write it;
// DISCNUMBER alike. A total that is there already stays.
bool SplitTotals(TagLib::Ogg::XiphComment& comment) {
    bool changed = false;
    struct Pair {
        const char* number;
        const char* total;
        const char* otherTotal;
    };
    for (const Pair& pair : {Pair{"TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS"},
                             Pair{"DISCNUMBER", "DISCTOTAL", "TOTALDISCS"}}) {
        const TagLib::Ogg::FieldListMap& fields = comment.fieldListMap();
        auto found = fields.find(pair.number);
        if (found == fields.end() || found->second.size() != 1) continue;
        TagLib::String value = found->second.front();
        int slash = value.find("/");
        if (slash < 0) continue;
        TagLib::String number = value.substr(0, static_cast<unsigned>(slash)).stripWhiteSpace();
        TagLib::String total = value.substr(static_cast<unsigned>(slash) + 1).stripWhiteSpace();
        if (number.isEmpty()) continue;
        comment.addField(pair.number, number, true);
        if (!total.isEmpty() && !comment.contains(pair.total) && !comment.contains(pair.otherTotal))
            comment.addField(pair.total, total, true);
        changed = true;
    }
    return changed;
}

// The source's tags under TagLib's names; empty when it has none or cannot be read.
TagLib::PropertyMap SourceTags(const std::string& source) {
    const TagLib::FileRef ref(source.c_str(), false);
    return ref.isNull() ? TagLib::PropertyMap() : ref.file()->properties();
}

// ffmpeg names every comment DESCRIPTION in Vorbis comments: a comment the source
// named COMMENT keeps that name, as the source had it. The source's tags are read only
// for a written DESCRIPTION. Returns whether something changed.
bool KeepCommentName(TagLib::Ogg::XiphComment& comment, const std::string& sourcePath) {
    if (!comment.contains("DESCRIPTION") || comment.contains("COMMENT")) return false;
    const TagLib::PropertyMap source = SourceTags(sourcePath);
    if (!source.contains("COMMENT")) return false;
    const TagLib::StringList written = comment.fieldListMap()["DESCRIPTION"];
    comment.removeFields("DESCRIPTION");
    const auto add = [&comment](const char* name, const TagLib::StringList& values) {
        for (const TagLib::String& value : values) comment.addField(name, value, false);
    };
    // A source with both keeps both as they were; ffmpeg wrote one of them.
    if (source.contains("DESCRIPTION")) {
        add("COMMENT", source["COMMENT"]);
        add("DESCRIPTION", source["DESCRIPTION"]);
    } else {
        add("COMMENT", written);
    }
    return true;
}

// A total as the source gives it: apart (TRACKTOTAL=12, TOTALTRACKS) or after the
// number ("5/12"); 0 when it gives none.
int TotalOf(const TagLib::PropertyMap& tags, const char* number,
            std::initializer_list<const char*> totals) {
    for (const char* name : totals)
        if (tags.contains(name) && !tags[name].isEmpty()) return tags[name].front().toInt();
    if (!tags.contains(number) || tags[number].isEmpty()) return 0;
    const TagLib::String value = tags[number].front();
    const int slash = value.find("/");
    return slash < 0 ? 0 : value.substr(static_cast<unsigned>(slash) + 1).toInt();
}

// ffmpeg writes an MP4's track and disc numbers without the totals that the source
// keeps apart: trkn and disk get them.
bool FixMp4(const std::string& source, const std::string& path, std::string* error) {
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag()) return true;
    TagLib::MP4::Tag& tag = *file.tag();
    std::optional<TagLib::PropertyMap> tags;  // the source's, read for a number without its total
    bool changed = false;
    struct Pair {
        const char* atom;
        const char* number;
        std::initializer_list<const char*> totals;
    };
    for (const Pair& pair : {Pair{"trkn", "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"}},
                             Pair{"disk", "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"}}}) {
        if (!tag.contains(pair.atom)) continue;
        const TagLib::MP4::Item::IntPair written = tag.item(pair.atom).toIntPair();
        if (written.second != 0 || written.first <= 0) continue;
        if (!tags) tags = SourceTags(source);
        const int total = TotalOf(*tags, pair.number, pair.totals);
        if (total <= 0) continue;
        tag.setItem(pair.atom, TagLib::MP4::Item(written.first, total));
        changed = true;
    }
    if (!changed || file.save()) return true;
    *error = "cannot write the tags";
    return false;
}

uint32_t Be16(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at]) << 8 |
                                 static_cast<unsigned char>(b[at + 1]));
}
uint32_t Be32(const std::string& b, size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

// What a picture's header says of it; 0 where it cannot be read.
struct PictureHeader {
    uint32_t width = 0, height = 0, depth = 0, colors = 0;
};

// The IHDR chunk comes first: width, height, bit depth, colour type.
PictureHeader PngHeader(const std::string& image) {
    PictureHeader h;
    if (image.size() < 26 || image.compare(12, 4, "IHDR") != 0) return h;
    h.width = Be32(image, 16);
    h.height = Be32(image, 20);
    uint32_t bits = static_cast<unsigned char>(image[24]);
    switch (image[25]) {
        case 2:
            h.depth = bits * 3;
            break;
        case 3:  // palette entries are RGB
            h.depth = 24;
            h.colors = bits < 32 ? 1u << bits : 0;
            break;
        case 4:
            h.depth = bits * 2;
            break;
        case 6:
            h.depth = bits * 4;
            break;
        default:
            h.depth = bits;
    }
    return h;
}

// A JPEG marker of a frame header: SOF0 to SOF15 but DHT, JPG and DAC.
bool IsFrameMarker(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers up to the frame header.
PictureHeader JpegHeader(const std::string& image) {
    PictureHeader h;
    for (size_t at = 2; at + 4 <= image.size();) {
        if (static_cast<unsigned char>(image[at]) != 0xFF) break;
        unsigned marker = static_cast<unsigned char>(image[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (IsFrameMarker(marker)) {
            if (at + 10 <= image.size()) {
                h.height = Be16(image, at + 5);
                h.width = Be16(image, at + 7);
                h.depth = static_cast<uint32_t>(static_cast<unsigned char>(image[at + 4]) *
                                                static_cast<unsigned char>(image[at + 9]));
            }
            break;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        at += 2 + Be16(image, at + 2);
    }
    return h;
}

// The source's cover as it holds it, copied out by ffmpeg; empty when that failed.
std::string ExtractCover(const std::string& ffmpeg, const std::string& source,
                         const CoverStream& cover, const PrivateDir& dir) {
    std::string path = dir / "cover";
    EngineRun run;
    run.argv = {ffmpeg};
    for (auto& option : FfmpegQuietOptions()) run.argv.push_back(option);
    const std::string& from = cover.file.empty() ? source : cover.file;
    run.argv.insert(run.argv.end(), {"-i", FfmpegUrl(from), "-map", cover.map, "-c", "copy",
                                     "-frames:v", "1", "-f", "image2pipe", FfmpegUrl(path)});
    run.onLine = [](const std::string&) {};
    run.onErrLine = [](const std::string&) {};
    EngineResult result = RunEngine(run);
    if (!result.started || result.status != 0 || result.stopSignal) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class OggFile>
bool FixOgg(const std::string& ffmpeg, const std::string& source,
            const std::optional<CoverStream>& cover, const PrivateDir& dir, const std::string& path,
            std::string* error) {
    OggFile file(path.c_str(), false);
    if (!file.isValid() || !file.tag()) return true;
    TagLib::Ogg::XiphComment& comment = *file.tag();
    bool changed = SplitTotals(comment);
    changed = KeepCommentName(comment, source) || changed;
    // Only a picture the comment can name as JPEG or PNG is worth a second engine run.
    if (cover && (cover->codec == "mjpeg" || cover->codec == "png") &&
        comment.pictureList().isEmpty() && !Signals::Poll()) {
        if (std::unique_ptr<TagLib::FLAC::Picture> picture =
                FrontCover(ExtractCover(ffmpeg, source, *cover, dir))) {
            comment.addPicture(picture.release());  // the comment owns its pictures
            changed = true;
        }
    }
    if (!changed || Signals::Poll() || file.save()) return true;
    *error = "cannot write the tags";
    return false;
}

bool FixFlac(const std::string& source, const std::string& path, std::string* error) {
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid() || !file.hasXiphComment()) return true;
    TagLib::Ogg::XiphComment& comment = *file.xiphComment();
    const bool split = SplitTotals(comment);
    if (!(KeepCommentName(comment, source) || split) || file.save()) return true;
    *error = "cannot write the tags";
    return false;
}

}  // namespace

// A front cover from JPEG or PNG bytes, with the size and depth its header gives
// (0 where the header cannot be read); nothing for other pictures.
std::unique_ptr<TagLib::FLAC::Picture> FrontCover(const std::string& image) {
    PictureHeader h;
    std::string mime;
    if (image.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
        mime = "image/png";
        h = PngHeader(image);
    } else if (image.rfind("\xFF\xD8\xFF", 0) == 0) {
        mime = "image/jpeg";
        h = JpegHeader(image);
    } else {
        return nullptr;
    }
    auto picture = std::make_unique<TagLib::FLAC::Picture>();
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(mime);
    picture->setWidth(static_cast<int>(h.width));
    picture->setHeight(static_cast<int>(h.height));
    picture->setColorDepth(static_cast<int>(h.depth));
    picture->setNumColors(static_cast<int>(h.colors));
    picture->setData(TagLib::ByteVector(image.data(), static_cast<unsigned>(image.size())));
    return picture;
}

std::optional<CoverStream> AttachedPicture(const std::string& line) {
    static const std::string kStream = "[info]   Stream #";
    if (line.rfind(kStream, 0) != 0 || line.find("(attached pic)") == std::string::npos)
        return std::nullopt;
    // "0:1", then "[0x0]" or "(eng)" may follow before ": Video: CODEC".
    size_t end = line.find_first_not_of("0123456789:", kStream.size());
    std::string map = line.substr(kStream.size(), end - kStream.size());
    if (!map.empty() && map.back() == ':') map.pop_back();
    size_t video = line.find(": Video: ", kStream.size());
    // Only the source's: other inputs and the outputs come later.
    if (map.rfind("0:", 0) != 0 || map.size() < 3 || video == std::string::npos)
        return std::nullopt;
    size_t codecAt = video + 9;
    std::string codec = line.substr(codecAt, line.find_first_of(" ,", codecAt) - codecAt);
    return CoverStream{map, codec, {}};
}

WrittenKind WrittenKindOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[64] = {};
    in.read(head, sizeof head);
    std::string bytes(head, static_cast<size_t>(in.gcount()));
    if (bytes.rfind("ID3", 0) == 0) return WrittenKind::Mp3;
    if (bytes.rfind("fLaC", 0) == 0) return WrittenKind::Flac;
    if (bytes.size() >= 12 && bytes.rfind("FORM", 0) == 0 && bytes.compare(8, 4, "AIFF") == 0)
        return WrittenKind::Aiff;
    if (bytes.size() >= 8 && bytes.compare(4, 4, "ftyp") == 0) return WrittenKind::Mp4;
    // An Ogg page: 27 bytes of header, the segment table, then the first packet.
    if (bytes.size() > 27 && bytes.rfind("OggS", 0) == 0) {
        std::string packet = bytes.substr(27 + static_cast<unsigned char>(bytes[26]));
        if (packet.rfind("\x01vorbis", 0) == 0) return WrittenKind::Vorbis;
        if (packet.rfind("OpusHead", 0) == 0) return WrittenKind::Opus;
    }
    return WrittenKind::Other;
}

bool TagsForPlayers(const std::string& ffmpeg, const std::string& source,
                    const std::optional<CoverStream>& cover, const PrivateDir& dir,
                    const std::string& path, std::string* error) {
    switch (WrittenKindOf(path)) {
        case WrittenKind::Mp3:
            return FixMp3(path, error);
        case WrittenKind::Flac:
            return FixFlac(source, path, error);
        case WrittenKind::Mp4:
            return FixMp4(source, path, error);
        case WrittenKind::Aiff:
            return FixAiff(path, error);
        case WrittenKind::Vorbis:
            return FixOgg<TagLib::Ogg::Vorbis::File>(ffmpeg, source, cover, dir, path, error);
        case WrittenKind::Opus:
            return FixOgg<TagLib::Ogg::Opus::File>(ffmpeg, source, cover, dir, path, error);
        case WrittenKind::Other:
            break;
    }
    return true;
}

}  // namespace vktools
