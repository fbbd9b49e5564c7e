// A folder converted into itself with the real tools: every listed file stays as it
// was, and every new output gets a name of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "conversion/batch.h"
#include "conversion/jobs.h"
#include "support/form_fixture.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).native()] = ReadFile(entry.path().native());
    return files;
}

std::string CodecOf(const std::string& file) {
    std::string out;
    RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                "stream=codec_name", "-of", "default=nw=1:nk=1", file},
               &out);
    return out.substr(0, out.find('\n'));
}

class InPlaceTest : public FormFixture {};

TEST_F(InPlaceTest, AFolderConvertedIntoItselfLosesNothing) {
    const std::string music = Temp() / "Music/";
    for (const char* name : {"song.flac", "song.mp3", "x.flac", "x.wav", "sub/y.wav"}) {
        MakeDirs(fs::path(music + name).parent_path());
        std::string out;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=1", "file:" + music + name},
                             &out),
                  0)
            << out;
    }
    const auto before = Files(music);

    CreateForm();
    ScriptFolderDialog(true, Temp() / "Music");
    F().button2.Click();  // "Select Music Folder"
    ASSERT_EQ(F().stringgrid2.RowCount(), 5);
    ASSERT_EQ(F().spSkinComboBox1.Text(), "MP3");
    app.destfolder = music;
    F().button2.Click();  // "Convert": nothing there but listed files, so no question
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{FinishedText(0, 4)});

    const auto after = Files(music);
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        EXPECT_TRUE(after.at(name) == bytes);
    }
    EXPECT_EQ(after.size(), before.size() + 3);
    for (const char* name : {"x.mp3", "x (2).mp3", "sub/y.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CodecOf(music + name), "mp3");
    }
    // song.mp3 is what song.flac becomes: it is kept, and no source of its own.
    ASSERT_EQ(F().convertgrid.RowCount(), 4);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), std::string(ExistsMark) + "song.mp3");
}

}  // namespace
