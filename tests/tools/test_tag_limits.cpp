// What each kind of output file can hold of tags and pictures, by their sizes alone:
// what is left out, and the note that names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tag_limits.h"

using namespace vktools;

namespace {

// Binary megabytes, the unit in which the notes print sizes: 20 * kMB reads "20.0 MB". The long
// long type keeps the products below in 64 bits.
constexpr long long kMB = 1LL << 20;

// A tag of one value of `bytes` ASCII characters.
TagSize Ascii(const std::string& name, long long bytes) { return {name, {bytes}, {2 * bytes}}; }

// Only sizes go in, so a case with a tag of 1000 MB allocates nothing of that size.
TEST(TagLimits, WhatDoesNotFitIsLeftOutAndNamed) {
    // Where tags share a limit, the largest goes first. Two FLAC tags of 9 MB and 9 MB plus a byte
    // pass 16 MB together; without the larger, 9 MB fits. In ID3v2, 100 MB of ASCII lyrics take
    // 200 MB in UTF-16 and with the 80 MB picture pass 256 MB; dropping the lyrics leaves 80. In
    // WMA each value counts alone: 40000 characters take 80000 bytes, past 65536, while 30000 take
    // 60000 and stay.
    const struct {
        const char* what;
        TagHolder holder;
        std::vector<TagSize> tags;
        // In bytes; 0 in the cases without a picture.
        long long picture;
        std::vector<std::string> dropped;
        bool pictureDropped;
        // The whole text is compared. The size in a note is the one before any widening to UTF-16:
        // the WMA tag of 40000 characters is named as 39.1 KB, not 78.1.
        std::vector<std::string> notes;
    } cases[] = {
        {"FLAC, small tags",
         TagHolder::Flac,
         {Ascii("TITLE", 20), Ascii("COMMENT", 4000)},
         50000,
         {},
         false,
         {}},
        {"FLAC, one tag past the block",
         TagHolder::Flac,
         {Ascii("TITLE", 20), Ascii("BIG", 20 * kMB)},
         0,
         {"BIG"},
         false,
         {"left out the tag BIG (20.0 MB): FLAC holds at most 16 MB of tags"}},
        {"FLAC, two tags that fit alone but not together: the larger goes",
         TagHolder::Flac,
         {Ascii("A", 9 * kMB), Ascii("B", 9 * kMB + 1)},
         0,
         {"B"},
         false,
         {"left out the tag B (9.0 MB): FLAC holds at most 16 MB of tags"}},
        {"FLAC, a picture in a block of its own",
         TagHolder::Flac,
         {Ascii("BIG", 15 * kMB)},
         15 * kMB,
         {},
         false,
         {}},
        {"FLAC, a picture past its block",
         TagHolder::Flac,
         {Ascii("TITLE", 5)},
         17 * kMB,
         {},
         true,
         {"left out the cover picture (17.0 MB): FLAC holds at most 16 MB in a picture"}},
        {"ID3v2, a frame past its limit",
         TagHolder::Id3v2,
         {Ascii("TITLE", 5), Ascii("HUGE", 300 * kMB)},
         0,
         {"HUGE"},
         false,
         {"left out the tag HUGE (300.0 MB): an ID3v2 tag holds at most 256 MB"}},
        {"ID3v2, text in UTF-16 and the picture share the tag: the largest goes",
         TagHolder::Id3v2,
         {Ascii("LYRICS", 100 * kMB)},
         80 * kMB,
         {"LYRICS"},
         false,
         {"left out the tag LYRICS (100.0 MB): an ID3v2 tag holds at most 256 MB"}},
        {"WavPack, the whole tag as readers take it",
         TagHolder::Ape,
         {Ascii("A", 10 * kMB), Ascii("B", 7 * kMB), Ascii("C", 100)},
         0,
         {"A"},
         false,
         {"left out the tag A (10.0 MB): a WavPack file's tags are read up to 16 MB"}},
        {"WMA, a value past 64 KB in UTF-16",
         TagHolder::Asf,
         {Ascii("LONG", 40000), Ascii("SHORT", 30000)},
         0,
         {"LONG"},
         false,
         {"left out the tag LONG (39.1 KB): WMA holds at most 64 KB in a tag"}},
        {"WMA, characters of four bytes count twice in UTF-16",
         TagHolder::Asf,
         {SizeOf("EMOJI", {[] {
                     std::string s;
                     // Each character is four bytes in UTF-8 and a surrogate pair, again four
                     // bytes, in UTF-16. 17000 of them make 68000 bytes, past 65536; counted as
                     // two bytes each they would come to 34000 and wrongly fit.
                     for (int i = 0; i < 17000; ++i) s += "\xF0\x9F\x8E\xB5";
                     return s;
                 }()})},
         0,
         {"EMOJI"},
         false,
         {"left out the tag EMOJI (66.4 KB): WMA holds at most 64 KB in a tag"}},
        {"a name with a line break is named on one line",
         TagHolder::Flac,
         {Ascii("A\nB", 17 * kMB)},
         0,
         {"A\nB"},
         false,
         {"left out the tag A?B (17.0 MB): FLAC holds at most 16 MB of tags"}},
        {"Ogg, MP4, WAV: no limit a tag reaches",
         TagHolder::Unlimited,
         {Ascii("BIG", 1000 * kMB)},
         1000 * kMB,
         {},
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TagFit fit = FitTags(c.holder, c.tags, c.picture);
        // The dropped names are the tags' own, line break included, as they must still match the
        // tags; only the note replaces the break.
        EXPECT_EQ(fit.dropped, c.dropped);
        EXPECT_EQ(fit.pictureDropped, c.pictureDropped);
        EXPECT_EQ(fit.notes, c.notes);
    }
}

TEST(TagLimits, EachOutputByItsExtensionAndEachTagByFfmpegsName) {
    // The extension counts in either case, and a path that is just "flac" has none, so it falls to
    // Unlimited.
    const std::pair<const char*, TagHolder> holders[] = {
        {"/a/b.flac", TagHolder::Flac},  {"/a/B.FLAC", TagHolder::Flac},
        {"x.mp3", TagHolder::Id3v2},     {"x.aiff", TagHolder::Id3v2},
        {"x.aif", TagHolder::Id3v2},     {"x.wv", TagHolder::Ape},
        {"x.wma", TagHolder::Asf},       {"x.ogg", TagHolder::Unlimited},
        {"x.m4a", TagHolder::Unlimited}, {"flac", TagHolder::Unlimited},
    };
    for (const auto& [path, holder] : holders) EXPECT_EQ(HolderOfOutput(path), holder) << path;
    using Options = std::vector<std::string>;
    // An empty value makes ffmpeg delete the tag. The key has to be ffmpeg's own name for it, so
    // TRACKNUMBER becomes track and ALBUMARTIST becomes album_artist.
    EXPECT_EQ(DropTagOptions("BIG"), (Options{"-metadata", "big="}));
    EXPECT_EQ(DropTagOptions("TRACKNUMBER"), (Options{"-metadata", "track="}));
    EXPECT_EQ(DropTagOptions("ALBUMARTIST"), (Options{"-metadata", "album_artist="}));
    EXPECT_EQ(DropTagOptions("LYRICS"),
              (Options{"-metadata", "lyrics=", "-metadata", "lyrics-eng="}));
    // Only a source large enough to hold too much needs its tags read.
    EXPECT_FALSE(MayNotFit(TagHolder::Flac, 4 * kMB));
    // 9 MB is below FLAC's 16 MB and still answers true: a yes only means that the tags must be
    // read and measured, not that one will be dropped.
    EXPECT_TRUE(MayNotFit(TagHolder::Flac, 9 * kMB));
    EXPECT_FALSE(MayNotFit(TagHolder::Id3v2, 100 * kMB));
    // 40000 bytes are under 64 KB, but as ASCII text they double to 80000 in UTF-16.
    EXPECT_TRUE(MayNotFit(TagHolder::Asf, 40000));
    EXPECT_FALSE(MayNotFit(TagHolder::Unlimited, 1LL << 40));
}

}  // namespace
