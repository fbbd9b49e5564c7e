// Albums kept as one file with a CUE sheet, converted from the command line: every
// track gets the album's cover. How sheets are read, split and tagged are cases of
// their own, in tests/data/cue.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli/batch_process.h"

namespace {

using namespace cli_test;

// Reads bytes as they are, without skipping white space. A file that can't be opened gives an
// empty string and no failure, so callers check the size or compare the content.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first picture a file holds, as its bytes; empty when it holds none.
std::string Picture(const std::string& file, const std::string& out) {
    std::string log;
    // ffmpeg shows an embedded picture as a video stream, and "-c copy" hands over its bytes
    // unchanged. With no such stream the mapping fails. Returning at once then also avoids reading
    // a picture left in the same output file by an earlier call.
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
    // Blue is embedded and red lies beside the album, so the bytes tell where a track's cover came
    // from. That works only while the two differ, hence the check below.
    const std::string own = ReadAll(pictures + "blue.jpg");
    const std::string besideIt = ReadAll(pictures + "red.jpg");
    ASSERT_FALSE(own.empty());
    ASSERT_NE(own, besideIt);
    Tone(pictures + "plain.flac", 6.0, {"-ar", "44100", "-c:a", "flac"});
    // Track 2 starts at 00:03:10, which is 235 frames or 3.13 seconds, and leaves 2.87 of the six.
    const std::string sheet =
        "TITLE \"Covered\"\nFILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\n"
        "INDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:03:10\n";

    const struct {
        const char* album;   // what the album's folder holds
        const char* beside;  // the picture's name beside the album file; "" for none
        bool embedded;       // the album file holds the other picture
        const char* format;
        const char* ext;
        // False when the format takes no cover here, as with WavPack, but also when the picture's
        // name isn't a cover's or its content is broken.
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
            // The streams are copied, not encoded again, so the embedded picture stays byte for
            // byte the blue.jpg it is compared with later.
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
        // Holds for the broken picture too: it mustn't turn into a failed run.
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string expected = !c.holdsCover ? "" : c.embedded ? own : besideIt;
        for (const char* track : {"01 One.", "02 Two."}) {
            SCOPED_TRACE(track);
            const std::string file = dest + "/" + track + c.ext;
            // Has to stop the test here: Picture() also returns an empty string for a missing
            // file, which would pass as "no cover" in the cases that expect none.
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
