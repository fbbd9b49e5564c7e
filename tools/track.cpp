/*
 * Cuts one track out of an album held in a single file and finds its picture. TakeRange pulls the
 * sample range out of the option list; SampleRateOf supplies the rate that turns a length in
 * seconds into samples, so that TrackPastEnd can refuse a track with nothing to cut. The picture
 * lookups are separate: one asks TagLib about the source's own tags, the other searches its
 * folder. No state is kept between calls.
 */
#include "track.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>

#include "common.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"

namespace vktools {

// No "-vkrange" is a success that leaves `range` as it was. On failure neither argument has been
// changed, and only the first occurrence is taken.
bool TakeRange(std::vector<std::string>& options, std::optional<Range>& range) {
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] != "-vkrange") continue;
        if (i + 1 >= options.size()) return false;
        const std::string text = options[i + 1];
        long long start = 0, end = -1;
        int used = 0;
        const size_t colon = text.find(':');
        // %n gives the characters read, which must reach exactly to the colon: "44100:88200" reads
        // 5 and the colon is at 5, while "12x:50" reads 2 with the colon at 3 and is refused.
        if (colon == std::string::npos || std::sscanf(text.c_str(), "%lld%n", &start, &used) != 1 ||
            static_cast<size_t>(used) != colon || start < 0)
            return false;
        // "500:" skips this and keeps end at -1. A typed -1 cannot pass, since end must exceed a
        // start that is at least 0.
        if (colon + 1 < text.size()) {
            if (std::sscanf(text.c_str() + colon + 1, "%lld%n", &end, &used) != 1 ||
                colon + 1 + static_cast<size_t>(used) != text.size() || end <= start)
                return false;
        }
        range = Range{start, end};
        options.erase(options.begin() + static_cast<long>(i),
                      options.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
}

bool BeginsPastEnd(const Range& range, int rate, double seconds) {
    // An unknown rate (0) counts as not past the end. At 44100 Hz and 10.0 s, start 441000 is
    // already past it, 440999 is not.
    return rate > 0 && static_cast<double>(range.start) >= seconds * rate;
}

std::string TrackPastEnd(const Range& range, int rate, double seconds) {
    if (!BeginsPastEnd(range, rate, seconds)) return "";
    char length[32];
    std::snprintf(length, sizeof length, "%.1f", seconds);
    return std::string("the track begins at or past the end of the source (") + length +
           " s); no output written";
}

int SampleRateOf(const std::string& source) {
    TagLib::FileRef file(source.c_str(), true, TagLib::AudioProperties::Fast);
    return !file.isNull() && file.audioProperties() ? file.audioProperties()->sampleRate() : 0;
}

namespace {
bool ApeHasPicture(const TagLib::APE::Tag* tag) {
    // TagLib keeps APE item keys in upper case, so the lookup must be too.
    return tag && tag->itemListMap().contains("COVER ART (FRONT)");
}
bool XiphHasPicture(TagLib::Ogg::XiphComment* comment) {
    return comment && !comment->pictureList().isEmpty();
}
}  // namespace

bool HasOwnPicture(const std::string& source) {
    // Tags are enough here, so reading the audio properties is turned off.
    TagLib::FileRef ref(source.c_str(), false);
    if (ref.isNull()) return false;
    TagLib::File* file = ref.file();
    // FLAC may carry pictures in its own blocks or in an ID3v2 tag, so both are checked.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return !flac->pictureList().isEmpty() ||
               (flac->hasID3v2Tag() && !flac->ID3v2Tag()->frameList("APIC").isEmpty());
    if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(file))
        return wv->hasAPETag() && ApeHasPicture(wv->APETag());
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file))
        return ape->hasAPETag() && ApeHasPicture(ape->APETag());
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file))
        return mp3->hasID3v2Tag() && !mp3->ID3v2Tag()->frameList("APIC").isEmpty();
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        return mp4->hasMP4Tag() && mp4->tag()->contains("covr");
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return XiphHasPicture(vorbis->tag());
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return XiphHasPicture(opus->tag());
    return false;
}

std::string PictureBeside(const std::string& source) {
    const std::string folder = DirName(source) + "/";
    std::vector<vk::DirEntry> entries;
    if (!vk::ListFolder(folder, entries)) return {};
    // The wanted names form the outer loop so that cover.jpg wins over folder.jpg whatever order
    // the folder lists them in.
    for (const char* wanted : {"cover.jpg", "folder.jpg"})
        for (const vk::DirEntry& entry : entries)
            if (entry.isRegular && vk::Lower(entry.name) == wanted) return folder + entry.name;
    return {};
}

}  // namespace vktools
