// The details panel's lines from real tags (ID3v2, Vorbis comments, MP4, APE, ASF) in
// Unicode, the ID3v1-only case as it always was, and broken files read safely.
#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <random>

#include "filelist/details_rules.h"
#include "filelist/file_details.h"
#include "platform/posix/files.h"
#include "support/support.h"

using namespace vk;

namespace {

const std::string kTitle = "\xC3\x89lectrique \xC3\x96l";  // "Électrique Öl"
const std::string kArtist = "Bj\xC3\xB6rk & \xE6\x9B\xB2";
const std::string kAlbum = "Caf\xC3\xA9 Cr\xC3\xA8me";
const std::string kComment =
    "Gr\xC3\xBC\xC3\x9F"
    "e";

void Make(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v",
                                     "error",  "-y",       "-f",
                                     "lavfi",  "-i",       "sine=f=440:d=2:sample_rate=44100"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("file:" + path);
    std::string out;
    ASSERT_EQ(RunProgram(argv, &out), 0) << out;
}

std::vector<std::string> Tagged() {
    return {"-metadata", "title=" + kTitle, "-metadata", "artist=" + kArtist,
            "-metadata", "album=" + kAlbum, "-metadata", "comment=" + kComment};
}

std::vector<std::string> LinesOf(const std::string& path) {
    Id3v1Tag tag;
    ReadId3v1Tag(path, tag);
    return FileDetailLines(path, tag, FileSizeOf(path));
}

TEST(FileDetailLines, ShowEveryTagKindInUnicode) {
    TempDir temp;
    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* format;  // the "Format: " line
        bool bitrate;        // a "Bitrate: " line
    };
    const Case cases[] = {
        {"id3v2.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "MP3, 44.1 kHz, mono", true},
        {"both.mp3", {"-c:a", "libmp3lame", "-write_id3v1", "1"}, "MP3, 44.1 kHz, mono", true},
        {"vorbis.flac", {"-c:a", "flac", "-ac", "2"}, "FLAC, 44.1 kHz, 16 bit, stereo", true},
        {"vorbis.ogg", {"-c:a", "libvorbis"}, "Vorbis, 44.1 kHz, mono", true},
        {"opus.opus", {"-c:a", "libopus"}, "Opus, 48 kHz, mono", true},
        {"mp4.m4a", {"-c:a", "aac", "-ac", "2"}, "AAC, 44.1 kHz, stereo", true},
        {"alac.m4a", {"-c:a", "alac", "-sample_fmt", "s32p"}, "ALAC, 44.1 kHz, 24 bit, mono", true},
        {"ape.wv", {"-c:a", "wavpack"}, "WavPack, 44.1 kHz, 16 bit, mono", true},
        {"asf.wma", {"-c:a", "wmav2"}, "WMA, 44.1 kHz, mono", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = temp / c.file;
        std::vector<std::string> options = c.options;
        for (const std::string& o : Tagged()) options.push_back(o);
        Make(path, options);
        const std::vector<std::string> lines = LinesOf(path);
        ASSERT_GE(lines.size(), 7u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "Title: " + kTitle);
        EXPECT_EQ(lines[1], "Author: " + kArtist);
        EXPECT_EQ(lines[2], "Album: " + kAlbum);
        EXPECT_EQ(lines[3], "Comment: " + kComment);
        EXPECT_EQ(lines[4], "Length: 0:02");
        EXPECT_EQ(lines[5], std::string("Format: ") + c.format);
        EXPECT_EQ(lines[6].rfind("Bitrate: ", 0) == 0, c.bitrate);
        EXPECT_EQ(lines.back(), FileSizeLine(FileSizeOf(path)));
    }
}

TEST(FileDetailLines, AnId3v1OnlyFileKeepsItsOwnLines) {
    TempDir temp;
    const std::string path = temp / "v1.mp3";
    // ID3v1 holds Latin-1 bytes, shown as they stand. The engine writes no ID3v1 tag
    // without an ID3v2 one, so the tag is put at the end here.
    Make(path, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0"});
    std::string v1(128, '\0');
    v1.replace(0, 3, "TAG");
    v1.replace(3, 4, "Caf\xE9");
    v1.replace(33, 4, "Band");
    v1[127] = static_cast<char>(255);  // no genre
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << v1;
    }
    Id3v1Tag tag;
    ReadId3v1Tag(path, tag);
    ASSERT_EQ(tag.Tag, "TAG");
    EXPECT_EQ(FileDetailLines(path, tag, FileSizeOf(path)), DetailLines(tag, FileSizeOf(path)));
    EXPECT_EQ(FileDetailLines(path, tag, FileSizeOf(path))[1], "Author: Band");
    // Without any tag, TagLib still tells the length and format; the labels stay empty.
    const std::string bare = temp / "bare.wav";
    Make(bare, {"-c:a", "pcm_s16le"});
    const std::vector<std::string> lines = LinesOf(bare);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"Title: ", "Author: ", "Album: ", "Comment: "}));
    EXPECT_EQ(lines[5], "Format: WAV, 44.1 kHz, 16 bit, mono");
    // Not audio at all: the ID3v1 lines of a file without a block.
    const std::string text = temp / "notes.mp3";
    WriteFile(text, std::string(300, 'x'));
    EXPECT_EQ(LinesOf(text), DetailLines(Id3v1Tag{}, 300));
}

TEST(FileDetailLines, BrokenFilesReadWithoutCrashOrHang) {
    TempDir temp;
    std::vector<std::string> seeds;
    for (const auto& [file, codec] :
         std::vector<std::pair<std::string, std::string>>{{"a.mp3", "libmp3lame"},
                                                          {"a.flac", "flac"},
                                                          {"a.ogg", "libvorbis"},
                                                          {"a.opus", "libopus"},
                                                          {"a.m4a", "aac"},
                                                          {"a.wv", "wavpack"},
                                                          {"a.wma", "wmav2"}}) {
        std::vector<std::string> options = {"-c:a", codec};
        for (const std::string& o : Tagged()) options.push_back(o);
        Make(temp / file, options);
        seeds.push_back(temp / file);
    }
    std::mt19937 random(20261216);
    int mutants = 0;
    for (const std::string& seed : seeds) {
        const std::string bytes = ReadFile(seed);
        const std::string ext = seed.substr(seed.rfind('.'));
        for (int i = 0; i < 50; ++i) {
            std::string m = bytes;
            if (i < 15) {
                // Cut short anywhere, the headers included.
                m.resize(static_cast<size_t>(random()) % (i < 8 ? 512 : m.size()));
            } else {
                // Bytes overwritten, mostly in the headers and tags at the start.
                const int flips = 1 + static_cast<int>(random() % 24);
                const size_t span = i % 2 ? std::min<size_t>(m.size(), 4096) : m.size();
                for (int f = 0; f < flips; ++f)
                    m[static_cast<size_t>(random()) % span] = static_cast<char>(random());
                if (i % 5 == 0) m.resize(m.size() / 2);
            }
            const std::string path = temp / ("m" + std::to_string(mutants++) + ext);
            WriteFile(path, m);
            const auto start = std::chrono::steady_clock::now();
            const std::vector<std::string> lines = LinesOf(path);
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_GE(lines.size(), 5u) << path;
            // A hang is what this guards against (a reader that searched a broken file
            // for minutes); a busy machine or a sanitizer build stays far below this.
            EXPECT_LT(took, std::chrono::seconds(10)) << path << " took too long";
        }
    }
}

}  // namespace
