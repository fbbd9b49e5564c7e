/*
 * Builds the text lines that describe a selected whole file or one track inside it.
 * FileDetailLines chooses between the raw ID3v1 fields and TagLib's reading, and HasTagBeyondId3v1
 * helps settle that choice. A track starts from the album file's tags and puts the part's own over
 * them before its length is worked out. Both routes through TagLib's data meet in
 * TagAndAudioLines, after which the caller appends the line with the size last. Nothing is kept
 * between calls, so one request may open the same file more than once.
 */
#include "filelist/details_rules.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>

#include "platform/posix/strutil.h"

namespace vk {

namespace {
bool Filled(const TagLib::Tag* tag) { return tag && !tag->isEmpty(); }

std::string Rate(int hz) {
    char text[32];
    if (hz % 1000 == 0)
        std::snprintf(text, sizeof text, "%d kHz", hz / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000.0);
    return text;
}
}  // namespace

bool HasTagBeyondId3v1(const std::string& path) {
    if (!LooksLikeAudio(path)) return false;
    // No audio properties: only the tags are wanted here.
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull() || !ref.file()->isValid()) return false;
    // For the four kinds below, tag() is a merged view that can include ID3v1, so each is asked
    // for its own tags by type.
    TagLib::File* file = ref.file();
    // The kinds that may carry an ID3v1 block beside their own tags.
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file))
        return (mp3->hasID3v2Tag() && Filled(mp3->ID3v2Tag())) ||
               (mp3->hasAPETag() && Filled(mp3->APETag()));
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return (flac->hasXiphComment() && Filled(flac->xiphComment())) ||
               (flac->hasID3v2Tag() && Filled(flac->ID3v2Tag()));
    if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(file))
        return wv->hasAPETag() && Filled(wv->APETag());
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file))
        return ape->hasAPETag() && Filled(ape->APETag());
    return Filled(file->tag());
}

namespace {
// The four tag lines and those of the audio (length, format, bitrate), as known.
std::vector<std::string> TagAndAudioLines(const SourceTags& t) {
    std::vector<std::string> lines = {"Title: " + t.title, "Author: " + t.artist,
                                      "Album: " + t.album, "Comment: " + t.comment};
    if (t.lengthMs > 0) {
        // Rounded to the nearest second before splitting, so 59500 ms shows as "1:00" and not
        // "0:60".
        const int seconds = (t.lengthMs + 500) / 1000;
        char text[48];
        if (seconds >= 3600)
            std::snprintf(text, sizeof text, "Length: %d:%02d:%02d", seconds / 3600,
                          seconds / 60 % 60, seconds % 60);
        else
            std::snprintf(text, sizeof text, "Length: %d:%02d", seconds / 60, seconds % 60);
        lines.push_back(text);
    }
    std::string format = t.codec;
    // The comma is left out when no codec is known, so the rate then opens the text.
    if (t.sampleRate > 0) format += (format.empty() ? "" : ", ") + Rate(t.sampleRate);
    if (t.bitsPerSample > 0) format += ", " + IntToStr(t.bitsPerSample) + " bit";
    if (t.channels == 1) format += ", mono";
    if (t.channels == 2) format += ", stereo";
    if (t.channels > 2) format += ", " + IntToStr(t.channels) + " channels";
    if (!format.empty()) lines.push_back("Format: " + format);
    if (t.bitrate > 0) lines.push_back("Bitrate: " + IntToStr(t.bitrate) + " Kbps");
    return lines;
}

// "Track 3 of Album.flac (312.45 MB)": the size, a line of its own elsewhere, is the
// album file's.
std::string TrackOfFileLine(const TrackPart& part, const std::string& fileName, int64_t bytes) {
    std::string number;
    // "5/12" gives "5"; without a slash, find returns npos and the whole value is taken.
    for (const auto& [key, value] : part.tags)
        if (key == "track") number = value.substr(0, value.find('/'));
    return (number.empty() ? "A track" : "Track " + number) + " of " + fileName + " (" +
           FileSizeText(bytes) + ")";
}
}  // namespace

std::vector<std::string> TagDetailLines(const SourceTags& t, int64_t bytes) {
    std::vector<std::string> lines = TagAndAudioLines(t);
    lines.push_back(FileSizeLine(bytes));
    return lines;
}

std::vector<std::string> TrackDetailLines(const SourceTags& album, const TrackPart& part,
                                          const std::string& fileName, int64_t bytes) {
    SourceTags track = album;
    for (const auto& [key, value] : part.tags) {
        if (key == "title") track.title = value;
        if (key == "artist") track.artist = value;
        if (key == "album") track.album = value;
    }
    // The part's bounds are samples, so a length needs the rate, which is also the divisor.
    if (track.sampleRate > 0) {
        // Widened first: one hour at 44100 Hz is 3600000 * 44100, far past 32 bits.
        const int64_t fileEnd = static_cast<int64_t>(album.lengthMs) * track.sampleRate / 1000;
        const int64_t end = part.end >= 0 ? part.end : fileEnd;
        // From 441000 to 1323000 at 44100 Hz makes 20000 ms; a part that starts at or past its end
        // gets 0, which drops the Length line.
        track.lengthMs =
            end > part.start ? static_cast<int>((end - part.start) * 1000 / track.sampleRate) : 0;
    } else {
        // Cleared because the copy still holds the album file's whole length.
        track.lengthMs = 0;
    }
    std::vector<std::string> lines = TagAndAudioLines(track);
    lines.push_back(TrackOfFileLine(part, fileName, bytes));
    return lines;
}

std::vector<std::string> TrackDetailLines(const std::string& path, const TrackPart& part,
                                          int64_t bytes) {
    // When no tags can be read, the sheet's own tags and the track line still come out.
    return TrackDetailLines(ReadSourceTags(path).value_or(SourceTags{}), part,
                            ExtractFileName(path), bytes);
}

std::vector<std::string> FileDetailLines(const std::string& path, const Id3v1Tag& id3v1,
                                         int64_t bytes) {
    // An ID3v1 block and nothing else: the ID3v1 lines as they always were.
    if (id3v1.Tag == "TAG" && !HasTagBeyondId3v1(path)) return DetailLines(id3v1, bytes);
    const std::optional<SourceTags> tags = ReadSourceTags(path);
    // TagLib takes a file by its extension: one without audio or tags is no music to it.
    if (!tags || (tags->sampleRate == 0 && !HasTagBeyondId3v1(path)))
        return DetailLines(id3v1, bytes);
    return TagDetailLines(*tags, bytes);
}

}  // namespace vk
