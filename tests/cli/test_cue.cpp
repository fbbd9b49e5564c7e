// Albums kept as one file with a CUE sheet, converted from the command line: one output
// per track, cut to the sample, tagged from the sheet over the file's own tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "cli/batch_process.h"

namespace {

using namespace cli_test;

// The sheet names "Album.wav": the rip was compressed afterwards and the sheet left as
// it was. CRLF line ends, a pregap before track 2, a '/' in a title.
const char* const kSheet =
    "REM GENRE \"Ambient\"\r\n"
    "REM DATE 2001\r\n"
    "PERFORMER \"The Band\"\r\n"
    "TITLE \"Whole Album\"\r\n"
    "FILE \"Album.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"Opening\"\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    TITLE \"Second\"\r\n"
    "    PERFORMER \"Guest\"\r\n"
    "    INDEX 00 00:04:10\r\n"
    "    INDEX 01 00:04:37\r\n"
    "  TRACK 03 AUDIO\r\n"
    "    TITLE \"A/B\"\r\n"
    "    INDEX 01 00:09:01\r\n";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The decoded audio as 16-bit PCM.
std::string Pcm(const std::string& file, const std::string& raw) {
    std::string out;
    EXPECT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "file:" + file, "-f",
                          "s16le", "file:" + raw},
                         &out),
              0)
        << out;
    return ReadAll(raw);
}

// The container's tags, keys in lower case, and the stream's length in samples.
std::map<std::string, std::string> Tags(const std::string& file) {
    std::string out;
    RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags:stream=duration_ts", "-of",
                "default=nw=1", "file:" + file},
               &out);
    std::map<std::string, std::string> tags;
    for (const std::string& line : Lines(out)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        if (key.rfind("TAG:", 0) == 0) key = key.substr(4);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

TEST_F(CommandLineBatch, ACueSheetSplitsItsAlbumIntoTaggedTracksToTheSample) {
    const struct {
        const char* source;
        const char* codec;
        const char* sampleFormat;  // 16 bits, as the encoder takes them
    } sources[] = {{"Album.flac", "flac", "s16"}, {"Album.wv", "wavpack", "s16p"}};
    for (const auto& s : sources) {
        SCOPED_TRACE(s.source);
        const std::string m = tmp / (std::string("music-") + s.codec) + "/";
        MakeDirs(m);
        std::string out;
        ASSERT_EQ(RunProgram({"ffmpeg",
                              "-nostdin",
                              "-v",
                              "error",
                              "-f",
                              "lavfi",
                              "-i",
                              "anoisesrc=d=12:r=44100:seed=7",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=f=330:d=12:r=44100",
                              "-filter_complex",
                              "[0][1]amerge=inputs=2",
                              "-sample_fmt",
                              s.sampleFormat,
                              "-c:a",
                              s.codec,
                              "-metadata",
                              "title=Whole file",
                              "-metadata",
                              "comment=kept from the source",
                              "file:" + m + s.source},
                             &out),
                  0)
            << out;
        WriteFile(m + "Album.cue", kSheet);
        const std::string dest = tmp / (std::string("out-") + s.codec);
        const Result r = Run(
            {"--convert", "--format", "flac", "--quality", "128", "--stereo", "--dest", dest, m});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(FilesBelow(dest),
                  (std::set<std::string>{"01 Opening.flac", "02 Second.flac", "03 A-B.flac"}))
            << r.err;
        // Each result line names its track, not only the album every track comes from.
        const std::vector<std::string> lines = Lines(r.err);
        for (const char* track : {" #01 Opening: ok", " #02 Second: ok", " #03 A/B: ok"})
            EXPECT_EQ(std::count(lines.begin(), lines.end(), m + s.source + track), 1)
                << track << "\n"
                << r.err;

        // Track by track, the decoded tracks are the decoded album: nothing lost or
        // repeated at a boundary, each boundary where the sheet puts it.
        const std::string whole = Pcm(m + s.source, tmp / "whole.raw");
        ASSERT_EQ(whole.size(), 12u * 44100 * 4);
        const struct {
            const char* name;
            const char* title;
            const char* artist;
            long long samples;
        } tracks[] = {{"01 Opening.flac", "Opening", "The Band", (4 * 75 + 37) * 588LL},
                      {"02 Second.flac", "Second", "Guest", (5 * 75 - 36) * 588LL},
                      {"03 A-B.flac", "A/B", "The Band", 12 * 44100LL - (9 * 75 + 1) * 588LL}};
        std::string joined;
        int number = 0;
        for (const auto& t : tracks) {
            SCOPED_TRACE(t.name);
            ++number;
            const std::string file = dest + "/" + t.name;
            const std::string pcm = Pcm(file, tmp / "track.raw");
            EXPECT_EQ(static_cast<long long>(pcm.size()), t.samples * 4);
            joined += pcm;
            std::map<std::string, std::string> tags = Tags(file);
            EXPECT_EQ(tags["duration_ts"], std::to_string(t.samples));
            EXPECT_EQ(tags["title"], t.title);
            EXPECT_EQ(tags["artist"], t.artist);
            EXPECT_EQ(tags["album"], "Whole Album");
            EXPECT_EQ(tags["album_artist"], "The Band");
            EXPECT_EQ(tags["track"], std::to_string(number));
            EXPECT_EQ(tags["tracktotal"], "3");
            EXPECT_EQ(tags["date"], "2001");
            EXPECT_EQ(tags["genre"], "Ambient");
            EXPECT_EQ(tags["comment"], "kept from the source");
        }
        EXPECT_TRUE(joined == whole) << "the tracks are not the album, sample for sample";
    }
}

TEST_F(CommandLineBatch, ASheetWhoseAudioIsMissingLeavesTheFilesAsTheyAreAndSaysWhy) {
    const std::string m = tmp / "music/";
    Tone(m + "Other.flac", 1.0);
    WriteFile(m + "Gone.cue",
              "FILE \"Gone.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
              "TRACK 02 AUDIO\nINDEX 01 00:00:30\n");
    WriteFile(m + "Broken.cue", "TRACK 01 AUDIO\n");
    const std::string dest = tmp / "out";
    const Result r = Run({"--convert", "--format", "flac", "--dest", dest, m});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FilesBelow(dest), std::set<std::string>{"Other.flac"});
    const std::vector<std::string> lines = Lines(r.err);
    const auto said = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_EQ(said("Gone.cue: the audio file \"Gone.flac\" is not there"), 1) << r.err;
    EXPECT_EQ(said("Broken.cue: line 1: TRACK before any FILE"), 1) << r.err;
}

// Names from tags give each track its own name from the sheet, whether the album file
// has tags of its own or none.
TEST_F(CommandLineBatch, NamesFromTagsAreEachTracksOwnFromTheSheet) {
    const std::string sheet =
        "PERFORMER \"Cue Band\"\nTITLE \"Cue Album\"\nFILE \"Album.flac\" WAVE\n"
        "TRACK 01 AUDIO\nTITLE \"First\"\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nTITLE \"Second\"\nINDEX 01 00:00:40\n";
    const struct {
        const char* what;
        std::vector<std::string> tags;
    } cases[] = {
        {"an album file without tags", {}},
        {"a tagged album file",
         {"-metadata", "album=File Album", "-metadata", "title=Whole File", "-metadata",
          "track=1"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string m = tmp / ("album-" + std::to_string(++n)) + "/";
        std::vector<std::string> codec = {"-c:a", "flac"};
        codec.insert(codec.end(), c.tags.begin(), c.tags.end());
        Tone(m + "Album.flac", 1.0, codec);
        WriteFile(m + "Album.cue", sheet);
        const std::string dest = tmp / ("out-" + std::to_string(n));
        const Result r = Run({"--convert", "--format", "mp3", "--name",
                              "{albumartist}/{album}/{track:02} {title}", "--dest", dest, m});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(FilesBelow(dest), (std::set<std::string>{"Cue Band/Cue Album/01 First.mp3",
                                                           "Cue Band/Cue Album/02 Second.mp3"}))
            << r.err;
    }
}

// The first picture a file holds, as its bytes; empty when it holds none.
std::string Picture(const std::string& file, const std::string& out) {
    std::string log;
    if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "file:" + file, "-map",
                    "0:v:0", "-c", "copy", "-frames:v", "1", "-f", "image2pipe", "file:" + out},
                   &log) != 0)
        return {};
    return ReadAll(out);
}

TEST_F(CommandLineBatch, EveryTrackGetsTheAlbumsCoverWhereTheFormatHoldsOne) {
    // Two pictures of their own: the album file's, and one beside it.
    const std::string pictures = tmp / "pictures/";
    MakeDirs(pictures);
    std::string out;
    for (const char* colour : {"red", "blue"})
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              std::string("color=c=") + colour + ":s=48x48", "-frames:v", "1",
                              "file:" + pictures + colour + ".jpg"},
                             &out),
                  0)
            << out;
    const std::string own = ReadAll(pictures + "blue.jpg");
    const std::string besideIt = ReadAll(pictures + "red.jpg");
    ASSERT_FALSE(own.empty());
    ASSERT_NE(own, besideIt);
    Tone(pictures + "plain.flac", 6.0, {"-ar", "44100", "-c:a", "flac"});
    const std::string sheet =
        "TITLE \"Covered\"\nFILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\n"
        "INDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:03:10\n";

    const struct {
        const char* album;   // what the album's folder holds
        const char* beside;  // the picture's name beside the album file; "" for none
        bool embedded;       // the album file holds the other picture
        const char* format;
        const char* ext;
        bool holdsCover;
        bool broken = false;  // the picture beside the album is no picture
    } cases[] = {
        {"own cover, FLAC", "cover.jpg", true, "FLAC", "flac", true},
        {"own cover, MP3", "", true, "MP3", "mp3", true},
        {"own cover, Opus", "", true, "Opus", "opus", true},
        {"beside, FLAC", "Folder.JPG", false, "FLAC", "flac", true},
        {"beside, MP3", "cover.jpg", false, "MP3", "mp3", true},
        {"beside, AAC", "COVER.jpg", false, "AAC", "m4a", true},
        {"beside, Opus", "folder.jpg", false, "Opus", "opus", true},
        {"beside, WavPack", "cover.jpg", false, "WavPack", "wv", false},
        {"not a cover's name", "front.jpg", false, "FLAC", "flac", false},
        // A picture that cannot be read costs the tracks their cover, not their audio.
        {"broken picture", "cover.jpg", false, "MP3", "mp3", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.album);
        const std::string m = tmp / ("album-" + std::to_string(++n)) + "/";
        MakeDirs(m);
        if (c.embedded) {
            ASSERT_EQ(
                RunProgram(
                    {"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + pictures + "plain.flac",
                     "-i", "file:" + pictures + "blue.jpg", "-map", "0", "-map", "1", "-c", "copy",
                     "-disposition:v", "attached_pic", "file:" + m + "Album.flac"},
                    &out),
                0)
                << out;
        } else {
            fs::copy_file(pictures + "plain.flac", m + "Album.flac");
        }
        if (c.broken)
            WriteFile(m + c.beside, "not a picture");
        else if (*c.beside)
            fs::copy_file(pictures + "red.jpg", m + c.beside);
        WriteFile(m + "Album.cue", sheet);
        const std::string dest = tmp / ("out-" + std::to_string(n));
        const Result r = Run(
            {"--convert", "--format", c.format, "--quality", "128", "--stereo", "--dest", dest, m});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string expected = !c.holdsCover ? "" : c.embedded ? own : besideIt;
        for (const char* track : {"01 One.", "02 Two."}) {
            SCOPED_TRACE(track);
            const std::string file = dest + "/" + track + c.ext;
            ASSERT_TRUE(fs::exists(file)) << r.err;
            EXPECT_TRUE(Picture(file, tmp / "picture.out") == expected)
                << "not the album's cover, or a cover where none belongs";
            // The picture takes nothing from the track's audio.
            EXPECT_NEAR(std::stod(Probe(file)["duration"]),
                        std::string(track) == "01 One." ? 3.13 : 2.87, 0.1);
        }
    }
}

}  // namespace
