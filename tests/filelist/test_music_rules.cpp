// Which files are music, what a row shows of a file, and the folder scan, without a
// window: the scan walks an invented tree.
#include <gtest/gtest.h>

#include <map>

#include "filelist/id3v1.h"
#include "filelist/music_rules.h"
#include "platform/posix/strutil.h"

using namespace vk;

namespace {

TEST(IsMusicFile, PassesEveryMusicExtensionAnyCase) {
    const char* extensions[] = {"aac", "ac3",  "amr", "au",  "aud",  "cda", "cdr", "cmf",
                                "dsp", "flac", "m4a", "mid", "midi", "mp2", "mp3", "mpa",
                                "ogg", "pcm",  "ra",  "wav", "wma",  "wave"};
    for (const char* ext : extensions) {
        std::string lower = std::string("/m/song.") + ext;
        std::string upper = lower;
        for (size_t i = 8; i < upper.size(); ++i) upper[i] = static_cast<char>(toupper(upper[i]));
        EXPECT_TRUE(IsMusicFile(lower)) << lower;
        EXPECT_TRUE(IsMusicFile(upper)) << upper;
    }
}

TEST(IsMusicFile, TestsTheExtensionAsASubstring) {
    const std::pair<const char*, bool> cases[] = {
        // Extensions that merely contain a name pass.
        {"/m/archive.rar", true},
        {"/m/raw.raw", true},
        {"/m/stream.ram", true},
        {"/m/x.aux", true},
        {"/m/x.mp3x", true},
        {"/m/x.middle", true},
        {"/m/.mp3", true},
        {"/m/x.Mp3", true},
        {"/m/a.b.FLAC", true},
        // Others fail, also when only a folder looks like music.
        {"/m/playlist.m3u", false},
        {"/m/video.mpg", false},
        {"/m/video.wmv", false},
        {"/m/cover.jpg", false},
        {"/m/notes.txt", false},
        {"/m/README", false},
        {"/m.mp3/README", false},
        {"/m/mp3", false},
        {"/m/ends.", false},
        {"", false},
    };
    for (const auto& [path, music] : cases) EXPECT_EQ(IsMusicFile(path), music) << path;
}

// The later formats pass as the whole extension only; the 22 names keep their substring
// rule, so a near miss is music exactly when it holds one of those.
TEST(IsMusicFile, LaterFormatsMatchOnlyAsTheWholeExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"/m/a.opus", true},
        {"/m/a.OPUS", true},
        {"/m/a.aiff", true},
        {"/m/a.Aif", true},
        {"/m/a.wv", true},
        {"/m/a.ape", true},
        {"/m/a.webm", true},
        {"/m/a.mka", true},
        {"/m/a.M4B", true},
        {"/m/live.take2.opus", true},
        {"/m/.ape", true},
        // Longer or shorter extensions that hold a later name, or are held by one.
        {"/m/backup.tape", false},
        {"/m/a.apex", false},
        {"/m/a.ap", false},
        {"/m/video.wvx", false},
        {"/m/a.wvc", false},
        {"/m/a.w", false},
        {"/m/a.opu", false},
        {"/m/a.opusx", false},
        {"/m/a.xopus", false},
        {"/m/a.aifc", false},
        {"/m/a.aiffx", false},
        {"/m/a.webmx", false},
        {"/m/a.webp", false},
        {"/m/a.mkv", false},
        {"/m/a.mkax", false},
        {"/m/a.m4v", false},
        {"/m/a.m4bx", false},
        // The name without its dot, and a folder that looks like one.
        {"/m/opus", false},
        {"/m/x.ape/README", false},
        {"/m/a_ape", false},
        // Still music by the substring rule, because of "ra" and "au".
        {"/m/a.grape", true},
        {"/m/a.aux", true},
    };
    for (const auto& [path, music] : cases) EXPECT_EQ(IsMusicFile(path), music) << path;
}

struct NameCase {
    const char* path;
    const char* name;
};

TEST(DisplayName, IsTheFileNameWithoutItsLastExtension) {
    const NameCase cases[] = {
        {"/Music/Intro.mp3", "Intro"},
        {"/Music/live.take2.flac", "live.take2"},
        {"/Music/x.au", "x"},
        {"/Music/README", "README"},
        {"/Music/Band.Name/song.wave", "song"},
        {"/Music/Band.Name/noext", "noext"},
        {"/Music/.mp3", ""},
        {"/Music/.hidden.ogg", ".hidden"},
        {"/Music/ends.", "ends"},
        {"song.mp3", "song"},
        // A colon is an ordinary character, and a backslash too.
        {"/Music/C:Live.mp3", "C:Live"},
        {"/Music/a\\b.mp3", "a\\b"},
        // Bytes stay bytes: Latin-1, a newline, quotes and a leading dash.
        {"/Music/caf\xE9.mp3", "caf\xE9"},
        {"/Music/two\nlines.mp3", "two\nlines"},
        {"/Music/-rf \"it's\".mp3", "-rf \"it's\""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DisplayNameOf(c.path), c.name);
    }
}

TEST(NotAddedText, NamesOneFileOrListsUpToTen) {
    EXPECT_EQ(NotAddedText({"/m/p.mp3"}),
              "\"/m/p.mp3\" is not a regular file (a pipe, socket or device) and was not added.");
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) many.push_back("/m/" + std::to_string(i));
    const std::string text = NotAddedText(many);
    EXPECT_EQ(text.rfind("These are not regular files", 0), 0u);
    EXPECT_NE(text.find("\n/m/9\n"), std::string::npos);
    EXPECT_EQ(text.find("/m/10"), std::string::npos);
    EXPECT_NE(text.find("and 2 more"), std::string::npos);
}

// An invented tree: folder -> entries, in the order the file system gives them.
class Tree {
public:
    void Add(const std::string& folder, const DirEntry& entry) {
        folders_[folder].push_back(entry);
    }
    bool List(const std::string& folder, std::vector<DirEntry>& entries) const {
        auto it = folders_.find(folder);
        if (it == folders_.end()) return false;
        entries = it->second;
        return true;
    }

private:
    std::map<std::string, std::vector<DirEntry>> folders_;
};

// A folder; `id` tells which one it is (its inode on device 1), 0 when not known.
DirEntry Dir(const std::string& name, bool link = false, uint64_t id = 0) {
    return {name, true, link, false, false, {id == 0 ? 0u : 1u, id}};
}
DirEntry File(const std::string& name) { return {name, false, false, true, false, {}}; }
DirEntry Pipe(const std::string& name) { return {name, false, false, false, true, {}}; }

TEST(ScanFolder, CollectsDepthFirstBelowTheFolder) {
    Tree tree;
    tree.Add("/m/", File("top.mp3"));  // the folder's own files are not collected
    tree.Add("/m/", Dir("Rock"));
    tree.Add("/m/", Dir(".hidden"));
    tree.Add("/m/", Dir("loop", true));  // a link to a folder
    tree.Add("/m/", Dir("Jazz"));
    tree.Add("/m/", Dir("Unreadable"));
    tree.Add("/m/Rock/", File("b.flac"));
    tree.Add("/m/Rock/", Dir("Live"));
    tree.Add("/m/Rock/", Pipe("p.mp3"));
    tree.Add("/m/Rock/", File(".x.wav"));  // hidden files are collected
    tree.Add("/m/Rock/Live/", File("c.WAV"));
    tree.Add("/m/.hidden/", File("no.mp3"));
    tree.Add("/m/loop/", File("no.mp3"));
    tree.Add("/m/Jazz/", File("d.ogg"));
    tree.Add("/m/Jazz/", File("notes.txt"));

    std::vector<std::string> list, entered;
    FolderScan scan;
    scan.mask = "*.*";
    scan.list = &list;
    scan.listFolder = [&](const std::string& f, std::vector<DirEntry>& e) {
        return tree.List(f, e);
    };
    scan.entered = [&](const std::string& name) { entered.push_back(name); };
    ScanFolder("/m", scan);
    EXPECT_EQ(entered, (std::vector<std::string>{"Jazz", "Rock", "Live", "Unreadable"}));
    EXPECT_EQ(list,
              (std::vector<std::string>{"/m/Jazz/d.ogg", "/m/Jazz/notes.txt", "/m/Rock/.x.wav",
                                        "/m/Rock/b.flac", "/m/Rock/Live/c.WAV"}));

    // A stop ends it before the next folder.
    list.clear();
    entered.clear();
    scan.stop = [&] { return entered.size() == 1; };
    ScanFolder("/m/", scan);
    EXPECT_EQ(entered, std::vector<std::string>{"Jazz"});
    EXPECT_EQ(list, (std::vector<std::string>{"/m/Jazz/d.ogg", "/m/Jazz/notes.txt"}));
}

// Folders and files come in name order whatever order the file system gives, numbers
// by their value; the destination folder inside the scanned one is never entered.
TEST(ScanFolder, GoesInNameOrderAndPassesOverTheDestination) {
    Tree tree;
    uint64_t id = 100;
    for (const char* name : {"track 10", "Track 2", "track 1", "out"})
        tree.Add("/m/", Dir(name, false, id++));
    tree.Add("/m/track 1/", File("b10.mp3"));
    tree.Add("/m/track 1/", File("B9.mp3"));
    tree.Add("/m/track 1/", File("a.mp3"));
    tree.Add("/m/Track 2/", File("x.mp3"));
    tree.Add("/m/track 10/", File("x.mp3"));
    tree.Add("/m/out/", File("converted.mp3"));
    std::vector<std::string> list;
    FolderScan scan;
    scan.mask = "*.*";
    scan.list = &list;
    scan.listFolder = [&](const std::string& f, std::vector<DirEntry>& e) {
        return tree.List(f, e);
    };
    ScanFolder("/m/", scan);
    EXPECT_EQ(list, (std::vector<std::string>{"/m/out/converted.mp3", "/m/track 1/a.mp3",
                                              "/m/track 1/B9.mp3", "/m/track 1/b10.mp3",
                                              "/m/Track 2/x.mp3", "/m/track 10/x.mp3"}));
    list.clear();
    scan.passOver = {1, 103};  // "out"
    ScanFolder("/m/", scan);
    EXPECT_EQ(list.front(), "/m/track 1/a.mp3");
    EXPECT_EQ(list.size(), 5u);
}

// Links to folders are followed, and every folder is entered once: a link back up the
// tree (to the scanned folder or to a folder on the way) ends at once, and a folder
// reached under a second name is not scanned again.
TEST(ScanFolder, FollowsLinksToFoldersAndEntersEachFolderOnce) {
    Tree tree;
    tree.Add("/m/", Dir("Rock", false, 2));
    tree.Add("/m/", Dir("NAS", true, 10));        // a link to a folder elsewhere
    tree.Add("/m/", Dir("loop", true, 1));        // a link to /m itself
    tree.Add("/m/", Dir("Rock again", true, 2));  // a second name of Rock
    tree.Add("/m/", Dir(".hidden", true, 20));
    tree.Add("/m/", Dir("unknown", true));  // a link whose folder cannot be told
    tree.Add("/m/Rock/", File("b.flac"));
    tree.Add("/m/Rock/", Dir("up", true, 1));
    tree.Add("/m/NAS/", File("n.mp3"));
    tree.Add("/m/NAS/", Dir("Deep", false, 11));
    tree.Add("/m/NAS/Deep/", File("d.mp3"));
    tree.Add("/m/NAS/Deep/", Dir("back", true, 10));
    tree.Add("/m/NAS/Deep/", Dir("home", true, 1));
    for (const char* folder : {"/m/loop/", "/m/Rock again/", "/m/.hidden/", "/m/unknown/",
                               "/m/Rock/up/", "/m/NAS/Deep/back/", "/m/NAS/Deep/home/"})
        tree.Add(folder, File("never.mp3"));

    std::vector<std::string> list, entered, asked;
    FolderScan scan;
    scan.mask = "*.*";
    scan.list = &list;
    scan.listFolder = [&](const std::string& f, std::vector<DirEntry>& e) {
        return tree.List(f, e);
    };
    scan.folderId = [&](const std::string& f, FolderId& id) {
        asked.push_back(f);
        id = {1, 1};
        return true;
    };
    scan.entered = [&](const std::string& name) { entered.push_back(name); };
    ScanFolder("/m", scan);
    EXPECT_EQ(asked, std::vector<std::string>{"/m"});
    EXPECT_EQ(entered, (std::vector<std::string>{"NAS", "Deep", "Rock"}));
    EXPECT_EQ(list,
              (std::vector<std::string>{"/m/NAS/n.mp3", "/m/NAS/Deep/d.mp3", "/m/Rock/b.flac"}));

    // Without a way to tell the scanned folder, the first link back to it is entered
    // once, and no link after it.
    list.clear();
    entered.clear();
    scan.folderId = nullptr;
    ScanFolder("/m", scan);
    EXPECT_EQ(entered, (std::vector<std::string>{"loop", "NAS", "Deep", "Rock"}));
    EXPECT_EQ(list, (std::vector<std::string>{"/m/loop/never.mp3", "/m/NAS/n.mp3",
                                              "/m/NAS/Deep/d.mp3", "/m/Rock/b.flac"}));
}

TEST(NaturalLess, ReadsNumbersAsNumbersAndIgnoresCase) {
    const std::vector<std::string> sorted = {"",       "01 a", "1 b",  "2",       "10",
                                             "a",      "B",    "b",    "track 2", "Track 10",
                                             "x1.mp3", "x1y",  "x01z", "\xC3\xA9"};
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        SCOPED_TRACE(sorted[i] + " < " + sorted[i + 1]);
        EXPECT_TRUE(NaturalLess(sorted[i], sorted[i + 1]));
        EXPECT_FALSE(NaturalLess(sorted[i + 1], sorted[i]));
    }
    EXPECT_FALSE(NaturalLess("same", "same"));
}

}  // namespace
