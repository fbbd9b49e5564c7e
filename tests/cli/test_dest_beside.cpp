// --dest-beside with the real tools: each output goes into its source's own folder,
// whatever folder was named; names clash and files are kept as below a destination, a
// file whose output would be itself fails as ever, and the window's destination is
// left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cli/batch_process.h"

namespace fs = std::filesystem;

namespace {

using namespace cli_test;

TEST_F(CommandLineBatch, DestBesidePutsEachOutputInItsSourcesFolder) {
    const std::string m = tmp / "music";
    Tone(m + "/a.wav", 0.4);
    Tone(m + "/Rock/b.flac", 0.4);
    Tone(m + "/Rock/b.wav", 0.4);
    Tone(m + "/Jazz/Live/c -x.wav", 0.4);
    Tone(m + "/Jazz/Live/d.mp3", 0.4, {"-c:a", "libmp3lame"});
    const Result r = Run({"--convert", "--dest-beside", "--format", "mp3", m});
    // d.mp3 would be written over itself: that one file fails.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(
        r.err.find(m + "/Jazz/Live/d.mp3: failed: the output would be the source file itself"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("4 converted, 1 failed, 0 skipped"), std::string::npos) << r.err;
    EXPECT_EQ(FilesBelow(m),
              (std::set<std::string>{"a.wav", "a.mp3", "Rock/b.flac", "Rock/b.wav", "Rock/b.mp3",
                                     "Rock/b (2).mp3", "Jazz/Live/c -x.wav", "Jazz/Live/c -x.mp3",
                                     "Jazz/Live/d.mp3"}));
    for (const char* out : {"a.mp3", "Rock/b.mp3", "Rock/b (2).mp3", "Jazz/Live/c -x.mp3"}) {
        auto probe = Probe(m + "/" + out);
        EXPECT_EQ(probe["codec_name"], "mp3") << out;
        EXPECT_NEAR(std::stod(probe["duration"].empty() ? "0" : probe["duration"]), 0.4, 0.1)
            << out;
    }
    EXPECT_FALSE(fs::exists(Home() + "/Documents/My Music/Varnalo")) << "the destination was made";

    // Again: the outputs are there and kept; a named --dest puts the files there instead.
    const Result again = Run({"--convert", "--dest-beside", m + "/a.wav"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("0 converted, 0 failed, 1 skipped"), std::string::npos) << again.err;
    const Result both = Run({"--convert", "--dest-beside", "--dest", tmp / "o", m});
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(both.err,
              "varnalo-kesh: --dest-beside puts each file beside its source: it takes no --dest\n");
}

}  // namespace
