// The Options dialog: every option round trips through its controls, a name template
// that does not read keeps it open, and its button in step 2 lies where no other
// control of the settings panel does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <chrono>
#include <filesystem>
#include <functional>

#include "main/wizard.h"
#include "platform/qt/controls.h"
#include "platform/qt/options_dialog.h"
#include "settings/options_window.h"
#include "settings/window_options.h"
#include "support/form_fixture.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Looks a control up by type and object name, at any depth below the dialog. The name must match
// the control's objectName, and the type must match as well. The check is an EXPECT because ASSERT
// needs a function that returns void, so a missing control is reported here by name and the null
// still goes back to the caller.
template <class W>
W* Child(QDialog* dialog, const char* name) {
    W* w = dialog->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(OptionsDialog, EveryOptionRoundTrips) {
    BatchOptions all;
    all.nameTemplate = "{albumartist}/{year} - {album}/{track:02} {title}";
    all.updateExisting = all.copySame = all.verify = true;
    all.bitrate = 320;
    all.vbr = 2;
    all.replayGain = ReplayGainMode::Album;
    all.maxRate = 48000;
    all.maxBits = 16;
    all.lossyCopy = true;
    all.link = LinkMode::Hard;
    all.coverMax = 600;
    all.mirror = true;
    all.beside = true;
    // Options the dialog does not show stay as they were set.
    all.portableNames = true;
    all.companions = "cover.*,scan.pdf";
    BatchOptions odd;  // from a settings file: a cap the dialog does not offer
    odd.vbr = -1;
    odd.maxRate = 96000;
    odd.bitrate = 224;
    odd.replayGain = ReplayGainMode::Track;
    // The same 48000 rate as in `all`, but with 24 bits instead of 16, so the cap has to be told
    // apart by both values and not by the rate alone.
    BatchOptions bits;
    bits.maxBits = 24;
    bits.maxRate = 48000;
    bits.vbr = 10;
    bits.link = LinkMode::Reflink;
    bits.coverMax = 16384;
    for (const BatchOptions& o : {BatchOptions{}, all, odd, bits}) {
        // A new dialog for each set of options, so nothing that an earlier set left in the
        // controls can help a later one pass.
        BatchOptionsDialog dialog;
        dialog.Set(o);
        EXPECT_EQ(dialog.Get(), o) << o.nameTemplate << " " << o.maxRate;
        // Back to the defaults through the same dialog.
        dialog.Set(BatchOptions{});
        // Whatever the set before it left behind must be gone as well, such as the 96000 cap from
        // `odd` or the companions that no control shows.
        EXPECT_EQ(dialog.Get(), BatchOptions{});
    }
}

// The other direction from the round trip: the controls are worked by their visible texts and the
// options are compared with fixed values. Two choices swapped in both Set and Get would still
// round trip, but they fail here.
TEST(OptionsDialog, TheControlsMakeTheOptions) {
    BatchOptionsDialog dialog;
    QDialog* d = dialog.Dialog().Widget();
    QCheckBox* mirror = Child<QCheckBox>(d, "mirror");
    EXPECT_EQ(mirror->text(), "Mirror the folder (remove outputs whose source is gone)");
    EXPECT_FALSE(mirror->isChecked());
    mirror->setChecked(true);
    // The spaces around the template are deliberate: the options must hold "{artist}/{title}"
    // without them.
    Child<QLineEdit>(d, "name")->setText("  {artist}/{title} ");
    Child<QCheckBox>(d, "update")->setChecked(true);
    Child<QCheckBox>(d, "verify")->setChecked(true);
    QComboBox* bitrate = Child<QComboBox>(d, "bitrate");
    // Chosen by text, not by position, so a reordered list does no harm. A text that is no longer
    // there gives index -1, which selects nothing instead of a neighbouring entry.
    bitrate->setCurrentIndex(bitrate->findText("256 Kbps"));
    QComboBox* vbr = Child<QComboBox>(d, "vbr");
    vbr->setCurrentIndex(vbr->findText("Level 0 (MP3 V0, best)"));
    Child<QComboBox>(d, "replaygain")->setCurrentIndex(1);
    QComboBox* cap = Child<QComboBox>(d, "cap");
    // One choice fills two options: maxRate becomes 44100 and maxBits 16.
    cap->setCurrentIndex(cap->findText("44.1 kHz, 16 bit"));
    QComboBox* lossy = Child<QComboBox>(d, "lossysources");
    lossy->setCurrentIndex(lossy->findText("Copy them as they are (with their own extension)"));
    QComboBox* link = Child<QComboBox>(d, "link");
    link->setCurrentIndex(link->findText("Reflink (share the data, XFS and Btrfs)"));
    QSpinBox* covers = Child<QSpinBox>(d, "covermax");
    EXPECT_EQ(covers->text(), "As they are");
    covers->setValue(500);
    // Starts from the defaults and names only what was changed above, so a control that also
    // alters some other option fails the comparison.
    BatchOptions want;
    want.nameTemplate = "{artist}/{title}";
    want.updateExisting = want.verify = true;
    want.bitrate = 256;
    want.vbr = 0;
    want.replayGain = ReplayGainMode::Track;
    want.maxRate = 44100;
    want.maxBits = 16;
    want.lossyCopy = true;
    want.link = LinkMode::Reflink;
    want.coverMax = 500;
    want.mirror = true;
    EXPECT_EQ(dialog.Get(), want);
}

TEST(OptionsDialog, ATemplateThatDoesNotReadKeepsItOpen) {
    BatchOptionsDialog dialog;
    QDialog* d = dialog.Dialog().Widget();
    QPushButton* ok = Child<QDialogButtonBox>(d, "buttons")->button(QDialogButtonBox::Ok);
    Child<QLineEdit>(d, "name")->setText("{artist}/{titel}");
    // Sets a known result before the click, so that Rejected afterwards means OK did not accept
    // the dialog.
    d->setResult(QDialog::Rejected);
    ok->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    QLabel* error = Child<QLabel>(d, "nameerror");
    // The dialog is never shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the label itself was hidden.
    EXPECT_FALSE(error->isHidden());
    EXPECT_TRUE(error->text().startsWith("unknown field {titel}")) << error->text().toStdString();
    Child<QLineEdit>(d, "name")->setText("{artist}/{title}");
    // The same dialog has to recover: with the field name corrected, OK now accepts and the error
    // line goes away again.
    ok->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(error->isHidden());
}

// The line under the name template follows the template as it is typed (and the
// choice of "Beside each source"): the example's output path, or the mistake at once.
TEST(OptionsDialog, TheNamePreviewFollowsTheTemplateAsItIsTyped) {
    BatchOptionsDialog dialog;
    QDialog* d = dialog.Dialog().Widget();
    QLabel* preview = Child<QLabel>(d, "namepreview");
    EXPECT_TRUE(preview->isHidden());  // no example: no line
    // The file lies in "Jazz" below the root "/m/". With no template set, that folder is kept
    // under the destination: "/out/" + "Jazz/" + "03 blue" + ".mp3".
    const ListedSource file{"03 blue", "/m/Jazz/03 blue.flac", "/m/", std::nullopt};
    dialog.ShowNameOf({file, "/out/", "mp3"});
    EXPECT_FALSE(preview->isHidden());
    EXPECT_EQ(preview->text().toStdString(), "The selected file becomes /out/Jazz/03 blue.mp3");
    // Shown before typing because setFocus() gives the focus at once only to a visible widget.
    d->show();
    auto* name = Child<QLineEdit>(d, "name");
    name->setFocus();
    // Stops in the middle of a field, so the first mistake is the open brace. The keys typed next
    // close it as "{titel}", and the message must change to the unknown field.
    QTest::keyClicks(name, "{name} - {ti");
    // rfind with position 0 matches only at the start of the text, so the message may go on after
    // these words.
    EXPECT_EQ(preview->text().toStdString().rfind("a \"{\" without its \"}\"", 0), 0u)
        << preview->text().toStdString();
    QTest::keyClicks(name, "tel}");
    EXPECT_EQ(preview->text().toStdString().rfind("unknown field {titel}", 0), 0u)
        << preview->text().toStdString();
    // This template has no folder part, so "Jazz" is gone from the path. The source has no value
    // in its last field, and {title} comes out as the file's name, hence "03 blue" twice.
    name->setText("{name} - {title}");
    EXPECT_EQ(preview->text().toStdString(),
              "The selected file becomes /out/03 blue - 03 blue.mp3");
    // The folder changes from "/out/" to the source's own "/m/Jazz/", while the name made by the
    // template stays the same.
    Child<QCheckBox>(d, "beside")->setChecked(true);
    EXPECT_EQ(preview->text().toStdString(),
              "The selected file becomes /m/Jazz/03 blue - 03 blue.mp3");
    BatchOptions want;
    want.nameTemplate = "{name} - {title}";
    want.beside = true;
    EXPECT_EQ(dialog.Get(), want);
    d->hide();
}

// Nothing of the dialog is cut: each control lies inside it, the check boxes have their
// whole width, and the wrapped texts the height they need at the width they have.
TEST(OptionsDialog, NothingIsClipped) {
    ApplySkin();
    BatchOptionsDialog dialog;
    // A long name and long folders, so that the preview line has far more text than a short
    // example would give it.
    const ListedSource file{"01 The Longest Song Title Ever",
                            "/home/someone/Music/Some Artist/01 The Longest Song Title Ever.flac",
                            "/home/someone/Music/", std::nullopt};
    dialog.ShowNameOf(
        {file, "/home/someone/Documents/My Music/Varnalo/A Rather Long Album Title/", "mp3"});
    QDialog* d = dialog.Dialog().Widget();
    d->show();
    // Sizes are read only after the dialog is up and the waiting events are handled, since the
    // layout gives the controls their final geometry then.
    ASSERT_TRUE(PumpUntil([&] { return d->isVisible(); }, 5s));
    HandleWaitingEvents();
    const QRect inside = d->rect();
    for (QWidget* w : d->findChildren<QWidget*>()) {
        // Only direct children are measured: geometry() is relative to the parent, so a button
        // inside the button box would be compared in the wrong coordinates. Hidden controls take
        // no room in the layout.
        if (!w->isVisible() || w->parentWidget() != d) continue;
        const std::string what = w->objectName().toStdString() + " " + w->metaObject()->className();
        EXPECT_TRUE(inside.contains(w->geometry())) << what;
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
        }
        // A wrapped label can lie wholly inside the dialog and still lose its last lines, so its
        // height is checked against what its text needs at this width.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what;
        }
    }
    d->hide();
}

class OptionsButtonTest : public FormFixture {};

TEST_F(OptionsButtonTest, LiesInTheSettingsPanelClearOfEveryOtherControl) {
    CreateForm();
    ASSERT_TRUE(messages.empty()) << messages.front().second;
    // The panel starts at 0,0 because the button's Left and Top are counted from the panel's
    // corner, not from the window's.
    const QRect panel(0, 0, F().settingspanel.Width(), F().settingspanel.Height());
    const QRect button(F().optionsbutton.Left(), F().optionsbutton.Top(), F().optionsbutton.Width(),
                       F().optionsbutton.Height());
    EXPECT_TRUE(panel.contains(button)) << panel.height();
    // The list is kept by hand: a control added to the panel is checked against the button only
    // once it is named here.
    const Control* others[] = {&F().spSkinLabel1,    &F().spSkinComboBox1, &F().spSkinLabel2,
                               &F().spSkinTrackBar1, &F().spSkinLabel3,    &F().spSkinButton1,
                               &F().spSkinButton19,  &F().spSkinLabel4};
    for (const Control* c : others) {
        const QRect r(c->Left(), c->Top(), c->Width(), c->Height());
        EXPECT_FALSE(r.intersects(button))
            << c->Widget()->metaObject()->className() << " at " << c->Left() << "," << c->Top();
    }
    EXPECT_EQ(F().optionsbutton.Caption(), OptionsButtonCaption);
}

// Clicks the Options button and, once the dialog is up, runs `drive` on it.
bool DriveOptions(Button& button, const std::function<void(QDialog*)>& drive) {
    bool driven = false;
    // Queued before the click, because Click() does not return while the dialog is open. The timer
    // fires in the dialog's own event loop, so `drive` must also end the dialog, as Answer does,
    // or the click waits for the deadline below.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "optionsdialog" && w->isVisible())
                    d = qobject_cast<QDialog*>(w);
        }
        // Inside the lambda this leaves only the lambda. `driven` then stays false, which is how
        // the caller learns that no dialog was found.
        ASSERT_NE(d, nullptr);
        driven = true;
        drive(d);
    });
    // A stray dialog never hangs the test.
    QTimer deadline;
    // The timer is local, so it dies when the function returns and cannot close a dialog of a
    // later test.
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    deadline.start(10000);
    button.Click();
    return driven;
}

// OK goes through the real button, so the check of the name template runs as it does for a user.
// Cancel calls reject() directly.
void Answer(QDialog* d, bool ok) {
    if (ok)
        d->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
    else
        d->reject();
}

TEST_F(OptionsButtonTest, OkKeepsTheChoicesAndCancelDoesNot) {
    CreateForm();
    // Cancel comes first, while the options are still at their defaults. After an OK, the kept
    // template and verify would still be there and the cancelled pass could not be told from it.
    for (const bool ok : {false, true}) {
        EXPECT_TRUE(DriveOptions(F().optionsbutton, [&](QDialog* d) {
            d->findChild<QLineEdit*>("name")->setText("{artist} - {title}");
            d->findChild<QCheckBox*>("verify")->setChecked(true);
            Answer(d, ok);
        }));
        const BatchOptions got = WindowOptions().options;
        EXPECT_EQ(got.nameTemplate, ok ? "{artist} - {title}" : "") << ok;
        EXPECT_EQ(got.verify, ok) << ok;
    }
}

// A bitrate beyond the slider, once chosen, is what the quality label says and makes
// the channels stereo, as the batch will write them; back to the slider's, its rules
// return.
TEST_F(OptionsButtonTest, ABitrateBeyondTheSliderShowsInTheQualityControlsAtOnce) {
    CreateForm();
    ASSERT_TRUE(messages.empty()) << messages.front().second;
    ASSERT_EQ(F().spSkinComboBox1.Text(), "MP3");
    ASSERT_EQ(F().spSkinLabel2.Caption(), "Quality : 64 Kbps (28MB/cd)");
    ASSERT_EQ(F().spSkinButton1.Caption(), "Mono");
    const struct {
        const char* choice;
        bool ok;
        const char* label;
        const char* channels;
    } cases[] = {
        {"320 Kbps", false, "Quality : 64 Kbps (28MB/cd)", "Mono"},
        {"320 Kbps", true, "Quality : 320 Kbps (140MB/cd)", "Stereo"},
        {"224 Kbps", true, "Quality : 224 Kbps (98MB/cd)", "Stereo"},
    };
    // The passes share one window, so their order counts: the cancelled 320 must leave 64 Kbps in
    // place before the second pass keeps it. The sizes grow with the bitrate: 28 MB at 64 gives 28
    // x 5 = 140 at 320 and 28 x 3.5 = 98 at 224.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.ok ? " OK" : " Cancel"));
        EXPECT_TRUE(DriveOptions(F().optionsbutton, [&](QDialog* d) {
            auto* bitrate = d->findChild<QComboBox*>("bitrate");
            bitrate->setCurrentIndex(bitrate->findText(c.choice));
            Answer(d, c.ok);
        }));
        EXPECT_EQ(F().spSkinLabel2.Caption(), c.label);
        EXPECT_EQ(F().spSkinButton1.Caption(), c.channels);
    }
    // The slider's own bitrate again: at 64 Kbps the choice of channels is free.
    EXPECT_TRUE(DriveOptions(F().optionsbutton, [](QDialog* d) {
        auto* bitrate = d->findChild<QComboBox*>("bitrate");
        // The first entry stands for the slider's own bitrate and is stored as 0, which the check
        // below relies on.
        bitrate->setCurrentIndex(0);
        Answer(d, true);
    }));
    EXPECT_EQ(WindowOptions().options.bitrate, 0);
    EXPECT_EQ(F().spSkinLabel2.Caption(), "Quality : 64 Kbps (28MB/cd)");
    F().spSkinButton1.Click();
    EXPECT_EQ(F().spSkinButton1.Caption(), "Mono");
    EXPECT_TRUE(messages.empty());
}

// Through the window: the preview is of the selected row, its tags and the format's
// extension, below the destination.
TEST_F(OptionsButtonTest, ThePreviewIsOfTheSelectedRow) {
    CreateForm();
    const std::string a = Temp() / "music/a.wav", b = Temp() / "music/Live/b.wav";
    // Makes a short silent WAV for each path with its own title tag, so {title} and {name} give
    // different words. The "file:" prefix keeps ffmpeg from taking a colon in the path for a
    // protocol.
    for (const auto& [path, title] : {std::pair{a, "Alpha"}, std::pair{b, "Beta"}}) {
        fs::create_directories(fs::path(path).parent_path());
        std::string out;
        ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "anullsrc=r=8000:cl=mono", "-t", "0.2", "-metadata",
                              std::string("title=") + title, "file:" + path},
                             &out),
                  0)
            << out;
    }
    ScriptFileDialog(true, {a, b});
    F().button1.Click();
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    // The second row, b.wav, so a preview that always took the first file would show "a.mp3".
    F().stringgrid2.SetRow(1);
    std::string shown, typed;
    EXPECT_TRUE(DriveOptions(F().optionsbutton, [&](QDialog* d) {
        // The texts are copied out while the dialog is up and compared after it has closed.
        shown = d->findChild<QLabel*>("namepreview")->text().toStdString();
        d->findChild<QLineEdit*>("name")->setText("{title} ({name})");
        typed = d->findChild<QLabel*>("namepreview")->text().toStdString();
        Answer(d, false);
    }));
    // The file was picked by itself, so its folder "Live" is not repeated below the destination.
    EXPECT_EQ(shown, "The selected file becomes " + app.destfolder + "b.mp3");
    // {title} comes from the tag and {name} from the file: "Beta (b)".
    EXPECT_EQ(typed, "The selected file becomes " + app.destfolder + "Beta (b).mp3");
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

}  // namespace
