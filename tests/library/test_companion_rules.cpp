// What a mirror takes along beside the music: covers by their masks, and playlists
// written anew for the converted files.
#include <gtest/gtest.h>

#include <map>

#include "library/companion_rules.h"
#include "library/watch_rules.h"

using namespace vk;

namespace {

// Masks match a whole name in any case, so covers.jpg misses cover.* because the dot must follow
// "cover" directly. A fitting mask is not enough: cover.mp3 fits cover.* and is still refused.
TEST(Companions, CoversByTheirMasks) {
    const std::vector<std::string> masks = CompanionMasks(DefaultCompanions);
    EXPECT_EQ(masks, (std::vector<std::string>{"cover.*", "folder.*", "front.*"}));
    for (const char* name : {"cover.jpg", "Cover.PNG", "folder.jpeg", "FRONT.webp"})
        EXPECT_TRUE(IsCompanion(name, masks)) << name;
    // Music, playlists, hidden files and other names are no companions.
    for (const char* name : {"cover.mp3", "folder.m3u", ".cover.jpg", "back.jpg", "covers.jpg"})
        EXPECT_FALSE(IsCompanion(name, masks)) << name;
    // Blanks around a mask are trimmed and empty pieces between commas dropped, so four pieces
    // leave two masks.
    EXPECT_EQ(CompanionMasks(" cover.* , *.pdf ,, "),
              (std::vector<std::string>{"cover.*", "*.pdf"}));
    EXPECT_TRUE(CompanionMasks("none").empty());
    EXPECT_TRUE(CompanionMasks("").empty());
    EXPECT_TRUE(IsPlaylist("Mix.M3U8"));
    EXPECT_TRUE(IsPlaylist("a.m3u"));
    EXPECT_FALSE(IsPlaylist("a.m3u.txt"));
}

// Folders are passed with their closing slash. The shared part is counted in whole folder names:
// /d/Ab/ and /d/Abc/ share only /d/, although their letters agree further.
TEST(Companions, RelativePaths) {
    EXPECT_EQ(RelativePath("/d/", "/d/A/a.mp3"), "A/a.mp3");
    EXPECT_EQ(RelativePath("/d/Lists/", "/d/A/a.mp3"), "../A/a.mp3");
    EXPECT_EQ(RelativePath("/d/A/B/", "/d/C/a.mp3"), "../../C/a.mp3");
    EXPECT_EQ(RelativePath("/d/Ab/", "/d/Abc/a.mp3"), "../Abc/a.mp3");
}

TEST(Companions, APlaylistIsWrittenForTheConvertedFiles) {
    const std::map<std::string, std::string> outputs = {
        {"/lib/Rock/a.flac", "/out/Rock/a.mp3"},
        {"/lib/Jazz/b c.wav", "/out/Jazz/b c.mp3"},
        {"/lib/top.ogg", "/out/top.mp3"},
    };
    // The lookup is by exact path, so RewritePlaylist has to resolve an entry against the
    // playlist's folder first: ../Jazz/./b c.wav in /lib/Lists/ must arrive here as /lib/Jazz/b
    // c.wav. A nullopt makes the entry drop out.
    const auto outputOf = [&](const std::string& source) -> std::optional<std::string> {
        const auto it = outputs.find(source);
        if (it == outputs.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* name;
        std::string folder, outputFolder, text, expected;
        // `entries` counts file entries, including those left out, but no addresses: the third
        // case has four entries, one of them http, which gives 3 with 2 left out.
        int entries, leftOut;
    };
    const Case cases[] = {
        {"relative entries stay relative, with the new extension", "/lib/Lists/", "/out/Lists/",
         "#EXTM3U\n#EXTINF:61,A - a\n../Rock/a.flac\n../Jazz/./b c.wav\n",
         "#EXTM3U\n#EXTINF:61,A - a\n../Rock/a.mp3\n../Jazz/b c.mp3\n", 2, 0},
        {"absolute entries stay absolute", "/lib/", "/out/", "/lib/Rock/a.flac\r\n/lib/top.ogg\r\n",
         "/out/Rock/a.mp3\r\n/out/top.mp3\r\n", 2, 0},
        {"an entry without output goes, with its comment lines; addresses stay", "/lib/", "/out/",
         "#EXTM3U\n#EXTINF:10,failed\nRock/failed.flac\n#EXTINF:5,radio\nhttp://radio/x\n"
         "#EXTINF:3,gone\n/elsewhere/x.mp3\ntop.ogg",
         "#EXTM3U\n#EXTINF:5,radio\nhttp://radio/x\ntop.mp3", 3, 2},
        {"a playlist in a folder of its own points up and across", "/lib/Rock/", "/out/Lists/Rock/",
         "a.flac\n../top.ogg\n", "../../Rock/a.mp3\n../../top.mp3\n", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RewrittenPlaylist r = RewritePlaylist(c.text, c.folder, c.outputFolder, outputOf);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.entries, c.entries);
        EXPECT_EQ(r.leftOut, c.leftOut);
    }
}

// Each change restarts the settle time: the one at 11000 moves the due time from 13000 to 14000.
// WaitMs gives the time left, capped by its second argument and never below 0.
TEST(WatchSchedule, ABurstOfChangesIsOneLookAfterTheSettleTime) {
    WatchSchedule s(3000);
    EXPECT_FALSE(s.Due(10000));
    EXPECT_EQ(s.WaitMs(10000, 100), 100);
    s.Changed(10000);
    s.Changed(11000);  // still copying
    EXPECT_FALSE(s.Due(13999));
    EXPECT_EQ(s.WaitMs(13950, 100), 50);
    EXPECT_TRUE(s.Due(14000));
    EXPECT_EQ(s.WaitMs(14500, 100), 0);
    // Looked clears the pending change; without it the schedule would still be due at 20000.
    // Deferred starts a new settle time with no new change, hence 23000.
    s.Looked();
    EXPECT_FALSE(s.Due(20000));
    s.Deferred(20000);
    EXPECT_TRUE(s.Due(23000));
}

TEST(WatchSchedule, TheLimitOfWatchesIsCheckedWithAClearMessage) {
    EXPECT_EQ(WatchLimitProblem(5000, 192505), "");
    EXPECT_EQ(WatchLimitProblem(5000, std::nullopt), "");
    EXPECT_EQ(WatchLimitProblem(250000, 192505),
              "--watch needs one inotify watch per folder: the library has 250000 folders, but "
              "fs.inotify.max_user_watches is 192505; raise it (as root: sysctl "
              "fs.inotify.max_user_watches=524288, and in /etc/sysctl.d/ to keep it)");
    // The suggested limit grows with the library. Both expected values are powers of two and at
    // least twice the folder count: 524288 for 250000, 2097152 for 600000.
    EXPECT_NE(WatchLimitProblem(600000, 8192).find("=2097152"), std::string::npos);
}

}  // namespace
