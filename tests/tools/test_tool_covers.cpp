// The cap for embedded covers through the program and its tools, on both engines: a
// cover larger than the cap is scaled to fit as a JPEG of its own type in every format
// that keeps covers; a smaller one stays byte for byte. The pictures are read back with
// TagLib; and the album step never writes through a hard link.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

#include <memory>

#include "cli/batch_process.h"
#include "support/locale_and_names.h"
#include "tags.h"

namespace {

using namespace cli_test;

// The common form into which the readers below turn TagLib's separate picture classes, so the
// tests compare covers without regard to the container. A type left at -1 tells a test to skip the
// type check.
struct Picture {
    std::string mime;
    int type = -1;  // ID3v2's and FLAC's picture types; MP4 names none
    std::string data;
};

// The explicit size matters: picture data holds zero bytes, and a string built from the pointer
// alone would stop at the first one.
std::string Bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// Serves Ogg Vorbis and Opus as well as FLAC, since TagLib hands out the pictures in a Xiph
// comment as the same class. The bytes are copied because the pointers belong to the open file,
// which is closed when PicturesOf returns.
std::vector<Picture> FromFlac(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    std::vector<Picture> found;
    for (const TagLib::FLAC::Picture* p : pictures)
        found.push_back({p->mimeType().to8Bit(), static_cast<int>(p->type()), Bytes(p->data())});
    return found;
}

// Shared by MP3 and AIFF, which both carry ID3v2 tags. A null tag means the file has none and
// gives an empty list, which the callers' size checks then report.
std::vector<Picture> FromId3(TagLib::ID3v2::Tag* tag) {
    std::vector<Picture> found;
    if (!tag) return found;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            found.push_back({apic->mimeType().to8Bit(), static_cast<int>(apic->type()),
                             Bytes(apic->picture())});
    return found;
}

// Every picture the written file holds, by its kind.
std::vector<Picture> PicturesOf(const std::string& path) {
    // The extension alone picks the reader, in lower case as the tests build it; whatever is not
    // matched below is opened as MP4.
    const std::string ext = path.substr(path.rfind('.') + 1);
    if (ext == "mp3") {
        // The false turns off reading the audio properties, as only the tags are wanted here and
        // in the branches below.
        TagLib::MPEG::File f(path.c_str(), false);
        return FromId3(f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr);
    }
    if (ext == "aiff") {
        TagLib::RIFF::AIFF::File f(path.c_str(), false);
        return FromId3(f.hasID3v2Tag() ? f.tag() : nullptr);
    }
    if (ext == "flac") {
        TagLib::FLAC::File f(path.c_str(), false);
        return FromFlac(f.pictureList());
    }
    if (ext == "ogg") {
        TagLib::Ogg::Vorbis::File f(path.c_str(), false);
        return f.tag() ? FromFlac(f.tag()->pictureList()) : std::vector<Picture>{};
    }
    if (ext == "opus") {
        TagLib::Ogg::Opus::File f(path.c_str(), false);
        return f.tag() ? FromFlac(f.tag()->pictureList()) : std::vector<Picture>{};
    }
    std::vector<Picture> found;
    TagLib::MP4::File f(path.c_str(), false);
    if (f.tag() && f.tag()->contains("covr"))
        for (const TagLib::MP4::CoverArt& c : f.tag()->item("covr").toCoverArtList())
            found.push_back({c.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg" : "other", -1,
                             Bytes(c.data())});
    return found;
}

class CoverCap : public CommandLineBatch {
protected:
    // A half-second FLAC whose front cover is a PNG of the size given.
    std::string SourceWithCover(const std::string& name, const std::string& size) {
        // The PNG stays in the temporary folder after the FLAC is made, so a test can read it back
        // and compare it with the cover in an output.
        const std::string png = tmp / (name + ".png");
        std::string out;
        EXPECT_EQ(RunProgram({"convert", "-size", size, "gradient:red-blue", png}, &out), 0) << out;
        const std::string flac = tmp / ("music/" + name + ".flac");
        MakeDirs(tmp / "music");
        // Copying the video stream puts the PNG into the FLAC without encoding it again, which the
        // byte for byte comparisons depend on. The comment "Cover (front)" is what ffmpeg turns
        // into picture type 3; without it the type would be 0. The "file:" prefix keeps a colon in
        // the path from being read as a protocol.
        EXPECT_EQ(RunProgram({"ffmpeg",
                              "-nostdin",
                              "-v",
                              "error",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=duration=0.5",
                              "-i",
                              png,
                              "-map",
                              "0:a",
                              "-map",
                              "1",
                              "-c:v",
                              "copy",
                              "-disposition:v",
                              "attached_pic",
                              "-metadata:s:v",
                              "comment=Cover (front)",
                              "file:" + flac},
                             &out),
                  0)
            << out;
        return flac;
    }
    static std::string Png(const std::string& path) { return ReadFile(path); }
};

TEST_F(CoverCap, ALargeCoverIsScaledToAJpegThatFitsInEveryFormatOnEitherEngine) {
    const std::string square = SourceWithCover("square", "1500x1500");
    const std::string wide = SourceWithCover("wide", "1500x750");
    const std::string small = SourceWithCover("small", "200x100");
    // A cover as large as a shop's full-size scan, through one format on each engine.
    const std::string huge = SourceWithCover("huge", "3000x3000");
    const std::string smallPng = ReadFile(tmp / "small.png");
    const struct {
        const char* format;
        const char* ext;
    } formats[] = {
        {"MP3", "mp3"}, {"Ogg Vorbis", "ogg"}, {"Opus", "opus"}, {"FLAC", "flac"},
        {"AAC", "m4a"}, {"ALAC", "m4a"},       {"AIFF", "aiff"}, {"LAME MP3 (mencoder)", "mp3"}};
    for (const bool ffmpeg : {false, true}) {
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(f.format) + (ffmpeg ? " through ffmpeg" : ""));
            // Each format and engine gets its own folder, because the output names repeat: MP3 and
            // LAME MP3 (mencoder) both write square.mp3, AAC and ALAC both square.m4a.
            const std::string out =
                tmp / ("out/" + RowName(std::string(f.format) + (ffmpeg ? " ffmpeg" : "")));
            const bool withHuge = std::string(f.format) == "MP3";
            std::vector<std::string> args = {
                "--convert", "--format", f.format, "--quality", "128", "--stereo", "--cover-max",
                "600",       "--dest",   out,      square,      wide,  small};
            if (withHuge) args.push_back(huge);
            const Result r = Run(args, ffmpeg ? std::vector<std::string>{"VK_FORCE_FFMPEG=1"}
                                              : std::vector<std::string>{});
            ASSERT_EQ(r.code, 0) << r.err;
            struct Expected {
                const char* name;
                int width, height;
            };
            // The longer side becomes 600 and the proportions stay: 1500x750 is scaled by 600/1500
            // = 0.4 to 600x300, and 3000x3000 by 0.2 to 600x600.
            std::vector<Expected> expected = {{"square", 600, 600}, {"wide", 600, 300}};
            if (withHuge) expected.push_back({"huge", 600, 600});
            for (const auto& e : expected) {
                const std::vector<Picture> pictures = PicturesOf(out + "/" + e.name + "." + f.ext);
                ASSERT_EQ(pictures.size(), 1u) << e.name;
                const Picture& p = pictures.front();
                EXPECT_EQ(p.mime, "image/jpeg") << e.name;
                // Looks at the data itself, as the MIME type is only a label: a JPEG starts with
                // these three bytes. Searching backwards from position 0 can match only at the
                // very start.
                EXPECT_EQ(p.data.rfind("\xFF\xD8\xFF", 0), 0u) << e.name;
                if (p.type >= 0) {
                    EXPECT_EQ(p.type, 3) << e.name << ": a front cover";
                }
                const auto header = vktools::FrontCover(p.data);
                ASSERT_TRUE(header) << e.name;
                EXPECT_EQ(header->width(), e.width) << e.name;
                EXPECT_EQ(header->height(), e.height) << e.name;
            }
            const std::vector<Picture> kept = PicturesOf(out + "/small." + f.ext);
            ASSERT_EQ(kept.size(), 1u);
            // Compared inside EXPECT_TRUE, so a failure prints the message and not two whole
            // pictures of binary data.
            EXPECT_TRUE(kept.front().data == smallPng) << "the small cover is not byte for byte";
        }
    }
}

// Without the cap a large cover stays as it is.
TEST_F(CoverCap, WithoutTheCapCoversStayAsTheyAre) {
    // 1200x1200 is twice the cap used in the test above, so a cap applied without the switch would
    // show up as changed bytes.
    const std::string square = SourceWithCover("square", "1200x1200");
    const std::string png = ReadFile(tmp / "square.png");
    for (const char* format : {"MP3", "Opus", "FLAC"}) {
        const std::string out = tmp / ("out/" + std::string(format));
        const Result r = Run({"--convert", "--format", format, "--dest", out, square});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string ext = std::string(format) == "MP3"    ? "mp3"
                                : format == std::string("Opus") ? "opus"
                                                                : "flac";
        const std::vector<Picture> pictures = PicturesOf(out + "/square." + ext);
        ASSERT_EQ(pictures.size(), 1u) << format;
        EXPECT_TRUE(pictures.front().data == png) << format;
    }
}

// The album step writes its tags into each output; one that is another name of a file
// (a hard link) gets a file of its own first, and the other name stays as it was.
TEST_F(CoverCap, TheAlbumStepNeverWritesThroughAHardLink) {
    const std::string mp3 = tmp / "a.mp3";
    Tone(mp3, 1, {"-c:a", "libmp3lame", "-metadata", "album=Blue"});
    const std::string other = tmp / "other.mp3";
    // From here both names lead to the same inode, so a write in place through one would change
    // what the other reads.
    ASSERT_EQ(link(mp3.c_str(), other.c_str()), 0);
    const std::string before = ReadFile(other);
    std::string out;
    ASSERT_EQ(RunProgram({AppDir() + "/tools/dffmpeg.exe", "--album-gain", mp3}, &out), 0) << out;
    EXPECT_TRUE(ReadFile(other) == before) << "the other name was written into";
    // Proves that the step did write its tags. Without this, a run that did nothing would also
    // leave the other name unchanged.
    EXPECT_NE(ProbedTags(mp3)["replaygain_album_gain"], "");
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(mp3.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    // Different inodes show that the link was broken and a.mp3 is now a file of its own; both
    // names lie in one folder, so the inode numbers can be compared directly.
    EXPECT_NE(a.st_ino, b.st_ino);
}

}  // namespace
