// What the command-line batch converts and how, chosen without the window: flags over
// the settings file over the defaults, the window's channel rules, and the files listed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "cli/convert_choice_rules.h"
#include "core/core_fixture.h"
#include "settings/quality_rules.h"

using namespace vk;
using namespace std::string_literals;

namespace {

// The order matters: a saved Codec number is an index into the list handed to ChooseConversion, so
// 0 is AAC and 7 names nothing here. The tests below also pick entries by index, so a new format
// belongs at the end.
const std::vector<CodecDefinition> kFormats = {
    {"AAC", "ffmpeg", "", "m4a"},
    {"MP3 (LAME)", "ffmpeg", "", "mp3"},
    {"Ogg Vorbis", "ffmpeg", "", "ogg"},
    {"WAV", "ffmpeg", "", "wav"},
    // Lossless by its definition's encoder.
    {"FLAC", "ffmpeg", "-map 0:a:0 -c:a flac -ac $ac", "flac"},
};

// Builds options the way a command line would, through the real parser. "--convert" goes in front
// and one path at the end, so a table row lists just the flags it is about. A row must not end
// with a flag that still needs its value, or that flag would take "music" as the value.
ConvertOptions Options(std::vector<std::string> args) {
    args.insert(args.begin(), "--convert");
    args.push_back("music");
    const ParsedConvert parsed = ParseConvertOptions(args);
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which does not compile in a
    // function that returns options.
    EXPECT_EQ(parsed.error, "");
    return parsed.options;
}

StoredSettings Saved(const std::vector<std::string>& lines) { return ReadStoredSettings(lines); }

// Places below the test's folder are written as "@/..." in the tables.
std::string At(const core_test::TempDir& dir, std::string text) {
    // The folder's path ends in a slash, so it takes the place of both characters: with "/tmp/x/",
    // "@/saved/" becomes "/tmp/x/saved/". The search goes on behind the inserted path, so a "@/"
    // within the path itself is not expanded again.
    for (size_t at = text.find("@/"); at != std::string::npos;
         at = text.find("@/", at + dir.Path().size()))
        text.replace(at, 2, dir.Path());
    return text;
}

// Each row gives flags and settings lines and states the whole choice that must come out, so a
// rule that disturbs another field shows up too.
TEST(ChooseConversion, FlagsOverTheSettingsFileOverTheDefaults) {
    core_test::TempDir dir;
    core_test::MakeDirs(dir / "saved");
    core_test::MakeDirs(dir / "flag");
    core_test::WriteFile(dir / "file.txt");
    // Every value here differs from the default (AAC for MP3, step 8 for 4, Stereo for Mono, 3
    // jobs for 0), so a result tells which source it came from. The folder is written out in full
    // because this test expands "@/" in the flags and the expected destination, not in the
    // settings lines.
    const std::vector<std::string> everySetting = {
        "Codec:       0", "Audio:       8", "AMode:       Stereo",
        "Destination: " + dir.Path() + "saved", "Jobs:        3"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> settings;
        const char* format;
        // The slider step, not the bitrate: 48 kbps is step 3, 64 is 4 and 160 is 10, that is 16
        // kbps a step. 320 kbps lies beyond the slider and gives the top step, 12.
        int step;
        // For a lossless format "Stereo" stands for the channels of each file; the
        // ConvertBatchInputs test below shows how it is turned into SourceChannels.
        const char* channels;
        std::string dest;  // "@/" is the test's folder
        // 0 means that no usable number was given. A saved 0 is different: it is a number below
        // the range and is raised to 1.
        int jobs;
        // Has a default so that rows without an ignored flag can leave it out. A notice is
        // expected just where a flag was given and could not be followed; a saved AMode that loses
        // to a rule is passed over silently.
        const char* notice = "";
    };
    // The rows fix where the channels are free: at 64 kbps a flag or the saved AMode decides, 32
    // and 48 are forced to mono, 160 and 320 to stereo. The row with every flag shows this without
    // a notice: the saved Stereo gives way to Mono because 48 kbps was asked for. Format names
    // match in any case, so "wav" finds "WAV".
    const Case cases[] = {
        {"the defaults", {}, {}, "MP3 (LAME)", 4, "Mono", "@/docs/My Music/Varnalo/", 0},
        {"the settings file unread without --use-settings",
         {},
         everySetting,
         "MP3 (LAME)",
         4,
         "Mono",
         "@/docs/My Music/Varnalo/",
         0},
        {"the settings file over the defaults",
         {"--use-settings"},
         everySetting,
         "AAC",
         8,
         "Stereo",
         "@/saved/",
         3},
        {"every flag over the settings file",
         {"--use-settings", "--format", "wav", "--quality", "48", "--dest", "@/flag", "--jobs",
          "2"},
         everySetting,
         "WAV",
         3,
         "Mono",
         "@/flag/",
         2},
        {"a flag for the channels over the settings file",
         {"--use-settings", "--quality", "64", "--mono"},
         everySetting,
         "AAC",
         4,
         "Mono",
         "@/saved/",
         3},
        {"the settings file's channels where the quality leaves the choice",
         {"--use-settings", "--quality", "64"},
         everySetting,
         "AAC",
         4,
         "Stereo",
         "@/saved/",
         3},
        {"settings that are no numbers, or name no format: the defaults",
         {"--use-settings"},
         {"Codec: 7", "Audio: loud", "Jobs: many"},
         "MP3 (LAME)",
         4,
         "Mono",
         "@/docs/My Music/Varnalo/",
         0},
        {"settings beyond their range: held within it",
         {"--use-settings"},
         {"Codec: -1", "Audio: 40", "Jobs: 0"},
         "MP3 (LAME)",
         12,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         1},
        {"a low quality is mono whatever is asked",
         {"--quality", "32", "--stereo"},
         {},
         "MP3 (LAME)",
         2,
         "Mono",
         "@/docs/My Music/Varnalo/",
         0,
         "--stereo ignored: 32 kbps is always mono, so the files are mono"},
        {"a high quality is stereo whatever the settings file says",
         {"--use-settings", "--quality", "160"},
         {"AMode: Mono"},
         "MP3 (LAME)",
         10,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         0},
        {"Ogg is always stereo",
         {"--format", "OGG VORBIS", "--mono"},
         {},
         "Ogg Vorbis",
         4,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         0,
         "--mono ignored: Ogg Vorbis is always stereo, so the files are stereo"},
        {"a lossless format keeps each file's channels, not the settings file's Mono",
         {"--use-settings", "--format", "flac"},
         {"Audio: 4", "AMode: Mono"},
         "FLAC",
         4,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         0},
        {"a lossless format keeps each file's channels at a low quality too",
         {"--format", "FLAC", "--quality", "32"},
         {},
         "FLAC",
         2,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         0},
        {"--mono makes a lossless format mono at any quality",
         {"--format", "FLAC", "--quality", "160", "--mono"},
         {},
         "FLAC",
         10,
         "Mono",
         "@/docs/My Music/Varnalo/",
         0},
        {"--stereo cannot change a lossless file's own channels",
         {"--format", "FLAC", "--stereo"},
         {},
         "FLAC",
         4,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         0,
         "--stereo ignored: FLAC keeps the channels of each file"},
        {"a bitrate beyond the slider in the settings file is stereo, as its top step",
         {"--use-settings"},
         {"Audio: 4", "AMode: Mono", "Bitrate: 320"},
         "MP3 (LAME)",
         4,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         0},
        {"a slider bitrate given over the settings file's 320 keeps the free choice",
         {"--use-settings", "--quality", "64"},
         {"Audio: 4", "AMode: Mono", "Bitrate: 320"},
         "MP3 (LAME)",
         4,
         "Mono",
         "@/docs/My Music/Varnalo/",
         0},
        {"--mono against 320 kbps names 320",
         {"--quality", "320", "--mono"},
         {},
         "MP3 (LAME)",
         12,
         "Stereo",
         "@/docs/My Music/Varnalo/",
         0,
         "--mono ignored: 320 kbps is always stereo, so the files are stereo"},
    };
    // One folder serves all rows, and the trace names the row in a failure, since the expectations
    // below are the same lines for each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        for (std::string& a : args) a = At(dir, a);
        const ConvertOptions options = Options(args);
        // The options' lines as the batch reads them: the settings file's only with
        // --use-settings.
        const BatchOptions batch =
            BatchOptionsOf(options, options.useSettings ? c.settings : std::vector<std::string>{});
        // The saved settings are passed even when the row lacks --use-settings, so it is
        // ChooseConversion that has to leave them alone; the second row depends on this. The
        // documents folder is returned without a closing slash, and the expected "docs/My
        // Music/Varnalo/" needs one put in.
        const ConvertChoice choice = ChooseConversion(
            options, kFormats, Saved(c.settings), [&] { return dir.Path() + "docs"; }, batch);
        EXPECT_EQ(choice.usageError, "");
        EXPECT_EQ(choice.error, "");
        EXPECT_EQ(choice.format.name, c.format);
        EXPECT_EQ(choice.step, c.step);
        EXPECT_EQ(choice.channels, c.channels);
        // The destination comes back with a closing slash even if the flag had none: "@/flag"
        // gives "@/flag/".
        EXPECT_EQ(choice.dest, At(dir, c.dest));
        EXPECT_EQ(choice.jobs, c.jobs);
        EXPECT_EQ(choice.notice, c.notice);
    }
}

// Wrong input from the flags or from the settings file ends up in usageError alike, with error
// left empty.
TEST(ChooseConversion, MistakesStopBeforeAnythingIsConverted) {
    core_test::TempDir dir;
    core_test::WriteFile(dir / "file.txt");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> settings;
        // Each row brings its own list because the default format is looked up in it, and one row
        // needs a list where that lookup fails.
        std::vector<CodecDefinition> formats;
        // Expanded like the flags, since the message repeats the path as it was given.
        std::string usageError;  // "@/" is the test's folder
        std::string error = "";
    };
    const std::vector<CodecDefinition> noMp3 = {kFormats[0], kFormats[3]};
    const Case cases[] = {
        {"a format that is not listed",
         {"--format", "ogg vorbs"},
         {},
         kFormats,
         "unknown format \"ogg vorbs\" (see --list-formats); did you mean: Ogg Vorbis?"},
        {"no format named and no MP3 to start from",
         {},
         {},
         noMp3,
         "no output format: give one with --format"},
        {"a destination that is a file",
         {"--dest", "@/file.txt"},
         {},
         kFormats,
         "cannot use \"@/file.txt\" as the destination folder: Not a directory"},
        {"a destination below a file",
         {"--dest", "@/file.txt/out"},
         {},
         kFormats,
         "cannot use \"@/file.txt/out\" as the destination folder: Not a directory"},
        {"the settings file's destination is a file",
         {"--use-settings"},
         {"Destination: @/file.txt"},
         kFormats,
         "cannot use \"@/file.txt\" as the destination folder: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args, settings = c.settings;
        for (std::string& a : args) a = At(dir, a);
        for (std::string& line : settings) line = At(dir, line);
        const ConvertChoice choice = ChooseConversion(Options(args), c.formats, Saved(settings),
                                                      [&] { return dir.Path() + "docs"; });
        EXPECT_EQ(choice.usageError, At(dir, c.usageError));
        EXPECT_EQ(choice.error, c.error);
    }
}

// The number counts within the list passed in: 1 is WAV in this list of two, though the same
// number would be MP3 (LAME) in kFormats. The saved format is enough, so the missing MP3 is no
// mistake here as it is in the test above.
TEST(ChooseConversion, TheSettingsFileCanNameAFormatWhereNoMp3IsListed) {
    core_test::TempDir dir;
    const ConvertChoice choice =
        ChooseConversion(Options({"--use-settings"}), {kFormats[0], kFormats[3]},
                         Saved({"Codec: 1"}), [&] { return dir.Path() + "docs"; });
    EXPECT_EQ(choice.usageError, "");
    EXPECT_EQ(choice.format.name, "WAV");
}

TEST(ChooseConversion, TheDocumentsFolderIsAskedOnlyWithoutADestination) {
    core_test::TempDir dir;
    int asked = 0;
    // An empty string is how the lookup says that the folder is unknown. The counter shows whether
    // it was asked at all.
    auto unknown = [&] {
        ++asked;
        return std::string();
    };
    const ConvertChoice given =
        ChooseConversion(Options({"--dest", dir.Path() + "out"}), kFormats, {}, unknown);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(given.error, "");
    // The folder "out" was never made, so a destination that does not exist yet is accepted.
    EXPECT_EQ(given.dest, dir.Path() + "out/");

    const ConvertChoice none = ChooseConversion(Options({}), kFormats, {}, unknown);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(none.error, "Could not determine My Documents path");
    // Nothing was wrong with the command line, so the failure is reported in error and usageError
    // stays empty.
    EXPECT_EQ(none.usageError, "");
}

TEST(ChooseConversion, ARelativeDestinationIsTakenFromTheCurrentFolder) {
    core_test::TempDir dir;
    // The current folder belongs to the whole process, so it is put back right after the call and
    // before the check; otherwise later tests would run from this test's folder.
    const std::string before = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.Path());
    const ConvertChoice choice =
        ChooseConversion(Options({"--dest", "out/mp3"}), kFormats, {}, [] { return ""s; });
    std::filesystem::current_path(before);
    EXPECT_EQ(choice.dest, dir.Path() + "out/mp3/");
}

TEST(ReadSavedSettings, ReadsTheWindowsSettingsFile) {
    core_test::TempDir dir;
    // The lines end in both "\r\n" and "\n" and pad their values differently; the plain "3"
    // expected below shows that neither the carriage return nor the spaces stay in the value.
    core_test::WriteFile(dir / "VarnaloKesh.txt", "Codec:       3\r\nAudio:       6\nJobs: 2\n");
    const StoredSettings saved = ReadSavedSettings(dir.Path());
    EXPECT_EQ(saved[static_cast<size_t>(SettingKey::Codec)], "3");
    EXPECT_EQ(saved[static_cast<size_t>(SettingKey::Audio)], "6");
    EXPECT_EQ(saved[static_cast<size_t>(SettingKey::Jobs)], "2");
    // A key that is not in the file stays without a value, which keeps "not saved" apart from a
    // saved empty text.
    EXPECT_FALSE(saved[static_cast<size_t>(SettingKey::Destination)].has_value());

    // No folder name and a folder that does not exist both read as nothing saved, not as a
    // failure.
    for (const std::string& none : {std::string(), dir / "missing"}) {
        const StoredSettings nothing = ReadSavedSettings(none);
        for (const auto& value : nothing) EXPECT_FALSE(value.has_value()) << none;
    }
    // A settings file that is a pipe is never opened (it would hold the run).
    core_test::MakeDirs(dir / "fifo");
    // ASSERT, because without the pipe the loop below would pass for the same reason as a missing
    // file and prove nothing.
    ASSERT_EQ(mkfifo((dir / "fifo/VarnaloKesh.txt").c_str(), 0600), 0);
    for (const auto& value : ReadSavedSettings(dir / "fifo")) EXPECT_FALSE(value.has_value());
}

// A folder is searched to any depth here and gives just its audio: notes.txt is left out, and so
// is old.mp3, because it lies below the destination and would otherwise be converted again on the
// next run.
TEST(ListConvertFiles, FilesAsAFileAddFoldersAsAFolderAdd) {
    core_test::TempDir dir;
    core_test::WriteFile(dir / "Rock/Live/a.flac");
    core_test::WriteFile(dir / "Rock/notes.txt");
    core_test::WriteFile(dir / "Rock/out/old.mp3");  // the destination, inside the folder
    core_test::WriteFile(dir / "single.wav");
    const ConvertFiles listed =
        ListConvertFiles({dir / "Rock", dir / "single.wav"}, dir.Path() + "Rock/out/");
    ASSERT_EQ(listed.usageError, "");
    // Must stop the test on failure, since the lines below index into the list.
    ASSERT_EQ(listed.files.size(), 2u);
    EXPECT_EQ(listed.files[0].path, dir / "Rock/Live/a.flac");
    // The root is the part of the path that the named argument stands for: the folder itself for a
    // folder, so a.flac is "Live/a.flac" below it, and the containing folder for a single file.
    EXPECT_EQ(listed.files[0].root, dir / "Rock/");
    EXPECT_EQ(listed.files[1].path, dir / "single.wav");
    EXPECT_EQ(listed.files[1].root, dir.Path());
}

// One bad path empties the whole list: a.wav comes first and is good, yet no file is returned.
TEST(ListConvertFiles, APathThatIsNoFileNorFolderIsAUsageError) {
    core_test::TempDir dir;
    core_test::WriteFile(dir / "a.wav");
    // The name ends in .wav so that the kind of file, not its extension, is what gets it refused.
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {dir / "gone.wav", "no such file or folder: " + dir / "gone.wav"},
        {dir / "pipe.wav", dir / "pipe.wav" + " is not a regular file (a pipe, socket or device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ConvertFiles listed = ListConvertFiles({dir / "a.wav", c.path}, dir.Path());
        EXPECT_EQ(listed.usageError, c.error);
        EXPECT_TRUE(listed.files.empty());
    }
}

// The step becomes a bitrate (8 times 16 is 128) and the channel word a count. Ogg Vorbis with
// "Mono" gives 1 here, so the always-stereo rule is not applied again: it has to be settled in
// ChooseConversion before.
TEST(ConvertBatchInputs, CarriesTheChoiceIntoThePlan) {
    ConvertChoice choice;
    choice.format = kFormats[2];
    choice.step = 8;
    choice.channels = "Mono";
    choice.dest = "/out/";
    const BatchInputs in = ConvertBatchInputs(choice, "/app/", {{"a.wav", "/m/a.wav", "/m/"}});
    EXPECT_EQ(in.codec.name, "Ogg Vorbis");
    EXPECT_EQ(in.bitrate, 128);
    EXPECT_EQ(in.channels, 1);
    choice.channels = "Stereo";
    EXPECT_EQ(ConvertBatchInputs(choice, "/app/", {}).channels, 2);
    // A lossless format: each file's own channels, or mono when --mono left "Mono".
    choice.format = kFormats[4];
    // The choice still holds "Stereo" from above; with FLAC it now means the source's channels
    // instead of 2.
    EXPECT_EQ(ConvertBatchInputs(choice, "/app/", {}).channels, SourceChannels);
    choice.channels = "Mono";
    EXPECT_EQ(ConvertBatchInputs(choice, "/app/", {}).channels, 1);
    // These look at the first result, which was built before the choice was changed.
    EXPECT_EQ(in.appfolder, "/app/");
    EXPECT_EQ(in.destfolder, "/out/");
    ASSERT_EQ(in.files.size(), 1u);
    EXPECT_EQ(in.files[0].path, "/m/a.wav");
}

TEST(WantsCommandLineBatch, OnlyForItsOwnOptionsBeforeTheEndOfOptions) {
    struct Case {
        std::vector<std::string> args;
        bool wanted;
    };
    // After "--" everything is a file name, so a file called "--convert" does not start the batch.
    // Before it the position does not matter. "--help" alone is not one of the batch's options.
    const Case cases[] = {
        {{"--convert", "a.wav"}, true},
        {{"a.wav", "--convert"}, true},
        {{"--list-formats"}, true},
        {{"--", "--convert"}, false},
        {{"a.wav", "--", "--list-formats"}, false},
        {{"--help"}, false},
        {{}, false},
    };
    // The rows have no description, so the arguments themselves are printed to tell which one
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(WantsCommandLineBatch(c.args), c.wanted) << testing::PrintToString(c.args);
}

}  // namespace
