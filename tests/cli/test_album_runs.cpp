// Album gain over more than one run, with the real tools: an album whose tracks were
// converted in two runs (the nightly "--existing skip" that finds a new track, a run
// again after a file failed) gets the same album gain on every track as an album
// converted in one run, and that gain is what loudgain measures over the album.
#include <cstdlib>
#include <functional>
#include <sstream>

#include "cli/batch_process.h"

namespace {

using namespace cli_test;

// Three tracks of one album, of loudness far apart, so that a gain measured over part
// of the album is far from the whole album's.
struct Song {
    const char* name;
    const char* filter;
};
const Song kSongs[] = {
    {"1 loud.flac", "anoisesrc=d=2:a=0.6:c=pink:seed=1"},
    {"2 quiet.flac", "sine=f=330:d=2,volume=0.1"},
    {"3 mid.flac", "sine=f=550:d=2,volume=0.7"},
};

void MakeSong(const std::string& path, const Song& song) {
    std::string log;
    ASSERT_EQ(
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    std::string(song.filter) + ",aformat=channel_layouts=stereo,aresample=44100",
                    "-metadata", "album=Far Apart", "file:" + path},
                   &log),
        0)
        << log;
}

double AlbumGain(const std::string& file) {
    const auto tags = ProbedTags(file);
    const auto at = tags.find("replaygain_album_gain");
    if (at == tags.end()) {
        ADD_FAILURE() << file << " has no album gain";
        return 0;
    }
    return std::stod(at->second);
}

class AlbumRuns : public CommandLineBatch {
public:
    void SetUp() override {
        CommandLineBatch::SetUp();
        MakeDirs(Music());
        for (const Song& s : kSongs) MakeSong(Music() + s.name, s);
    }
    std::string Music() { return tmp / "music/"; }
    Result Convert(const std::string& dest, const std::vector<std::string>& paths) {
        std::vector<std::string> args = {"--convert",  "--format", "MP3",          "--quality",
                                         "128",        "--stereo", "--replaygain", "album",
                                         "--existing", "skip",     "--dest",       dest};
        args.insert(args.end(), paths.begin(), paths.end());
        return Run(args);
    }
    static std::string Mp3(const Song& s) {
        const std::string name = s.name;
        return name.substr(0, name.rfind('.')) + ".mp3";
    }
};

TEST_F(AlbumRuns, TheGainOfAnAlbumConvertedInTwoRunsIsTheWholeAlbums) {
    const std::string whole = tmp / "one run/";
    const Result one = Convert(whole, {Music()});
    ASSERT_EQ(one.code, 0) << one.err;
    std::vector<std::string> wholeOutputs;
    for (const Song& s : kSongs) wholeOutputs.push_back(whole + Mp3(s));
    const double wholeGain = AlbumGain(wholeOutputs.front());
    EXPECT_NEAR(wholeGain, -18.0 - LoudgainAlbum(wholeOutputs), 0.1);

    struct Case {
        const char* what;
        // Before the second run: what the first run is given, and what it leaves undone.
        std::function<void(AlbumRuns&, const std::string& dest)> first;
    };
    const Case cases[] = {
        {"a new track found by the nightly run",
         [](AlbumRuns& t, const std::string& dest) {
             const Result r =
                 t.Convert(dest, {t.Music() + kSongs[0].name, t.Music() + kSongs[1].name});
             EXPECT_EQ(r.code, 0) << r.err;
         }},
        {"a run again after a file failed",
         [](AlbumRuns& t, const std::string& dest) {
             // The quiet track is cut short, as a copy broken off leaves it.
             const std::string song = t.Music() + kSongs[1].name;
             const std::string kept = t.Music() + "whole copy";
             fs::copy_file(song, kept);
             fs::resize_file(song, fs::file_size(song) / 3);
             const Result r = t.Convert(dest, {t.Music()});
             EXPECT_EQ(r.code, 1) << r.err;
             EXPECT_NE(r.err.find("1 failed"), std::string::npos) << r.err;
             fs::rename(kept, song);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = tmp / ("two runs " + std::to_string(++round) + "/");
        c.first(*this, dest);
        if (round == 2) {
            ASSERT_FALSE(fs::exists(dest + Mp3(kSongs[1])));
        }
        const Result second = Convert(dest, {Music()});
        ASSERT_EQ(second.code, 0) << second.err;
        EXPECT_NE(second.err.find("1 converted, 0 failed, 2 skipped"), std::string::npos)
            << second.err;
        std::vector<std::string> outputs;
        for (const Song& s : kSongs) outputs.push_back(dest + Mp3(s));
        for (const std::string& output : outputs)
            EXPECT_NEAR(AlbumGain(output), wholeGain, 0.1) << output;
        EXPECT_NEAR(AlbumGain(outputs.front()), -18.0 - LoudgainAlbum(outputs), 0.1);
    }
}

}  // namespace
