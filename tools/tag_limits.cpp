/*
 * Works out which tags and pictures of a source an output format cannot hold, and turns them into
 * ffmpeg options and note lines. FitSourceTags leads the way: the output's extension gives a
 * holder, a cheap test on file sizes ends the work for small sources, and otherwise TagLib reads
 * the source's tags and they are weighed. Each holder's limits and its way of counting a tag sit
 * in one static Rule, which both the cheap test and the exact one use. Only sizes pass between the
 * steps, never the tag texts or pictures themselves.
 */
#include "tag_limits.h"

#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "common.h"
#include "platform/posix/strutil.h"

namespace vktools {

namespace {

// The largest number 24 bits can hold, 16,777,215: one byte short of 16 MB.
constexpr long long kFlacBlock = (1LL << 24) - 1;
// ID3v2 writes a size as four bytes of seven bits each, hence 28 bits.
constexpr long long kId3v2Size = (1LL << 28) - 1;
constexpr long long kApeTag = 16LL << 20;
constexpr long long kAsfValue = 0xffff;

// How a holder counts its tags: the bytes of one tag in it, what one item may take,
// what all of them may take (0: no such limit), and the words of its notes.
struct Rule {
    long long (*cost)(const TagSize&);
    long long item, all;
    long long pictureCost, picture;  // the bytes besides the picture's own, its limit
    // True where the picture shares the total with the tags, so that a large picture can push the
    // total over and be dropped for it. False where it is tested against its own limit alone.
    bool pictureInAll;
    const char* tagLimit;      // "FLAC holds at most 16 MB of tags"
    const char* pictureLimit;  // "FLAC holds at most 16 MB in a picture"
};

// Adds `each` once per value, for what a format repeats with every value. The 0LL start keeps the
// sum in 64 bits.
long long Sum(const std::vector<long long>& values, long long each) {
    return std::accumulate(values.begin(), values.end(), 0LL,
                           [each](long long sum, long long v) { return sum + v + each; });
}

// NAME=VALUE, each after its 32-bit length.
long long XiphCost(const TagSize& t) {
    // The name is paid for again with each value: TITLE with values of 10 and 20 bytes costs (10 +
    // 10) + (20 + 10) = 50.
    return Sum(t.bytes, 4 + 1 + static_cast<long long>(t.name.size()));
}
// A frame: its header, a text coding, the name (a TXXX's description) and the values in
// UTF-16, each ended by two zero bytes.
long long Id3v2Cost(const TagSize& t) {
    // The name counts once here however many values there are. TITLE with one value of 10 ASCII
    // letters costs 11 + 10 + 2 + (20 + 2) = 45. Doubling the name's UTF-8 bytes never gives less
    // than its UTF-16 size.
    return 11 + 2 * static_cast<long long>(t.name.size()) + 2 + Sum(t.utf16, 2);
}
// An item per value: its length and flags, the key ended by a zero byte, the value.
long long ApeCost(const TagSize& t) {
    return Sum(t.bytes, 8 + 1 + static_cast<long long>(t.name.size()));
}
// The longest value with its terminator: each one's length has 16 bits.
long long AsfCost(const TagSize& t) {
    // The values are not added up, since the limit applies to each alone: three values of 40,000
    // bytes cost 40,002 and fit within 65,535. A tag without values costs 0.
    long long longest = 0;
    for (long long v : t.utf16) longest = std::max(longest, v + 2);
    return longest;
}

// The rules are static, so the pointer stays valid after the call. A null result means that there
// is no limit, and callers must test for it before using the rule.
const Rule* RuleOf(TagHolder holder) {
    // The comment block's vendor string and count; a picture block's fields, its MIME
    // type and description.
    static const Rule kFlac = {XiphCost,
                               0,
                               kFlacBlock - 256,
                               512,
                               kFlacBlock,
                               false,
                               "FLAC holds at most 16 MB of tags",
                               "FLAC holds at most 16 MB in a picture"};
    // The picture's own limit lies 10 bytes above the total. A picture between the two passes its
    // own test, and is then dropped as the largest item when the total is checked.
    static const Rule kId3v2 = {Id3v2Cost,
                                kId3v2Size - 10,
                                kId3v2Size - 10,
                                512,
                                kId3v2Size,
                                true,
                                "an ID3v2 tag holds at most 256 MB",
                                "an ID3v2 tag holds at most 256 MB"};
    static const Rule kApe = {ApeCost,
                              0,
                              kApeTag - 64,
                              512,
                              kApeTag,
                              true,
                              "a WavPack file's tags are read up to 16 MB",
                              "a WavPack file's tags are read up to 16 MB"};
    // With a total of 0 FitTags stops after the tests of single items, so the number of tags does
    // not matter here.
    static const Rule kAsf = {AsfCost,
                              kAsfValue,
                              0,
                              512,
                              kAsfValue,
                              false,
                              "WMA holds at most 64 KB in a tag",
                              "WMA holds at most 64 KB in a tag"};
    switch (holder) {
        case TagHolder::Flac:
            return &kFlac;
        case TagHolder::Id3v2:
            return &kId3v2;
        case TagHolder::Ape:
            return &kApe;
        case TagHolder::Asf:
            return &kAsf;
        case TagHolder::Unlimited:
            break;
    }
    return nullptr;
}

// Below 1,048,576 bytes the size is given in KB: 70,000 bytes read "68.4 KB".
std::string SizeText(long long bytes) {
    char text[32];
    if (bytes >= 1LL << 20)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    else
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    return text;
}

// The notes give the size of the text itself in UTF-8, not the cost that was held against the
// limit.
long long Bytes(const TagSize& t) { return Sum(t.bytes, 0); }

}  // namespace

TagHolder HolderOfOutput(const std::string& output) {
    const std::string ext = vk::Lower(Extension(output));
    if (ext == "flac") return TagHolder::Flac;
    if (ext == "mp3" || ext == "aiff" || ext == "aif") return TagHolder::Id3v2;
    if (ext == "wv") return TagHolder::Ape;
    if (ext == "wma" || ext == "asf") return TagHolder::Asf;
    return TagHolder::Unlimited;
}

// Errs towards true, which only means that the tags must be read and counted. For FLAC the smaller
// limit is 16,776,959, so with 2 * 512 for the picture's fields the answer turns true at 8,387,968
// bytes. For WMA it does so at 32,256 bytes.
bool MayNotFit(TagHolder holder, long long bytes) {
    const Rule* rule = RuleOf(holder);
    if (!rule) return false;
    // A tag is no larger than the file that holds it; UTF-16 doubles the text.
    const long long limit =
        rule->item > 0 && (rule->all <= 0 || rule->item < rule->all) ? rule->item : rule->all;
    return 2 * bytes + 2 * rule->pictureCost > std::min(limit, rule->picture);
}

// Works in two passes: first whatever is too large alone, then the largest of the rest while the
// total is over. The order matters, because an item dropped in the first pass no longer counts in
// the total and so does not push out others.
TagFit FitTags(TagHolder holder, const std::vector<TagSize>& tags, long long pictureBytes) {
    TagFit fit;
    const Rule* rule = RuleOf(holder);
    if (!rule) return fit;
    // The items left, with their costs: the tags, then the picture.
    struct Item {
        // Points into the caller's `tags`, which must not change while the items are in use.
        const TagSize* tag;  // nullptr: the picture
        long long cost;
    };
    std::vector<Item> items;
    // Only records the loss; taking the item out of the list or the total is left to the loops
    // below.
    const auto drop = [&](const Item& item) {
        if (item.tag) {
            fit.dropped.push_back(item.tag->name);
            // The name on one line of the tool's output.
            std::string shown = item.tag->name;
            // Only the copy for the note is changed. `fit.dropped` keeps the exact name, which
            // DropTagOptions needs to match.
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
            fit.notes.push_back("left out the tag " + shown + " (" + SizeText(Bytes(*item.tag)) +
                                "): " + rule->tagLimit);
        } else {
            fit.pictureDropped = true;
            fit.notes.push_back("left out the cover picture (" + SizeText(pictureBytes) +
                                "): " + rule->pictureLimit);
        }
    };
    for (const TagSize& tag : tags) {
        const Item item{&tag, rule->cost(tag)};
        if (rule->item > 0 && item.cost > rule->item)
            drop(item);
        else
            items.push_back(item);
    }
    // A picture that passes its own test and does not share the total is not listed at all, so it
    // can neither be dropped later nor cost a tag its place.
    if (pictureBytes > 0) {
        const Item picture{nullptr, pictureBytes + rule->pictureCost};
        if (picture.cost > rule->picture)
            drop(picture);
        else if (rule->pictureInAll)
            items.push_back(picture);
    }
    if (rule->all <= 0) return fit;
    // The largest first, until the rest fits.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.cost > b.cost; });
    // Tags of 9, 5 and 3 MB in a FLAC file make 17 MB: the 9 MB one goes, 8 MB remain and the loop
    // ends. Among equal costs the earlier item goes first, and the picture, listed last, after the
    // tags.
    long long all = 0;
    for (const Item& item : items) all += item.cost;
    for (const Item& item : items) {
        if (all <= rule->all) break;
        all -= item.cost;
        drop(item);
    }
    return fit;
}

// Both lists get one entry per value, in the same order and without terminators, which the cost
// functions add.
TagSize SizeOf(const std::string& name, const std::vector<std::string>& values) {
    TagSize size{name, {}, {}};
    for (const std::string& value : values) {
        size.bytes.push_back(static_cast<long long>(value.size()));
        // A UTF-16 unit for each character, two for those of four bytes in UTF-8.
        long long units = 0;
        for (const char c : value) {
            const auto b = static_cast<unsigned char>(c);
            // Continuation bytes (10xxxxxx) add nothing, so each character counts once, at its
            // first byte. A first byte of 0xF0 or above adds a second unit for the surrogate pair:
            // "é" has 2 bytes in either coding, an emoji of 4 UTF-8 bytes has 2 units, again 4
            // bytes.
            units += (b & 0xC0) != 0x80 ? 1 : 0;
            units += b >= 0xF0 ? 1 : 0;
        }
        size.utf16.push_back(2 * units);
    }
    return size;
}

std::vector<TagSize> SizesOf(const TagLib::PropertyMap& tags) {
    std::vector<TagSize> sizes;
    for (const auto& [name, values] : tags) {
        std::vector<std::string> texts;
        // `true` asks for UTF-8; the counting in SizeOf relies on that.
        for (const TagLib::String& value : values) texts.push_back(value.to8Bit(true));
        sizes.push_back(SizeOf(name.to8Bit(true), texts));
    }
    return sizes;
}

namespace {

long long LargestFlacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    long long largest = 0;
    for (const TagLib::FLAC::Picture* p : pictures)
        largest = std::max(largest, static_cast<long long>(p->data().size()));
    return largest;
}

long long LargestApic(TagLib::ID3v2::Tag* tag) {
    long long largest = 0;
    if (!tag) return largest;
    // A frame filed under APIC that TagLib did not parse as a picture frame is skipped.
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            largest = std::max(largest, static_cast<long long>(apic->picture().size()));
    return largest;
}

// The largest picture of the source, where its kind of file keeps them.
long long LargestPicture(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return LargestApic(mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
    // FLAC pictures can sit in blocks of their own or inside the Vorbis comment, so both places
    // are searched.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return std::max(
            LargestFlacPicture(flac->pictureList()),
            flac->hasXiphComment() ? LargestFlacPicture(flac->xiphComment()->pictureList()) : 0);
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return vorbis->tag() ? LargestFlacPicture(vorbis->tag()->pictureList()) : 0;
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return opus->tag() ? LargestFlacPicture(opus->tag()->pictureList()) : 0;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return LargestApic(aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return LargestApic(wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        long long largest = 0;
        if (mp4->tag() && mp4->tag()->contains("covr"))
            for (const TagLib::MP4::CoverArt& art : mp4->tag()->item("covr").toCoverArtList())
                largest = std::max(largest, static_cast<long long>(art.data().size()));
        return largest;
    }
    // For other kinds of file the answer is 0, which lets ReadSourceTagSizes take the picture
    // file's size.
    return 0;
}

}  // namespace

SourceTagSizes ReadSourceTagSizes(const std::string& source,
                                  const std::vector<std::pair<std::string, std::string>>& jobTags,
                                  const std::string& pictureFile) {
    SourceTagSizes sizes;
    // `false` spares reading the audio properties. If TagLib cannot open the source, the job's
    // tags and the picture file are still measured.
    TagLib::FileRef ref(source.c_str(), false);
    TagLib::PropertyMap tags;
    if (!ref.isNull()) {
        tags = ref.file()->properties();
        sizes.picture = LargestPicture(ref.file());
    }
    // The key is translated first, so that a job's "track" replaces the source's TRACKNUMBER
    // instead of standing beside it. All old values of the name go, and of two entries for one
    // name the later wins.
    for (const auto& [key, value] : jobTags) {
        const TagLib::String name(PropertyNameOf(key), TagLib::String::UTF8);
        if (value.empty())
            tags.erase(name);
        else
            tags.replace(name, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    }
    sizes.tags = SizesOf(tags);
    struct stat st {};
    // The source's own picture takes precedence over the picture file. A file that cannot be read
    // leaves the size at 0, meaning no picture.
    if (sizes.picture == 0 && !pictureFile.empty() && stat(pictureFile.c_str(), &st) == 0)
        sizes.picture = static_cast<long long>(st.st_size);
    return sizes;
}

FfmpegTagFit FitSourceTags(const std::string& source, const std::string& output,
                           const std::vector<std::pair<std::string, std::string>>& jobTags,
                           const std::string& pictureFile, bool covers) {
    FfmpegTagFit result;
    const TagHolder holder = HolderOfOutput(output);
    struct stat st {};
    // A failed stat counts as 0 bytes, so a missing source without a picture file ends at the
    // MayNotFit test with nothing dropped.
    long long bytes = stat(source.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    if (!pictureFile.empty() && stat(pictureFile.c_str(), &st) == 0)
        bytes += static_cast<long long>(st.st_size);
    if (!MayNotFit(holder, bytes)) return result;
    const SourceTagSizes sizes = ReadSourceTagSizes(source, jobTags, pictureFile);
    // Without covers the picture size is passed as 0, so no note about a picture appears and
    // pictureDropped stays false.
    const TagFit fit = FitTags(holder, sizes.tags, covers ? sizes.picture : 0);
    for (const std::string& name : fit.dropped)
        for (const std::string& option : DropTagOptions(name)) result.options.push_back(option);
    result.pictureDropped = fit.pictureDropped;
    for (const std::string& note : fit.notes) PrintNote(note);
    return result;
}

std::vector<std::string> DropTagOptions(const std::string& name) {
    // ffmpeg's names of TagLib's; any other is its own (ffmpeg matches names without
    // regard to case).
    static const std::pair<const char*, std::vector<const char*>> kNames[] = {
        {"ALBUMARTIST", {"album_artist"}},
        {"TRACKNUMBER", {"track"}},
        {"DISCNUMBER", {"disc"}},
        {"DESCRIPTION", {"comment"}},
        {"ENCODEDBY", {"encoded_by"}},
        {"LABEL", {"publisher"}},
        {"ENCODING", {"encoder"}},
        {"ALBUMSORT", {"album-sort"}},
        {"ARTISTSORT", {"artist-sort"}},
        {"TITLESORT", {"title-sort"}},
        {"LYRICS", {"lyrics", "lyrics-eng"}},
    };
    // Stays empty when the table has no entry, and the name in lower case is used then: MOOD gives
    // "-metadata mood=", while LYRICS gives two pairs of options. ffmpeg deletes a tag that is set
    // to an empty value. The table is compared exactly, so names must come in upper case.
    std::vector<const char*> keys = {};
    for (const auto& [property, ffmpeg] : kNames)
        if (name == property) keys = ffmpeg;
    std::vector<std::string> options;
    if (keys.empty()) options = {"-metadata", vk::Lower(name) + "="};
    for (const char* key : keys)
        options.insert(options.end(), {"-metadata", std::string(key) + "="});
    return options;
}

std::string PropertyNameOf(const std::string& key) {
    std::string name;
    // Only ASCII letters are raised; the bytes of other UTF-8 characters pass unchanged.
    // "album_artist" becomes "ALBUM_ARTIST" here and ALBUMARTIST below.
    for (char c : key) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (name == "ALBUM_ARTIST") return "ALBUMARTIST";
    if (name == "TRACK") return "TRACKNUMBER";
    if (name == "DISC") return "DISCNUMBER";
    return name;
}

}  // namespace vktools
