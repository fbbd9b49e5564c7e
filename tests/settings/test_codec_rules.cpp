// Reading a codec definition's text, and which format is preselected, without a window.
#include <gtest/gtest.h>

#include "platform/posix/caesar_cipher.h"
#include "settings/codec_rules.h"

using namespace vk;

namespace {

TEST(ReadCodecLine, EachLineIsTestedForToolCodeAndExt) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        CodecDefinition expected;
    };
    const Case cases[] = {
        {"the three keys",
         {"tool=ffmpeg", "code=-b $abr", "ext=mp3"},
         {"", "ffmpeg", "-b $abr", "mp3"}},
        {"blanks around", {"   tool=ffmpeg  ", "\tcode=  -x  "}, {"", "ffmpeg", "-x", ""}},
        {"a line of blanks is nothing", {"    ", ""}, {}},
        {"one line for two keys, each without only its own key",
         {"code=-a ext=wav"},
         {"", "", "-a ext=wav", "code=-a wav"}},
        {"a later line wins", {"ext=wav", "ext=flac"}, {"", "", "", "flac"}},
        {"the test passes, the key is not there: the whole line",
         {"Tool=ffmpeg"},
         {"", "Tool=ffmpeg", "", ""}},
        {"no key at all", {"tool ffmpeg", "# a comment"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodecDefinition d;
        for (const std::string& line : c.lines) ReadCodecLine(line, d);
        EXPECT_EQ(d.tool, c.expected.tool);
        EXPECT_EQ(d.code, c.expected.code);
        EXPECT_EQ(d.ext, c.expected.ext);
    }
}

// The engine line is a key of its own at the start of a line: older files have none
// (ffmpeg), and no other key's test matches it.
TEST(ReadCodecLine, EngineLineSetsTheEngineAlone) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string engine, tool, code;
    };
    const Case cases[] = {
        {"an older file", {"tool=ffmpeg", "code=-c:a flac"}, "", "ffmpeg", "-c:a flac"},
        {"light, any case, blanks around",
         {"tool=ffmpeg", "  engine= Light ", "code=-x"},
         "light",
         "ffmpeg",
         "-x"},
        {"only at the start of the line",
         {"# engine=light", "code=-x engine=light"},
         "",
         "",
         "-x engine=light"},
        {"a later line wins", {"engine=light", "engine=ffmpeg"}, "ffmpeg", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodecDefinition d;
        for (const std::string& line : c.lines) ReadCodecLine(line, d);
        EXPECT_EQ(d.engine, c.engine);
        EXPECT_EQ(d.tool, c.tool);
        EXPECT_EQ(d.code, c.code);
    }
}

TEST(CodecFileText, EndsAtNulAndMakesEveryLineBreakCrLf) {
    EXPECT_EQ(CodecFileText(std::string("a\r\nb\nc\rd\0e", 10)), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(FormatName("Ogg Vorbis.dll"), "Ogg Vorbis");
    EXPECT_EQ(FormatName(".dll"), "");
}

TEST(CodecKey, ProgramKeyKeepsPlainAsciiClearOfNulCrAndLf) {
    // The program reads definitions as text, so their stored bytes must hold no
    // NUL, CR or LF: printable ASCII and the CR LF line ends never turn into one.
    const int shift = CaesarCipher::ShiftOf(CodecKey);
    EXPECT_EQ(std::string(CodecKey).size(), 2u);
    EXPECT_GE(shift, 1);
    EXPECT_LE(shift, 255);
    EXPECT_NE(shift, CaesarCipher::DefaultShift);
    std::string plain = "\r\n";
    for (char c = ' '; c <= '~'; ++c) plain += c;
    for (char c : CaesarCipher::Encode(plain, CodecKey)) {
        EXPECT_NE(c, '\0');
        EXPECT_NE(c, '\r');
        EXPECT_NE(c, '\n');
    }
}

TEST(PreselectedFormat, TheLastNameHoldingMp3) {
    EXPECT_EQ(PreselectedFormat({"AAC", "MP3", "LAME mP3", "WAV"}), 2);
    EXPECT_EQ(PreselectedFormat({"AAC", "WAV"}), -1);
    EXPECT_EQ(PreselectedFormat({}), -1);
}

}  // namespace
