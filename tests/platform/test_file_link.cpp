// Links in place of copies on real file systems: an XFS image with reflink and an ext4
// image, each mounted through a loop device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/posix/file_link.h"
#include "support/loop_mount.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using loop_test::LoopMount;

// A file that cannot be opened reads as an empty string, so a missing output shows up as a
// mismatch against the non-empty bytes the tests expect.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are made first. An existing file is truncated and rewritten in place, so
// its inode stays, and any other hard link to it sees the new bytes too.
void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes into the middle of a file in place, as a tagger does.
void Scribble(const std::string& path) {
    // Opening for both reading and writing neither truncates nor creates the file: the nine bytes
    // land at offsets 100 to 108, and the length and inode stay the same. Only then does a write
    // reach whatever shares the file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f << "scribbled";
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so this is the inode of the target. A path that cannot be
    // looked up gives 0.
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Some blocks' worth of bytes that differ from block to block.
std::string Audio() {
    std::string bytes;
    // The pattern repeats every 251 bytes, which does not divide a 4096-byte block, so
    // neighbouring blocks start at different points: block 0 begins with 0, block 1 with 4096 * 7
    // % 251 = 58. A block that is swapped or repeated therefore shows.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 251);
    return bytes;
}

// No hidden file of the writer is left beside the outputs.
bool NothingHiddenIn(const std::string& folder) {
    // Iterating a folder also yields names with a leading dot. rfind with position 0 can match
    // only at the start of the name.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".vk-", 0) == 0) return false;
    return true;
}

// One mount of each kind serves the whole suite; the tests stay apart because each starts by
// removing the "t" folder that all their paths lie in.
class FileLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xfs = std::make_unique<LoopMount>("xfs");
        ext4 = std::make_unique<LoopMount>("ext4");
    }
    static void TearDownTestSuite() {
        xfs.reset();
        ext4.reset();
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine that
        // cannot mount the images reports a skip with its reason, not a failure.
        if (!xfs->Mounted()) GTEST_SKIP() << xfs->Why();
        if (!ext4->Mounted()) GTEST_SKIP() << ext4->Why();
        fs::remove_all(xfs->Dir() + "/t");
        fs::remove_all(ext4->Dir() + "/t");
    }
    // An empty name gives the "t" folder itself, which a test can use to clear everything.
    static std::string Xfs(const std::string& name) { return xfs->Dir() + "/t/" + name; }
    static std::string Ext4(const std::string& name) { return ext4->Dir() + "/t/" + name; }
    static PlaceEnd Place(const std::string& source, const std::string& output, LinkMode mode,
                          std::string* error) {
        fs::create_directories(fs::path(output).parent_path());
        return PlaceFileWhole(source, output, mode, error, {});
    }
    static inline std::unique_ptr<LoopMount> xfs, ext4;
};

TEST_F(FileLinks, EachModeWhereItCanBeMadeAndACopyWhereNot) {
    const std::string bytes = Audio();
    // The last three fields are the expected result. At most one is true in a row: the same inode
    // for a hard link, shared blocks for a reflink, a fallback reason where a copy had to stand
    // in; a requested copy has none.
    struct Case {
        const char* what;
        LinkMode mode;
        std::string source, output;
        bool sameInode, shared, fallback;
    };
    const Case cases[] = {
        {"a reflink on XFS", LinkMode::Reflink, Xfs("music/a.mp3"), Xfs("out/a.mp3"), false, true,
         false},
        {"a hard link on XFS", LinkMode::Hard, Xfs("music/b.mp3"), Xfs("out/b.mp3"), true, false,
         false},
        {"a hard link on ext4", LinkMode::Hard, Ext4("music/c.mp3"), Ext4("out/c.mp3"), true, false,
         false},
        {"no reflinks on ext4", LinkMode::Reflink, Ext4("music/d.mp3"), Ext4("out/d.mp3"), false,
         false, true},
        {"no reflink across file systems", LinkMode::Reflink, Xfs("music/e.mp3"), Ext4("out/e.mp3"),
         false, false, true},
        {"no hard link across file systems", LinkMode::Hard, Ext4("music/f.mp3"), Xfs("out/f.mp3"),
         false, false, true},
        {"a copy on ext4", LinkMode::Copy, Ext4("music/g.mp3"), Ext4("out/g.mp3"), false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.source, bytes);
        std::string error;
        const PlaceEnd end = Place(c.source, c.output, c.mode, &error);
        // A fallback also ends as Copied, with the error left for real failures; only the fallback
        // text tells that the link could not be made.
        ASSERT_EQ(end.end, CopyEnd::Copied) << error;
        EXPECT_EQ(Read(c.output), bytes);
        EXPECT_EQ(Inode(c.output) == Inode(c.source), c.sameInode);
        EXPECT_EQ(!end.fallback.empty(), c.fallback) << end.fallback;
        // A reflink shares the source's blocks; a hard link is the source itself.
        EXPECT_EQ(loop_test::SharesAllExtents(c.output), c.shared);
        EXPECT_TRUE(NothingHiddenIn(fs::path(c.output).parent_path()));
        // A clone or a copy is a file of its own: writing into it leaves the source.
        if (!c.sameInode) {
            // This comes after the extent check, because writing into a reflinked file gives the
            // written blocks a place of their own.
            Scribble(c.output);
            EXPECT_EQ(Read(c.source), bytes);
        }
    }
}

TEST_F(FileLinks, AnOutputThatIsALinkOfTheSourceIsReplacedNeverWrittenInto) {
    const std::string bytes = Audio();
    for (const LinkMode mode : {LinkMode::Copy, LinkMode::Reflink, LinkMode::Hard}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Without a fresh start the second mode would fail at link(), which refuses a name that
        // already exists.
        fs::remove_all(Xfs(""));
        const std::string source = Xfs("music/a.mp3"), output = Xfs("out/a.mp3");
        Write(source, bytes);
        fs::create_directories(Xfs("out"));
        // An earlier run's hard link; another file's link too.
        ASSERT_EQ(link(source.c_str(), output.c_str()), 0);
        const std::string other = Xfs("music/other.mp3");
        Write(other, "other");
        ASSERT_EQ(link(other.c_str(), Xfs("out/b.mp3").c_str()), 0);
        std::string error;
        ASSERT_EQ(Place(source, output, mode, &error).end, CopyEnd::Copied) << error;
        ASSERT_EQ(Place(source, Xfs("out/b.mp3"), mode, &error).end, CopyEnd::Copied) << error;
        // Had the output been opened and overwritten in place, the new bytes would have appeared
        // here, since both names led to one inode.
        EXPECT_EQ(Read(other), "other");
        EXPECT_EQ(Read(Xfs("out/b.mp3")), bytes);
        EXPECT_EQ(Read(source), bytes);
        // The output began as a link of the source, so for a copy or a reflink a differing inode
        // proves that the name was given a new file.
        EXPECT_EQ(Inode(output) == Inode(source), mode == LinkMode::Hard);
        EXPECT_TRUE(NothingHiddenIn(Xfs("out")));
    }
}

TEST_F(FileLinks, AFileWithOtherNamesGetsOneOfItsOwnBeforeItIsChanged) {
    const std::string bytes = Audio();
    const std::string source = Xfs("music/a.mp3"), output = Xfs("out/a.mp3");
    Write(source, bytes);
    fs::create_directories(Xfs("out"));
    ASSERT_EQ(link(source.c_str(), output.c_str()), 0);
    std::string error;
    // Source and output share one inode here, so the call has to give the output's name a new file
    // with the same bytes.
    ASSERT_TRUE(SeparateLinks(output, &error)) << error;
    EXPECT_NE(Inode(output), Inode(source));
    EXPECT_EQ(Read(output), bytes);
    Scribble(output);
    EXPECT_EQ(Read(source), bytes);
    // A file with one name is left as it is.
    const ino_t before = Inode(output);
    // The output now has a single name, so the call succeeds without making another file, and the
    // inode stays.
    ASSERT_TRUE(SeparateLinks(output, &error)) << error;
    EXPECT_EQ(Inode(output), before);
}

TEST_F(FileLinks, AnotherNameIsAHardLinkNotTheSameEntryOrASymbolicLink) {
    const std::string source = Ext4("music/a.mp3");
    Write(source, "a");
    fs::create_directories(Ext4("out"));
    ASSERT_EQ(link(source.c_str(), Ext4("out/a.mp3").c_str()), 0);
    fs::create_directory_symlink(Ext4("music"), Ext4("via"));
    fs::create_symlink(source, Ext4("out/sym.mp3"));
    // Two directory entries lead to one inode: the only pair here that counts as another name.
    EXPECT_TRUE(OtherNameOf(Ext4("out/a.mp3"), source));
    EXPECT_FALSE(OtherNameOf(source, source));
    // Through the folder link, or with "./" in the path, this is still the source's own directory
    // entry, so equal inodes alone are not enough for a yes.
    EXPECT_FALSE(OtherNameOf(Ext4("via/a.mp3"), source));
    EXPECT_FALSE(OtherNameOf(Ext4("music/./a.mp3"), source));
    // Following the symbolic link would reach the source's inode, yet the link is a file of its
    // own.
    EXPECT_FALSE(OtherNameOf(Ext4("out/sym.mp3"), source));
    EXPECT_FALSE(OtherNameOf(Ext4("out/missing.mp3"), source));
}

}  // namespace
}  // namespace vk
