// Tags and cover pictures from the source into every shipped format that can hold
// them, whether the source keeps its tags for the whole file (FLAC, MP3, Matroska) or
// with its audio stream (Ogg Vorbis, Opus); a film's picture never comes along.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "support/support.h"
#include "tool_fixture.h"

using namespace tooltest;

namespace {

using Tags = std::map<std::string, std::string>;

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
    if (format == "MP3" || format == "LAME MP3 (mencoder)")
        *holds = {kAllFields, {"mjpeg", "png", "gif"}};
    else if (format == "FLAC" || format == "AAC")
        *holds = {kAllFields, {"mjpeg", "png"}};
    else if (format == "Ogg Vorbis" || format == "Opus" || format == "WMA")
        *holds = {kAllFields, {}};
    else if (format == "WAV")  // the RIFF INFO list has no album artist and no disc
        *holds = {{"title", "artist", "album", "track", "date", "genre", "comment"}, {}};
    else if (format == "MP2" || format == "AC3")
        *holds = {{}, {}};
    else
        return false;
    return true;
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
    c.ok = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                       "stream=codec_type,codec_name:stream_disposition=attached_pic:stream_tags:"
                       "format_tags",
                       "-of", "default", "file:" + path},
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

class ToolTags : public ::testing::TestWithParam<int> {};

TEST_P(ToolTags, ReachEveryFormatThatHoldsThem) {
    const Source& source = kSources[GetParam()];
    TempDir temp;
    Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2",
            temp / "plain.wav"});
    for (const char* cover : {"cover.png", "cover.jpg", "cover.gif"})
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", temp / cover});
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
        Holds holds;
        ASSERT_TRUE(HoldsFor(formats[i], &holds))
            << "no expectations for the shipped format " << formats[i];
        Contents out = ReadContents(outputs[i]);
        ASSERT_TRUE(out.ok) << out.text;
        EXPECT_EQ(out.audio, 1) << out.text;
        EXPECT_EQ(out.films, 0) << "a film came along:\n" << out.text;
        for (const auto& [key, value] : source.tags) {
            if (holds.tags.count(key))
                EXPECT_EQ(out.tags[key], value) << key << " is not kept:\n" << out.text;
            else
                EXPECT_EQ(out.tags.count(key), 0u) << key << " where it cannot be";
        }
        if (holds.covers.count(source.cover))
            EXPECT_EQ(out.covers, std::vector<std::string>{source.cover}) << out.text;
        else
            EXPECT_TRUE(out.covers.empty()) << out.text;
    }
}

std::string SourceName(const ::testing::TestParamInfo<int>& info) {
    std::string name = kSources[info.param].what;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(TagsAndCovers, ToolTags,
                         ::testing::Range(0, static_cast<int>(std::size(kSources))), SourceName);

}  // namespace
