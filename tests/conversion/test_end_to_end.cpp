// From end to end with the real tools and engines: a music tree with odd names is
// added through the folder dialog and converted to every shipped format at several
// quality steps; ffprobe checks every output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>

#include "conversion/batch.h"
#include "conversion/jobs.h"
#include "platform/posix/strutil.h"
#include "support/form_fixture.h"
#include "support/locale_and_names.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {

// The music tree: relative path and length in seconds (0: not audio at all).
struct Track {
    // Relative to music(), with forward slashes. The text after the last dot picks the encoder in
    // SetUpTestSuite, and OutputOf cuts it off again to predict the output's name.
    std::string path;
    double seconds;
};
const Track kTracks[] = {
    {"top.wav", 1.0},
    {"Jazz/Blue Note.mp3", 1.2},
    {"Jazz/Live/Say \"Hi\".flac", 1.4},
    {"-dash/-lead.ogg", 1.6},
    {"latin\xE9/caf\xE9 cr\xE8me.wav", 1.8},  // Latin-1 bytes, not UTF-8
    {"\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0/\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F "
     "\xE6\x9B\xB2.m4a",
     2.0},
    {"Jazz/broken.mp3", 0},
};
constexpr int kFiles = 7;
constexpr int kNotAudio = 1;

// What each shipped format writes, as ffprobe names it.
struct Expectation {
    const char* format;  // the format list's entry
    const char* ext;
    const char* codec;
    bool exactBitrate;      // constant bitrate: the stream's rate is the quality step's
    bool lossless = false;  // each file keeps its own channels (stereo here) at every step
};
const Expectation kExpected[] = {
    {"AAC", "m4a", "aac", false},
    {"AC3", "ac3", "ac3", true},
    {"AIFF", "aiff", "pcm_s16be", false, true},
    {"ALAC", "m4a", "alac", false, true},
    {"FLAC", "flac", "flac", false, true},
    {"LAME MP3 (mencoder)", "mp3", "mp3", true},
    {"MP2", "mp2", "mp2", true},
    {"MP3", "mp3", "mp3", true},
    {"Ogg Vorbis", "ogg", "vorbis", false},
    {"Opus", "opus", "opus", false},
    {"WAV", "wav", "pcm_s16le", false, true},
    {"WavPack", "wv", "wavpack", false, true},
    {"WMA", "wma", "wmav2", false},
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Expectation. Without it a failure would show the struct as raw bytes.
void PrintTo(const Expectation& e, std::ostream* os) { *os << e.format; }

// A low, a middle and a high quality step, and the channel mode the user asks for:
// the low steps are mono (Ogg Vorbis stays stereo, a lossless format keeps each file's
// own channels), the higher ones stereo.
struct Setting {
    // The expected bitrate is the step times 16 in kbit/s: 2 gives 32, 7 gives 112 and 12 gives
    // 192.
    int step;
    const char* channels;
};
// The mono setting has to come first, since the check on done[0] at the end of the test expects
// "2Mono" or, for Vorbis, "2Stereo".
const Setting kSettings[] = {{2, "Mono"}, {7, "Stereo"}, {12, "Stereo"}};

// Maps each path to its file's bytes, so comparing two snapshots shows added, removed and changed
// files. Directories get a marker as their value, which makes a new or missing empty folder show
// up as well.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().native();
        files[path] = entry.is_directory() ? "<dir>" : ReadFile(path);
    }
    return files;
}

// Returns the key=value lines of ffprobe as a map, plus its exit code under "status". Lines
// without "=" are dropped. The bitrate is asked of the stream alone, so no container bitrate can
// overwrite it under the same key.
std::map<std::string, std::string> Probe(const std::string& file) {
    std::string out;
    int status = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                             "stream=codec_name,channels,bit_rate:format=duration", "-of",
                             "default=noprint_wrappers=1", file},
                            &out);
    std::map<std::string, std::string> values;
    values["status"] = std::to_string(status);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        // After a last line without a newline this is one past the size, which still ends the
        // loop.
        start = end + 1;
    }
    return values;
}

class EndToEndTest : public FormFixture, public ::testing::WithParamInterface<Expectation> {
protected:
    static void SetUpTestSuite() {
        musicDir_ = std::make_unique<TempDir>();
        // The tools as built now, so that a rebuild meanwhile cannot pull them away.
        toolsDir_ = std::make_unique<TempDir>();
        fs::copy(fs::path(AppDir()) / "tools", toolsDir_->Path(), fs::copy_options::recursive);
        for (const Track& t : kTracks) {
            const std::string path = music() + t.path;
            MakeDirs(fs::path(path).parent_path());
            if (t.seconds == 0) {
                std::string junk;
                for (int i = 0; i < 200; ++i) junk += "this is not audio at all\n";
                WriteFile(path, junk);
                continue;
            }
            // A stereo tone, with a different pitch on each side: made once for every
            // format's row.
            const std::string ext = path.substr(path.rfind('.') + 1);
            std::vector<std::string> args = {
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(t.seconds),
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=660:sample_rate=44100:duration=" + std::to_string(t.seconds),
                "-filter_complex",
                "[0][1]amerge=inputs=2",
                "-ac",
                "2"};
            if (ext == "m4a") args.insert(args.end(), {"-c:a", "aac"});
            if (ext == "ogg") args.insert(args.end(), {"-c:a", "libvorbis"});
            fs::copy_file(SharedMedia("tone " + std::to_string(t.seconds) + "." + ext, args), path);
        }
        WriteFile(music() + "Jazz/cover.txt", "not music");
        before_ = Snapshot(music());
    }
    static void TearDownTestSuite() {
        musicDir_.reset();
        toolsDir_.reset();
    }
    void SetUp() override {
        FormFixture::SetUp();
        fs::remove(AppFolder() + "tools");
        fs::create_directory_symlink(toolsDir_->Path(), AppFolder() + "tools");
    }
    static std::string music() { return musicDir_->Path() + "/"; }

    static std::unique_ptr<TempDir> musicDir_, toolsDir_;
    static std::map<std::string, std::string> before_;
};
std::unique_ptr<TempDir> EndToEndTest::musicDir_;
std::unique_ptr<TempDir> EndToEndTest::toolsDir_;
std::map<std::string, std::string> EndToEndTest::before_;

// The source path of a track and the output it gets below `dest`.
std::string OutputOf(const std::string& dest, const Track& t, const std::string& ext) {
    // Cuts at the last dot and keeps the subfolders: "Jazz/Blue Note.mp3" for Opus below "/out/"
    // becomes "/out/Jazz/Blue Note.opus". `dest` must end in a slash.
    return dest + t.path.substr(0, t.path.rfind('.')) + "." + ext;
}

TEST_P(EndToEndTest, ConvertsTheMusicTreeAtEachQuality) {
    const Expectation& e = GetParam();
    CreateForm();
    app.jobs = 2;  // two jobs at a time, as on the 2-core machines here
    ScriptFolderDialog(true, musicDir_->Path());
    F().button2.Click();  // "Select Music Folder"
    ASSERT_EQ(app.wizardstep, WizardStep::List) << ::testing::PrintToString(MessageTexts());
    ASSERT_EQ(F().stringgrid2.RowCount(), kFiles);

    int format = -1;
    for (int i = 0; i < F().spSkinComboBox1.Count(); ++i)
        if (F().spSkinComboBox1.Item(i) == e.format) format = i;
    ASSERT_GE(format, 0) << e.format << " is not shipped";
    F().spSkinComboBox1.SetItemIndex(format);

    std::vector<std::string> done;
    for (const Setting& s : kSettings) {
        F().spSkinTrackBar1.SetValue(s.step);
        if (F().spSkinButton1.Caption() != s.channels) F().spSkinButton1.Click();
        const std::string channels = F().spSkinButton1.Caption();
        const std::string name = std::to_string(s.step) + channels;
        done.push_back(name);
        SCOPED_TRACE(name);
        const int bitrate = s.step * 16;

        app.destfolder = Temp() / ("out/" + name + "/");
        messages.clear();
        openedFolders.clear();
        F().button2.Click();  // "Convert"
        EXPECT_EQ(app.wizardstep, WizardStep::Convert);
        EXPECT_EQ(openedFolders, std::vector<std::string>{app.destfolder});
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{FinishedText(0, kFiles, kNotAudio)})
            << "first job: " << F().convertgrid.Cell(JobColumn::Head, 0)
            << F().convertgrid.Cell(JobColumn::Args, 0) << F().convertgrid.Cell(JobColumn::Tail, 0);

        // The summary where the gauge was counts the file that holds no audio apart from
        // the converted ones.
        const std::string summary = F().spSkinGauge1.Text();
        EXPECT_EQ(summary.rfind("6 converted, 0 failed, 1 not audio, 0 skipped in ", 0), 0u)
            << summary;

        // Every job's row, found by its source.
        std::map<std::string, int> rowOf;
        for (int r = 0; r < F().convertgrid.RowCount(); ++r)
            rowOf[F().convertgrid.Cell(JobColumn::Source, r)] = r;
        ASSERT_EQ(rowOf.size(), static_cast<size_t>(kFiles));
        for (const Track& t : kTracks) {
            SCOPED_TRACE(t.path);
            ASSERT_EQ(rowOf.count(music() + t.path), 1u);
            const int row = rowOf[music() + t.path];
            const std::string output = OutputOf(app.destfolder, t, e.ext);
            if (t.seconds == 0) {
                // No failure: a file that holds no audio is marked and counted apart.
                EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, row).rfind(NotAudioMark, 0),
                          0u);
                EXPECT_EQ(F().convertgrid.RowColor(row), NotAudioColor);
                EXPECT_EQ(F().convertgrid.RowHint(row).rfind("not audio: ", 0), 0u)
                    << F().convertgrid.RowHint(row);
                EXPECT_FALSE(fs::exists(output));
                continue;
            }
            EXPECT_EQ(F().convertgrid.RowColor(row), DoneColor);
            EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, row).rfind(DoneMark, 0), 0u);
            ASSERT_TRUE(fs::is_regular_file(output));
            auto probe = Probe(output);
            EXPECT_EQ(probe["status"], "0");
            EXPECT_EQ(probe["codec_name"], e.codec);
            EXPECT_EQ(probe["channels"], channels == "Mono" ? "1" : "2");
            EXPECT_NEAR(std::stod(probe["duration"]), t.seconds, 0.12);
            if (e.exactBitrate) {
                EXPECT_EQ(probe["bit_rate"], std::to_string(bitrate * 1000));
            }
        }
        F().button1.Click();  // "Back"
        ASSERT_EQ(app.wizardstep, WizardStep::List);
    }
    EXPECT_EQ(done.size(), std::size(kSettings));
    // Mono wherever the format allows it.
    EXPECT_EQ(done[0], std::string(e.codec) == "vorbis" || e.lossless ? "2Stereo" : "2Mono");
    EXPECT_EQ(Snapshot(music()), before_);  // the sources are untouched
}

INSTANTIATE_TEST_SUITE_P(Shipped, EndToEndTest, ::testing::ValuesIn(kExpected),
                         [](const ::testing::TestParamInfo<Expectation>& test) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, which an entry like "LAME MP3 (mencoder)"
                             // does not meet as it stands.
                             return RowName(test.param.format);
                         });

// Every format the app folder ships has its expectations above.
class EndToEndCoverage : public FormFixture {};

// Both lists are sorted, so the order in the box does not matter. A shipped format without a row
// in kExpected fails, and so does a row whose format is no longer shipped.
TEST_F(EndToEndCoverage, EveryShippedFormatHasExpectations) {
    CreateForm();
    std::vector<std::string> shipped, expected;
    for (int i = 0; i < F().spSkinComboBox1.Count(); ++i)
        shipped.push_back(F().spSkinComboBox1.Item(i));
    for (const Expectation& e : kExpected) expected.push_back(e.format);
    std::sort(shipped.begin(), shipped.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shipped, expected);
}

}  // namespace
