// Adding music: the music-file test, file adds, folder adds over real trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QTableView>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "filelist/add_music.h"
#include "filelist/cue_rules.h"
#include "filelist/file_details.h"
#include "filelist/file_list.h"
#include "filelist/id3v1.h"
#include "filelist_fixture.h"
#include "main/wizard.h"
#include "platform/posix/files.h"
#include "platform/qt/application.h"

using namespace vk;

namespace fs = std::filesystem;

namespace {

class AddMusicTest : public FileListTest {
protected:
    std::string Music() { return Temp() / "Music"; }
    std::string File(const std::string& relative, const std::string& bytes = "audio") {
        std::string path = Music() + "/" + relative;
        WriteFile(path, bytes);
        return path;
    }
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const Row& r : Rows()) paths.push_back(r.path);
        return paths;
    }
    // A FLAC of three seconds of a tone at `rate`, in the music folder.
    std::string Flac(const std::string& name, const std::string& rate) {
        const std::string path = Music() + "/" + name;
        fs::create_directories(Music());
        std::string out;
        EXPECT_EQ(
            RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "sine=duration=3:sample_rate=" + rate, "-c:a", "flac", "file:" + path},
                       &out),
            0)
            << out;
        return path;
    }
    bool AllButtonsDisabled(const Snapshot& s) {
        for (bool e : s.buttonsEnabled)
            if (e) return false;
        return true;
    }
};

// A chosen folder with its own files (one hidden), a hidden folder, nested folders
// one below the other, and files that are no music.
TEST_F(AddMusicTest, FolderAddListsTheTreeDepthFirst) {
    File("a.mp3");
    File("cover.jpg");
    File(".hidden.mp3");
    File("archive.rar");
    File("playlist.m3u");
    File("Song.mp2");
    File(".hiddendir/x.mp3");
    File("Rock/b.flac");
    File("Rock/notes.txt");
    File("Rock/Live/.secret.ogg");
    File("Rock/Live/Deep/c.WAV");
    const std::string before = app.sourcefolder;
    const std::string root = Music() + "/";

    ScriptFolderDialog(true, Music());
    Watch();
    F().button2.Click();
    StopWatching();

    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(folderDialogTitles, std::vector<std::string>{"Select Music Folder"});
    EXPECT_EQ(folderDialogStarts, std::vector<std::string>{before});
    EXPECT_EQ(Rows(), (std::vector<Row>{{"a", root + "a.mp3", root},
                                        {"archive", root + "archive.rar", root},
                                        {"Song", root + "Song.mp2", root},
                                        {"b", root + "Rock/b.flac", root},
                                        {".secret", root + "Rock/Live/.secret.ogg", root},
                                        {"c", root + "Rock/Live/Deep/c.WAV", root}}));
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"00001*", "00002*", "00003*", "00004*", "00005*",
                                                   "00006*"}));
    EXPECT_EQ(app.sourcefolder, root);
    EXPECT_EQ(CurrentDir(), Music());
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    // Step 2 shows row 0's details in the hidden status list.
    EXPECT_FALSE(F().status.Visible());
    EXPECT_EQ(F().stringgrid2.Row(), 0);
    ASSERT_EQ(F().status.Count(), 5);
    EXPECT_EQ(F().status.Item(4), "Filesize: 0.00 MB");

    // What the status list showed each time messages were processed.
    std::vector<std::vector<std::string>> seen;
    for (const Snapshot& s : snapshots) {
        if (!seen.empty() && seen.back() == s.status) continue;
        seen.push_back(s.status);
        SCOPED_TRACE(s.status.empty() ? "(empty)" : s.status.back());
        EXPECT_TRUE(s.statusVisible);
        EXPECT_TRUE(AllButtonsDisabled(s)) << "buttons stay disabled while adding";
        // The organizing line is highlighted; during the scan, the folder last entered.
        const bool organizing = s.status.size() == 4 && s.status[0] == " ";
        EXPECT_EQ(s.statusIndex, organizing ? 1 : static_cast<int>(s.status.size()) - 1);
    }
    const std::vector<std::vector<std::string>> expected = {
        {"Scanning folders", "Rock"},
        {"Scanning folders", "Rock", "Live"},
        {"Scanning folders", "Rock", "Live", "Deep"},
        // All nine found files are counted: five of the folder's own, four below it.
        {" ", "* Organizing 9 found files *", " ", " Please wait......"},
    };
    EXPECT_EQ(seen, expected);
    // The rows came in one at a time, one pump per music file.
    int pumpsWhileAppending = 0;
    for (const Snapshot& s : snapshots) pumpsWhileAppending += s.status.size() == 4 ? 1 : 0;
    EXPECT_GE(pumpsWhileAppending, 6);
}

// The later formats are found by the folder add, in the folder and below it; names that
// only hold one of them are not.
TEST_F(AddMusicTest, FolderAddFindsTheLaterFormats) {
    for (const char* name : {"a.opus", "b.AIFF", "c.aif", "d.wv", "e.ape", "f.webm", "g.mka",
                             "h.m4b", "backup.tape", "clip.wvx", "film.mkv", "x.aifc"})
        File(name);
    File("Sub/i.opus");
    File("Sub/j.apex");
    ScriptFolderDialog(true, Music());
    F().button2.Click();
    EXPECT_TRUE(messages.empty());
    const std::string root = Music() + "/";
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{root + "a.opus", root + "b.AIFF", root + "c.aif",
                                        root + "d.wv", root + "e.ape", root + "f.webm",
                                        root + "g.mka", root + "h.m4b", root + "Sub/i.opus"}));
}

TEST_F(AddMusicTest, ScanFolderTreeCollectsOnlyBelowTheFolder) {
    File("top.mp3");
    File("A/one.txt");
    File("A/.hidden.mp3");
    File("A/B/two.ogg");
    File(".skip/three.mp3");
    F().status.Clear();
    F().Memo1.Add("stale line");
    ScanFolderTree(Music(), "*.txt", F().Memo1);
    EXPECT_EQ(F().Memo1.Lines(), std::vector<std::string>{Music() + "/A/one.txt"});
    EXPECT_EQ(F().status.Items(), (std::vector<std::string>{"Scanning folders", "A", "B"}));

    ScanFolderTree(Music() + "/", "*.*", F().Memo1);
    std::vector<std::string> found = F().Memo1.Lines();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{Music() + "/A/.hidden.mp3", Music() + "/A/B/two.ogg",
                                               Music() + "/A/one.txt"}));

    // An empty folder text scans nothing; an unreadable one adds nothing.
    ScanFolderTree("", "*.*", F().Memo1);
    EXPECT_EQ(F().Memo1.Count(), 0);
    ScanFolderTree(Music() + "/gone", "*.*", F().Memo1);
    EXPECT_EQ(F().Memo1.Count(), 0);
}

// Links to folders are followed (music on another disk, linked into the music
// folder, is listed), and every folder is entered once: links back up the tree end at
// once, and a folder with two names is listed under one of them. A link to a file is
// a file; hidden links are not followed.
TEST_F(AddMusicTest, LinksToFoldersAreFollowedAndEachFolderIsEnteredOnce) {
    const std::string nas = Temp() / "nas";
    WriteFile(nas + "/top.ogg", "audio");
    WriteFile(nas + "/album/n.mp3", "audio");
    WriteFile(Temp() / "hidden/x.mp3", "audio");
    File("Rock/b.flac");
    ASSERT_EQ(symlink(nas.c_str(), (Music() + "/NAS").c_str()), 0);
    ASSERT_EQ(symlink("..", (Music() + "/Rock/back").c_str()), 0);
    ASSERT_EQ(symlink(".", (Music() + "/Rock/self").c_str()), 0);
    ASSERT_EQ(symlink(Music().c_str(), (nas + "/album/home").c_str()), 0);
    ASSERT_EQ(symlink("Rock", (Music() + "/Twice").c_str()), 0);
    ASSERT_EQ(symlink((Temp() / "hidden").c_str(), (Music() + "/.linked").c_str()), 0);
    ASSERT_EQ(symlink((Music() + "/Rock/b.flac").c_str(), (Music() + "/Rock/link.mp3").c_str()), 0);

    ScriptFolderDialog(true, Music());
    F().button2.Click();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    std::vector<std::string> paths = Paths();
    std::sort(paths.begin(), paths.end());
    // Rock is entered under its own name or as Twice, whichever comes first.
    const std::string rock = std::count(paths.begin(), paths.end(), Music() + "/Twice/b.flac")
                                 ? Music() + "/Twice/"
                                 : Music() + "/Rock/";
    // link.mp3 is b.flac under another name: listed once.
    std::vector<std::string> expected = {Music() + "/NAS/album/n.mp3", Music() + "/NAS/top.ogg",
                                         rock + "b.flac"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    for (const Row& r : Rows()) EXPECT_EQ(r.root, Music() + "/");
}

// Files converted into a folder inside the music folder are no music to convert again:
// the scan passes over the destination, under any of its names.
TEST_F(AddMusicTest, TheDestinationInsideTheFolderIsNotScanned) {
    File("a.mp3");
    File("Rock/b.flac");
    File("out/a.mp3");
    File("out/Rock/b.mp3");
    for (const std::string& dest : {Music() + "/out/", Music() + "/Rock/../out/"}) {
        SCOPED_TRACE(dest);
        ShowSelectStep();
        app.destfolder = dest;
        ScriptFolderDialog(true, Music());
        F().button2.Click();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Paths(),
                  (std::vector<std::string>{Music() + "/a.mp3", Music() + "/Rock/b.flac"}));
    }
}

TEST_F(AddMusicTest, TheChosenFolderTextIsNormalised) {
    File("a.mp3");
    const std::string root = Music() + "/";
    // As chosen, with a doubled first slash, and with a trailing slash.
    for (const std::string& chosen : {Music(), "/" + Music(), root}) {
        SCOPED_TRACE(chosen);
        ShowSelectStep();
        ScriptFolderDialog(true, chosen);
        F().button2.Click();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(app.sourcefolder, root);
        EXPECT_EQ(Rows(), (std::vector<Row>{{"a", root + "a.mp3", root}}));
    }
}

TEST_F(AddMusicTest, StopRequestedEndsTheScanAndKeepsWhatWasFound) {
    File("a.mp3");
    File("Rock/b.flac");
    File("Rock/Live/c.wav");
    File("Rock/Live/Deep/d.wav");
    ScriptFolderDialog(true, Music());
    // As closing the window would: set the signal while the scan reports Rock.
    Watch([](const Snapshot& s) {
        if (!s.status.empty() && s.status.back() == "Rock") app.stoprequested = true;
    });
    F().button2.Click();
    StopWatching();
    for (const Snapshot& s : snapshots)
        for (const std::string& line : s.status) EXPECT_NE(line, "Live");
    // Rock's own files were collected when it was entered; nothing below it.
    EXPECT_EQ(Paths(), (std::vector<std::string>{Music() + "/a.mp3", Music() + "/Rock/b.flac"}));
    bool organizing = false;
    for (const Snapshot& s : snapshots)
        organizing |= s.status.size() > 1 && s.status[1] == "* Organizing 2 found files *";
    EXPECT_TRUE(organizing);
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_FALSE(app.stoprequested);
}

TEST_F(AddMusicTest, FolderAddInStepTwoExtendsTheList) {
    std::string text = File("Docs/readme.txt");
    std::string song = File("Docs/tune.ogg");
    // "All Files": a file add takes whatever was picked.
    ScriptFileDialog(true, {text});
    F().button1.Click();
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    ScriptFolderDialog(true, Music() + "/Docs");
    F().button6.Click();
    const std::string root = Music() + "/Docs/";
    EXPECT_EQ(Rows(), (std::vector<Row>{{"readme", text, root}, {"tune", song, root}}));
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"00001*", "00002*"}));
    EXPECT_EQ(folderDialogStarts.back(), root);  // the file add set it
}

TEST_F(AddMusicTest, FolderWithoutMusicStillEntersStepTwo) {
    File("cover.jpg");
    ScriptFolderDialog(true, Music());
    F().button2.Click();
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"", "", ""}}));
    EXPECT_EQ(F().status.Count(), 0);
}

TEST_F(AddMusicTest, FileAddAppendsThePickedFilesInOrder) {
    std::string first = File("Jazz/z.mp3");
    std::string second = File("a.flac");
    std::string third = File("Jazz/Old/m.ogg");
    std::vector<OpenDialog> asked;
    OpenDialog::SetScript([&](OpenDialog& d) {
        asked.push_back(d);
        d.Files = {first, second, third};
        d.FilterIndex = 2;  // the user switched to "All Files"
        return true;
    });
    F().status.Add("old line");
    const std::string before = app.sourcefolder;
    F().button1.Click();

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Filter,
              "Music Files|*.aac;*.ac3;*.amr;*.au;*.aud;*.cda;*.cdr;*.cmf;*.dsp;*.flac;*.m4a;"
              "*.mid;*.midi;*.mp2;*.mp3;*.mpa;*.ogg;*.pcm;*.ra;*.wma;*.wav;*.wave;"
              "*.opus;*.aiff;*.aif;*.wv;*.ape;*.webm;*.mka;*.m4b;*.cue;|All Files|*.*");
    EXPECT_EQ(asked[0].Title, "Select Music File(s)");
    EXPECT_EQ(asked[0].FileName, "Music File");
    EXPECT_EQ(asked[0].InitialDir, before);
    EXPECT_EQ(asked[0].FilterIndex, 1);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"z", first, Music() + "/Jazz/"},
                                        {"a", second, Music() + "/"},
                                        {"m", third, Music() + "/Jazz/Old/"}}));
    EXPECT_EQ(app.sourcefolder, Music() + "/Jazz/");
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    for (Button* b : {&F().button1, &F().button2, &F().button3, &F().button5, &F().button6,
                      &F().button7, &F().button8})
        EXPECT_TRUE(b->Enabled());

    // The next file add starts in the new folder with the filter chosen last.
    ShowSelectStep();
    F().button1.Click();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].InitialDir, Music() + "/Jazz/");
    EXPECT_EQ(asked[1].FilterIndex, 2);
}

// Where both music dialogs open: the folder music came from last while it exists, else
// the user's music folder (XDG), else home; never the program's own folders.
TEST_F(AddMusicTest, DialogsOpenOnTheSourceElseTheMusicFolderElseHome) {
    const std::string home = getenv("HOME");
    const std::string userDirs = home + "/.config/user-dirs.dirs";
    struct Case {
        const char* what;
        std::string source;
        std::vector<std::string> folders;  // made below home
        std::string userDirsText;          // empty: no user-dirs.dirs
        std::string start;
    };
    const Case cases[] = {
        {"the source folder", Music() + "/", {"Music"}, "", Music() + "/"},
        {"no source: the standard music folder", home + "/gone/", {"Music"}, "", home + "/Music/"},
        {"no source: the music folder the user named",
         "",
         {"Music", "Tunes x"},
         "XDG_MUSIC_DIR=\"$HOME/Tunes x\"\n",
         home + "/Tunes x/"},
        {"no source and no music folder: home", home + "/gone/", {}, "", home + "/"},
        {"a named music folder that is missing: home",
         home + "/gone/",
         {},
         "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
         home + "/"},
    };
    File("a.mp3");
    std::vector<std::string> fileStarts;
    OpenDialog::SetScript([&](OpenDialog& d) {
        fileStarts.push_back(d.InitialDir);
        return false;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home + "/Music");
        fs::remove_all(home + "/Tunes x");
        fs::remove(userDirs);
        for (const std::string& folder : c.folders) MakeDirs(home + "/" + folder);
        if (!c.userDirsText.empty()) WriteFile(userDirs, c.userDirsText);
        app.sourcefolder = c.source;
        fileStarts.clear();
        folderDialogStarts.clear();
        ScriptFolderDialog(false);
        F().button1.Click();
        F().button2.Click();
        EXPECT_EQ(fileStarts, std::vector<std::string>{c.start});
        EXPECT_EQ(folderDialogStarts, std::vector<std::string>{c.start});
        EXPECT_NE(c.start.rfind(AppDir(), 0), 0u);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(AddMusicTest, CancelledAddsChangeNothing) {
    File("a.mp3");
    const std::string before = app.sourcefolder;
    for (int step : {1, 2}) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step == 2) {
            AppendFileRow(Music() + "/a.mp3", Music() + "/");
            ShowListStep();
        }
        const std::vector<Row> rows = Rows();
        for (bool files : {true, false}) {
            F().status.Add("old line");
            bool statusVisible = F().status.Visible();
            if (files) {
                ScriptFileDialog(false);
                (step == 1 ? F().button1 : F().button5).Click();
            } else {
                ScriptFolderDialog(false);
                (step == 1 ? F().button2 : F().button6).Click();
            }
            EXPECT_EQ(app.wizardstep, static_cast<WizardStep>(step));
            EXPECT_EQ(Rows(), rows);
            EXPECT_EQ(app.sourcefolder, before);
            EXPECT_EQ(F().status.Count(), 0);  // cleared before the dialog
            EXPECT_EQ(F().status.Visible(), statusVisible);
            EXPECT_TRUE(F().button1.Enabled());
            EXPECT_TRUE(F().button2.Enabled());
        }
    }
    EXPECT_EQ(fileDialogCalls, 2);
    EXPECT_EQ(folderDialogCalls, 2);
    EXPECT_TRUE(messages.empty());
}

// A folder that cannot be entered or listed: one message naming it and the reason;
// nothing added; the window stays in its step with its buttons enabled. As root
// (CI) a chmod 000 folder stays readable, so a removed folder and a file stand in
// for it; the chmod case runs too when the tests run as an ordinary user.
TEST_F(AddMusicTest, AFolderThatCannotBeReadIsReported) {
    struct Case {
        std::string chosen;
        std::string reason;
    };
    std::vector<Case> cases = {
        {Music() + "/removed meanwhile", std::strerror(ENOENT)},
        {File("plain.mp3"), std::strerror(ENOTDIR)},
    };
    if (geteuid() != 0) {
        MakeDirs(Music() + "/locked");
        File("locked/x.mp3");
        chmod((Music() + "/locked").c_str(), 0);
        cases.push_back({Music() + "/locked", std::strerror(EACCES)});
    }
    File("keep.mp3");
    for (int step : {1, 2}) {
        if (step == 2) {
            AppendFileRow(Music() + "/keep.mp3", Music() + "/");
            ShowListStep();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE("step " + std::to_string(step) + ": " + c.chosen);
            messages.clear();
            const std::vector<Row> rows = Rows();
            const std::string before = app.sourcefolder;
            const bool statusVisible = F().status.Visible();
            ScriptFolderDialog(true, c.chosen);
            (step == 1 ? F().button2 : F().button6).Click();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].second.find("\"" + c.chosen + "\""), std::string::npos)
                << messages[0].second;
            EXPECT_NE(messages[0].second.find(c.reason), std::string::npos) << messages[0].second;
            EXPECT_EQ(app.wizardstep, static_cast<WizardStep>(step));
            EXPECT_EQ(Rows(), rows);
            EXPECT_EQ(app.sourcefolder, before);
            EXPECT_EQ(F().status.Visible(), statusVisible);
            EXPECT_TRUE(F().button1.Enabled());
            EXPECT_TRUE(F().button2.Enabled());
            if (step == 2) {
                for (Button* b :
                     {&F().button3, &F().button5, &F().button6, &F().button7, &F().button8})
                    EXPECT_TRUE(b->Enabled());
                EXPECT_FALSE(F().button4.Enabled());
            }
        }
    }
}

TEST_F(AddMusicTest, AnUnreadableSubFolderIsPassedOver) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    File("a.mp3");
    File("Locked/b.mp3");
    File("Open/c.mp3");
    chmod((Music() + "/Locked").c_str(), 0);
    ScriptFolderDialog(true, Music());
    F().button2.Click();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Paths(), (std::vector<std::string>{Music() + "/a.mp3", Music() + "/Open/c.mp3"}));
}

// Names are bytes: Latin-1, quotes, a newline, leading dashes, and a long path.
// Named pipes and sockets under music names are no music: the folder scan passes
// them over, and picked in the file dialog they are refused with a message.
TEST_F(AddMusicTest, PipesAndSocketsAreNeverListed) {
    const std::string top = File("a.mp3");
    const std::string sub = File("Rock/b.flac");
    ASSERT_EQ(mkfifo((Music() + "/0pipe.mp3").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((Music() + "/Rock/1pipe.wav").c_str(), 0644), 0);
    fs::create_symlink(Music() + "/0pipe.mp3", Music() + "/Rock/link to pipe.ogg");
    ScriptFolderDialog(true, Music());
    F().button2.Click();  // "Select Music Folder"
    EXPECT_EQ(Paths(), (std::vector<std::string>{top, sub}));
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(app.wizardstep, WizardStep::List);

    // Picked by hand: the pipe is refused, the file beside it is added.
    const std::string other = File("c.mp3");
    ScriptFileDialog(true, {Music() + "/0pipe.mp3", other});
    F().button5.Click();  // "Add Music Files"
    EXPECT_EQ(Paths(), (std::vector<std::string>{top, sub, other}));
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"\"" + Music() +
                                       "/0pipe.mp3\" is not a regular file (a pipe, "
                                       "socket or device) and was not added."});
    EXPECT_EQ(app.wizardstep, WizardStep::List);

    // Nothing but pipes: nothing added, the step and the source folder stay.
    const std::string before = app.sourcefolder;
    messages.clear();
    ScriptFileDialog(true, {Music() + "/0pipe.mp3", Music() + "/Rock/1pipe.wav"});
    F().button5.Click();
    EXPECT_EQ(Paths().size(), 3u);
    EXPECT_EQ(app.sourcefolder, before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second.rfind("These are not regular files", 0), 0u);
}

TEST_F(AddMusicTest, NamesAreListedWithTheirExactBytes) {
    const std::string latin = File("caf\xE9.mp3", "data" + Id3Block("Caf\xE9", "", "", ""));
    const std::string dashes = File("--rf \"x\" 'y'.mp3");
    const std::string newline = File("line\nbreak.ogg");
    std::string deep;
    for (int i = 0; i < 6; ++i) deep += std::string(200, static_cast<char>('a' + i)) + "/";
    const std::string longPath = File(deep + "long name.flac");
    ASSERT_GT(longPath.size(), 1200u);

    ScriptFolderDialog(true, Music());
    F().button2.Click();
    EXPECT_TRUE(messages.empty());
    // The folder's own files sorted without regard to case, then the sub-folders.
    EXPECT_EQ(Paths(), (std::vector<std::string>{dashes, latin, newline, longPath}));
    EXPECT_EQ(Rows()[1].name, "caf\xE9");
    EXPECT_EQ(Rows()[2].name, "line\nbreak");

    // Row 0 was clicked on entering step 2; now the Latin-1 one: read, and shown as Latin-1.
    F().stringgrid2.SetRow(1);
    ASSERT_EQ(F().status.Count(), 5);
    EXPECT_EQ(F().status.Item(0), "Title: Caf\xE9");
    auto* list = static_cast<QListWidget*>(F().status.Widget());
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("Title: Caf\u00e9"));
    auto* view = static_cast<QTableView*>(F().stringgrid2.Widget());
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), QString::fromUtf8("caf\u00e9"));
    F().stringgrid2.SetRow(3);
    EXPECT_EQ(F().status.Count(), 5);
    EXPECT_TRUE(messages.empty());
}

// On screen, the list and the status lines reach their widgets in batches while
// an add pumps messages; what the program reads is always up to date, and the
// widgets catch up.
TEST_F(AddMusicTest, OnScreenTheWidgetsCatchUpWithAQuickAdd) {
    for (int folder = 0; folder < 40; ++folder)
        for (int track = 0; track < 10; ++track)
            File("F" + std::to_string(folder) + "/t" + std::to_string(track) + ".mp3");
    F().ShowWindow();
    QApplication::setActiveWindow(F().Widget());
    ShowListStep();
    ScriptFolderDialog(true, Music());
    Watch();
    F().button6.Click();
    StopWatching();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(F().stringgrid2.RowCount(), 400);
    auto* view = static_cast<QTableView*>(F().stringgrid2.Widget());
    EXPECT_EQ(view->model()->rowCount(), 400);
    EXPECT_EQ(view->model()->index(399, 2).data().toString().toStdString(), Rows()[399].path);
    EXPECT_EQ(view->currentIndex().row(), 0);
    // Every report of a folder selected its own line, as the program sees it.
    int folders = 0;
    for (const Snapshot& s : snapshots) {
        if (s.status.empty() || s.status[0] != "Scanning folders") continue;
        ++folders;
        EXPECT_EQ(s.statusIndex, static_cast<int>(s.status.size()) - 1);
    }
    EXPECT_GE(folders, 40);

    // Lines added to the visible status list in quick succession.
    auto* list = static_cast<QListWidget*>(F().status.Widget());
    F().status.Show();
    F().status.Clear();
    for (const char* line : {"one", "two", "three"}) {
        F().status.Add(line);
        ProcessMessages();
    }
    F().status.SetItemIndex(1);
    EXPECT_EQ(F().status.ItemIndex(), 1);
    EXPECT_EQ(F().status.Items(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(PumpUntil([&] { return list->count() == 3 && list->currentRow() == 1; },
                          std::chrono::seconds(5)));
    EXPECT_EQ(list->item(2)->text(), "three");
    F().status.SetItemIndex(7);  // no such line: nothing selected
    EXPECT_EQ(F().status.ItemIndex(), -1);
    EXPECT_TRUE(PumpUntil([&] { return list->currentRow() == -1; }, std::chrono::seconds(5)));
    F().status.Clear();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(F().status.ItemIndex(), -1);
}

}  // namespace

namespace {

TEST_F(AddMusicTest, ACueSheetListsItsTracksInPlaceOfTheAlbumFile) {
    const std::string album = Flac("Album.flac", "48000");
    // The sheet names the rip's WAV; the FLAC beside it with its base name is used.
    File("Album.cue",
         "TITLE \"Album\"\nFILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\n"
         "INDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:01:01\n");
    File("Gone.cue", "FILE \"Gone.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    File("Broken.cue", "FILE \"x.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 1:2\n");
    File("b.mp3");
    ScriptFolderDialog(true, Music());
    F().button2.Click();
    const std::string root = Music() + "/";
    EXPECT_EQ(Rows(),
              (std::vector<Row>{
                  {"01 One", album, root}, {"02 Two", album, root}, {"b", root + "b.mp3", root}}));
    // Each track's part is in its row (the parts themselves: tests/data/cue).
    EXPECT_EQ(PartOfText(F().stringgrid2.Cell(FileColumn::Part, 1))->start, 48640);
    EXPECT_EQ(F().stringgrid2.Cell(FileColumn::Part, 2), "");
    // One message for the add, naming each sheet that could not be used.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].second.find("Broken.cue: line 3: \"1:2\" is no mm:ss:ff time"),
              std::string::npos)
        << messages[0].second;
    EXPECT_NE(messages[0].second.find("Gone.cue: the audio file \"Gone.flac\" is not there"),
              std::string::npos)
        << messages[0].second;

    // Added again, the tracks are listed already.
    ScriptFolderDialog(true, Music());
    F().button6.Click();
    EXPECT_EQ(Rows().size(), 3u);
}

// An album file that holds its sheet in its tags (FLAC's CUESHEET comment, WavPack's
// APE item) is listed as the sheet's tracks; a sheet beside the file comes first, and an
// inner sheet that cannot be used leaves the file listed and says why. A track's details
// are its own tags and length.
TEST_F(AddMusicTest, AnAlbumFileWithItsOwnSheetListsItsTracks) {
    fs::create_directories(Music());
    const std::string inner =
        "PERFORMER \"Someone\"\nTITLE \"Inside\"\nFILE \"rip.wav\" WAVE\n"
        "TRACK 01 AUDIO\nTITLE \"In One\"\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nTITLE \"In Two\"\nINDEX 01 00:02:00\n";
    const struct {
        const char* name;
        const char* codec;
        std::string sheet;
    } albums[] = {
        {"Inner.flac", "flac", inner},
        {"Inner.wv", "wavpack", inner},
        {"Bad.flac", "flac", "TRACK 01 AUDIO\n"},
        {"Twice.flac", "flac", inner},
        {"Plain.flac", "flac", ""},
    };
    for (const auto& a : albums) {
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-v", "error",
            "-f",     "lavfi",    "-i", "sine=duration=3:sample_rate=48000",
            "-c:a",   a.codec};
        if (!a.sheet.empty()) argv.insert(argv.end(), {"-metadata", "cuesheet=" + a.sheet});
        argv.push_back("file:" + Music() + "/" + a.name);
        std::string out;
        ASSERT_EQ(RunProgram(argv, &out), 0) << out;
    }
    // The sheet beside "Twice.flac" is the one that counts.
    File("Twice.cue",
         "FILE \"Twice.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"Beside\"\n"
         "INDEX 01 00:00:00\n");
    ScriptFolderDialog(true, Music());
    F().button2.Click();
    // Which rows the sheets make is a case of its own (tests/data/cue/embedded-sheets).
    const std::string root = Music() + "/";
    ASSERT_EQ(Rows().size(), 7u);
    EXPECT_EQ(Rows()[1], (Row{"01 In One", root + "Inner.flac", root}));
    EXPECT_EQ(Rows()[4], (Row{"02 In Two", root + "Inner.wv", root}));
    EXPECT_EQ(Rows()[5], (Row{"Plain", root + "Plain.flac", root}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].second.find("Bad.flac: its own sheet: line 1: TRACK before any FILE"),
              std::string::npos)
        << messages[0].second;

    // The details of a track: the sheet's tags over the file's, the part's length, the
    // album file's bitrate, and last which file it is a track of with that file's size
    // (never shown as the track's own). A whole file ends with its size.
    const auto size = [&](const char* name) {
        const std::string line = FileSizeLine(FileSizeOf(root + name));
        return line.substr(line.find(' ') + 1);
    };
    const struct {
        int row;
        std::vector<std::string> lines;
        std::string last;
    } details[] = {
        {1,
         {"Title: In One", "Author: Someone", "Album: Inside", "Length: 0:02"},
         "Track 1 of Inner.flac (" + size("Inner.flac") + ")"},
        {4,
         {"Title: In Two", "Author: Someone", "Album: Inside", "Length: 0:01"},
         "Track 2 of Inner.wv (" + size("Inner.wv") + ")"},
        {5,
         {"Title: ", "Author: ", "Album: ", "Length: 0:03"},
         FileSizeLine(FileSizeOf(root + "Plain.flac"))},
    };
    for (const auto& d : details) {
        SCOPED_TRACE(d.row);
        F().stringgrid2.ClickRow(d.row);
        const std::vector<std::string> shown = F().status.Items();
        ASSERT_GE(shown.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
                  std::vector<std::string>(d.lines.begin(), d.lines.begin() + 3));
        EXPECT_EQ(shown[4], d.lines[3]);
        EXPECT_EQ(shown.back(), d.last);
        const bool bitrate = std::any_of(shown.begin(), shown.end(), [](const std::string& l) {
            return l.rfind("Bitrate: ", 0) == 0;
        });
        EXPECT_TRUE(bitrate) << "the album file's bitrate is missing";
        if (d.row != 5) {
            for (const std::string& line : shown)
                EXPECT_NE(line.rfind("Filesize: ", 0), 0u)
                    << "the album file's size as the track's";
        }
    }
}

}  // namespace
