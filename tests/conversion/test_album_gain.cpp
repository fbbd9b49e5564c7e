// Album gain from the window's batch with the real tools and engines: after the tracks,
// each album's step writes the same album gain that the command line writes for the
// same files, and that loudgain measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "conversion/jobs.h"
#include "settings/window_options.h"
#include "support/form_fixture.h"

using namespace vk;

namespace {

// A music folder: two albums in one folder, another album in a second folder, and a
// file without an album tag. Loudness differs from file to file (within the 10 LU of
// the relative gate, so that every file counts), so that an album's gain is no track's.
struct Song {
    const char* path;
    const char* album;  // "" for none
    const char* filter;
};
const Song kSongs[] = {
    {"Blue/1 loud.flac", "Blue", "anoisesrc=d=2:a=0.5:c=pink:seed=1"},
    {"Blue/2 quiet.flac", "Blue", "sine=f=330:d=2,volume=0.5"},
    {"Blue/3 other.flac", "Red", "sine=f=550:d=2,volume=2"},
    {"Blue/4 loose.flac", "", "sine=f=770:d=2,volume=1.5"},
    {"Green/5 loud.flac", "Green", "anoisesrc=d=2:a=0.3:c=pink:seed=2"},
    {"Green/6 mid.flac", "Green", "sine=f=440:d=2,volume=0.6"},
};

struct Format {
    const char* name;  // the format list's entry
    const char* ext;
    bool opus;  // R128 gains, Q7.8 relative to -23 LUFS
};
const Format kFormats[] = {{"MP3", "mp3", false}, {"FLAC", "flac", false}, {"Opus", "opus", true}};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class AlbumGainTest : public FormFixture, public ::testing::WithParamInterface<Format> {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        music_ = Temp() / "music/";
        for (const Song& s : kSongs) {
            std::vector<std::string> args = {"ffmpeg",
                                             "-nostdin",
                                             "-v",
                                             "error",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             std::string(s.filter) +
                                                 ",aformat=channel_layouts=stereo,"
                                                 "aresample=44100"};
            if (*s.album) args.insert(args.end(), {"-metadata", std::string("album=") + s.album});
            args.push_back("file:" + music_ + s.path);
            MakeDirs(std::filesystem::path(music_ + s.path).parent_path());
            std::string log;
            ASSERT_EQ(RunProgram(args, &log), 0) << log;
        }
    }
    void TearDown() override {
        WindowOptions() = {};
        FormFixture::TearDown();
    }

    // Converts the music folder in the window, with album gain in the Options.
    void ConvertInTheWindow(const Format& f, const std::string& dest) {
        CreateForm();
        app.jobs = 2;
        WindowOptions().options.replayGain = ReplayGainMode::Album;
        ScriptFolderDialog(true, music_);
        F().button2.Click();  // "Select Music Folder"
        ASSERT_EQ(app.wizardstep, WizardStep::List) << ::testing::PrintToString(MessageTexts());
        int format = -1;
        for (int i = 0; i < F().spSkinComboBox1.Count(); ++i)
            if (F().spSkinComboBox1.Item(i) == f.name) format = i;
        ASSERT_GE(format, 0);
        F().spSkinComboBox1.SetItemIndex(format);
        F().spSkinTrackBar1.SetValue(8);  // 128 Kbps
        if (F().spSkinButton1.Caption() != "Stereo") F().spSkinButton1.Click();
        app.destfolder = dest;
        F().button2.Click();  // "Convert"
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
    }

    std::string music_;
};

TEST_P(AlbumGainTest, TheWindowWritesTheCommandLinesAlbumGain) {
    const Format& f = GetParam();
    const std::string window = Temp() / "window/";
    ConvertInTheWindow(f, window);

    const std::string line = Temp() / "line/";
    std::string log;
    ASSERT_EQ(RunProgram({AppDir() + "/varnalo-kesh", "--convert", "--format", f.name, "--quality",
                          "128", "--stereo", "--replaygain", "album", "--dest", line, music_},
                         &log, 240000),
              0)
        << log;

    const std::string trackKey = f.opus ? "r128_track_gain" : "replaygain_track_gain";
    const std::string albumKey = f.opus ? "r128_album_gain" : "replaygain_album_gain";
    std::map<std::string, std::vector<std::string>> albums;  // album tag: its outputs
    for (const Song& s : kSongs) {
        SCOPED_TRACE(s.path);
        std::string name = s.path;
        name = name.substr(0, name.rfind('.') + 1) + f.ext;
        const auto got = ProbedTags(window + name);
        const auto want = ProbedTags(line + name);
        ASSERT_EQ(got.count(trackKey), 1u);
        EXPECT_EQ(got.at(trackKey), want.at(trackKey));
        if (!*s.album) {
            EXPECT_EQ(got.count(albumKey), 0u) << "a file without an album tag got album gain";
            EXPECT_EQ(want.count(albumKey), 0u);
            continue;
        }
        ASSERT_EQ(got.count(albumKey), 1u);
        ASSERT_EQ(want.count(albumKey), 1u);
        EXPECT_EQ(got.at(albumKey), want.at(albumKey));
        albums[s.album].push_back(window + name);
    }
    ASSERT_EQ(albums.size(), 3u);
    // Gated over the album's files together, as loudgain measures an album.
    for (const auto& [album, outputs] : albums) {
        SCOPED_TRACE(album);
        const double gain = std::stod(ProbedTags(outputs.front()).at(albumKey));
        const double lufs = LoudgainAlbum(outputs);
        EXPECT_NEAR(f.opus ? gain / 256.0 : gain, (f.opus ? -23.0 : -18.0) - lufs, 0.1);
        // Two files of different loudness: the album's gain is neither track's.
        if (outputs.size() > 1) {
            for (const std::string& output : outputs)
                EXPECT_NE(ProbedTags(output).at(trackKey), ProbedTags(output).at(albumKey))
                    << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AlbumGainTest, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& test) {
                             return std::string(test.param.name);
                         });

}  // namespace
