/*
 * Shrinks the pictures embedded in a written audio file to a pixel cap by editing its tags.
 * CapCovers picks the TagLib file class by the file's kind and hands its pictures to the helper
 * for that tag format; the helpers pass each picture's bytes to Fit, which asks the separately
 * loaded scaler for a smaller JPEG when one is needed. Pictures are changed in memory only and
 * noted in `changed`; a single save follows after the last one, so a failed picture or an
 * unchanged file leaves the disk untouched.
 */
#include "cover_cap.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "cover_scaler.h"
#include "light_libs.h"
#include "tags.h"

namespace vktools {

namespace {

// Where the scaler part lies: the parts/ folder beside the tools' folder.
std::string ScalerPath() {
    // A path in the environment wins; an empty value counts as unset.
    if (const char* own = std::getenv("VKTOOLS_COVER_SCALER"); own && *own) return own;
    std::string exe(4096, '\0');
    // readlink adds no terminating zero, so the string is cut to the count it returns. On failure
    // it becomes empty and the path starts at the current directory. /opt/app/tools/x gives
    // /opt/app/tools/../parts/cover-scaler.so.
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    exe.resize(n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) +
           "/../parts/cover-scaler.so";
}

// The entry points take their types from the part's header through decltype, which needs no
// linking against the part. A null `fit` means the part cannot be used, and `error` then says why.
struct Scaler {
    decltype(&vk_cover_fit) fit = nullptr;
    decltype(&vk_cover_free) free = nullptr;
    std::string error;
};

// Loaded at the first picture that needs it, and kept.
const Scaler& TheScaler() {
    static const std::string path = ScalerPath();
    // Static like the pointers taken from it, which must not outlive the library.
    static SharedLibrary part(path.c_str(), "varnalo-kesh");
    static const Scaler scaler = [] {
        Scaler s;
        part.Get(s.fit, "vk_cover_fit");
        part.Get(s.free, "vk_cover_free");
        // A failed load is kept as well: later pictures get the same error without another
        // attempt.
        if (!part.Loaded(&s.error)) s.fit = nullptr;
        return s;
    }();
    return scaler;
}

// A picture scaled to the cap: its JPEG and size.
struct Fitted {
    TagLib::ByteVector jpeg;
    int width = 0, height = 0;
};

// The picture scaled to fit `max`; nothing when it fits already, or is no picture
// that can be read (it stays as it is). False, with the reason, when it cannot be scaled.
bool Fit(const TagLib::ByteVector& data, int max, std::unique_ptr<Fitted>* fitted,
         std::string* error) {
    fitted->reset();
    // JPEG and PNG tell their size in their header: one that fits is not decoded.
    if (const auto header = FrontCover(std::string(data.data(), data.size())))
        if (header->width() > 0 && header->height() > 0 && header->width() <= max &&
            header->height() <= max)
            return true;
    // Reached by pictures over the cap and by those whose header gave no size. With a cap of 600,
    // a 500x500 JPEG has returned above, while 600x800 goes on and becomes 450x600.
    const Scaler& scaler = TheScaler();
    if (!scaler.fit) {
        *error = "cannot scale the cover: " + scaler.error;
        return false;
    }
    unsigned char* out = nullptr;
    size_t size = 0;
    int width = 0, height = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as the part takes them
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // 0 and -1 are treated alike: `fitted` stays empty, which tells the caller to leave the
    // picture alone. Only 1 brings a buffer that must be freed.
    if (scaler.fit(bytes, data.size(), max, &out, &size, &width, &height) <= 0) return true;
    auto result = std::make_unique<Fitted>();
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as TagLib takes them
    result->jpeg =
        TagLib::ByteVector(reinterpret_cast<const char*>(out), static_cast<unsigned>(size));
    // The ByteVector holds its own copy by now, so the buffer goes back to the part that allocated
    // it.
    scaler.free(out);
    result->width = width;
    result->height = height;
    *fitted = std::move(result);
    return true;
}

// The pictures of an ID3v2 tag; whether one changed.
bool CapFrames(TagLib::ID3v2::Tag* tag, int max, bool* changed, std::string* error) {
    if (!tag) return true;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        // A frame with this ID need not be of TagLib's picture class; such a frame is left alone.
        if (!apic) continue;
        std::unique_ptr<Fitted> fitted;
        if (!Fit(apic->picture(), max, &fitted, error)) return false;
        if (!fitted) continue;
        // Picture type and description are not touched, so a front cover stays one.
        apic->setMimeType("image/jpeg");
        apic->setPicture(fitted->jpeg);
        *changed = true;
    }
    return true;
}

// FLAC picture blocks, also those of Vorbis comments; whether one changed.
bool CapPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, int max, bool* changed,
                 std::string* error) {
    // The list holds pointers to pictures owned by the file or its comment, so the setters change
    // what save() writes.
    for (TagLib::FLAC::Picture* picture : pictures) {
        std::unique_ptr<Fitted> fitted;
        if (!Fit(picture->data(), max, &fitted, error)) return false;
        if (!fitted) continue;
        picture->setMimeType("image/jpeg");
        picture->setData(fitted->jpeg);
        // A FLAC picture states its dimensions and depth beside the data, so they must follow the
        // new JPEG: 24 bits per pixel, and 0 colours because it has no palette.
        picture->setWidth(fitted->width);
        picture->setHeight(fitted->height);
        picture->setColorDepth(24);
        picture->setNumColors(0);
        *changed = true;
    }
    return true;
}

template <class File>
bool Saved(File& file, bool changed, std::string* error) {
    if (!changed || file.save()) return true;
    *error = "cannot write the scaled cover";
    return false;
}

bool CapMp4(const std::string& path, int max, std::string* error) {
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag() || !file.tag()->contains("covr")) return true;
    // This list is a copy; changes reach the tag only through setItem after the loop.
    TagLib::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
    bool changed = false;
    for (TagLib::MP4::CoverArt& cover : covers) {
        std::unique_ptr<Fitted> fitted;
        if (!Fit(cover.data(), max, &fitted, error)) return false;
        if (!fitted) continue;
        cover = TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, fitted->jpeg);
        changed = true;
    }
    if (changed) file.tag()->setItem("covr", covers);
    return Saved(file, changed, error);
}

// Does not use Saved, because a plain save() of an MPEG file picks the tag version and the set of
// tags itself.
bool CapMp3(const std::string& path, int max, std::string* error) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid() || !file.hasID3v2Tag()) return true;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    bool changed = false;
    if (!CapFrames(tag, max, &changed, error)) return false;
    // The version the engine chose stays; no other tag is added.
    const auto version = tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    if (!changed || file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                              TagLib::File::DoNotDuplicate))
        return true;
    *error = "cannot write the scaled cover";
    return false;
}

}  // namespace

bool CapCovers(const std::string& path, int maxPixels, std::string* error) {
    // Zero or less means no cap, and the file is not opened.
    if (maxPixels <= 0) return true;
    bool changed = false;
    switch (WrittenKindOf(path)) {
        case WrittenKind::Mp3:
            return CapMp3(path, maxPixels, error);
        case WrittenKind::Aiff: {
            TagLib::RIFF::AIFF::File file(path.c_str(), false);
            if (!file.isValid() || !file.hasID3v2Tag()) return true;
            // Saved runs only when every picture went well; otherwise the edited tag is dropped
            // with `file`.
            return CapFrames(file.tag(), maxPixels, &changed, error) && Saved(file, changed, error);
        }
        case WrittenKind::Flac: {
            TagLib::FLAC::File file(path.c_str(), false);
            if (!file.isValid()) return true;
            if (!CapPictures(file.pictureList(), maxPixels, &changed, error)) return false;
            // FLAC can hold pictures in its own blocks and in its Vorbis comment; both passes
            // share `changed`, so one save covers them.
            if (file.hasXiphComment() &&
                !CapPictures(file.xiphComment()->pictureList(), maxPixels, &changed, error))
                return false;
            return Saved(file, changed, error);
        }
        case WrittenKind::Vorbis: {
            TagLib::Ogg::Vorbis::File file(path.c_str(), false);
            if (!file.isValid() || !file.tag()) return true;
            return CapPictures(file.tag()->pictureList(), maxPixels, &changed, error) &&
                   Saved(file, changed, error);
        }
        case WrittenKind::Opus: {
            TagLib::Ogg::Opus::File file(path.c_str(), false);
            if (!file.isValid() || !file.tag()) return true;
            return CapPictures(file.tag()->pictureList(), maxPixels, &changed, error) &&
                   Saved(file, changed, error);
        }
        case WrittenKind::Mp4:
            return CapMp4(path, maxPixels, error);
        case WrittenKind::Other:
            break;
    }
    return true;
}

}  // namespace vktools
