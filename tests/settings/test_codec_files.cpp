// The codec folder read as the command line reads it: scrambled definition files in
// the format list's order, nothing but regular ".dll" files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/core_fixture.h"
#include "platform/posix/caesar_cipher.h"
#include "platform/posix/error.h"
#include "settings/codec_files.h"

using namespace vk;
using core_test::TempDir;
using core_test::WriteFile;

namespace {

std::string Scrambled(const std::string& text) { return CaesarCipher::Encode(text, CodecKey); }

TEST(ReadCodecDefinitions, ReadsEveryDefinitionInTheListsOrder) {
    TempDir tmp;
    const std::string c = tmp / "codecs/";
    WriteFile(c + "b format.dll", Scrambled("tool=ffmpeg\r\ncode=-c:a flac\r\next=flac\r\n"));
    WriteFile(c + "A Format.dll", Scrambled("tool=mencoder\r\ncode=-oac mp3lame\r\next=mp3"));
    // Positions are stored in the settings: letter order, not number order.
    WriteFile(c + "MP3 9.dll", Scrambled("ext=mp3"));
    WriteFile(c + "MP3 10.dll", Scrambled("ext=mp3") + std::string(1, '\0') + Scrambled("ext=x"));
    WriteFile(c + "garbage.dll", "\x01\xff\x80 not a definition");
    WriteFile(c + ".hidden.dll", Scrambled("tool=ffmpeg"));
    WriteFile(c + "readme.txt", "tool=ffmpeg");
    ASSERT_EQ(mkfifo((c + "pipe.dll").c_str(), 0600), 0);

    const std::vector<CodecDefinition> read = ReadCodecDefinitions(c);
    std::vector<std::string> names;
    for (const CodecDefinition& d : read) names.push_back(d.name);
    ASSERT_EQ(names,
              (std::vector<std::string>{"A Format", "b format", "garbage", "MP3 10", "MP3 9"}));
    EXPECT_EQ(read[0].tool, "mencoder");
    EXPECT_EQ(read[0].code, "-oac mp3lame");
    EXPECT_EQ(read[0].ext, "mp3");
    EXPECT_EQ(read[1].tool, "ffmpeg");
    EXPECT_EQ(read[1].ext, "flac");
    EXPECT_EQ(read[2].tool, "");    // names no tool: its batch says so
    EXPECT_EQ(read[3].ext, "mp3");  // the text ends at a NUL byte
}

TEST(ReadCodecDefinitions, AFolderThatCannotBeReadIsAnError) {
    TempDir tmp;
    EXPECT_THROW(ReadCodecDefinitions(tmp / "none/"), Error);
}

}  // namespace
