// CUE sheets as rippers write them: where each track lies, in which file, with which
// tags, and in which encoding.
#include <gtest/gtest.h>

#include "filelist/cue_rules.h"
#include "filelist/details_rules.h"
#include "platform/posix/text_encoding.h"

using namespace vk;

namespace {

struct Expected {
    int number;
    size_t file;
    const char* title;
    const char* performer;
    int64_t from, to;
};

struct SheetCase {
    const char* name;
    const char* text;
    std::vector<const char*> files;
    std::vector<Expected> tracks;
    const char* error;  // a part of the reason; nullptr: the sheet parses
};

const char* const kPregaps =
    "REM GENRE Rock\n"
    "REM DATE 1997\n"
    "REM DISCID 8A0B5C0B\n"
    "REM COMMENT \"ExactAudioCopy v1.6\"\n"
    "PERFORMER \"The Band\"\n"
    "TITLE \"Live at Home\"\n"
    "FILE \"Live at Home.flac\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Opening\"\n"
    "    PERFORMER \"The Band & Guest\"\n"
    "    SONGWRITER \"Someone\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Second\"\n"
    "    INDEX 00 03:58:40\n"
    "    INDEX 01 04:00:00\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Third\"\n"
    "    INDEX 00 07:10:74\n"
    "    INDEX 01 07:12:01\n";

const SheetCase kSheets[] = {
    {"pregaps belong to the track before",
     kPregaps,
     {"Live at Home.flac"},
     {{1, 0, "Opening", "The Band & Guest", 0, 4 * 60 * 75},
      {2, 0, "Second", "", 4 * 60 * 75, (7 * 60 + 12) * 75 + 1},
      {3, 0, "Third", "", (7 * 60 + 12) * 75 + 1, -1}},
     nullptr},
    {"CRLF line ends and a UTF-8 byte order mark",
     nullptr,  // filled from kBom below
     {"\xC3\x81g\xC3\xA6tis byrjun.flac"},
     {{1, 0, "Intro", "", 0, (60 + 36) * 75 + 10},
      {2, 0, "Svefn-g-englar", "", (60 + 36) * 75 + 10, -1}},
     nullptr},
    {"several FILEs, a pregap left at the end of the file before",
     "FILE \"01 One.wav\" WAVE\n"
     "  TRACK 01 AUDIO\n"
     "    TITLE \"One\"\n"
     "    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n"
     "    TITLE \"Two\"\n"
     "    INDEX 00 03:00:00\n"
     "FILE \"02 Two.wav\" WAVE\n"
     "    INDEX 01 00:00:00\n"
     "  TRACK 03 AUDIO\n"
     "    TITLE \"Three\"\n"
     "    INDEX 01 02:00:00\n",
     {"01 One.wav", "02 Two.wav"},
     {{1, 0, "One", "", 0, -1},
      {2, 1, "Two", "", 0, 2 * 60 * 75},
      {3, 1, "Three", "", 2 * 60 * 75, -1}},
     nullptr},
    {"several FILEs, a pregap at the start of the next file goes with it",
     "FILE \"a.flac\" WAVE\n"
     "  TRACK 01 AUDIO\n"
     "    INDEX 01 00:00:00\n"
     "FILE \"b.flac\" WAVE\n"
     "  TRACK 02 AUDIO\n"
     "    INDEX 00 00:00:00\n"
     "    INDEX 01 00:02:00\n",
     {"a.flac", "b.flac"},
     {{1, 0, "", "", 0, -1}, {2, 1, "", "", 0, -1}},
     nullptr},
    {"an unquoted file name, lower-case keywords, minutes past 99, a data track",
     "file Album Side A.ape WAVE\n"
     "track 1 audio\n"
     "index 01 00:00:00\n"
     "track 2 audio\n"
     "index 01 120:00:00\n"
     "TRACK 03 MODE1/2352\n"
     "INDEX 01 130:00:00\n",
     {"Album Side A.ape"},
     {{1, 0, "", "", 0, 120 * 60 * 75}, {2, 0, "", "", 120 * 60 * 75, 130 * 60 * 75}},
     nullptr},
    {"no FILE", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", {}, {}, "line 1: TRACK before any FILE"},
    {"no track", "FILE \"a.flac\" WAVE\n", {}, {}, "no audio TRACK"},
    {"a track without INDEX 01",
     "FILE \"a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 01:00:00\n",
     {},
     {},
     "line 4: track 2 has no INDEX 01"},
    {"frames past 74",
     "FILE \"a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n",
     {},
     {},
     "line 3: \"00:00:75\" is no mm:ss:ff time"},
    {"tracks out of order",
     "FILE \"a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 02:00:00\nTRACK 02 AUDIO\nINDEX 01 01:00:00\n",
     {},
     {},
     "line 4: track 2 begins before track 1 ends"},
    {"not a sheet at all", "\x89PNG\r\n\x1A\n", {}, {}, "no FILE line"},
};

const char* const kBom =
    "\xEF\xBB\xBFPERFORMER \"Sigur R\xC3\xB3s\"\r\nTITLE \"\xC3\x81g\xC3\xA6tis byrjun\"\r\nREM "
    "DATE 1999\r\nREM GENRE \"Post-Rock\"\r\nFILE \"\xC3\x81g\xC3\xA6tis byrjun.flac\" WAVE\r\n  "
    "TRACK 01 AUDIO\r\n    TITLE \"Intro\"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    "
    "TITLE \"Svefn-g-englar\"\r\n    INDEX 01 01:36:10\r\n";

TEST(ParseCueSheet, ReadsTheShapesRealSheetsHave) {
    for (const SheetCase& c : kSheets) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<CueSheet> sheet =
            ParseCueSheet(TextToUtf8(c.text ? c.text : kBom), &error);
        if (c.error) {
            EXPECT_FALSE(sheet);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(sheet) << error;
        EXPECT_EQ(sheet->files, std::vector<std::string>(c.files.begin(), c.files.end()));
        ASSERT_EQ(sheet->tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const CueTrack& got = sheet->tracks[i];
            const Expected& want = c.tracks[i];
            SCOPED_TRACE(want.number);
            EXPECT_EQ(got.number, want.number);
            EXPECT_EQ(got.file, want.file);
            EXPECT_EQ(got.title, want.title);
            EXPECT_EQ(got.performer, want.performer);
            EXPECT_EQ(got.from, want.from);
            EXPECT_EQ(got.to, want.to);
        }
    }
}

TEST(ParseCueSheet, TakesAlbumAndRemFieldsApartFromTracks) {
    const std::optional<CueSheet> sheet = ParseCueSheet(kPregaps, nullptr);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, "Live at Home");
    EXPECT_EQ(sheet->performer, "The Band");
    EXPECT_EQ(sheet->date, "1997");
    EXPECT_EQ(sheet->genre, "Rock");
    EXPECT_EQ(sheet->discId, "8A0B5C0B");
    EXPECT_EQ(sheet->comment, "ExactAudioCopy v1.6");
    EXPECT_EQ(sheet->tracks[0].songwriter, "Someone");
    EXPECT_EQ(sheet->songwriter, "");
}

TEST(TextToUtf8, ReadsLegacyCodePagesAsTheirUtf8) {
    const struct {
        const char* name;
        const char* legacy;
        const char* utf8;
    } cases[] = {
        {"CP1251",
         "PERFORMER \"\xCA\xE8\xED\xEE\"\nTITLE \"\xC3\xF0\xF3\xEF\xEF\xE0 "
         "\xEA\xF0\xEE\xE2\xE8\"\nFILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE "
         "\"\xC3\xF0\xF3\xEF\xEF\xE0 \xEA\xF0\xEE\xE2\xE8\"\n    INDEX 01 00:00:00\n  TRACK 02 "
         "AUDIO\n    TITLE \"\xC7\xE0\xEA\xF0\xEE\xE9 \xE7\xE0 \xEC\xED\xEE\xE9 "
         "\xE4\xE2\xE5\xF0\xFC, \xFF \xF3\xF5\xEE\xE6\xF3\"\n    INDEX 01 04:45:00\n",
         "PERFORMER \"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\"\nTITLE "
         "\"\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8\"\nFILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n "
         "   TITLE \"\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    "
         "TITLE \"\xD0\x97\xD0\xB0\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB9 \xD0\xB7\xD0\xB0 "
         "\xD0\xBC\xD0\xBD\xD0\xBE\xD0\xB9 \xD0\xB4\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8C, \xD1\x8F "
         "\xD1\x83\xD1\x85\xD0\xBE\xD0\xB6\xD1\x83\"\n    INDEX 01 04:45:00\n"},
        {"Shift-JIS",
         "PERFORMER \"\x8D\xE2\x96{\x97\xB4\x88\xEA\"\nTITLE "
         "\"\x90\xED\x8F\xEA\x82\xCC\x83\x81\x83\x8A\x81[\x83N\x83\x8A\x83X\x83}\x83X\"\nFILE "
         "\"album.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE "
         "\"\x90\xED\x8F\xEA\x82\xCC\x83\x81\x83\x8A\x81[\x83N\x83\x8A\x83X\x83}\x83X\"\n    INDEX "
         "01 00:00:00\n  TRACK 02 AUDIO\n    TITLE "
         "\"\x93\x8C\x8B\x9E\x82\xCC\x96\xE9\x82\xCD\x90\xC3\x82\xA9\x82\xC9\x8DX\x82\xAF\x82\xC4"
         "\x82\xA2\x82\xAD\"\n    INDEX 01 04:45:00\n",
         "PERFORMER \"\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80\"\nTITLE "
         "\"\xE6\x88\xA6\xE5\xA0\xB4\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xAA\xE3\x83\xBC\xE3\x82\xAF"
         "\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x9E\xE3\x82\xB9\"\nFILE \"album.flac\" WAVE\n  TRACK 01 "
         "AUDIO\n    TITLE "
         "\"\xE6\x88\xA6\xE5\xA0\xB4\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xAA\xE3\x83\xBC\xE3\x82\xAF"
         "\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x9E\xE3\x82\xB9\"\n    INDEX 01 00:00:00\n  TRACK 02 "
         "AUDIO\n    TITLE "
         "\"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C\xE3\x81\xAF\xE9\x9D\x99\xE3\x81\x8B"
         "\xE3\x81\xAB\xE6\x9B\xB4\xE3\x81\x91\xE3\x81\xA6\xE3\x81\x84\xE3\x81\x8F\"\n    INDEX 01 "
         "04:45:00\n"},
        {"UTF-8 stays",
         "PERFORMER \"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\"\nTITLE "
         "\"\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8\"\nFILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n "
         "   TITLE \"\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    "
         "TITLE \"\xD0\x97\xD0\xB0\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB9 \xD0\xB7\xD0\xB0 "
         "\xD0\xBC\xD0\xBD\xD0\xBE\xD0\xB9 \xD0\xB4\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8C, \xD1\x8F "
         "\xD1\x83\xD1\x85\xD0\xBE\xD0\xB6\xD1\x83\"\n    INDEX 01 04:45:00\n",
         "PERFORMER \"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\"\nTITLE "
         "\"\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8\"\nFILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n "
         "   TITLE \"\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
         "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    "
         "TITLE \"\xD0\x97\xD0\xB0\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB9 \xD0\xB7\xD0\xB0 "
         "\xD0\xBC\xD0\xBD\xD0\xBE\xD0\xB9 \xD0\xB4\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8C, \xD1\x8F "
         "\xD1\x83\xD1\x85\xD0\xBE\xD0\xB6\xD1\x83\"\n    INDEX 01 04:45:00\n"},
        {"UTF-16 with its byte order mark",
         "\xFF\xFE"
         "A\0\x1A\x04"
         "B\0",
         "A\xD0\x9A"
         "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string legacy = c.name == std::string("UTF-16 with its byte order mark")
                                       ? std::string(c.legacy, 8)
                                       : std::string(c.legacy);
        EXPECT_EQ(TextToUtf8(legacy), c.utf8);
    }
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

TEST(FindCueAudio, TakesTheNamedFileOrTheOneWithItsBaseName) {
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

TEST(TrackPartOf, CutsInSamplesAndTagsFromTheSheet) {
    const std::optional<CueSheet> sheet = ParseCueSheet(kPregaps, nullptr);
    ASSERT_TRUE(sheet);
    const struct {
        size_t index;
        int rate;
        TrackPart part;
        const char* name;
    } cases[] = {
        {0,
         44100,
         {0,
          4 * 60 * 44100,
          {{"title", "Opening"},
           {"artist", "The Band & Guest"},
           {"album", "Live at Home"},
           {"album_artist", "The Band"},
           {"composer", "Someone"},
           {"track", "1/3"},
           {"date", "1997"},
           {"genre", "Rock"}}},
         "01 Opening"},
        {2,
         48000,
         {((7 * 60 + 12) * 75 + 1) * 640LL,
          -1,
          {{"title", "Third"},
           {"artist", "The Band"},
           {"album", "Live at Home"},
           {"album_artist", "The Band"},
           {"track", "3/3"},
           {"date", "1997"},
           {"genre", "Rock"}}},
         "03 Third"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackPart part = TrackPartOf(*sheet, c.index, c.rate);
        EXPECT_EQ(part.start, c.part.start);
        EXPECT_EQ(part.end, c.part.end);
        EXPECT_EQ(part.tags, c.part.tags);
        EXPECT_EQ(TrackRowName(sheet->tracks[c.index]), c.name);
        // The list's cell gives the same part back.
        EXPECT_EQ(PartOfText(PartText(part)), part);
    }
    CueTrack untitled;
    untitled.number = 12;
    EXPECT_EQ(TrackRowName(untitled), "12 Track 12");
    untitled.title = "AC/DC";
    EXPECT_EQ(TrackRowName(untitled), "12 AC-DC");
    EXPECT_FALSE(PartOfText(""));
    EXPECT_FALSE(PartOfText("12"));
    EXPECT_FALSE(PartOfText("1:2\nno tag"));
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

TEST(TrackDetailLines, ShowTheSheetsTagsAndThePartsLength) {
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
    const std::string format = "Format: FLAC, 44.1 kHz, 16 bit, stereo";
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
          {{"title", "One"}, {"artist", "Guest"}, {"album", "Live"}}},
         {"Title: One", "Author: Guest", "Album: Live", "Comment: kept", "Length: 3:30", format}},
        {"the last track, to the end of the file",
         44100,
         {9 * 60 * 44100, -1, {{"title", "Last"}}},
         {"Title: Last", "Author: The Band", "Album: Ripped", "Comment: kept", "Length: 1:00",
          format}},
        {"a rate that is not known has no length",
         0,
         {0, 44100, {{"title", "Two"}}},
         {"Title: Two", "Author: The Band", "Album: Ripped", "Comment: kept",
          "Format: FLAC, 16 bit, stereo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SourceTags tags = album;
        tags.sampleRate = c.rate;
        std::vector<std::string> expected = c.lines;
        expected.push_back(FileSizeLine(123456));
        EXPECT_EQ(TrackDetailLines(tags, c.part, 123456), expected);
    }
}

}  // namespace
