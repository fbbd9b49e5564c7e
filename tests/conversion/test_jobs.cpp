// The job builder: from the file list and the output settings to the job grid.
#include <gtest/gtest.h>

#include "conversion/conversion_fixture.h"
#include "conversion/jobs.h"
#include "filelist/add_music.h"
#include "filelist/file_list.h"
#include "main/wizard.h"
#include "platform/posix/error.h"
#include "platform/qt/application.h"
#include "settings/window_options.h"

using namespace vk;

namespace {

// The tests share one pattern: set the format, the quality and the file list in some order, call
// WriteJobGrid, then read F().convertgrid back. The grid is built only from what is set at the
// moment of that call, so a setter called after it has no effect on the rows already written.
class JobsTest : public ConversionFixture {
protected:
    // The base SetUp comes first, then the form is made, and the two folders are set last so that
    // they are in place before a test builds its grid.
    void SetUp() override {
        ConversionFixture::SetUp();
        CreateForm();
        // Both folders end in a slash because the expected texts are plain joins: "/App/" and
        // "tools/dffmpeg.exe" give "/App/tools/dffmpeg.exe", and "/Out/" and "Jazz/" give
        // "/Out/Jazz/".
        app.appfolder = "/App/";
        app.destfolder = "/Out/";
    }
};

const std::string kQ = "\"";
// Adds the quotes and nothing else: a quote or backslash inside the path is not escaped. Use it
// only for plain paths; the test with odd names compares the split arguments instead.
std::string Quoted(const std::string& path) { return kQ + path + kQ; }

TEST_F(JobsTest, WorkedExampleFillsEveryColumn) {
    // $vm2 is replaced by nothing for ffmpeg, which leaves a blank at the end of the arguments.
    // The expected "-x 128 -y 2 -z 256" has no such blank, so the trimming is checked here too.
    SetFormat("ffmpeg", "-x $abr -y $ac -z $vol $vm2", "ogg");
    // Step 8 stands for a bitrate of 128, as each step is worth 16, and the caption "Stereo" gives
    // two channels.
    SetQuality(8, "Stereo");
    SetFiles({{"/Music/Jazz/Blue.mp3", "/Music/"}});
    WriteJobGrid();

    EXPECT_EQ(F().convertgrid.RowCount(), 1);
    // The eleven cells in column order: number, shown name, output folder, source, output, then
    // the three pieces of the command, then three cells that the builder leaves empty. The blank
    // that parts the pieces belongs to the end of the head and to the start of the tail, not to
    // the arguments.
    const std::vector<std::string> expected = {
        "00001*",
        "Jazz/Blue.ogg",
        "/Out/Jazz/",
        "/Music/Jazz/Blue.mp3",
        "/Out/Jazz/Blue.ogg",
        "\"/App/tools/dffmpeg.exe\" -i \"/Music/Jazz/Blue.mp3\" ",
        "-x 128 -y 2 -z 256",
        " \"/Out/Jazz/Blue.ogg\"",
        "",
        "",
        "",
    };
    EXPECT_EQ(JobRow(0), expected);
    // The command line is head, arguments and tail joined without anything added between them, so
    // a blank lost from the head or the tail would run two arguments together.
    EXPECT_EQ(CommandLineOf(0),
              "\"/App/tools/dffmpeg.exe\" -i \"/Music/Jazz/Blue.mp3\" -x 128 -y 2 -z 256 "
              "\"/Out/Jazz/Blue.ogg\"");
}

// The pieces around the arguments and the substitutions of each tool kind, on one
// template that holds every placeholder.
TEST_F(JobsTest, EachToolKindBuildsItsPiecesAndSubstitutions) {
    struct Case {
        const char* tool;
        std::string head, args, tail;
    };
    const std::string src = "/Music/Jazz/Blue.mp3", out = "/Out/Jazz/Blue.ogg";
    // A tool kind replaces only the placeholders it knows and leaves the others as text. $vol
    // becomes 3 for mencoder and 256 for ffmpeg, but stays for wencoder. mencoder drops "$vm1:"
    // with its colon, ffmpeg drops $vm2, and wencoder turns $vm3 into 0. $abr is a plain number
    // for the first two and a profile name for wencoder.
    const Case cases[] = {
        {"mencoder", Quoted("/App/tools/dmencoder.exe") + " " + Quoted(src) + " ",
         "A=2 B=128 C=3 D= E=$vm2 F=$vm3", " -o " + Quoted(out)},
        {"ffmpeg", Quoted("/App/tools/dffmpeg.exe") + " -i " + Quoted(src) + " ",
         "A=2 B=128 C=256 D=$vm1: E= F=$vm3", " " + Quoted(out)},
        {"wencoder",
         Quoted("/App/tools/dcscript.exe") + " " + Quoted("/App/tools/wmcmd.vbs") + " -input " +
             Quoted(src) + " ",
         "A=$ac B=128_44_2 C=$vol D=$vm1: E=$vm2 F=0", " -output " + Quoted(out)},
    };
    SetQuality(8, "Stereo");
    SetFiles({{src, "/Music/"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // The letters A to F mark each placeholder's place, so one that is replaced by nothing
        // still shows, as in "D= E=$vm2".
        SetFormat(c.tool, "A=$ac B=$abr C=$vol D=$vm1: E=$vm2 F=$vm3", "ogg");
        WriteJobGrid();
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Head, 0), c.head);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Args, 0), c.args);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Tail, 0), c.tail);
    }
}

// The bitrate is the step times 16, so step 7 gives 112 and step 12 gives 192. The channel count
// comes from the caption alone and does not depend on the step: step 4 appears with both captions.
TEST_F(JobsTest, ChannelsFollowTheCaptionAndBitrateTheStep) {
    SetFormat("ffmpeg", "-b $abr -ac $ac", "mp3");
    SetFiles({{"/Music/a.wav", "/Music/"}});
    struct Case {
        int step;
        const char* caption;
        const char* args;
    };
    // An empty caption counts as stereo, like any other text in this table that is not exactly
    // "Mono".
    const Case cases[] =
        {
            {2, "Mono", "-b 32 -ac 1"},   {4, "Mono", "-b 64 -ac 1"},
            {4, "Stereo", "-b 64 -ac 2"}, {12, "Stereo", "-b 192 -ac 2"},
            {7, "mono", "-b 112 -ac 2"},  // only the exact caption "Mono" means one channel
            {9, "", "-b 144 -ac 2"},
        };
    // Format and files are set once and only the quality changes, so each build has to read the
    // quality controls again.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + c.caption);
        SetQuality(c.step, c.caption);
        WriteJobGrid();
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Args, 0), c.args);
    }
}

// The channel button as the window's rules leave it, from the start values (64 Kbps,
// Mono): a lossless format's jobs keep each source's channels, and a bitrate beyond the
// slider (the Options' 224, 256 or 320) is stereo.
TEST_F(JobsTest, LosslessFormatsKeepEachSourcesChannelsAndHighBitratesAreStereo) {
    struct Case {
        const char* what;
        const char* code;
        int bitrateOption;
        const char* args;
    };
    // In the lossless rows the switch goes together with its value: " -ac $ac" vanishes as a
    // whole, since a bare "-ac" would take the next word as its value. In the other rows $abr is
    // replaced inside "$abrk", and the k that stays behind makes "64k".
    const Case cases[] = {
        {"FLAC", "-c:a flac -ac $ac -af volume=$vol/256:precision=fixed", 0,
         "-c:a flac -af volume=256/256:precision=fixed"},
        {"WAV", "-vn -c:a pcm_s16le -ac $ac", 0, "-vn -c:a pcm_s16le"},
        {"MP3 at the start values", "-c:a libmp3lame -b:a $abrk -ac $ac", 0,
         "-c:a libmp3lame -b:a 64k -ac 1"},
        {"MP3 at 320", "-c:a libmp3lame -b:a $abrk -ac $ac", 320,
         "-c:a libmp3lame -b:a 320k -ac 2"},
        {"AAC at 224", "-c:a aac -b:a $abrk -ac $ac", 224, "-c:a aac -b:a 224k -ac 2"},
    };
    SetFiles({{"/Music/a.wav", "/Music/"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With 0 the slider decides, so step 4 gives 64k. With 320 or 224 the option wins over the
        // slider, and the result is stereo although the caption is set to "Mono" below.
        WindowOptions().options.bitrate = c.bitrateOption;
        SetFormat("ffmpeg", c.code, "out");
        // Set again on every pass, because the rules that run next may change the channel button
        // and the following case must begin from the same start values.
        SetQuality(4, "Mono");
        // Every change of the quality controls runs the rules.
        F().spSkinTrackBar1Change();
        WriteJobGrid();
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Args, 0), c.args);
    }
    // These options are shared beyond this test, and the last case leaves 224 in them. The checks
    // in the loop are EXPECT, which do not return early, so a mismatch there still reaches this
    // reset.
    WindowOptions() = {};
}

TEST_F(JobsTest, TemplatesAreSubstitutedOnceAndTrimmed) {
    // Trimming comes after the substitution. "-lameopts cbr:br=$abr $vm1:" first becomes
    // "-lameopts cbr:br=128 " and only then loses its last blank. An empty template is allowed and
    // gives empty arguments.
    const struct {
        const char* tool;
        const char* code;
        const char* args;
    } cases[] = {
        // Only the first occurrence of a placeholder is replaced.
        {"ffmpeg", "-b $abr -maxrate $abr", "-b 128 -maxrate $abr"},
        {"mencoder", "$ac $ac", "2 $ac"},
        // Leading and trailing blanks and control characters go.
        {"ffmpeg", "   -q $abr  \t ", "-q 128"},
        {"ffmpeg", "\t\r\n-q $abr\r\n", "-q 128"},
        // A removed placeholder at the end leaves no blank behind, nor one at the front.
        {"mencoder", "-lameopts cbr:br=$abr $vm1:", "-lameopts cbr:br=128"},
        {"mencoder", "$vm1: -lameopts cbr:br=$abr", "-lameopts cbr:br=128"},
        {"ffmpeg", "-b:a $abrk $vm2", "-b:a 128k"},
        {"wencoder", "-a_setting $abr $vm3", "-a_setting 128_44_2 0"},
        // Placeholders are matched with case.
        {"ffmpeg", "$ABR $Ac", "$ABR $Ac"},
        // A template without placeholders is still trimmed.
        {"ffmpeg", "  -vn  ", "-vn"},
        {"ffmpeg", "", ""},
    };
    // With step 8 and "Stereo" the replacements are 128 for $abr and 2 for $ac, or 128_44_2 for
    // $abr under wencoder.
    SetQuality(8, "Stereo");
    SetFiles({{"/Music/a.wav", "/Music/"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " [" + c.code + "]");
        SetFormat(c.tool, c.code, "mp3");
        WriteJobGrid();
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Args, 0), c.args);
    }
}

TEST_F(JobsTest, WencoderProfileForEveryStepMonoAndStereo) {
    // The last number of a profile follows the caption, 1 for "Mono" and 2 for "Stereo". The first
    // is not simply the step times 16: steps 8, 10 and 12 match, but step 7 gives 96 instead of
    // 112, and step 9 shares 128 with step 8. The profiles are therefore listed one by one.
    const struct {
        int step;
        const char* mono;
        const char* stereo;
    } profiles[] = {
        {2, "20_22_1", "20_22_2"},    {3, "32_44_1", "32_44_2"},    {4, "48_44_1", "48_44_2"},
        {5, "64_44_1", "64_44_2"},    {6, "80_44_1", "80_44_2"},    {7, "96_48_1", "96_48_2"},
        {8, "128_44_1", "128_44_2"},  {9, "128_44_1", "128_44_2"},  {10, "160_44_1", "160_44_2"},
        {11, "160_44_1", "160_44_2"}, {12, "192_44_1", "192_44_2"},
    };
    SetFormat("wencoder", "-a_setting $abr", "wma");
    SetFiles({{"/Music/a.wav", "/Music/"}});
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.step);
        // Both captions are tried at each step with a build after each, so a profile kept from the
        // previous build would show.
        SetQuality(p.step, "Mono");
        WriteJobGrid();
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Args, 0), std::string("-a_setting ") + p.mono);
        SetQuality(p.step, "Stereo");
        WriteJobGrid();
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Args, 0), std::string("-a_setting ") + p.stereo);
    }
}

TEST_F(JobsTest, ToolKindIsReadWithoutCaseAndUnknownKindsBuildNoCommand) {
    SetQuality(8, "Stereo");
    SetFiles({{"/Music/Jazz/Blue.mp3", "/Music/"}});

    // Mixed case must select the same tool kind as "ffmpeg" and give the same program, not a path
    // made from the text as typed.
    SetFormat("FFmpeg", "-b $abr", "ogg");
    WriteJobGrid();
    EXPECT_EQ(
        CommandLineOf(0),
        "\"/App/tools/dffmpeg.exe\" -i \"/Music/Jazz/Blue.mp3\" -b 128 \"/Out/Jazz/Blue.ogg\"");

    // Near misses: the kind must match as a whole, so neither "ffmpeg2" nor a leading blank counts
    // as ffmpeg. None of them raises an error; the job row is still written.
    for (const char* tool : {"ffmpeg2", "", "lame", " ffmpeg"}) {
        SCOPED_TRACE(std::string("[") + tool + "]");
        SetFormat(tool, "-b $abr", "ogg");
        WriteJobGrid();
        // The paths are there; the command is not.
        EXPECT_EQ(JobRow(0), (std::vector<std::string>{"00001*", "Jazz/Blue.ogg", "/Out/Jazz/",
                                                       "/Music/Jazz/Blue.mp3", "/Out/Jazz/Blue.ogg",
                                                       "", "", "", "", "", ""}));
    }
}

TEST_F(JobsTest, OutputPathsMirrorTheSourceTree) {
    SetFormat("ffmpeg", "-vn", "flac");
    SetQuality(8, "Stereo");
    // The second text of each pair is the chosen root. What lies between it and the file name
    // becomes the folders below "/Out/", so the same tree gives different results for different
    // roots: Blue.mp3 was added with its own folder as root and lands directly in "/Out/".
    SetFiles({
        {"/Music/Jazz/Blue.mp3", "/Music/Jazz/"},  // added by itself
        {"/Music/a/b c/d/Song.x.wav", "/Music/"},  // three folders deep
        {"/Music/Top.ogg", "/Music/"},             // directly in the chosen folder
        {"/Music/Music/x/Twice.mp3", "/Music/"},   // the root's name again below it
        {"/Other/ lead/Trail.mp3", "/Other/"},     // a blank at the front of a folder name
    });
    WriteJobGrid();
    ASSERT_EQ(F().convertgrid.RowCount(), 5);
    // Only the last extension is exchanged, so "Song.x.wav" becomes "Song.x.flac". The root is
    // taken off once, at the front: "/Music/Music/x/Twice.mp3" keeps its second "Music/".
    const struct {
        const char *number, *name, *folder, *output;
    } rows[] = {
        {"00001*", "Blue.flac", "/Out/", "/Out/Blue.flac"},
        {"00002*", "a/b c/d/Song.x.flac", "/Out/a/b c/d/", "/Out/a/b c/d/Song.x.flac"},
        {"00003*", "Top.flac", "/Out/", "/Out/Top.flac"},
        {"00004*", "Music/x/Twice.flac", "/Out/Music/x/", "/Out/Music/x/Twice.flac"},
        // Only the shown name is trimmed; the folder keeps the blank.
        {"00005*", "lead/Trail.flac", "/Out/ lead/", "/Out/ lead/Trail.flac"},
    };
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Number, r), rows[r].number);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, r), rows[r].name);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputFolder, r), rows[r].folder);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Source, r),
                  F().stringgrid2.Cell(FileColumn::Path, r));
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Output, r), rows[r].output);
        // For ffmpeg the output is the last argument. It must equal the path in the grid,
        // including the blank that the shown name drops.
        EXPECT_EQ(ArgumentsOf(r).back(), rows[r].output);
    }
}

// Names from tags in the window: each track of an album file with its sheet gets its
// own name from the sheet, over the album file's tags.
TEST_F(JobsTest, NamesFromTagsAreEachTracksOwnFromTheSheet) {
    // Ends in a slash because it serves both as the folder to add and as a prefix for the file
    // names.
    const std::string m = Temp() / "Music/";
    MakeDirs(m);
    std::string out;
    // Needs ffmpeg on the machine. The file's own title and album differ from the sheet's, so a
    // name taken from the wrong place would be seen. ASSERT ends the test here, as nothing below
    // makes sense without the file.
    ASSERT_EQ(
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=duration=2:sample_rate=44100", "-metadata", "album=File Album",
                    "-metadata", "title=Whole File", "-c:a", "flac", "file:" + m + "Album.flac"},
                   &out),
        0)
        << out;
    // Index times are minutes, seconds and frames, so the second track starts at one second,
    // halfway through the two-second file.
    WriteFile(m + "Album.cue",
              "PERFORMER \"Cue Band\"\nTITLE \"Cue Album\"\nFILE \"Album.flac\" WAVE\n"
              "TRACK 01 AUDIO\nTITLE \"First\"\nINDEX 01 00:00:00\n"
              "TRACK 02 AUDIO\nTITLE \"Second\"\nINDEX 01 00:01:00\n");
    SetFormat("ffmpeg", "-vn", "mp3");
    SetQuality(8, "Stereo");
    // The folder is added the way the window does it instead of through SetFiles, so the two rows
    // come from reading the sheet beside the album file.
    AddChosenFolder(m);
    ASSERT_EQ(F().stringgrid2.RowCount(), 2);
    WindowOptions().options.nameTemplate = "{album}/{track:02} {title}";
    WriteJobGrid();
    // Reset before the next ASSERT, which would leave the test early and hand the template on to
    // later tests.
    WindowOptions() = {};
    ASSERT_EQ(F().convertgrid.RowCount(), 2);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), "Cue Album/01 First.mp3");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), "Cue Album/02 Second.mp3");
}

// The grid shows the names that are written: a clash number that would push a name of
// 250 bytes past 255 shortens it first, never inside a character.
TEST_F(JobsTest, LongNamesAreShortenedBeforeTheNumber) {
    std::string e125;  // 250 bytes of two-byte characters
    for (int i = 0; i < 125; ++i) e125 += "\xC3\xA9";
    SetFormat("ffmpeg", "-vn", "mp3");
    SetQuality(8, "Stereo");
    // The sources differ only in their extension, so both want the same .mp3 name and the second
    // one needs a number.
    SetFiles({{"/Music/" + e125 + ".flac", "/Music/"}, {"/Music/" + e125 + ".wav", "/Music/"}});
    WriteJobGrid();
    ASSERT_EQ(F().convertgrid.RowCount(), 2);
    // The first name has 250 + 4 = 254 bytes and fits. With " (2)" the second would have 258,
    // three too many. Cutting three bytes leaves 247, which is inside a two-byte character, so the
    // cut moves back to 246 and the whole name has 254 bytes.
    const std::string names[] = {e125 + ".mp3", e125.substr(0, 246) + " (2).mp3"};
    // The shown name, the output path and the last argument must agree, or the grid would show a
    // file other than the one the command writes.
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, r), names[r]);
        EXPECT_EQ(F().convertgrid.Cell(JobColumn::Output, r), "/Out/" + names[r]);
        EXPECT_EQ(ArgumentsOf(r).back(), "/Out/" + names[r]);
    }
}

TEST_F(JobsTest, OddNamesRoundTripThroughTheCommandLine) {
    // A backslash is an ordinary character in these names, even at the end of a folder or just
    // before the extension, and must not swallow the closing quote. Names with a leading dash stay
    // behind their folder, so the argument itself starts with a slash and does not look like a
    // switch.
    const struct {
        std::string path, output;
    } odd[] = {
        {"/M/with space/a b.wav", "/Out/with space/a b.mp3"},
        {"/M/quote\"d/say \"hi\".wav", "/Out/quote\"d/say \"hi\".mp3"},
        {"/M/-dash/-lead.wav", "/Out/-dash/-lead.mp3"},
        {"/M/back\\slash\\/x\\.wav", "/Out/back\\slash\\/x\\.mp3"},
        {"/M/tab\there/x.wav", "/Out/tab\there/x.mp3"},
        {"/M/latin\xE9/caf\xE9.wav", "/Out/latin\xE9/caf\xE9.mp3"},  // not UTF-8
        {"/M/\xD0\x9C\xD1\x83\xD0\xB7/\xE6\x9B\xB2.wav",             // Cyrillic, CJK
         "/Out/\xD0\x9C\xD1\x83\xD0\xB7/\xE6\x9B\xB2.mp3"},
    };
    SetQuality(8, "Stereo");
    for (const auto& o : odd) {
        SetFiles({{o.path, "/M/"}});
        // Built anew for each name because the expected lists contain the paths themselves,
        // without quotes or escapes.
        const struct {
            const char* tool;
            std::vector<std::string> argv;
        } kinds[] = {
            {"ffmpeg", {"/App/tools/dffmpeg.exe", "-i", o.path, "-q", "128", o.output}},
            {"mencoder", {"/App/tools/dmencoder.exe", o.path, "-q", "128", "-o", o.output}},
            {"wencoder",
             {"/App/tools/dcscript.exe", "/App/tools/wmcmd.vbs", "-input", o.path, "-q", "128_44_2",
              "-output", o.output}},
        };
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(k.tool) + " " + o.path);
            SetFormat(k.tool, "-q $abr", "mp3");
            WriteJobGrid();
            EXPECT_EQ(F().convertgrid.Cell(JobColumn::Output, 0), o.output);
            // Compares the split arguments, not the quoted text: each path has to come back as one
            // argument with exactly its own bytes.
            EXPECT_EQ(ArgumentsOf(0), k.argv);
        }
    }
}

TEST_F(JobsTest, EmptyFileListGivesOneJobWithoutPaths) {
    SetFormat("ffmpeg", "-vn", "mp3");
    SetQuality(8, "Stereo");
    // A single row of empty texts stands for the empty list. It still makes one job, with a number
    // but no folder.
    SetFiles({{"", ""}});
    WriteJobGrid();
    EXPECT_EQ(F().convertgrid.RowCount(), 1);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::Number, 0), "00001*");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 0), ".mp3");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputFolder, 0), "");
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::Source, 0), "");
    // The destination folder is not put in front here: with no source the output is just the
    // extension.
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::Output, 0), ".mp3");
}

TEST_F(JobsTest, BuildingTwiceLeavesNoTraceOfTheFirst) {
    SetQuality(8, "Stereo");
    SetFormat("ffmpeg", "-vn", "mp3");
    SetFiles({{"/Music/a/1.wav", "/Music/"},
              {"/Music/b/2.wav", "/Music/"},
              {"/Music/c/3.wav", "/Music/"}});
    WriteJobGrid();
    ASSERT_EQ(F().convertgrid.RowCount(), 3);
    // Column 9 is one that the builder leaves empty, so an old text there goes away only if the
    // grid is cleared and not merely overwritten.
    for (int r = 0; r < 3; ++r) {
        F().convertgrid.SetCell(9, r, "old");
        F().convertgrid.SetRowColor(r, 0xFF0000);
    }
    // The current row is set to the last of three, a row that no longer exists after the second
    // build.
    F().convertgrid.SetRow(2);

    // The second build's tool makes no command, so an old command would show.
    SetFormat("nothing", "-vn", "ogg");
    SetFiles({{"/Music/d/4.wav", "/Music/"}});
    WriteJobGrid();
    EXPECT_EQ(F().convertgrid.RowCount(), 1);
    EXPECT_EQ(JobRow(0), (std::vector<std::string>{"00001*", "d/4.ogg", "/Out/d/", "/Music/d/4.wav",
                                                   "/Out/d/4.ogg", "", "", "", "", "", ""}));
    // A row without a colour of its own reports -1.
    EXPECT_EQ(F().convertgrid.RowColor(0), -1);
    // Rows that come back are empty and uncoloured.
    F().convertgrid.SetRowCount(3);
    for (int r = 1; r < 3; ++r) {
        EXPECT_EQ(F().convertgrid.RowColor(r), -1);
        for (int c = 0; c < 11; ++c) EXPECT_EQ(F().convertgrid.Cell(c, r), "");
    }
}

TEST_F(JobsTest, NoFormatSelectedRaisesTheListIndexErrorAndLeavesTheGrid) {
    // The list holds a format but none is selected, which an index of -1 stands for.
    SetFormats({{"MP3", "ffmpeg", "-vn", "mp3"}}, -1);
    ASSERT_EQ(F().spSkinComboBox1.ItemIndex(), -1);
    const std::string file = Temp() / "Music/a/1.wav";
    WriteFile(file, "RIFF");
    SetFiles({{file, Temp() / "Music/"}});
    // An earlier job is planted in the second row. The error has to come before the grid is
    // touched, so both the row count and this cell must survive.
    F().convertgrid.SetRowCount(2);
    F().convertgrid.SetCell(JobColumn::OutputName, 1, "earlier job");
    // Caught by hand instead of with EXPECT_THROW because the text of the error is checked as
    // well.
    try {
        WriteJobGrid();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
    }
    EXPECT_EQ(F().convertgrid.RowCount(), 2);
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), "earlier job");

    // Through "Convert": the error is shown, no batch runs and nothing is opened.
    SetFormats({}, -1);
    ShowListStep();
    // Cleared after the step is shown, so that only messages from the click are compared.
    messages.clear();
    // Here the error must not leave Click: it arrives as the text of a message.
    F().button2.Click();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_TRUE(openedFolders.empty());
    EXPECT_EQ(F().convertgrid.Cell(JobColumn::OutputName, 1), "earlier job");
    // The window has already moved to the convert step when the error is shown, and it stays
    // there.
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
}

}  // namespace
