// Tags and cover pictures from the source into every shipped format that can hold
// them, whether the source keeps its tags for the whole file (FLAC, MP3, Matroska) or
// with its audio stream (Ogg Vorbis, Opus); a film's picture never comes along. Tags
// land where players read them: the MP3 comment in COMM, totals apart in Vorbis
// comments, the Ogg cover as METADATA_BLOCK_PICTURE. The raw frames are read with
// TagLib, since ffprobe shows COMM and TXXX "comment" alike.
#include <gtest/gtest.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "support/locale_and_names.h"
#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

using Tags = std::map<std::string, std::string>;

// The one-second stereo tone that the sources are made from, and a 64 x 64 picture in
// the format of the name's extension: each made once for the suite, copied to `path`.
void PlainWav(const std::string& path) {
    std::filesystem::copy_file(
        SharedMedia("plain.wav", {"-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2"}),
        path);
}

void Cover(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::filesystem::copy_file(
        SharedMedia(name, {"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1"}), path);
}

const Tags kFullTags = {
    {"title", "The Title"},   {"artist", "The Artist"},
    {"album", "The Album"},   {"album_artist", "The Album Artist"},
    {"track", "3/12"},        {"disc", "1/2"},
    {"date", "2019"},         {"genre", "Jazz"},
    {"comment", "A comment"},
};

// What an ID3v1 tag holds; genre 8 is Jazz.
const Tags kId3v1Tags = {
    {"title", "V1 Title"},     {"artist", "V1 Artist"}, {"album", "V1 Album"}, {"date", "2001"},
    {"comment", "V1 comment"}, {"track", "7"},          {"genre", "Jazz"},
};

std::string Field(const std::string& text, size_t size) {
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    return field;
}

std::string Id3v1(const Tags& tags) {
    return "TAG" + Field(tags.at("title"), 30) + Field(tags.at("artist"), 30) +
           Field(tags.at("album"), 30) + Field(tags.at("date"), 4) + Field(tags.at("comment"), 28) +
           '\0' + char(std::stoi(tags.at("track"))) + char(8);
}

std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        text += digits[n >> 18 & 63];
        text += digits[n >> 12 & 63];
        text += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return text;
}

// A front cover as an Ogg file carries it: a FLAC picture block in a comment.
std::string PictureComment(const std::string& png) {
    auto be32 = [](size_t v) {
        return std::string{char(v >> 24 & 255), char(v >> 16 & 255), char(v >> 8 & 255),
                           char(v & 255)};
    };
    const std::string mime = "image/png";
    std::string block = be32(3) + be32(mime.size()) + mime + be32(0) + be32(64) + be32(64) +
                        be32(24) + be32(0) + be32(png.size()) + png;
    return "METADATA_BLOCK_PICTURE=" + Base64(block);
}

std::vector<std::string> MetadataOptions(const Tags& tags, const std::string& where) {
    std::vector<std::string> options;
    for (const auto& [key, value] : tags) options.insert(options.end(), {where, key + "=" + value});
    return options;
}

struct Source {
    const char* what;
    const char* name;
    Tags tags;          // what the outputs must carry
    std::string cover;  // the cover's codec; empty for none
    bool film;          // it holds a film too, which no output may take
};

const Source kSources[] = {
    {"FLAC with a cover", "source.flac", kFullTags, "png", false},
    {"MP3 with ID3v2 and a cover", "source.mp3", kFullTags, "mjpeg", false},
    // A picture format that FLAC and M4A cannot hold: they go without it.
    {"MP3 with a GIF cover", "gif cover.mp3", kFullTags, "gif", false},
    {"MP3 with ID3v1 only", "id3v1.mp3", kId3v1Tags, "", false},
    {"Ogg Vorbis with a cover", "source.ogg", kFullTags, "png", false},
    {"Opus", "source.opus", kFullTags, "", false},
    {"Matroska with a film", "film.mkv", kFullTags, "", true},
};

// Makes a source of one second from the WAV and the cover pictures in `temp`.
std::string MakeSource(const Source& source, const TempDir& temp) {
    std::string wav = temp / "plain.wav", png = temp / "cover.png", jpg = temp / "cover.jpg",
                gif = temp / "cover.gif";
    std::string path = temp / source.name;
    std::string kind = source.what;
    std::vector<std::string> args;
    if (kind == "FLAC with a cover") {
        args = {"-i",   wav,   "-i",   png,    "-map",           "0:a",
                "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic",
                "-c:a", "flac"};
    } else if (kind == "MP3 with ID3v2 and a cover") {
        args = {"-i",   wav,         "-i",   jpg,    "-map",           "0:a",
                "-map", "1:v",       "-c:v", "copy", "-disposition:v", "attached_pic",
                "-c:a", "libmp3lame"};
    } else if (kind == "MP3 with a GIF cover") {
        args = {"-i",   wav,         "-i",   gif,    "-map",           "0:a",
                "-map", "1:v",       "-c:v", "copy", "-disposition:v", "attached_pic",
                "-c:a", "libmp3lame"};
    } else if (kind == "MP3 with ID3v1 only") {
        Ffmpeg({"-i", wav, "-c:a", "libmp3lame", "-id3v2_version", "0", path});
        WriteFile(path, ReadFile(path) + Id3v1(source.tags));
        return path;
    } else if (kind == "Ogg Vorbis with a cover") {
        args = {"-i", wav, "-c:a", "libvorbis", "-metadata:s:a:0", PictureComment(ReadFile(png))};
    } else if (kind == "Opus") {
        args = {"-i", wav, "-c:a", "libopus"};
    } else if (kind == "Matroska with a film") {
        args = {"-f",   "lavfi",    "-i",   "testsrc=size=64x64:rate=10:duration=1",
                "-i",   wav,        "-map", "0:v",
                "-map", "1:a",      "-c:v", "mpeg4",
                "-c:a", "libvorbis"};
    }
    // Ogg and Opus files keep their tags with the audio stream, the others globally.
    bool perStream = kind.find("Ogg") != std::string::npos || kind == "Opus";
    auto tags = MetadataOptions(source.tags, perStream ? "-metadata:s:a:0" : "-metadata");
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(path);
    Ffmpeg(args);
    return path;
}

// What a shipped format keeps: tags, and covers in these picture formats.
struct Holds {
    std::set<std::string> tags;
    std::set<std::string> covers;
};

const std::set<std::string> kAllFields = {"title", "artist", "album", "album_artist", "track",
                                          "disc",  "date",   "genre", "comment"};

bool HoldsFor(const std::string& format, Holds* holds) {
    // AIFF keeps an ID3v2 chunk: pictures of any kind, as in MP3.
    if (format == "MP3" || format == "LAME MP3 (mencoder)" || format == "AIFF")
        *holds = {kAllFields, {"mjpeg", "png", "gif"}};
    else if (format == "FLAC" || format == "AAC" || format == "Ogg Vorbis" || format == "Opus" ||
             format == "ALAC")
        *holds = {kAllFields, {"mjpeg", "png"}};
    else if (format == "WMA" || format == "WavPack")  // APEv2 tags; the muxer takes no picture
        *holds = {kAllFields, {}};
    else if (format == "WAV")  // the RIFF INFO list has no album artist and no disc
        *holds = {{"title", "artist", "album", "track", "date", "genre", "comment"}, {}};
    else if (format == "MP2" || format == "AC3")
        *holds = {{}, {}};
    else
        return false;
    return true;
}

// Vorbis comments hold a number and its total apart: "3/12" is TRACKNUMBER=3 and
// TRACKTOTAL=12 (ffprobe shows "track" and "TRACKTOTAL").
bool TotalsApart(const std::string& format) {
    return format == "FLAC" || format == "Ogg Vorbis" || format == "Opus";
}

// The tags a format must show for the source's `tags`.
Tags Expected(const std::string& format, const Tags& tags) {
    Tags want = tags;
    if (!TotalsApart(format)) return want;
    for (const auto& [number, total] : {std::pair{"track", "tracktotal"}, {"disc", "disctotal"}}) {
        auto found = want.find(number);
        if (found == want.end() || found->second.find('/') == std::string::npos) continue;
        std::string value = found->second;
        found->second = value.substr(0, value.find('/'));
        want[total] = value.substr(value.find('/') + 1);
    }
    return want;
}

// A file's cover picture as it holds it, copied out by ffmpeg.
std::string CoverBytes(const std::string& path, const TempDir& temp) {
    std::string out = temp / "picture.bin";
    Ffmpeg({"-i", "file:" + path, "-map", "0:v:0", "-c", "copy", "-frames:v", "1", "-f",
            "image2pipe", "file:" + out});
    return ReadFile(out);
}

// The frames of an MP3's ID3v2 tag that players read.
struct Id3v2Frames {
    int version = 0;  // 3 or 4; 0 without a tag
    struct Comment {
        std::string language, description, text;
    };
    std::vector<Comment> comments;                               // COMM
    std::vector<std::pair<std::string, std::string>> userTexts;  // TXXX
    std::string track, disc;                                     // TRCK, TPOS
};

Id3v2Frames ReadId3v2(const std::string& path) {
    Id3v2Frames frames;
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.hasID3v2Tag()) return frames;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    frames.version = static_cast<int>(tag->header()->majorVersion());
    for (auto* frame : tag->frameList("COMM"))
        if (auto* comm = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
            frames.comments.push_back(
                {comm->language().data()
                     ? std::string(comm->language().data(), comm->language().size())
                     : "",
                 comm->description().to8Bit(true), comm->text().to8Bit(true)});
    for (auto* frame : tag->frameList("TXXX"))
        if (auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
            frames.userTexts.emplace_back(text->description().to8Bit(true),
                                          text->fieldList().back().to8Bit(true));
    if (!tag->frameList("TRCK").isEmpty())
        frames.track = tag->frameList("TRCK").front()->toString().to8Bit(true);
    if (!tag->frameList("TPOS").isEmpty())
        frames.disc = tag->frameList("TPOS").front()->toString().to8Bit(true);
    return frames;
}

// The comment is one COMM frame as players read it (language "eng", no description),
// and no TXXX frame, which players do not show as the comment.
void ExpectCommentFrame(const Id3v2Frames& frames, const std::string& comment) {
    ASSERT_EQ(frames.comments.size(), 1u);
    EXPECT_EQ(frames.comments[0].language, "eng");
    EXPECT_EQ(frames.comments[0].description, "");
    EXPECT_EQ(frames.comments[0].text, comment);
    for (const auto& [description, value] : frames.userTexts) {
        std::string lower = description;
        for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(lower, "comment") << "TXXX " << description << "=" << value;
    }
}

// The whole file decodes without a complaint: rewriting its tags damaged nothing.
void ExpectDecodes(const std::string& path) {
    std::string out;
    EXPECT_EQ(
        RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + path, "-f", "null", "-"},
                   &out),
        0);
    EXPECT_EQ(out, "") << "decoding complains";
}

// The pictures of an Ogg Vorbis or Opus file's comment.
struct OggPicture {
    int type = 0;
    std::string mime, data;
    int width = 0, height = 0;
};

// A file whose tags are a Vorbis comment (FLAC, Opus, else Ogg Vorbis), open with it.
struct XiphFile {
    std::unique_ptr<TagLib::File> file;
    TagLib::Ogg::XiphComment* comment = nullptr;
};
XiphFile OpenXiph(const std::string& path, const std::string& format) {
    XiphFile x;
    if (format == "FLAC") {
        auto f = std::make_unique<TagLib::FLAC::File>(path.c_str(), false);
        x.comment = f->xiphComment();
        x.file = std::move(f);
    } else if (format == "Opus") {
        auto f = std::make_unique<TagLib::Ogg::Opus::File>(path.c_str(), false);
        x.comment = f->tag();
        x.file = std::move(f);
    } else {
        auto f = std::make_unique<TagLib::Ogg::Vorbis::File>(path.c_str(), false);
        x.comment = f->tag();
        x.file = std::move(f);
    }
    return x;
}

std::vector<OggPicture> ReadOggPictures(const std::string& path, bool opus) {
    const XiphFile x = OpenXiph(path, opus ? "Opus" : "Ogg Vorbis");
    TagLib::Ogg::XiphComment* comment = x.comment;
    std::vector<OggPicture> pictures;
    if (!comment) return pictures;
    for (TagLib::FLAC::Picture* picture : comment->pictureList())
        pictures.push_back({static_cast<int>(picture->type()), picture->mimeType().to8Bit(),
                            std::string(picture->data().data(), picture->data().size()),
                            picture->width(), picture->height()});
    return pictures;
}

// The picture file a cover codec of the sources was made from.
std::string CoverFile(const std::string& codec, const TempDir& temp) {
    return temp / (codec == "png" ? "cover.png" : codec == "mjpeg" ? "cover.jpg" : "cover.gif");
}

// The streams of a file and its tags: those of the file and of its audio streams,
// keys in lower case.
struct Contents {
    bool ok = false;
    int audio = 0;
    std::vector<std::string> covers;  // codecs of the attached pictures
    int films = 0;                    // video streams that are no attached pictures
    Tags tags;
    std::string text;
};

Contents ReadContents(const std::string& path) {
    std::string out;
    Contents c;
    const std::string entries =
        "stream=codec_type,codec_name:stream_disposition=attached_pic:stream_tags:format_tags";
    c.ok = RunProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default",
                       "file:" + path},
                      &out, 30000) == 0;
    c.text = out;
    std::istringstream in(out);
    std::string type, codec;
    bool picture = false;
    Tags tags;
    for (std::string line; std::getline(in, line);) {
        if (line == "[STREAM]" || line == "[FORMAT]") {
            type = codec = "";
            picture = false;
            tags.clear();
        } else if (line == "[/STREAM]" || line == "[/FORMAT]") {
            if (type == "audio") ++c.audio;
            if (type == "video" && picture) c.covers.push_back(codec);
            if (type == "video" && !picture) ++c.films;
            if (type == "audio" || line == "[/FORMAT]") c.tags.insert(tags.begin(), tags.end());
        } else if (line.rfind("codec_type=", 0) == 0) {
            type = line.substr(11);
        } else if (line.rfind("codec_name=", 0) == 0) {
            codec = line.substr(11);
        } else if (line == "DISPOSITION:attached_pic=1") {
            picture = true;
        } else if (line.rfind("TAG:", 0) == 0) {
            size_t eq = line.find('=');
            std::string key = line.substr(4, eq - 4);
            for (char& ch : key) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            tags[key] = line.substr(eq + 1);
        }
    }
    return c;
}

// The source's tags in a format's output where the format holds them, and none where
// it cannot.
void ExpectTags(const std::string& format, const Holds& holds, const Source& source,
                Contents& out) {
    for (const auto& [key, value] : Expected(format, source.tags)) {
        if (holds.tags.count(key) ||
            (TotalsApart(format) && key.find("total") != std::string::npos))
            EXPECT_EQ(out.tags[key], value) << key << " is not kept:\n" << out.text;
        else
            EXPECT_EQ(out.tags.count(key), 0u) << key << " where it cannot be";
    }
}

// The source's very cover where the format holds it, none elsewhere.
void ExpectCover(bool coverKept, const Source& source, const std::string& output,
                 const Contents& out, const TempDir& temp) {
    if (!coverKept) {
        EXPECT_TRUE(out.covers.empty()) << out.text;
        return;
    }
    EXPECT_EQ(out.covers, std::vector<std::string>{source.cover}) << out.text;
    // The very picture, not one coded anew.
    if (out.covers.size() == 1) {
        EXPECT_TRUE(CoverBytes(output, temp) == ReadFile(CoverFile(source.cover, temp)))
            << "the cover changed";
    }
}

// An MP3's ID3v2.4 frames: the comment, the track and the disc.
void ExpectId3v2(const std::string& output, const Source& source) {
    Id3v2Frames frames = ReadId3v2(output);
    EXPECT_EQ(frames.version, 4);
    ExpectCommentFrame(frames, source.tags.at("comment"));
    EXPECT_EQ(frames.track, source.tags.at("track"));
    if (source.tags.count("disc")) {
        EXPECT_EQ(frames.disc, source.tags.at("disc"));
    }
}

// An Ogg output's cover as a METADATA_BLOCK_PICTURE: the front cover, as it was.
void ExpectOggPicture(const std::string& format, bool coverKept, const Source& source,
                      const std::string& output, const TempDir& temp) {
    std::vector<OggPicture> pictures = ReadOggPictures(output, format == "Opus");
    ASSERT_EQ(pictures.size(), coverKept ? 1u : 0u);
    if (coverKept) {
        EXPECT_EQ(pictures[0].type, 3) << "not the front cover";
        EXPECT_EQ(pictures[0].mime, source.cover == "png" ? "image/png" : "image/jpeg");
        EXPECT_EQ(pictures[0].width, 64);
        EXPECT_EQ(pictures[0].height, 64);
        EXPECT_TRUE(pictures[0].data == ReadFile(CoverFile(source.cover, temp)));
    }
}

// One format's output of the source: one audio stream that decodes, no film, and the
// tags and cover the format can hold.
void ExpectOutput(const std::string& format, const Source& source, const std::string& output,
                  const TempDir& temp) {
    Holds holds;
    ASSERT_TRUE(HoldsFor(format, &holds)) << "no expectations for the shipped format " << format;
    Contents out = ReadContents(output);
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.audio, 1) << out.text;
    ExpectDecodes(output);
    EXPECT_EQ(out.films, 0) << "a film came along:\n" << out.text;
    ExpectTags(format, holds, source, out);
    const bool coverKept = holds.covers.count(source.cover) > 0;
    ExpectCover(coverKept, source, output, out, temp);
    if (format == "MP3" || format == "LAME MP3 (mencoder)") ExpectId3v2(output, source);
    if (format == "Ogg Vorbis" || format == "Opus") {
        ASSERT_NO_FATAL_FAILURE(ExpectOggPicture(format, coverKept, source, output, temp));
    }
}

class ToolTags : public ::testing::TestWithParam<int> {};

TEST_P(ToolTags, ReachEveryFormatThatHoldsThem) {
    const Source& source = kSources[GetParam()];
    TempDir temp;
    PlainWav(temp / "plain.wav");
    for (const char* cover : {"cover.png", "cover.jpg", "cover.gif"}) Cover(temp / cover);
    std::string src = MakeSource(source, temp);
    // The source is what the case says.
    Contents in = ReadContents(src);
    ASSERT_TRUE(in.ok) << in.text;
    for (const auto& [key, value] : source.tags) ASSERT_EQ(in.tags[key], value) << key;
    ASSERT_EQ(in.covers.size(), source.cover.empty() ? 0u : 1u) << in.text;
    ASSERT_EQ(in.films, source.film ? 1 : 0) << in.text;

    std::vector<std::string> formats = ShippedFormatNames(), outputs;
    std::vector<std::unique_ptr<ToolProcess>> runs;
    for (const auto& format : formats) {
        CodecDef codec = LoadCodec(format);
        std::string folder = temp / ("out " + format);
        MakeDirs(folder);
        outputs.push_back(folder + "/song." + codec.ext);
        runs.push_back(
            std::make_unique<ToolProcess>(JobCommand(codec, 8, false, src, outputs.back())));
    }
    std::vector<ToolProcess*> all;
    for (auto& run : runs) all.push_back(run.get());
    std::vector<int> codes = RunAll(all, 120s);

    for (size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(formats[i] + " from " + source.what + "\n" + runs[i]->Output());
        ASSERT_EQ(codes[i], 0);
        ASSERT_NO_FATAL_FAILURE(ExpectOutput(formats[i], source, outputs[i], temp));
    }
}

std::string SourceName(const ::testing::TestParamInfo<int>& info) {
    return RowName(kSources[info.param].what);
}

INSTANTIATE_TEST_SUITE_P(TagsAndCovers, ToolTags,
                         ::testing::Range(0, static_cast<int>(std::size(kSources))), SourceName);

}  // namespace

namespace {

// An MP3 comment as every kind of source holds it; the text is not plain ASCII, so
// that an ID3v2.3 output has to code it in UTF-16.
const std::string kComment = "Grüße – a comment";

struct CommentSource {
    const char* what;
    const char* name;
};

const CommentSource kCommentSources[] = {
    {"Vorbis COMMENT", "comment.ogg"},
    {"Vorbis DESCRIPTION", "description.ogg"},
    {"MP4", "source.m4a"},
    {"ASF", "source.wma"},
    {"ID3v2.3 COMM", "v23.mp3"},
    {"ID3v2.4 COMM", "v24.mp3"},
    {"ID3v1", "v1.mp3"},
};

std::string MakeCommentSource(const CommentSource& source, const std::string& wav,
                              const TempDir& temp) {
    std::string kind = source.what, path = temp / source.name;
    if (kind == "Vorbis COMMENT") {
        // ffmpeg writes the comment as DESCRIPTION: the field is added by hand.
        Ffmpeg({"-i", wav, "-c:a", "libvorbis", path});
        TagLib::Ogg::Vorbis::File file(path.c_str(), false);
        file.tag()->addField("COMMENT", TagLib::String(kComment, TagLib::String::UTF8));
        if (!file.save()) throw std::runtime_error("cannot tag " + path);
    } else if (kind == "Vorbis DESCRIPTION") {
        Ffmpeg(
            {"-i", wav, "-c:a", "libvorbis", "-metadata:s:a:0", "DESCRIPTION=" + kComment, path});
    } else if (kind == "MP4") {
        Ffmpeg({"-i", wav, "-c:a", "aac", "-metadata", "comment=" + kComment, path});
    } else if (kind == "ASF") {
        Ffmpeg({"-i", wav, "-c:a", "wmav2", "-metadata", "comment=" + kComment, path});
    } else if (kind == "ID3v1") {
        Ffmpeg({"-i", wav, "-c:a", "libmp3lame", "-id3v2_version", "0", path});
        WriteFile(path, ReadFile(path) + Id3v1(kId3v1Tags));
    } else {
        // A COMM frame as taggers write it, which ffmpeg cannot write.
        Ffmpeg({"-i", wav, "-c:a", "libmp3lame", "-id3v2_version", "0", path});
        TagLib::MPEG::File file(path.c_str(), false);
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the tag owns the frames added to it
        auto* comm = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF16);
        comm->setLanguage("eng");
        comm->setText(TagLib::String(kComment, TagLib::String::UTF8));
        file.ID3v2Tag(true)->addFrame(comm);
        auto version = kind == "ID3v2.3 COMM" ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version))
            throw std::runtime_error("cannot tag " + path);
    }
    return path;
}

class ToolComment : public ::testing::TestWithParam<int> {};

// Every source's comment reaches an MP3 as a COMM frame: through ffmpeg (ID3v2.4, and
// ID3v2.3 when asked for) and through mencoder.
TEST_P(ToolComment, ReachesMp3AsCommentFrame) {
    const CommentSource& source = kCommentSources[GetParam()];
    TempDir temp;
    std::string wav = temp / "plain.wav";
    PlainWav(wav);
    std::string src = MakeCommentSource(source, wav, temp);
    std::string comment = std::string(source.what) == "ID3v1" ? kId3v1Tags.at("comment") : kComment;
    ASSERT_EQ(ReadContents(src).tags["comment"], comment) << ReadContents(src).text;

    struct Output {
        const char* what;
        std::vector<std::string> command;
        int version;
    };
    std::vector<Output> outputs;
    for (const char* format : {"MP3", "LAME MP3 (mencoder)"})
        outputs.push_back(
            {format,
             JobCommand(LoadCodec(format), 8, false, src, temp / (std::string(format) + ".mp3")),
             4});
    std::vector<std::string> v23 =
        JobCommand(LoadCodec("MP3"), 8, false, src, temp / "v23 out.mp3");
    v23.insert(v23.end() - 1, {"-id3v2_version", "3"});
    outputs.push_back({"MP3 with ID3v2.3", v23, 3});

    std::vector<std::unique_ptr<ToolProcess>> runs;
    std::vector<ToolProcess*> all;
    for (const auto& output : outputs) {
        runs.push_back(std::make_unique<ToolProcess>(output.command));
        all.push_back(runs.back().get());
    }
    std::vector<int> codes = RunAll(all, 120s);
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(std::string(outputs[i].what) + " from " + source.what + "\n" +
                     runs[i]->Output());
        ASSERT_EQ(codes[i], 0);
        const std::string& path = outputs[i].command.back();
        Contents out = ReadContents(path);
        EXPECT_EQ(out.tags["comment"], comment) << out.text;
        ExpectDecodes(path);
        Id3v2Frames frames = ReadId3v2(path);
        EXPECT_EQ(frames.version, outputs[i].version);
        ExpectCommentFrame(frames, comment);
    }
}

std::string CommentSourceName(const ::testing::TestParamInfo<int>& info) {
    return RowName(kCommentSources[info.param].what);
}

INSTANTIATE_TEST_SUITE_P(EverySourceKind, ToolComment,
                         ::testing::Range(0, static_cast<int>(std::size(kCommentSources))),
                         CommentSourceName);

// The raw names of a Vorbis comment's fields (FLAC, Ogg Vorbis, Opus), upper-cased.
std::multiset<std::string> XiphFieldNames(const std::string& path, const std::string& format) {
    const XiphFile x = OpenXiph(path, format);
    TagLib::Ogg::XiphComment* comment = x.comment;
    std::multiset<std::string> names;
    if (!comment) return names;
    for (const auto& [name, values] : comment->fieldListMap())
        for (size_t i = 0; i < values.size(); ++i) names.insert(name.upper().to8Bit(true));
    return names;
}

// The engines a format's job can take: the in-process one where its definition names
// it, and ffmpeg.
std::vector<std::pair<std::string, std::map<std::string, std::string>>> EnginesOf(
    const CodecDef& codec) {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> engines = {
        {"ffmpeg", {{"VK_FORCE_FFMPEG", "1"}}}};
    if (codec.engine == "light") engines.insert(engines.begin(), {"in-process", {}});
    return engines;
}

// A comment keeps the name the source gave it in Vorbis comments, on every engine:
// COMMENT from a COMMENT, a COMM frame or an MP4's comment, DESCRIPTION from a
// DESCRIPTION; one field, never both.
TEST(ToolComment, KeepsItsNameInVorbisComments) {
    TempDir temp;
    std::string wav = temp / "plain.wav";
    PlainWav(wav);
    struct Run {
        std::string what, name, output;
        std::unique_ptr<ToolProcess> tool;
    };
    std::vector<Run> runs;
    for (const CommentSource& source : kCommentSources) {
        const std::string kind = source.what;
        if (kind == "ID3v1" || kind == "ASF" || kind == "ID3v2.3 COMM") continue;
        const std::string src = MakeCommentSource(source, wav, temp);
        const std::string name = kind == "Vorbis DESCRIPTION" ? "DESCRIPTION" : "COMMENT";
        for (const char* format : {"FLAC", "Ogg Vorbis", "Opus"}) {
            const CodecDef codec = LoadCodec(format);
            for (const auto& [engine, env] : EnginesOf(codec)) {
                const std::string output =
                    temp / (std::to_string(runs.size()) + " " + format + "." + codec.ext);
                runs.push_back(
                    {kind + " to " + format + " on " + engine, name, output,
                     std::make_unique<ToolProcess>(JobCommand(codec, 8, false, src, output),
                                                   ToolProcess::Options{"", env})});
            }
        }
    }
    std::vector<ToolProcess*> all;
    for (Run& run : runs) all.push_back(run.tool.get());
    const std::vector<int> codes = RunAll(all, 120s);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].what + "\n" + runs[i].tool->Output());
        ASSERT_EQ(codes[i], 0);
        const std::string format = runs[i].what.substr(runs[i].what.find(" to ") + 4);
        const std::multiset<std::string> names =
            XiphFieldNames(runs[i].output, format.substr(0, format.find(" on ")));
        EXPECT_EQ(names.count(runs[i].name), 1u) << runs[i].name;
        EXPECT_EQ(names.count("COMMENT") + names.count("DESCRIPTION"), 1u);
        EXPECT_EQ(ReadContents(runs[i].output).tags["comment"], kComment);
    }
}

// An MP4's trkn or disk atom: the number and the total.
std::pair<int, int> Mp4Pair(const std::string& path, const char* atom) {
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag() || !file.tag()->contains(atom)) return {-1, -1};
    const TagLib::MP4::Item::IntPair pair = file.tag()->item(atom).toIntPair();
    return {pair.first, pair.second};
}

// Totals that the source keeps apart (as taggers write FLAC and Ogg files) join the
// number in an MP3's TRCK and TPOS and in an MP4's trkn and disk, and stay apart in
// Vorbis comments, on every engine.
TEST(ToolTotals, KeptApartJoinInId3v2AndMp4AndStayApartInVorbisComments) {
    TempDir temp;
    std::string wav = temp / "plain.wav", src = temp / "apart.flac";
    PlainWav(wav);
    Ffmpeg({"-i", wav, "-metadata", "track=5", "-metadata", "TRACKTOTAL=12", "-metadata", "disc=1",
            "-metadata", "DISCTOTAL=2", "-metadata", "title=Apart", src});
    std::vector<std::string> formats, kinds;
    std::vector<std::unique_ptr<ToolProcess>> runs;
    std::vector<ToolProcess*> all;
    std::vector<std::string> outputs;
    for (const std::string format :
         {"MP3", "LAME MP3 (mencoder)", "FLAC", "Ogg Vorbis", "Opus", "AAC", "ALAC"}) {
        CodecDef codec = LoadCodec(format);
        for (const auto& [engine, env] : EnginesOf(codec)) {
            formats.push_back(format);
            kinds.push_back(format + " on " + engine);
            outputs.push_back(temp / ("out " + kinds.back() + "." + codec.ext));
            runs.push_back(std::make_unique<ToolProcess>(
                JobCommand(codec, 8, false, src, outputs.back()), ToolProcess::Options{"", env}));
            all.push_back(runs.back().get());
        }
    }
    std::vector<int> codes = RunAll(all, 120s);
    for (size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(kinds[i] + "\n" + runs[i]->Output());
        ASSERT_EQ(codes[i], 0);
        Contents out = ReadContents(outputs[i]);
        EXPECT_EQ(out.tags["title"], "Apart");
        if (formats[i] == "AAC" || formats[i] == "ALAC") {
            EXPECT_EQ(Mp4Pair(outputs[i], "trkn"), std::pair(5, 12));
            EXPECT_EQ(Mp4Pair(outputs[i], "disk"), std::pair(1, 2));
            EXPECT_EQ(out.tags["track"], "5/12") << out.text;
            EXPECT_EQ(out.tags["disc"], "1/2") << out.text;
        } else if (TotalsApart(formats[i])) {
            EXPECT_EQ(out.tags["track"], "5") << out.text;
            EXPECT_EQ(out.tags["tracktotal"], "12") << out.text;
            EXPECT_EQ(out.tags["disc"], "1") << out.text;
            EXPECT_EQ(out.tags["disctotal"], "2") << out.text;
        } else {
            Id3v2Frames frames = ReadId3v2(outputs[i]);
            EXPECT_EQ(frames.track, "5/12");
            EXPECT_EQ(frames.disc, "1/2");
            for (const auto& [description, value] : frames.userTexts)
                EXPECT_EQ(description.find("TOTAL"), std::string::npos)
                    << "TXXX " << description << "=" << value;
        }
    }
}

// The tags are corrected in the file the engine wrote, also where the output folder
// takes no unnamed file (a hidden file then) and the names are odd.
TEST(ToolTags, CorrectedInTheHiddenFileUnderOddNames) {
    TempDir temp;
    std::string wav = temp / "plain.wav", png = temp / "cover.png";
    PlainWav(wav);
    Cover(png);
    std::string folder = temp / "-odd 'q' \"d\" \xff folder";
    MakeDirs(folder);
    std::string src = folder + "/-a \xfe song.flac";
    Ffmpeg({"-i", wav, "-i", png, "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v",
            "attached_pic", "-metadata", "track=3/12", "file:" + src});
    for (const char* noTmpfile : {"0", "1"}) {
        SCOPED_TRACE(std::string("VKTOOLS_NO_TMPFILE=") + noTmpfile);
        std::string output = folder + "/-out 'x' " + noTmpfile + ".opus";
        ToolProcess run(JobCommand(LoadCodec("Opus"), 8, false, src, output),
                        {"", {{"VKTOOLS_NO_TMPFILE", noTmpfile}}});
        ASSERT_EQ(run.Wait(120s), 0) << run.Output();
        Contents out = ReadContents(output);
        EXPECT_EQ(out.tags["track"], "3") << out.text;
        EXPECT_EQ(out.tags["tracktotal"], "12") << out.text;
        std::vector<OggPicture> pictures = ReadOggPictures(output, true);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_TRUE(pictures[0].data == ReadFile(png));
        ExpectDecodes(output);
    }
    // Nothing but the source and the outputs is left in the folder.
    EXPECT_EQ(ListDir(folder).size(), 3u);
}

}  // namespace
