#include "light_tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "common.h"
#include "tag_limits.h"
#include "tags.h"

namespace vktools {

namespace {

// A picture as the source holds it.
struct Picture {
    TagLib::String mime, description;
    int type = 3;  // front cover
    TagLib::ByteVector data;
};

std::optional<Picture> FirstApic(TagLib::ID3v2::Tag* tag) {
    if (!tag) return std::nullopt;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            return Picture{apic->mimeType(), apic->description(), static_cast<int>(apic->type()),
                           apic->picture()};
    return std::nullopt;
}

std::optional<Picture> FirstFlacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    if (pictures.isEmpty()) return std::nullopt;
    const TagLib::FLAC::Picture* p = pictures.front();
    return Picture{p->mimeType(), p->description(), static_cast<int>(p->type()), p->data()};
}

// The source's first picture, where its kind of file keeps one.
std::optional<Picture> SourcePicture(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return FirstApic(mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (auto picture = FirstFlacPicture(flac->pictureList())) return picture;
        return flac->hasXiphComment() ? FirstFlacPicture(flac->xiphComment()->pictureList())
                                      : std::nullopt;
    }
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return vorbis->tag() ? FirstFlacPicture(vorbis->tag()->pictureList()) : std::nullopt;
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return opus->tag() ? FirstFlacPicture(opus->tag()->pictureList()) : std::nullopt;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return FirstApic(aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return FirstApic(wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    return std::nullopt;
}

// TagLib reads a RIFF INFO track as a number: "3/12" would lose its total.
void WavTrack(TagLib::RIFF::WAV::File* wav, TagLib::PropertyMap& tags) {
    if (!wav->hasInfoTag()) return;
    for (const char* field : {"IPRT", "ITRK"}) {
        const TagLib::String track = wav->InfoTag()->fieldText(field);
        if (track.isEmpty()) continue;
        tags.replace("TRACKNUMBER", TagLib::StringList(track));
        return;
    }
}

// At most what the tags and the picture take in any kind of tag, padding included:
// twice the text (UTF-16 in ID3v2), the picture in Base64, room for headers.
long long TagBytes(const TagLib::PropertyMap& tags, const std::optional<Picture>& picture) {
    long long bytes = 16384;
    for (const auto& [key, values] : tags) {
        bytes += 64 + 2LL * key.size();
        for (const TagLib::String& value : values) bytes += 16 + 4LL * value.size();
    }
    if (picture) bytes += picture->data.size() * 4LL / 3 + 1024;
    return bytes;
}

// Vorbis comments keep the source's names, COMMENT or DESCRIPTION; other tags have
// one comment, COMMENT.
void NameComment(TagLib::PropertyMap& tags, bool xiph) {
    if (xiph || !tags.contains("DESCRIPTION") || tags.contains("COMMENT")) return;
    tags.insert("COMMENT", tags["DESCRIPTION"]);
    tags.erase("DESCRIPTION");
}

void AddApic(TagLib::ID3v2::Tag* tag, const Picture& p) {
    auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    frame->setMimeType(p.mime);
    frame->setDescription(p.description);
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
    frame->setPicture(p.data);
    tag->addFrame(frame.release());  // the tag owns its frames
}

// A FLAC picture block as the ffmpeg path makes it for Ogg (tags.h); JPEG and PNG only.
std::unique_ptr<TagLib::FLAC::Picture> FlacPicture(const std::optional<Picture>& p) {
    return p ? FrontCover(std::string(p->data.data(), p->data.size())) : nullptr;
}

// Players show the comment of language "eng" without a description; TagLib leaves the
// language unknown.
void EnglishComments(TagLib::ID3v2::Tag* tag) {
    for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM"))
        if (auto* comm = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
            if (comm->description().isEmpty()) comm->setLanguage("eng");
}

bool SaveMp3(const std::string& path, const TagLib::PropertyMap& tags,
             const std::optional<Picture>& picture) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setProperties(tags);
    EnglishComments(tag);
    if (picture) AddApic(tag, *picture);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

bool SaveAiff(const std::string& path, const TagLib::PropertyMap& tags,
              const std::optional<Picture>& picture) {
    TagLib::RIFF::AIFF::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    file.tag()->setProperties(tags);
    EnglishComments(file.tag());
    if (picture) AddApic(file.tag(), *picture);
    return file.save();
}

// The RIFF INFO list, as ffmpeg fills it: no album artist, no disc, the track as it is.
bool SaveWav(const std::string& path, const TagLib::PropertyMap& tags) {
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    TagLib::RIFF::Info::Tag* info = file.InfoTag();
    static const struct {
        const char* property;
        const char* field;
    } kFields[] = {{"TITLE", "INAM"},       {"ARTIST", "IART"},   {"ALBUM", "IPRD"},
                   {"COMMENT", "ICMT"},     {"GENRE", "IGNR"},    {"DATE", "ICRD"},
                   {"TRACKNUMBER", "IPRT"}, {"COPYRIGHT", "ICOP"}};
    bool any = false;
    for (const auto& f : kFields)
        if (tags.contains(f.property) && !tags[f.property].isEmpty()) {
            info->setFieldText(f.field, tags[f.property].front());
            any = true;
        }
    return !any || file.save(TagLib::RIFF::WAV::File::Info);
}

template <class OggFile>
bool SaveOgg(const std::string& path, const TagLib::PropertyMap& tags,
             const std::optional<Picture>& picture) {
    OggFile file(path.c_str(), false);
    if (!file.isValid() || !file.tag()) return false;
    file.tag()->setProperties(tags);
    // The comment owns its pictures.
    if (auto cover = FlacPicture(picture)) file.tag()->addPicture(cover.release());
    return file.save();
}

bool SaveFlac(const std::string& path, const TagLib::PropertyMap& tags,
              const std::optional<Picture>& picture) {
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid()) return false;
    file.xiphComment(true)->setProperties(tags);
    // The file owns its pictures.
    if (auto cover = FlacPicture(picture)) file.addPicture(cover.release());
    return file.save();
}

// The tag name TagLib gives a key of ffmpeg's -metadata.
TagLib::String PropertyOf(const std::string& key) {
    return TagLib::String(PropertyNameOf(key), TagLib::String::UTF8);
}

// Leaves out what the output's kind of file cannot hold, and says so.
void FitToOutput(const std::string& path, TagLib::PropertyMap& tags,
                 std::optional<Picture>& picture) {
    const TagFit fit = FitTags(HolderOfOutput(path), SizesOf(tags),
                               picture ? static_cast<long long>(picture->data.size()) : 0);
    for (const std::string& name : fit.dropped)
        tags.erase(TagLib::String(name, TagLib::String::UTF8));
    if (fit.pictureDropped) picture.reset();
    for (const std::string& note : fit.notes) PrintNote(note);
}

// A picture file (JPEG or PNG) as a front cover, as ffmpeg maps a picture given as an
// input of its own; nothing for a file that holds no such picture, which ffmpeg
// refuses.
std::optional<Picture> PictureFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::unique_ptr<TagLib::FLAC::Picture> cover = FrontCover(bytes);
    if (!cover) return std::nullopt;
    return Picture{cover->mimeType(), "", 3, cover->data()};
}

}  // namespace

bool CopyTags(const std::string& source, const std::string& path, const LightJob& job,
              const std::string& encoder, const std::string& pictureFile,
              const std::function<bool(long long)>& reserve) {
    const LightCodec codec = job.codec;
    TagLib::FileRef ref(source.c_str(), false);
    TagLib::PropertyMap tags;
    std::optional<Picture> picture;
    if (!ref.isNull()) {
        tags = ref.file()->properties();
        if (job.covers) picture = SourcePicture(ref.file());
    }
    if (job.covers && !picture && !pictureFile.empty()) picture = PictureFile(pictureFile);
    // What TagLib could not name has no place in another kind of file; the encoder
    // that made the source did not make this file.
    tags.removeEmpty();
    tags.erase("ENCODER");
    tags.erase("ENCODING");
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file())) WavTrack(wav, tags);
    for (const auto& [key, value] : job.tags) {
        if (value.empty())
            tags.erase(PropertyOf(key));
        else
            tags.replace(PropertyOf(key),
                         TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    }
    const bool xiph =
        codec == LightCodec::Flac || codec == LightCodec::Vorbis || codec == LightCodec::Opus;
    NameComment(tags, xiph);
    // An ID3v2 tag names its encoder, as ffmpeg's always does: the gain tags need one.
    if (codec == LightCodec::Mp3 || codec == LightCodec::Aiff)
        tags.replace("ENCODING", TagLib::String(encoder, TagLib::String::UTF8));
    FitToOutput(path, tags, picture);
    if (tags.isEmpty() && !picture) return true;
    if (!reserve(TagBytes(tags, picture))) return false;
    switch (codec) {
        case LightCodec::Mp3:
            return SaveMp3(path, tags, picture);
        case LightCodec::Aiff:
            return SaveAiff(path, tags, picture);
        case LightCodec::Wav:
            return SaveWav(path, tags);
        case LightCodec::Vorbis:
            return SaveOgg<TagLib::Ogg::Vorbis::File>(path, tags, picture);
        case LightCodec::Opus:
            return SaveOgg<TagLib::Ogg::Opus::File>(path, tags, picture);
        case LightCodec::Flac:
            break;
    }
    return SaveFlac(path, tags, picture);
}

}  // namespace vktools
