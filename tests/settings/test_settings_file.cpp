// The settings file, the special folders and Browse.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/posix/text_lines.h"
#include "platform/qt/application.h"
#include "settings/codec_fixture.h"
#include "settings/settings_file.h"
#include "settings/settings_rules.h"
#include "settings/window_options.h"

using namespace vk;

namespace {

namespace fs = std::filesystem;

// The helpers are public because the free operator<< and the lambdas in the case tables reach them
// through a plain SettingsTest reference, where protected access would not compile.
class SettingsTest : public CodecFixture {
protected:
    void SetUp() override {
        // An override replaces the base set-up, so it has to be called by name, and before the
        // codecs are put in place.
        CodecFixture::SetUp();
        // The MP3 format is preselected at index 3.
        UseCodecs({{"AAC", "tool=ffmpeg\r\next=m4a\r\n"},
                   {"AC3", "tool=ffmpeg\r\next=ac3\r\n"},
                   {"FLAC", "tool=ffmpeg\r\next=flac\r\n"},
                   {"MP3", "tool=ffmpeg\r\next=mp3\r\n"},
                   {"Ogg Vorbis", "tool=ffmpeg\r\next=ogg\r\n"},
                   {"WAV", "tool=ffmpeg\r\next=wav\r\n"}});
    }

public:
    std::string SettingsPath() const { return ConfigDir() + "/VarnaloKesh.txt"; }
    std::string MusicFolder() const { return Documents() + "/My Music/"; }
    // Folder values are compared as plain strings, so the closing slash is part of the expected
    // value here and in MusicFolder.
    std::string StartDest() const { return MusicFolder() + "Varnalo/"; }

    // The state that the settings file keeps.
    struct State {
        // The index in the format list. With the six codecs of SetUp it runs from 0 (AAC) to 5
        // (WAV).
        int format;
        // The quality step. The cases below show its range: a stored -4 ends at 2 and a stored 20
        // at 12.
        int step;
        std::string mode, source, dest;
        // Compares all five members, so one EXPECT_EQ covers the whole state.
        bool operator==(const State&) const = default;
    };
    // The folders come from app, not from a control. The destination label is therefore not
    // covered by this state, and tests check it separately.
    State Current() {
        return {F().spSkinComboBox1.ItemIndex(), F().spSkinTrackBar1.Value(),
                F().spSkinButton1.Caption(), app.sourcefolder, app.destfolder};
    }
    // What a form shows when no file, or no usable line, changes it. Format 3 is MP3 in the SetUp
    // list.
    State StartState() const { return {3, 4, "Mono", MusicFolder(), StartDest()}; }

    // Puts the controls back to their start values, as a fresh start would leave them.
    void ResetToStart() {
        F().spSkinComboBox1.SetItemIndex(3);
        F().spSkinTrackBar1.SetValue(4);
        F().spSkinButton1.SetCaption("Mono");
        app.sourcefolder = MusicFolder();
        app.destfolder = StartDest();
        F().spSkinLabel4.SetCaption(app.destfolder);
        // Run by hand after the step is set, so that the quality label belongs to step 4 before a
        // test goes on.
        F().spSkinTrackBar1Change();
    }
};

// GoogleTest finds this through the namespace of State and prints readable values when a
// comparison fails. SCOPED_TRACE below uses it too.
std::ostream& operator<<(std::ostream& out, const SettingsTest::State& s) {
    return out << "{" << s.format << ", " << s.step << ", " << s.mode << ", " << s.source << ", "
               << s.dest << "}";
}

// Returns the lines that end in CR LF. Text after the last CR LF is dropped, so "a\r\nb" gives
// just "a" and a count of five also proves that the fifth line is terminated. Empty text gives no
// lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Puts the ending after the last line as well, which makes it the reverse of SplitCrLf when the
// ending is CR LF.
std::string Join(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// Lists hidden entries too, so a leftover temporary file shows up whatever its name. The order is
// unspecified, which is why callers compare against a single name or use just the size. A missing
// folder throws.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

TEST_F(SettingsTest, StartValuesAreWrittenAsFiveFixedLines) {
    CreateForm();
    ASSERT_TRUE(messages.empty()) << messages.front().second;
    // Nothing is written before the first save.
    EXPECT_FALSE(FileExists(SettingsPath()));
    EXPECT_EQ(app.appdatafolder, ConfigDir() + "/");

    SaveSettings();
    // The comparison is byte for byte, spacing included. The Codec value starts one column before
    // the others (six spaces after the colon, where Audio has seven), and aligning it would change
    // the file format.
    const std::string expected =
        "Codec:      3\r\n"
        "Audio:       4\r\n"
        "AMode:       Mono\r\n"
        "Source:      " +
        MusicFolder() +
        "\r\n"
        "Destination: " +
        StartDest() + "\r\n";
    EXPECT_EQ(ReadFile(SettingsPath()), expected);
    // The temporary file beside it was renamed, not left behind.
    EXPECT_EQ(FolderNames(ConfigDir()), std::vector<std::string>{"VarnaloKesh.txt"});

    // Saving again gives the same bytes.
    SaveSettings();
    // With no change between the two saves, this also shows that the second one replaces the lines
    // instead of appending to them.
    EXPECT_EQ(ReadFile(SettingsPath()), expected);
}

TEST_F(SettingsTest, SavedSettingsReadBackInAnyOrderAndWithAnyLineEnd) {
    CreateForm();
    // Each state differs from the start state in format, mode or step and in both folders, so a
    // value that was not read back cannot pass unnoticed.
    const State saved[] = {
        {1, 4, "Stereo", "/music/in/", "/music/out/"},
        {5, 2, "Mono", "/data/Sound files/", "/data/Converted/"},
        {4, 11, "Stereo", "/", "/tmp/x y/"},
    };
    for (const State& want : saved) {
        ResetToStart();
        F().spSkinComboBox1.SetItemIndex(want.format);
        F().spSkinTrackBar1.SetValue(want.step);
        // Set after the step, because a change of step can replace the channel word: other tests
        // here go from Mono to Stereo by moving to step 9.
        F().spSkinButton1.SetCaption(want.mode);
        app.sourcefolder = want.source;
        app.destfolder = want.dest;
        SaveSettings();
        const std::vector<std::string> lines = SplitCrLf(ReadFile(SettingsPath()));
        ASSERT_EQ(lines.size(), 5u);
        // Each key occurs once in a saved file, so turning the lines round must not change what is
        // read.
        const std::vector<std::string> reversed(lines.rbegin(), lines.rend());

        // Pointers avoid copying the lists and let the trace below tell the two orders apart by
        // address.
        for (const std::vector<std::string>* order : {&lines, &reversed}) {
            for (const char* end : {"\r\n", "\r", "\n"}) {
                // Names the failing combination out of 3 states, 2 orders and 3 line ends. The
                // second character of the ending is nonzero for CR LF alone; for a lone CR it is
                // the terminating zero.
                SCOPED_TRACE(::testing::Message()
                             << want << (order == &lines ? " written" : " reversed") << " end "
                             << (end[0] == '\n' ? "LF"
                                 : end[1]       ? "CR LF"
                                                : "CR"));
                // Without this the controls would still hold the wanted values from the save, and
                // a load that read nothing would pass.
                ResetToStart();
                WriteFile(SettingsPath(), Join(*order, end));
                LoadSettings();
                EXPECT_EQ(Current(), want);
                EXPECT_EQ(F().spSkinLabel4.Caption(), want.dest);
                // The label is derived from the step, at 16 Kbps and 7 MB per step: step 11 gives
                // 176 Kbps and 77MB. It proves that the quality display was refreshed after the
                // load.
                EXPECT_EQ(F().spSkinLabel2.Caption(),
                          std::string("Quality : ") + std::to_string(want.step * 16) + " Kbps (" +
                              std::to_string(want.step * 7) + "MB/cd)");
            }
        }
    }
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

TEST_F(SettingsTest, StartUpRestoresTheSavedSettings) {
    // Written before the form exists, because creating the form is what loads the settings.
    WriteFile(SettingsPath(),
              "Codec:      2\r\nAudio:       4\r\nAMode:       Stereo\r\n"
              "Source:      /in/\r\nDestination: /out/\r\n");
    CreateForm();
    EXPECT_TRUE(messages.empty()) << messages.front().second;
    EXPECT_EQ(Current(), (State{2, 4, "Stereo", "/in/", "/out/"}));
    EXPECT_EQ(F().spSkinLabel4.Caption(), "/out/");
    // Step 4 gives 4 * 16 = 64 Kbps and 4 * 7 = 28 MB.
    EXPECT_EQ(F().spSkinLabel2.Caption(), "Quality : 64 Kbps (28MB/cd)");
}

TEST_F(SettingsTest, OnlyTheLinesGivenChangeTheirSettings) {
    struct Case {
        const char* name;
        std::string text;
        // A plain function pointer, so the lambdas cannot capture anything. They receive the
        // fixture as an argument because the start folders come from it.
        State (*expect)(const SettingsTest&);
        const char* label;
    };
    const Case cases[] = {
        {"Audio: 20 goes to the top step", "Audio: 20",
         [](const SettingsTest& t) {
             // 20 is cut to step 12, which gives 192 Kbps and 84 MB. The high step also turns the
             // start value Mono into Stereo, although the file has no AMode line.
             State s = t.StartState();
             s.step = 12;
             s.mode = "Stereo";
             return s;
         },
         "Quality : 192 Kbps (84MB/cd)"},
        {"Audio below the range", "Audio:       -4\r\n",
         [](const SettingsTest& t) {
             // -4 is raised to step 2, which gives 32 Kbps and 14 MB. Mono stays.
             State s = t.StartState();
             s.step = 2;
             return s;
         },
         "Quality : 32 Kbps (14MB/cd)"},
        {"any other channel word stays at step 4", "AMode:       Joint Stereo\r\n",
         [](const SettingsTest& t) {
             // The word is taken over as it stands, not matched against Mono and Stereo. Step 4
             // does not replace it.
             State s = t.StartState();
             s.mode = "Joint Stereo";
             return s;
         },
         "Quality : 64 Kbps (28MB/cd)"},
        {"lines without a key are ignored", "# saved by hand\r\n\r\nformat=3\r\n",
         [](const SettingsTest& t) { return t.StartState(); }, "Quality : 64 Kbps (28MB/cd)"},
        {"a key anywhere in the line, last line wins",
         "\tCodec: 0\r\n   Audio:6\r\nCodec:1\r\nAudio: 7 \r\n",
         [](const SettingsTest& t) {
             // Codec goes 0 then 1 and Audio 6 then 7, and the later values stay. The leading tab,
             // the missing space and the trailing space do no harm. Step 7 gives 112 Kbps and 49
             // MB and switches to Stereo.
             State s = t.StartState();
             s.format = 1;
             s.step = 7;
             s.mode = "Stereo";
             return s;
         },
         "Quality : 112 Kbps (49MB/cd)"},
        {"an index beyond the list keeps the preselected format", "Codec:      6\r\n",
         [](const SettingsTest& t) { return t.StartState(); }, "Quality : 64 Kbps (28MB/cd)"},
        {"a negative index other than -1 keeps it too", "Codec:      -2\r\n",
         [](const SettingsTest& t) { return t.StartState(); }, "Quality : 64 Kbps (28MB/cd)"},
        {"an empty file", "", [](const SettingsTest& t) { return t.StartState(); },
         "Quality : 64 Kbps (28MB/cd)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SettingsPath(), c.text);
        // Messages add up from one form to the next, so they are cleared before the form that is
        // being checked.
        messages.clear();
        // A new form per case starts from the preselected values again, so nothing read in the
        // case before can leak into this one.
        CreateForm();
        EXPECT_TRUE(messages.empty()) << messages.front().second;
        EXPECT_EQ(Current(), c.expect(*this));
        EXPECT_EQ(F().spSkinLabel2.Caption(), c.label);
        EXPECT_EQ(F().spSkinLabel4.Caption(), app.destfolder);
    }
}

TEST_F(SettingsTest, UnknownChannelWordStaysUntilTheFirstClick) {
    WriteFile(SettingsPath(), "AMode:       Joint\r\n");
    CreateForm();
    EXPECT_EQ(F().spSkinButton1.Caption(), "Joint");
    // A click on a word that is neither Stereo nor Mono leads to Stereo. From there the button
    // goes on to Mono as usual.
    F().spSkinButton1.Click();
    EXPECT_EQ(F().spSkinButton1.Caption(), "Stereo");
    F().spSkinButton1.Click();
    EXPECT_EQ(F().spSkinButton1.Caption(), "Mono");
}

TEST_F(SettingsTest, ANonIntegerValueStopsReadingAtItsLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
        State expect;
    };
    // Taken together the cases show that reading goes line by line: values before the bad line are
    // already applied, and those after it are not looked at. In the reversed file Codec 1 comes
    // after the bad Audio line, so format 3 remains.
    const Case cases[] = {
        {"bad Audio after Codec",
         "Codec:      1\r\nAudio:       x7\r\nAMode:       Stereo\r\nSource:      /in/\r\n"
         "Destination: /out/\r\n",
         "'x7' is not a valid integer value",
         {1, 4, "Mono", MusicFolder(), StartDest()}},
        {"bad Codec first", "Codec:      three\r\nAudio:       9\r\n",
         "'three' is not a valid integer value", StartState()},
        {"reversed: the lines before it are applied",
         "Destination: /out/\r\nSource:      /in/\r\nAMode:       Stereo\r\nAudio:       4.5\r\n"
         "Codec:      1\r\n",
         "'4.5' is not a valid integer value",
         {3, 4, "Stereo", "/in/", "/out/"}},
        {"an empty value", "Audio:\r\n", "'' is not a valid integer value", StartState()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SettingsPath(), c.text);
        messages.clear();
        CreateForm();
        // Exactly one message, even where more lines follow, because the first bad value ends the
        // reading.
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(Current(), c.expect);
        // The label and the quality handler at the end did not run: the label keeps
        // the start-up destination even where the line was read.
        EXPECT_EQ(F().spSkinLabel4.Caption(), StartDest());
    }
}

TEST_F(SettingsTest, AStoredIndexOfMinusOneKeepsThePreselectedFormat) {
    // -1 is a valid integer, so unlike a word in its place it does not stop the reading. The Audio
    // line shows this.
    WriteFile(SettingsPath(), "Codec:      -1\r\nAudio:       9\r\n");
    CreateForm();
    const int preselected = F().spSkinComboBox1.ItemIndex();
    ASSERT_GE(preselected, 0);
    EXPECT_EQ(F().spSkinComboBox1.Text(), "MP3");
    EXPECT_EQ(F().spSkinTrackBar1.Value(), 9);  // the lines after it are read
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(MessageTexts());
}

// The word Destination counts anywhere in a line, even without its colon. A source path that holds
// it therefore sets both folders, and the destination becomes the whole line, key included, since
// there is no "Destination:" to cut off.
TEST_F(SettingsTest, ASourcePathHoldingDestinationSetsTheDestinationToo) {
    const std::string source = "Source:      /data/Destination/in/";
    const std::string dest = "Destination: /out/";
    struct Case {
        const char* name;
        std::string text;
        std::string dest;
    };
    // Both lines write the destination, so their order decides: the last one stays.
    const Case cases[] = {
        {"source first: the destination line puts it right", source + "\r\n" + dest + "\r\n",
         "/out/"},
        {"source last: the whole source line stays", dest + "\r\n" + source + "\r\n",
         "Source:      /data/Destination/in/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SettingsPath(), c.text);
        CreateForm();
        EXPECT_EQ(app.sourcefolder, "/data/Destination/in/");
        EXPECT_EQ(app.destfolder, c.dest);
        EXPECT_EQ(F().spSkinLabel4.Caption(), c.dest);
    }
}

TEST_F(SettingsTest, AnEmptyDestinationThenBrowseCancelledGivesTheRoot) {
    WriteFile(SettingsPath(), "Destination: \r\n");
    CreateForm();
    // The key is present with nothing after it, so the destination becomes empty; the start folder
    // is not kept.
    EXPECT_EQ(app.destfolder, "");
    EXPECT_EQ(F().spSkinLabel4.Caption(), "");
    ScriptFolderDialog(false);
    F().spSkinButton19.Click();
    EXPECT_EQ(folderDialogCalls, 1);
    EXPECT_EQ(folderDialogStarts, std::vector<std::string>{""});
    // Browse completes the folder with a separator even after a cancel, and an empty name plus a
    // slash is the root.
    EXPECT_EQ(app.destfolder, "/");
    EXPECT_EQ(F().spSkinLabel4.Caption(), "/");
}

TEST_F(SettingsTest, BrowseSetsTheDestinationFolder) {
    CreateForm();
    struct Case {
        const char* name;
        std::string before;
        bool confirm;
        std::string chosen;
        std::string after;
    };
    // The results are those of adding a slash and then reducing the first double slash: "/"
    // becomes "//" and then "/", while "//srv//share" becomes "//srv//share/" and then
    // "/srv//share/". A cancel does the same to the old folder, so "/keep" also ends in a slash.
    const Case cases[] = {
        {"a folder gets its separator", "/a/", true, "/music/out", "/music/out/"},
        {"the root stays the root", "/a/", true, "/", "/"},
        {"only the first double separator goes", "/a/", true, "//srv//share", "/srv//share/"},
        {"cancel keeps the folder", "/keep/", false, "/ignored", "/keep/"},
        {"cancel adds a missing separator", "/keep", false, "", "/keep/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.destfolder = c.before;
        // The record of start folders grows with each dialog, so it is emptied to leave just the
        // one opened next.
        folderDialogStarts.clear();
        ScriptFolderDialog(c.confirm, c.chosen);
        F().spSkinButton19.Click();
        // The dialog opens at the destination exactly as it stood, before any separator is added.
        EXPECT_EQ(folderDialogStarts, std::vector<std::string>{c.before});
        EXPECT_EQ(app.destfolder, c.after);
        EXPECT_EQ(F().spSkinLabel4.Caption(), c.after);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsTest, BrowseAlwaysSaysItPicksTheDestination) {
    CreateForm();
    F().spSkinButton19.Click();
    // After a folder add the shared dialog holds that add's title.
    F().spSkinSelectDirectoryDialog1.Title = "Select Music Folder";
    // The second click must set the title again. If it were set just once, the music folder title
    // would show here.
    F().spSkinButton19.Click();
    EXPECT_EQ(folderDialogTitles,
              (std::vector<std::string>{"Select Destination Folder", "Select Destination Folder"}));
}

// Limits the size of files this process writes, as a full disk would.
class FileSizeLimit {
public:
    // Order matters: the signal is ignored before the limit drops, because the default action of
    // SIGXFSZ ends the process. When it is ignored, a write past the limit fails with an error
    // that the program can report.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered. An unprivileged process may raise it again up to the
        // hard limit, which the destructor relies on.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps with the limit first. With the handler first, a write in between could
    // still hit the low limit and end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_;
    // The handler that was in place before, as returned by std::signal.
    void (*oldHandler_)(int);
};

// What the window never read is never lost: not when start-up stopped before the
// settings, not when a line could not be read, not for a folder name that cannot be
// stored in a line.
TEST_F(SettingsTest, AStartUpThatStoppedEarlyLeavesTheFileAsItWas) {
    // Bare LF ends and an extra line make any rewrite visible, since a save writes CR LF.
    const std::string good =
        "Codec:      1\nAudio:       9\nAMode:       Stereo\nSource:      /in/\n"
        "Destination: /out/\n# mine\n";
    WriteFile(SettingsPath(), good);
    // Start-up stops at the missing picture, before it gets to the settings.
    fs::remove(AppFolder() + "images/varkesh.bmp");
    CreateForm();
    ASSERT_EQ(messages.size(), 1u);  // the missing wallpaper
    // Closing the window saves the settings, so closing and destroying are the two steps that
    // could overwrite a file that was not read.
    F().FormClose();
    F().FormDestroy();
    EXPECT_EQ(ReadFile(SettingsPath()), good);
}

TEST_F(SettingsTest, TheLinesAfterABadLineSurviveTheNextSave) {
    const std::string text =
        "Codec:      1\r\nAudio:       x7\r\nAMode:       Stereo\r\nSource:      /in/\r\n"
        "Destination: /out/\r\n";
    WriteFile(SettingsPath(), text);
    CreateForm();
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"'x7' is not a valid integer value"});
    F().FormClose();
    // The window shows its start folders and step 4 here, yet the file keeps "x7" and the lines
    // after it, because those keys were not read and not changed since.
    EXPECT_EQ(ReadFile(SettingsPath()), text);

    // What the user changes meanwhile is saved; the rest stays as the file holds it.
    CreateForm();
    // Step 10 differs from the step the window had after start-up, so Audio counts as changed and
    // replaces "x7". The folders did not change, so their stored text is kept.
    F().spSkinTrackBar1.SetValue(10);
    SaveSettings();
    EXPECT_EQ(ReadFile(SettingsPath()),
              "Codec:      1\r\nAudio:       10\r\nAMode:       Stereo\r\nSource:      /in/\r\n"
              "Destination: /out/\r\n");
}

TEST_F(SettingsTest, AFolderNameWithALineBreakKeepsTheStoredValue) {
    WriteFile(SettingsPath(), "Source:      /in/\r\nDestination: /out/\r\n");
    CreateForm();
    // One folder holds LF and the other CR. Reading accepts either as a line end, so both would
    // split the stored line in two.
    app.sourcefolder = "/music/two\nlines/";
    app.destfolder = "/out/car\rriage/";
    F().spSkinTrackBar1.SetValue(9);
    SaveSettings();
    EXPECT_EQ(ReadFile(SettingsPath()),
              "Codec:      3\r\nAudio:       9\r\nAMode:       Stereo\r\nSource:      /in/\r\n"
              "Destination: /out/\r\n");
    // With nothing stored, the line is left out; the other lines are whole.
    fs::remove(SettingsPath());
    // The folders still hold their line breaks, but now there is no stored text to fall back on,
    // so three lines remain.
    SaveSettings();
    EXPECT_EQ(ReadFile(SettingsPath()),
              "Codec:      3\r\nAudio:       9\r\nAMode:       Stereo\r\n");
}

TEST_F(SettingsTest, TheOptionsRoundTripAndAnOldFileStaysByteForByte) {
    const std::string old =
        "Codec:      1\r\nAudio:       9\r\nAMode:       Stereo\r\nSource:      /in/\r\n"
        "Destination: /out/\r\n";
    // A file of today's program: no option is set, and saving writes the same bytes.
    WriteFile(SettingsPath(), old);
    CreateForm();
    EXPECT_EQ(WindowOptions().options, BatchOptions{});
    SaveSettings();
    EXPECT_EQ(ReadFile(SettingsPath()), old);

    // Options set in the window are written after the settings and read back; a line
    // of a later version stays where it was kept.
    WriteFile(SettingsPath(), old + "Theme:       dark\r\n");
    CreateForm();
    BatchOptions set;
    // The template holds the word Destination on purpose, since that word is otherwise taken as
    // the destination key anywhere in a line. Its braces and colon must come back unchanged too.
    set.nameTemplate = "{albumartist}/Destination {album}/{track:02} {title}";
    set.updateExisting = true;
    // Zero is a real setting here and not the default: it gets a line of its own in the file.
    set.vbr = 0;
    set.replayGain = ReplayGainMode::Track;
    set.maxRate = 48000;
    set.maxBits = 24;
    WindowOptions().options = set;
    SaveSettings();
    EXPECT_EQ(ReadFile(SettingsPath()),
              old +
                  "Name:        {albumartist}/Destination {album}/{track:02} {title}\r\n"
                  "Existing:    update\r\nVBR:         0\r\nReplayGain:  track\r\n"
                  "MaxRate:     48000\r\nMaxBits:     24\r\nTheme:       dark\r\n");
    // Clears the options in memory, so that an equal result can come from the file alone.
    WindowOptions() = {};
    CreateForm();
    EXPECT_EQ(WindowOptions().options, set);
    // The template's "Destination" is no destination folder.
    EXPECT_EQ(app.destfolder, "/out/");

    // Back to the defaults: the option lines go, the other line stays.
    WindowOptions().options = {};
    SaveSettings();
    EXPECT_EQ(ReadFile(SettingsPath()), old + "Theme:       dark\r\n");
}

TEST_F(SettingsTest, ASettingsFileThatIsAPipeIsNeitherReadNorReplaced) {
    // Opening a pipe for reading waits for a writer, and there is none. A program that did not
    // check the file type first would hang here.
    ASSERT_EQ(mkfifo(SettingsPath().c_str(), 0644), 0);
    CreateForm();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Cannot open file \"" + SettingsPath() +
                                                       "\". It is not a regular file."});
    EXPECT_EQ(Current(), StartState());
    // A save on closing would put a regular file in place of the pipe.
    F().FormClose();
    F().FormDestroy();
    struct stat st;
    // Uses lstat so that the entry itself is examined, not something it might lead to.
    ASSERT_EQ(lstat(SettingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SettingsTest, AJobsLineIsReadAndWrittenBackOnlyWhenThere) {
    const std::string text =
        "Codec:      1\r\nAudio:       9\r\nAMode:       Stereo\r\nSource:      /in/\r\n"
        "Destination: /out/\r\nJobs:        3\r\n";
    WriteFile(SettingsPath(), text);
    CreateForm();
    EXPECT_EQ(app.jobs, 3);
    SaveSettings();
    EXPECT_EQ(ReadFile(SettingsPath()), text);

    // Without the line: as many jobs as processors, and a file of five lines.
    fs::remove(SettingsPath());
    // The job count lives in the global state and not in the form, so the 3 read above would
    // otherwise carry over.
    app = AppState{};
    CreateForm();
    EXPECT_EQ(app.jobs, 0);
    SaveSettings();
    EXPECT_EQ(SplitCrLf(ReadFile(SettingsPath())).size(), 5u);

    // "Jobs: 0" still means one job at a time at least; the text stays as written.
    WriteFile(SettingsPath(), "Jobs:        0\r\n");
    CreateForm();
    // The value in use is raised to 1, while the file keeps its 0: the raised number is not
    // written back.
    EXPECT_EQ(app.jobs, 1);
    SaveSettings();
    EXPECT_NE(ReadFile(SettingsPath()).find("Jobs:        0\r\n"), std::string::npos);
}

// Lines of any length and any bytes: the window starts, says at most what it could not
// read, and closing it keeps every value the file held.
TEST_F(SettingsTest, BadLinesOfAnyLengthKeepTheirValues) {
    using namespace std::string_literals;
    // 1 << 20 is 1,048,576 digits, far more than any integer type holds.
    const std::string big(1 << 20, '7');
    struct Case {
        const char* what;
        std::string text;
        size_t messages;  // one for a value that is no number
        // Values the window read and applied, written back as they are now.
        std::vector<std::pair<SettingKey, std::string>> applied = {};
    };
    // A number too large for an int gives the same single message as a word would, while overlong
    // text or odd bytes in a folder or channel value give none. The binary case needs the s
    // suffix, because without it the text would end at its first zero byte.
    const Case cases[] = {
        {"a megabyte of digits", "Codec:      " + big + "\r\nAudio:       9\r\n", 1},
        {"a megabyte folder name", "Source:      /" + big + "/\r\nAudio:       9\r\n", 0},
        {"a megabyte line with no key", std::string(1 << 20, 'x') + "\r\nAudio:       9\r\n", 0},
        {"binary bytes", "AMode:       \0\xFF\x01\r\nDestination: /o\x80\0ut/\r\n"s, 0},
        {"numbers past any int", "Jobs:        99999999999999999999\r\nAudio:       9\r\n", 1},
        {"the largest ints",
         "Codec:      2147483647\r\nAudio:       -2147483648\r\nJobs:        2147483647\r\n",
         0,
         // No such format: the preselected one; the lowest quality.
         {{SettingKey::Codec, "3"}, {SettingKey::Audio, "2"}}},
        {"no line end at all", "Codec:      1\r\nAudio:       9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(SettingsPath(), c.text);
        messages.clear();
        // Resets the folders and the job count, which would otherwise come from the case before.
        app = AppState{};
        CreateForm();
        EXPECT_EQ(messages.size(), c.messages);
        F().FormClose();
        TextLines before, after;
        // Line ends are made uniform first, so that both texts are split by the same rule whatever
        // ending the case used.
        before.SetText(AdjustLineBreaks(c.text));
        after.SetText(AdjustLineBreaks(ReadFile(SettingsPath())));
        // The files are compared key by key and not as bytes, because a save may add lines and
        // change spacing without losing a value.
        StoredSettings held = ReadStoredSettings(before.Lines());
        // These values were out of range and replaced on reading, so the save writes the
        // replacement: 2147483647 is no index in the list and gives 3, and -2147483648 gives step
        // 2.
        for (const auto& [key, value] : c.applied) held[static_cast<size_t>(key)] = value;
        const StoredSettings kept = ReadStoredSettings(after.Lines());
        // Keys that the old file did not hold are skipped, since the save may add them with
        // current values.
        for (size_t key = 0; key < SettingCount; ++key)
            if (held[key]) {
                EXPECT_EQ(kept[key], held[key]) << SettingLabel(SettingKey(key));
            }
    }
}

TEST_F(SettingsTest, AnInterruptedSaveLeavesTheOldFileWhole) {
    CreateForm();
    const std::string old =
        "Codec:      1\r\nAudio:       9\r\nAMode:       Stereo\r\n"
        "Source:      /old/in/\r\nDestination: /old/out/\r\n";
    WriteFile(SettingsPath(), old);
    // A changed value, so that the new content differs from the old and a replaced file could be
    // told from an untouched one.
    app.sourcefolder = "/a/much/longer/source/folder/than/before/";
    std::string error;
    {
        // The write stops after 20 bytes of the new file.
        FileSizeLimit limit(20);
        // The error text is carried out of the block, so the checks run after the limit is lifted.
        // The limit holds for the whole process and would also cut off a test report written to a
        // file.
        try {
            SaveSettings();
        } catch (const Error& e) {
            error = e.what();
        }
    }
    // rfind with position 0 tests for a prefix. What follows the name, the reason for the failure,
    // is left open.
    EXPECT_EQ(error.rfind("Cannot create file \"" + SettingsPath() + "\".", 0), 0u) << error;
    EXPECT_EQ(ReadFile(SettingsPath()), old);
    // The unfinished temporary file has to be removed on failure as well, not just renamed on
    // success.
    EXPECT_EQ(FolderNames(ConfigDir()), std::vector<std::string>{"VarnaloKesh.txt"});

    // Once the disk has room again, the next save goes through.
    SaveSettings();
    EXPECT_NE(ReadFile(SettingsPath()).find("/a/much/longer/"), std::string::npos);
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeCreatedIsAnError) {
    CreateForm();
    // The configuration folder's name is taken by a file.
    fs::remove_all(ConfigDir());
    // Now neither the folder nor a file inside it can be created, because a path cannot lead
    // through a regular file.
    WriteFile(ConfigDir(), "not a folder");
    try {
        SaveSettings();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + SettingsPath() + "\".", 0),
                  0u)
            << e.what();
    }
    // The save must not clear the obstacle away to make room for its folder.
    EXPECT_EQ(ReadFile(ConfigDir()), "not a folder");
}

TEST_F(SettingsTest, AMissingConfigurationFolderIsCreatedBySaving) {
    CreateForm();
    // Two levels are missing, fresh and config, so the save has to create parent folders too.
    const std::string config = Temp() / "fresh/config";
    // Changed after the form was created: the save looks the folder up anew and does not reuse the
    // one found at start-up.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    SaveSettings();
    EXPECT_EQ(ReadFile(config + "/VarnaloKesh.txt").rfind("Codec:      3\r\n", 0), 0u);
}

TEST_F(SettingsTest, AnUnknownConfigurationFolderIsAnError) {
    CreateForm();
    // Neither variable names an absolute folder.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // HOME is the fallback when XDG_CONFIG_HOME cannot be used, so both must be relative to leave
    // no folder at all.
    setenv("HOME", "relative", 1);
    // Loading and saving each look up the folder themselves, so each must report the error.
    for (void (*routine)() : {LoadSettings, SaveSettings}) {
        try {
            routine();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Could not determine Application Data");
        }
    }
}

// The settings file as the user keeps it: a link (dotfiles kept in a repository) stays
// a link and the file it leads to is written; the file keeps its permissions; a file
// made read-only is left as it is, without a word.
TEST_F(SettingsTest, SavingKeepsALinkThePermissionsAndAReadOnlyFile) {
    enum class Name { Plain, Link, RelativeLink };
    const struct {
        const char* what;
        Name name;
        bool exists;
        mode_t mode;  // before the save, and expected after it
        // False for the modes without write permission for the owner. Renaming a new file over the
        // old one needs permission on the folder alone, so the save has to check the file's own
        // mode to respect it.
        bool written;
    } cases[] = {
        {"a file of mode 0600", Name::Plain, true, 0600, true},
        {"a file of mode 0640", Name::Plain, true, 0640, true},
        {"a link to a file of mode 0600", Name::Link, true, 0600, true},
        {"a relative link to a file of mode 0660", Name::RelativeLink, true, 0660, true},
        {"a link to no file yet", Name::Link, false, 0644, true},
        {"a read-only file", Name::Plain, true, 0444, false},
        {"a link to a file only its owner may read", Name::RelativeLink, true, 0400, false},
    };
    CreateForm();
    F().spSkinTrackBar1.SetValue(9);  // a change for the save to write
    const std::string dotfiles = Home() + "/dotfiles/";
    MakeDirs(dotfiles);
    const std::string old = "Audio:       5\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file that should hold the bytes: the settings path itself, or the target in the
        // dotfiles folder when the settings path is a link.
        const std::string file =
            c.name == Name::Plain ? SettingsPath() : dotfiles + "VarnaloKesh.txt";
        // Removing a link leaves its target, so both names are removed to clear what the previous
        // case left.
        fs::remove(SettingsPath());
        fs::remove(dotfiles + "VarnaloKesh.txt");
        if (c.exists) {
            WriteFile(file, old);
            // Set with chmod because the mode of a newly created file is reduced by the umask.
            ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        }
        if (c.name == Name::Link) fs::create_symlink(file, SettingsPath());
        // A relative target is resolved from the folder that holds the link, not from the working
        // directory. The save must do the same to find the file.
        if (c.name == Name::RelativeLink)
            fs::create_symlink("../dotfiles/VarnaloKesh.txt", SettingsPath());

        SaveSettings();
        EXPECT_EQ(fs::is_symlink(SettingsPath()), c.name != Name::Plain);
        struct stat st;
        // Looks at the target, so in the case with no file yet it also proves that the save
        // created one through the link.
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        const std::string now = ReadFile(file);
        if (c.written)
            EXPECT_NE(now.find("Audio:       9\r\n"), std::string::npos) << now;
        else
            EXPECT_EQ(now, old);
        EXPECT_TRUE(messages.empty());
        // No temporary file is left beside the file or the link.
        EXPECT_EQ(FolderNames(ConfigDir()), std::vector<std::string>{"VarnaloKesh.txt"});
        // A temporary file may be made next to the target instead of the link, so this folder is
        // checked too: empty for a plain file, otherwise just the target.
        EXPECT_EQ(FolderNames(dotfiles).size(), c.name == Name::Plain ? 0u : 1u);
    }
}

}  // namespace
