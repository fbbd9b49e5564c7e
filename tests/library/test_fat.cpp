// A mirror onto a real FAT file system (a vfat image mounted through FUSE, as the
// kernel here has no vfat module): names as FAT holds them, names that differ only by
// case, moves and removals on it, and an output too large for FAT refused before it is
// written. Skipped, with the reason, where the machine cannot mount the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "library/mirror_fixture.h"

namespace fs = std::filesystem;
using namespace mirror_test;

namespace {

class OntoFat : public CommandLineBatch {
protected:
    void SetUp() override {
        CommandLineBatch::SetUp();
        const std::string image = tmp / "card.img";
        std::ofstream(image).close();
        fs::resize_file(image, 64LL * 1024 * 1024);
        std::string out;
        if (RunProgram({"mkfs.vfat", image}, &out) != 0)
            GTEST_SKIP() << "no FAT image can be made here (mkfs.vfat): " << out;
        MakeDirs(Card());
        if (RunProgram({"fusefat", "-o", "rw+", image, Card()}, &out) != 0) {
            GTEST_SKIP() << "this machine cannot mount a FAT image (fusefat): " << out;
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) RunProgram({"umount", Card()});
    }
    std::string Card() { return tmp / "card"; }
    std::string Lib() { return tmp / "lib/"; }
    std::string Out() { return Card() + "/Music/"; }
    Result Mirrored(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--convert", "--mirror", "--dest", Out()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(Lib());
        return Run(args);
    }
    bool mounted_ = false;
};

TEST_F(OntoFat, NamesFollowFatAndTheMirrorMovesAndRemovesOnIt) {
    Tone(Lib() + "Live: 1991/a?.flac", 0.5);
    Tone(Lib() + "Song.flac", 0.6);
    Tone(Lib() + "song.wav", 0.7);
    Tone(Lib() + "Trail. /x.flac", 0.4);
    const Result r = Mirrored();
    EXPECT_EQ(r.code, 0) << r.err;
    const std::map<std::string, double> outputs = {
        {"Live_ 1991/a_.mp3", 0.5}, {"Song.mp3", 0.6}, {"song (2).mp3", 0.7}, {"Trail/x.mp3", 0.4}};
    std::set<std::string> names;
    for (const auto& [name, seconds] : outputs) {
        names.insert(name);
        EXPECT_NEAR(Seconds(Out() + name), seconds, 0.08) << name;
    }
    EXPECT_EQ(MirrorFiles(Out()), names) << r.err;

    // A rename and a removal on the card.
    fs::rename(Lib() + "Song.flac", Lib() + "Other.flac");
    fs::remove(Lib() + "song.wav");
    const Result again = Mirrored();
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(
        again.err.find("0 converted, 0 failed, 2 skipped (already there), 1 moved, 1 removed"),
        std::string::npos)
        << again.err;
    EXPECT_EQ(MirrorFiles(Out()),
              (std::set<std::string>{"Live_ 1991/a_.mp3", "Other.mp3", "Trail/x.mp3"}));
    EXPECT_NEAR(Seconds(Out() + "Other.mp3"), 0.6, 0.08);
}

// A FLAC whose header says it lasts `hours` (the audio itself is short).
void DeclareLength(const std::string& flac, int64_t samples) {
    std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
    // STREAMINFO starts after "fLaC" and its block header; its bytes 10 to 17 hold the
    // rate, channels, bits and, in the low 36 bits, the count of samples.
    unsigned char field[8];
    f.seekg(8 + 10);
    f.read(reinterpret_cast<char*>(field), 8);
    uint64_t value = 0;
    for (unsigned char b : field) value = value << 8 | b;
    value = (value & ~((uint64_t{1} << 36) - 1)) | static_cast<uint64_t>(samples);
    for (int i = 7; i >= 0; --i, value >>= 8) field[i] = static_cast<unsigned char>(value & 0xFF);
    f.seekp(8 + 10);
    f.write(reinterpret_cast<const char*>(field), 8);
}

TEST_F(OntoFat, AnOutputTooLargeForFatFailsBeforeItIsWritten) {
    Tone(Lib() + "long.flac", 1.0, {"-ar", "44100"});
    Tone(Lib() + "short.flac", 0.5, {"-ar", "44100"});
    DeclareLength(Lib() + "long.flac", 7LL * 3600 * 44100);  // seven hours
    const Result r = Mirrored({"--format", "wav", "--stereo", "--quality", "128"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(Lib() + "long.flac: failed: the output would be about 4239 MiB, more "
                                 "than the 4 GiB a file on a FAT file system can hold"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(MirrorFiles(Out()), std::set<std::string>{"short.wav"});
}

}  // namespace
