// The folder scan on a real tree, as the command line runs it: name order, links,
// hidden folders, pipes, and the destination inside the scanned folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/core_fixture.h"
#include "filelist/music_finder.h"
#include "platform/posix/error.h"

using namespace vk;
using core_test::TempDir;
using core_test::WriteFile;

namespace {

class MusicFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.wav", "notes.txt", "Rock/b.flac", "track 10/x.mp3",
                                 "track 2/x.mp3", ".hidden/h.mp3", "out/converted.mp3"})
            WriteFile(m + name);
        ASSERT_EQ(mkfifo((m + "pipe.mp3").c_str(), 0600), 0);
        namespace fs = std::filesystem;
        fs::create_directory_symlink("..", m + "Rock/back");  // back to the top
        fs::create_directory_symlink("Rock", m + "Twice");    // Rock under a second name
        fs::create_directory_symlink(m, m + "Rock/home");     // the top by its full name
    }
    TempDir tmp;
    const std::string m = tmp / "Music/";
};

TEST_F(MusicFinderTest, ListsEachFolderOnceInNameOrderPassingOverTheDestination) {
    EXPECT_EQ(FindMusicFiles(m, m + "out/"),
              (std::vector<std::string>{m + "a.wav", m + "Rock/b.flac", m + "track 2/x.mp3",
                                        m + "track 10/x.mp3"}));
    // Without a destination inside, its files are music like any other.
    EXPECT_EQ(FindMusicFiles(m),
              (std::vector<std::string>{m + "a.wav", m + "out/converted.mp3", m + "Rock/b.flac",
                                        m + "track 2/x.mp3", m + "track 10/x.mp3"}));
    // The destination given by another name is the same folder.
    EXPECT_EQ(FindMusicFiles(m, m + "Rock/back/out").size(), 4u);
}

TEST_F(MusicFinderTest, AFolderThatCannotBeReadNamesItself) {
    try {
        FindMusicFiles(m + "missing/");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(m + "missing/"), std::string::npos) << e.what();
    }
}

}  // namespace
