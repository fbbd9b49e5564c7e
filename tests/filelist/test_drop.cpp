// Music dropped onto the window: real drag and drop events delivered to the form's
// widget, as the desktop delivers them from a file manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "filelist/add_music.h"
#include "filelist/music_rules.h"
#include "filelist_fixture.h"
#include "main/wizard.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"

using namespace vk;

namespace {

// What the window made of one drag: the drop cursor on entering and on moving, and
// whether the drop itself was taken.
struct DragResult {
    bool entered = false, moved = false, dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

class DropTest : public FileListTest {
protected:
    std::string Music() { return Temp() / "Music"; }
    std::string File(const std::string& relative) {
        std::string path = Music() + "/" + relative;
        WriteFile(path, "audio");
        return path;
    }

    // file:// URLs as a file manager writes them: every byte that is not plain ASCII
    // percent-encoded, so a name that is no UTF-8 travels as its bytes.
    static QList<QUrl> Urls(const std::vector<std::string>& paths) {
        QList<QUrl> urls;
        for (const std::string& path : paths)
            urls << QUrl::fromEncoded("file://" +
                                      QByteArray::fromStdString(path).toPercentEncoding("/"));
        return urls;
    }

    // Drags `mime` over `target` (the form unless given) and drops it there, as the
    // desktop does: enter, move, drop. Then lets the window handle what was dropped.
    DragResult Drag(const QMimeData& mime, QWidget* target = nullptr) {
        if (!target) target = F().Widget();
        const QPoint at(120, 100);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        DragResult result;
        QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        result.entered = enter.isAccepted();
        QDragMoveEvent move(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        result.moved = move.isAccepted();
        QDropEvent drop(QPointF(at), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        result.dropped = drop.isAccepted();
        result.action = drop.dropAction();
        for (int i = 0; i < 3; ++i) ProcessMessages();
        return result;
    }
    DragResult Drop(const std::vector<std::string>& paths, QWidget* target = nullptr) {
        QMimeData mime;
        mime.setUrls(Urls(paths));
        return Drag(mime, target);
    }

    static void ExpectTaken(const DragResult& r) {
        EXPECT_TRUE(r.entered);
        EXPECT_TRUE(r.moved);
        EXPECT_TRUE(r.dropped);
        EXPECT_EQ(r.action, Qt::CopyAction) << "music is copied into the list, never moved";
    }
    static void ExpectRefused(const DragResult& r) {
        EXPECT_FALSE(r.entered) << "no drop cursor";
        EXPECT_FALSE(r.moved) << "no drop cursor";
        EXPECT_FALSE(r.dropped);
    }
};

struct DropCase {
    const char* what;
    std::vector<std::string> dropped;  // below Music/
    // Per row: path and source root below Music/.
    std::vector<std::pair<std::string, std::string>> rows;
    std::string sourcefolder;  // below Music/
};

// Files as the file dialog adds them (each with its own folder as the source root, any
// file at all), a folder as the folder dialog adds it, several folders one after
// another, and a mix: the files first, then each folder. In step 2 a drop extends the
// list.
TEST_F(DropTest, DropsAddAsTheButtonsDoInStepsOneAndTwo) {
    const std::string odd = "-rf \"it's\" #1 100%?.mp3";
    File("a.mp3");
    File("b.ogg");
    File("notes.txt");
    File(odd);
    File("caf\xE9.flac");
    File("Rock/r1.mp3");
    File("Rock/cover.jpg");
    File("Rock/Live/r2.flac");
    File("Jazz/j1.wav");
    File("Other/first.opus");
    const DropCase cases[] = {
        {"files",
         {"b.ogg", "a.mp3", "notes.txt", odd, "caf\xE9.flac"},
         {{"b.ogg", ""}, {"a.mp3", ""}, {"notes.txt", ""}, {odd, ""}, {"caf\xE9.flac", ""}},
         ""},
        {"a folder", {"Rock"}, {{"Rock/r1.mp3", "Rock/"}, {"Rock/Live/r2.flac", "Rock/"}}, "Rock/"},
        {"several folders",
         {"Jazz", "Rock"},
         {{"Jazz/j1.wav", "Jazz/"}, {"Rock/r1.mp3", "Rock/"}, {"Rock/Live/r2.flac", "Rock/"}},
         "Rock/"},
        {"a mix",
         {"Rock", "b.ogg", "Jazz", "Rock/Live/r2.flac"},
         // r2.flac is listed once: the folder add passes over it.
         {{"b.ogg", ""},
          {"Rock/Live/r2.flac", "Rock/Live/"},
          {"Rock/r1.mp3", "Rock/"},
          {"Jazz/j1.wav", "Jazz/"}},
         "Jazz/"},
    };
    const std::string m = Music() + "/";
    for (int step : {1, 2}) {
        for (const DropCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in step " + std::to_string(step));
            ShowSelectStep();
            std::vector<Row> expected;
            if (step == 2) {
                // A list made by the file dialog, which the drop extends.
                ScriptFileDialog(true, {m + "Other/first.opus"});
                F().button1.Click();
                ASSERT_EQ(app.wizardstep, WizardStep::List);
                expected.push_back({"first", m + "Other/first.opus", m + "Other/"});
            }
            std::vector<std::string> dropped;
            for (const std::string& d : c.dropped) dropped.push_back(m + d);
            for (const auto& [path, root] : c.rows)
                expected.push_back({DisplayNameOf(m + path), m + path, m + root});

            ExpectTaken(Drop(dropped));

            EXPECT_TRUE(messages.empty()) << messages.front().second;
            EXPECT_EQ(Rows(), expected);
            std::vector<std::string> numbers;
            for (size_t i = 1; i <= expected.size(); ++i) numbers.push_back(RowNumberText(i));
            EXPECT_EQ(Numbers(), numbers);
            EXPECT_EQ(app.sourcefolder, m + c.sourcefolder);
            EXPECT_EQ(app.wizardstep, WizardStep::List);
            EXPECT_EQ(F().stringgrid2.Row(), 0);
            EXPECT_FALSE(app.addingmusic);
            for (Button* b : {&F().button1, &F().button2, &F().button3, &F().button5, &F().button6,
                              &F().button7, &F().button8})
                EXPECT_TRUE(b->Enabled());
        }
    }
    EXPECT_EQ(fileDialogCalls, 4);  // the lists of step 2 only
    EXPECT_EQ(folderDialogCalls, 0);
}

// Where the pointer is over a control, the drop still reaches the window.
TEST_F(DropTest, ADropOnAControlReachesTheWindow) {
    const std::string song = File("a.mp3");
    ExpectTaken(Drop({song}, F().button1.Widget()));
    ASSERT_EQ(Rows(), (std::vector<Row>{{"a", song, Music() + "/"}}));
    const std::string other = File("Jazz/j1.wav");
    ExpectTaken(Drop({Music() + "/Jazz"}, F().stringgrid2.Widget()));
    EXPECT_EQ(Rows(),
              (std::vector<Row>{{"a", song, Music() + "/"}, {"j1", other, Music() + "/Jazz/"}}));
}

TEST_F(DropTest, StepThreeRefusesDrops) {
    const std::string song = File("a.mp3");
    ShowListStep();
    F().button2.Click();  // "Convert" with an empty list
    ASSERT_EQ(app.wizardstep, WizardStep::Convert);
    messages.clear();  // "Finished"
    ExpectRefused(Drop({song}));
    ExpectRefused(Drop({Music()}));
    EXPECT_EQ(app.wizardstep, WizardStep::Convert);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"", "", ""}}));
    EXPECT_TRUE(messages.empty());
}

// While a folder add runs (it processes messages between rows), a drag shows no drop
// cursor and a drop adds nothing.
TEST_F(DropTest, DropsAreRefusedWhileAnAddRuns) {
    File("a.mp3");
    File("Rock/b.flac");
    const std::string other = Temp() / "Other";
    WriteFile(other + "/x.mp3", "audio");
    std::vector<DragResult> during;
    bool dragging = false;
    ScriptFolderDialog(true, Music());
    Watch([&](const Snapshot&) {
        if (dragging || during.size() == 2) return;
        dragging = true;
        during.push_back(Drop({during.empty() ? other : other + "/x.mp3"}));
        dragging = false;
    });
    F().button2.Click();
    StopWatching();
    ASSERT_EQ(during.size(), 2u);
    for (const DragResult& r : during) ExpectRefused(r);
    for (int i = 0; i < 3; ++i) ProcessMessages();
    EXPECT_EQ(Rows(), (std::vector<Row>{{"a", Music() + "/a.mp3", Music() + "/"},
                                        {"b", Music() + "/Rock/b.flac", Music() + "/"}}));
    // Once the add has ended, the same drop is taken.
    ExpectTaken(Drop({other}));
    EXPECT_EQ(Rows().back(), (Row{"x", other + "/x.mp3", other + "/"}));
}

// Only files and folders of this machine are taken: no web links, no plain text.
TEST_F(DropTest, DragsWithoutLocalFilesAreRefused) {
    QMimeData web;
    web.setUrls({QUrl("https://example.org/song.mp3")});
    ExpectRefused(Drag(web));
    QMimeData remote;
    remote.setUrls({QUrl("file://otherhost/music/song.mp3")});
    ExpectRefused(Drag(remote));
    QMimeData text;
    text.setText(QString::fromStdString(File("a.mp3")));
    ExpectRefused(Drag(text));
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    // A local file among web links is taken alone.
    QMimeData mixed;
    QList<QUrl> urls = Urls({Music() + "/a.mp3"});
    urls.prepend(QUrl("https://example.org/x.mp3"));
    mixed.setUrls(urls);
    ExpectTaken(Drag(mixed));
    EXPECT_EQ(Rows(), (std::vector<Row>{{"a", Music() + "/a.mp3", Music() + "/"}}));
}

// What the file add refuses (a pipe) is reported once, after the folders of the same
// drop were added; a path that is gone by the time of the drop is left out.
TEST_F(DropTest, WhatCannotBeAddedIsReportedOnceAtTheEnd) {
    File("Rock/r1.mp3");
    const std::string song = File("a.mp3");
    const std::string pipe = Music() + "/pipe.mp3";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    ExpectTaken(Drop({pipe, Music() + "/gone.mp3", song, Music() + "/Rock"}));
    EXPECT_EQ(Rows(), (std::vector<Row>{{"a", song, Music() + "/"},
                                        {"r1", Music() + "/Rock/r1.mp3", Music() + "/Rock/"}}));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{NotAddedText({pipe})});
    EXPECT_EQ(app.wizardstep, WizardStep::List);
}

// Each row keeps the folder it was added from, so the converted files mirror each
// dropped folder below the destination, whether the music came by a drop or on the
// command line (which adds it as a drop does). Converted with the real tools to WAV.
TEST_F(DropTest, OutputsMirrorEachAddedFolder) {
    const std::vector<std::string> sources = {"Rock/r1.wav", "Rock/Live/r2.wav", "Jazz/Live/j1.wav",
                                              "Other/Deep/x.wav"};
    for (const std::string& source : sources) {
        MakeDirs(Music() + "/" + source.substr(0, source.rfind('/')));
        std::string log;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=0.3", "file:" + Music() + "/" + source},
                             &log),
                  0)
            << log;
    }
    int wav = -1;
    for (int i = 0; i < F().spSkinComboBox1.Count(); ++i)
        if (F().spSkinComboBox1.Item(i) == "WAV") wav = i;
    ASSERT_GE(wav, 0);
    F().spSkinComboBox1.SetItemIndex(wav);
    const std::vector<std::string> dropped = {Music() + "/Rock", Music() + "/Other/Deep/x.wav",
                                              Music() + "/Jazz"};
    for (const bool commandLine : {false, true}) {
        SCOPED_TRACE(commandLine ? "command line" : "drop");
        ShowSelectStep();
        app.destfolder = Temp() / (commandLine ? "OutCommandLine/" : "OutDrop/");
        if (commandLine)
            F().FormDragDrop(dropped);
        else
            ExpectTaken(Drop(dropped));
        ASSERT_EQ(app.wizardstep, WizardStep::List);
        messages.clear();
        F().button2.Click();  // "Convert"
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Finished"});
        // The file dropped on its own goes to the top; each folder's tree below it.
        for (const char* output : {"x.wav", "r1.wav", "Live/r2.wav", "Live/j1.wav"}) {
            SCOPED_TRACE(output);
            EXPECT_GT(FileSizeOf64(app.destfolder + output), 44);
        }
        EXPECT_EQ(FileSizeOf64(app.destfolder + "Rock"), -1);
        EXPECT_EQ(FileSizeOf64(app.destfolder + "Jazz"), -1);
    }
}

}  // namespace
