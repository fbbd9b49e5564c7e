// The rules of CUE sheets beside the cases in tests/data/cue: sample positions, the
// audio file a sheet means, a track's names and tags, its part as a cell's text.
#include <gtest/gtest.h>

#include "filelist/cue_rules.h"
#include "filelist/details_rules.h"
#include "platform/posix/text_encoding.h"

using namespace vk;

namespace {

// Sheets in code pages are cases of their own (tests/data/cue); a text in UTF-16 is
// told by its byte order mark.
TEST(TextToUtf8, ReadsUtf16ByItsByteOrderMark) {
    EXPECT_EQ(TextToUtf8(std::string("\xFF\xFE"
                                     "A\0\x1A\x04"
                                     "B\0",
                                     8)),
              "A\xD0\x9A"
              "B");
}

TEST(CueFrameToSample, IsExactForCdRates) {
    const struct {
        int64_t frames;
        int rate;
        int64_t sample;
    } cases[] = {{75, 44100, 44100},
                 {1, 44100, 588},
                 {1, 48000, 640},
                 {1, 96000, 1280},
                 {(74 * 60 + 59) * 75 + 74, 44100, ((74 * 60 + 59) * 75 + 74) * int64_t{588}},
                 {1, 22050, 294},
                 {1, 8000, 106},
                 // 999999999999999 minutes, which no sample count holds.
                 {999999999999999LL * 60 * 75, 44100, kFarthestSample},
                 {kFarthestSample / 192000 + 1, 192000, kFarthestSample}};
    for (const auto& c : cases) EXPECT_EQ(CueFrameToSample(c.frames, c.rate), c.sample);
    // Tracks that far out begin past the end of their file, one after the other.
    const std::optional<CueSheet> far = ParseCueSheet(
        "FILE \"a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
        "INDEX 01 999999999999998:00:00\nTRACK 03 AUDIO\nINDEX 01 999999999999999:00:00\n",
        nullptr);
    ASSERT_TRUE(far);
    EXPECT_EQ(TrackPartOf(*far, 0, 44100).end, kFarthestSample);
    EXPECT_EQ(TrackPartOf(*far, 1, 44100).start, kFarthestSample);
    EXPECT_EQ(TrackPartOf(*far, 1, 44100).end, -1);
    EXPECT_EQ(TrackPartOf(*far, 2, 44100).start, kFarthestSample);
}

// The exact name is found first of all; otherwise a file with the same base name is taken if it is
// audio. Letter case, the extension and a Windows folder in front of the name do not matter. An
// empty result means that nothing fits.
TEST(FindCueAudio, TakesTheNamedFileOrTheOneWithItsBaseName) {
    // The sheet itself comes before the music and shares its base name, so the search for
    // "Album.wav" must pass over "Album.cue" to reach "Album.flac".
    const std::vector<std::string> folder = {"Album.cue", "Album.flac", "cover.jpg", "Other.WAV",
                                             "Live.ape"};
    const struct {
        const char* named;
        const char* found;
    } cases[] = {
        {"Album.flac", "Album.flac"},
        {"Album.wav", "Album.flac"},  // compressed after the rip
        {"other.wav", "Other.WAV"},
        {"C:\\Rips\\Live.wav", "Live.ape"},
        {"Album", "Album.flac"},
        {"Missing.flac", ""},
        {"cover.wav", ""},  // a picture is no audio
    };
    for (const auto& c : cases) EXPECT_EQ(FindCueAudio(c.named, folder), c.found) << c.named;
}

// A sheet's tracks, their parts and their tags are cases of their own (tests/data/cue).
TEST(TrackRowName, NamesAnUntitledTrackAndMendsASlash) {
    CueTrack untitled;
    untitled.number = 12;
    EXPECT_EQ(TrackRowName(untitled), "12 Track 12");
    untitled.title = "AC/DC";
    EXPECT_EQ(TrackRowName(untitled), "12 AC-DC");
    EXPECT_FALSE(PartOfText(""));
    EXPECT_FALSE(PartOfText("12"));
    EXPECT_FALSE(PartOfText("1:2\nno tag"));
    const TrackPart part{10, -1, {{"title", "A=B"}, {"track", "1/2"}}};
    EXPECT_EQ(PartOfText(PartText(part)), part);
}

// A track's fields for names from tags, in one line: title, artist, album, album
// artist, genre, number/count, year, disc.
std::string Fields(const SourceTags& t) {
    return t.title + " | " + t.artist + " | " + t.album + " | " + t.albumArtist + " | " + t.genre +
           " | " + std::to_string(t.track) + "/" + std::to_string(t.trackTotal) + " | " +
           std::to_string(t.year) + " | " + std::to_string(t.disc);
}

// Names from tags read a track's fields from its sheet, and the album file's tags only
// where the sheet says nothing.
TEST(TrackTags, TheSheetsFieldsOverTheAlbumFilesTags) {
    SourceTags file;
    file.title = "Whole File";
    file.artist = "File Artist";
    file.album = "File Album";
    file.albumArtist = "File Album Artist";
    file.genre = "File Genre";
    file.track = 1;
    file.disc = 2;
    file.year = 1980;
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> sheet;
        std::optional<SourceTags> file;
        const char* fields;
    } cases[] = {
        {"every field from the sheet",
         {{"title", "First"},
          {"artist", "Guest"},
          {"album", "Cue Album"},
          {"album_artist", "Cue Band"},
          {"composer", "Someone"},
          {"track", "5/12"},
          {"date", "1999"},
          {"genre", "Jazz"}},
         file,
         "First | Guest | Cue Album | Cue Band | Jazz | 5/12 | 1999 | 2"},
        {"what the sheet leaves out comes from the file",
         {{"title", "Only"}, {"track", "2/9"}},
         file,
         "Only | File Artist | File Album | File Album Artist | File Genre | 2/9 | 1980 | 2"},
        {"a track without a title is no copy of the file's",
         {{"album", "Cue Album"}, {"track", "7/9"}},
         file,
         "Track 7 | File Artist | Cue Album | File Album Artist | File Genre | 7/9 | 1980 | 2"},
        {"a full date, and an album file without tags",
         {{"title", "T"}, {"track", "3/3"}, {"date", "2003-05-17"}},
         std::nullopt,
         "T |  |  |  |  | 3/3 | 2003 | 0"},
        {"a date without a year keeps the file's",
         {{"title", "T"}, {"track", "1/1"}, {"date", "unknown"}},
         file,
         "T | File Artist | File Album | File Album Artist | File Genre | 1/1 | 1980 | 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fields(TrackTags({0, -1, c.sheet}, c.file)), c.fields) << c.what;
}

// The number is the part of the track tag before the slash, padded to two digits: "3/12" gives
// #03, while 104 keeps its three. The order of the tags does not matter, and without a title the
// label ends after the number.
TEST(TrackLabel, NamesTheTrackBesideItsAlbum) {
    const struct {
        TrackPart part;
        const char* label;
    } cases[] = {
        {{0, 10, {{"title", "Opening"}, {"track", "3/12"}}}, "/m/Album.flac #03 Opening"},
        {{0, 10, {{"track", "12/12"}, {"title", "AC/DC"}}}, "/m/Album.flac #12 AC/DC"},
        {{0, -1, {{"track", "7/9"}}}, "/m/Album.flac #07"},
        {{0, -1, {{"track", "104/120"}, {"title", "x"}}}, "/m/Album.flac #104 x"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackLabel("/m/Album.flac", c.part), c.label);
}

TEST(TrackDetailLines, ShowTheSheetsTagsThePartsLengthAndWhichFileItIsATrackOf) {
    SourceTags album;
    album.title = "Whole File";
    album.artist = "The Band";
    album.album = "Ripped";
    album.comment = "kept";
    album.lengthMs = 10 * 60 * 1000;
    album.sampleRate = 44100;
    album.channels = 2;
    album.bitsPerSample = 16;
    album.codec = "FLAC";
    album.bitrate = 905;  // the album file's, which its tracks share
    const std::string format = "Format: FLAC, 44.1 kHz, 16 bit, stereo";
    const std::string bitrate = "Bitrate: 905 Kbps";
    const struct {
        const char* label;
        int rate;
        TrackPart part;
        std::vector<std::string> lines;
    } cases[] = {
        {"a part in the middle",
         44100,
         {60 * 44100,
          4 * 60 * 44100 + 30 * 44100,
          {{"title", "One"}, {"artist", "Guest"}, {"album", "Live"}, {"track", "2/12"}}},
         {"Title: One", "Author: Guest", "Album: Live", "Comment: kept", "Length: 3:30", format,
          bitrate, "Track 2 of Album.flac (300.00 MB)"}},
        {"the last track, to the end of the file",
         44100,
         {9 * 60 * 44100, -1, {{"title", "Last"}, {"track", "12/12"}}},
         {"Title: Last", "Author: The Band", "Album: Ripped", "Comment: kept", "Length: 1:00",
          format, bitrate, "Track 12 of Album.flac (300.00 MB)"}},
        {"a rate that is not known has no length",
         0,
         {0, 44100, {{"title", "Two"}}},
         {"Title: Two", "Author: The Band", "Album: Ripped", "Comment: kept",
          "Format: FLAC, 16 bit, stereo", bitrate, "A track of Album.flac (300.00 MB)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SourceTags tags = album;
        tags.sampleRate = c.rate;
        const std::vector<std::string> lines =
            TrackDetailLines(tags, c.part, "Album.flac", 300LL * 1048576);
        EXPECT_EQ(lines, c.lines);
        // The album file's size is never shown as the track's own.
        for (const std::string& line : lines) EXPECT_NE(line.rfind("Filesize:", 0), 0u) << line;
    }
}

}  // namespace
