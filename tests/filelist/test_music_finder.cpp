// The folder scan on a real tree, as the command line runs it: name order, links,
// hidden folders, pipes, and the destination inside the scanned folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/core_fixture.h"
#include "filelist/music_finder.h"
#include "filelist/source_tags.h"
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

// What passes for audio when a scan looks at a file's start: a container's mark at
// byte 0, or an MPEG frame sync anywhere in the first 64 KB, also across the point
// where the first small read ends.
TEST(LooksLikeAudio, FindsAMarkOrAFrameSyncInTheFirst64KB) {
    TempDir temp;
    const auto junkWithSyncAt = [](size_t size, size_t at) {
        std::string bytes(size, 'x');
        if (at + 1 < size) {
            bytes[at] = '\xFF';
            bytes[at + 1] = '\xFB';
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool audio;
    };
    const Case cases[] = {
        {"flac", "fLaC" + std::string(100, '\0'), true},
        {"ogg", "OggS" + std::string(100, '\0'), true},
        {"mp4", std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(100, '\0'), true},
        {"short", "fLaC", false},
        {"sync early", junkWithSyncAt(200, 50), true},
        {"sync across the first read", junkWithSyncAt(10000, 4095), true},
        {"sync deep in", junkWithSyncAt(70000, 60000), true},
        {"sync past 64 KB", junkWithSyncAt(70000, 66000), false},
        {"no sync", junkWithSyncAt(70000, 70000), false},
        {"small, no sync", junkWithSyncAt(3000, 3000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(temp / "file", c.bytes);
        EXPECT_EQ(LooksLikeAudio(temp / "file"), c.audio);
    }
    EXPECT_FALSE(LooksLikeAudio(temp / "missing"));
}
