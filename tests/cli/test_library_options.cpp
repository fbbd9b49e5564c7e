// The options for keeping a library's copy: lossy sources copied as they are, links in
// place of copies on real XFS and ext4 images.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "cli/batch_process.h"
#include "support/loop_mount.h"

namespace cli_test {
namespace {

ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One line of standard error per file, then the end line.
std::set<std::string> FileLines(const Result& r) {
    std::vector<std::string> lines = Lines(r.err);
    if (!lines.empty()) lines.pop_back();
    return {lines.begin(), lines.end()};
}

// Lossy sources of every kind are copied byte for byte with their own extensions,
// told by what they hold (a FLAC named .mp3 is converted); lossless ones are converted.
// The plan says so, the end line counts the copies apart, and an update finds them all
// up to date.
TEST_F(CommandLineBatch, LossySourcesAreCopiedAsTheyAreAndLosslessOnesConverted) {
    const std::string m = tmp / "music/";
    const struct {
        const char* name;
        std::vector<std::string> codec;
    } lossy[] = {
        {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"b.m4a", {"-c:a", "aac", "-b:a", "160k"}},
        {"c.ogg", {"-c:a", "libvorbis"}},
        {"d.opus", {"-c:a", "libopus"}},
        {"e.wma", {"-c:a", "wmav2"}},
        {"f.mp2", {"-c:a", "mp2"}},
        {"g.ac3", {"-c:a", "ac3"}},
        {"Live/h \"quoted\".MP3", {"-c:a", "libmp3lame"}},
    };
    for (const auto& source : lossy) Tone(m + source.name, 0.5, source.codec);
    Tone(m + "i.flac", 0.5);
    Tone(m + "j.wav", 0.5);
    Tone(m + "trick.mp3", 0.5, {"-c:a", "flac", "-f", "flac"});
    const std::string out = tmp / "out/";
    const std::vector<std::string> args = {
        "--format", "mp3", "--quality", "64", "--dest", out, "--lossy-sources", "copy", m};
    std::vector<std::string> plan = {"--plan"};
    plan.insert(plan.end(), args.begin(), args.end());
    const Result planned = Run(plan);
    ASSERT_EQ(planned.code, 0) << planned.err;
    std::set<std::string> copies;
    for (const std::string& line : Lines(planned.out))
        if (line.find("\"action\":\"copy\"") != std::string::npos) copies.insert(line);
    EXPECT_EQ(copies.size(), std::size(lossy)) << planned.out;

    std::vector<std::string> convert = {"--convert"};
    convert.insert(convert.end(), args.begin(), args.end());
    const Result r = Run(convert);
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> expected = {m + "i.flac: ok", m + "j.wav: ok", m + "trick.mp3: ok"};
    for (const auto& source : lossy) {
        expected.insert(m + source.name + ": copied");
        EXPECT_EQ(ReadFile(out + source.name), ReadFile(m + source.name)) << source.name;
    }
    EXPECT_EQ(FileLines(r), expected);
    EXPECT_EQ(Lines(r.err).back().rfind("3 converted, 8 copied, 0 failed, 0 skipped", 0), 0u)
        << r.err;
    for (const char* converted : {"i.mp3", "j.mp3", "trick.mp3"}) {
        const auto probe = Probe(out + converted);
        EXPECT_EQ(probe.at("codec_name"), "mp3") << converted;
        EXPECT_EQ(probe.at("channels"), "1") << converted;
    }
    EXPECT_EQ(FilesBelow(out).size(), std::size(lossy) + 3);

    std::vector<std::string> update = convert;
    update.insert(update.begin() + 1, {"--existing", "update"});
    const Result again = Run(update);
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(Lines(again.err).back().rfind("0 converted, 0 failed, 11 skipped", 0), 0u)
        << again.err;
}

class LinkedLibrary : public CommandLineBatch {
protected:
    static void SetUpTestSuite() {
        xfs = std::make_unique<loop_test::LoopMount>("xfs");
        ext4 = std::make_unique<loop_test::LoopMount>("ext4");
    }
    static void TearDownTestSuite() {
        xfs.reset();
        ext4.reset();
    }
    void SetUp() override {
        CommandLineBatch::SetUp();
        if (!xfs->Mounted()) GTEST_SKIP() << xfs->Why();
        if (!ext4->Mounted()) GTEST_SKIP() << ext4->Why();
        fs::remove_all(xfs->Dir() + "/t");
        fs::remove_all(ext4->Dir() + "/t");
        music = xfs->Dir() + "/t/music/";
        for (const char* name : {"a.mp3", "b.mp3", "sub/c.mp3"})
            Tone(music + name, 0.5, {"-c:a", "libmp3lame", "-b:a", "96k"});
        Tone(music + "d.wav", 0.5);
    }
    Result Convert(const std::string& dest, const std::vector<std::string>& more) {
        std::vector<std::string> args = {"--convert", "--format", "mp3", "--quality",
                                         "128",       "--dest",   dest,  "--copy-same"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(music);
        return Run(args);
    }
    std::string music;
    static inline std::unique_ptr<loop_test::LoopMount> xfs, ext4;
};

// Hard links on one file system: the copies are their sources' other names, and later
// runs with every answer for existing files keep them (an output that is its source's
// other name is no output written over its source), never writing into a source.
TEST_F(LinkedLibrary, HardLinksAreKeptByLaterRunsAndNoSourceIsWrittenInto) {
    const std::string out = xfs->Dir() + "/t/out/";
    const Result r = Convert(out, {"--link", "hard"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.err).back().rfind("1 converted, 3 copied, 0 failed", 0), 0u) << r.err;
    const std::string before = ReadFile(music + "a.mp3");
    for (const char* name : {"a.mp3", "b.mp3", "sub/c.mp3"}) {
        EXPECT_EQ(Inode(out + name), Inode(music + name)) << name;
        // The mark an output keeps of its source would be on the source itself.
        char mark[32];
        EXPECT_LT(getxattr((music + name).c_str(), "user.vk.source_size", mark, sizeof mark), 0)
            << name;
    }
    for (const char* existing : {"skip", "update", "replace"}) {
        SCOPED_TRACE(existing);
        const Result again = Convert(out, {"--link", "hard", "--existing", existing});
        EXPECT_EQ(again.code, 0) << again.err;
        for (const char* name : {"a.mp3", "b.mp3", "sub/c.mp3"})
            EXPECT_TRUE(FileLines(again).count(music + name + ": skipped: exists")) << again.err;
        EXPECT_EQ(Inode(out + "a.mp3"), Inode(music + "a.mp3"));
    }
    // A plain copy over an earlier run's links replaces nothing of a source.
    const Result copied = Convert(tmp / "elsewhere", {});
    EXPECT_EQ(copied.code, 0) << copied.err;
    EXPECT_EQ(ReadFile(music + "a.mp3"), before);
    EXPECT_EQ(ReadFile(tmp / "elsewhere/a.mp3"), before);
}

// Reflinks on XFS share their sources' blocks; into ext4 they cannot be made, and the
// run says so once and copies.
TEST_F(LinkedLibrary, ReflinksShareTheDataWhereTheyCanAndTheRunSaysOnceWhereNot) {
    const std::string shared = xfs->Dir() + "/t/out/";
    const Result r = Convert(shared, {"--link", "reflink", "--jobs", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("cannot be made"), std::string::npos) << r.err;
    for (const char* name : {"a.mp3", "b.mp3", "sub/c.mp3"}) {
        EXPECT_NE(Inode(shared + name), Inode(music + name)) << name;
        EXPECT_TRUE(loop_test::SharesAllExtents(shared + name)) << name;
        EXPECT_EQ(ReadFile(shared + name), ReadFile(music + name)) << name;
    }
    for (const char* mode : {"reflink", "hard"}) {
        SCOPED_TRACE(mode);
        const std::string other = ext4->Dir() + "/t/" + mode + "/";
        const Result fallback = Convert(other, {"--link", mode});
        ASSERT_EQ(fallback.code, 0) << fallback.err;
        const std::string said = std::string("varnalo-kesh: ") +
                                 (mode == std::string("hard") ? "hard links" : "reflinks") +
                                 " cannot be made in ";
        const size_t first = fallback.err.find(said);
        EXPECT_NE(first, std::string::npos) << fallback.err;
        EXPECT_EQ(fallback.err.find(said, first + 1), std::string::npos) << fallback.err;
        EXPECT_NE(fallback.err.find(": the files are copied\n"), std::string::npos) << fallback.err;
        EXPECT_EQ(Lines(fallback.err).back().rfind("1 converted, 3 copied, 0 failed", 0), 0u)
            << fallback.err;
        for (const char* name : {"a.mp3", "b.mp3", "sub/c.mp3"})
            EXPECT_EQ(ReadFile(other + name), ReadFile(music + name)) << name;
    }
}

}  // namespace
}  // namespace cli_test
