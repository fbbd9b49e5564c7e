// The window as a screen reader and a keyboard user meet it: a walk of its
// accessibility tree in every step (and of the Options dialog) finds a name on every
// control one can use, and Tab goes through the controls in the order of the layout,
// where Space and Enter press a button.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "main/wizard.h"
#include "platform/qt/options_dialog.h"
#include "playback/preview_support.h"
#include "settings/options_window.h"
#include "support/form_fixture.h"
#include "support/input.h"

namespace {
using namespace std::chrono_literals;

// The roles of what a user works with (or reads as a whole): each needs a name.
bool Interactive(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::ScrollBar:
        case QAccessible::Table:
        case QAccessible::List:
        case QAccessible::ProgressBar:
        case QAccessible::EditableText:
        case QAccessible::PageTabList:
            return true;
        default:
            return false;
    }
}

// Every shown element below `root` that a user works with but that has no name, as
// "role of widget-name"; how many such elements there are in `seen`.
void Unnamed(QAccessibleInterface* node, std::vector<std::string>& unnamed, int& seen) {
    if (!node || !node->isValid() || node->state().invisible) return;
    // A table's cells and a list's lines are its content, named by what they hold.
    const QAccessible::Role role = node->role();
    if (role == QAccessible::Cell || role == QAccessible::Row || role == QAccessible::ListItem ||
        role == QAccessible::ColumnHeader || role == QAccessible::RowHeader)
        return;
    if (Interactive(role)) {
        ++seen;
        // A control beside its label is named by it, as a screen reader reads the two.
        const bool labelled = !node->relations(QAccessible::Label).isEmpty();
        if (node->text(QAccessible::Name).trimmed().isEmpty() && !labelled) {
            const QObject* o = node->object();
            unnamed.push_back(
                std::to_string(role) + " of " +
                (o ? o->objectName().toStdString() + " (" + o->metaObject()->className() + ")"
                   : std::string("?")));
        }
    }
    for (int i = 0; i < node->childCount(); ++i) Unnamed(node->child(i), unnamed, seen);
}

class AccessibilityTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        CreateForm();
        F().ShowWindow();
        QApplication::setActiveWindow(F().Widget());
        ASSERT_TRUE(PumpUntil([&] { return F().Widget()->isActiveWindow(); }, 5s));
    }
    void List(int count) {
        for (int i = 0; i < count; ++i) {
            paths.push_back(Temp() / ("music/song " + std::to_string(i) + ".mp3"));
            preview_test::WriteMusicFile(paths.back(), 10, "Song " + std::to_string(i));
        }
        ScriptFileDialog(true, paths);
        F().button1.Click();
        ASSERT_EQ(app.wizardstep, WizardStep::List);
    }
    std::vector<std::string> Walk(QWidget* top, int& seen) {
        std::vector<std::string> unnamed;
        seen = 0;
        Unnamed(QAccessible::queryAccessibleInterface(top), unnamed, seen);
        return unnamed;
    }
    std::vector<std::string> paths;
};

TEST_F(AccessibilityTest, EveryControlInEveryStepHasAName) {
    int seen = 0;
    EXPECT_EQ(Walk(F().Widget(), seen), std::vector<std::string>{}) << "step 1";
    EXPECT_EQ(seen, 2);  // the two wizard buttons

    List(3);
    F().status.Show();  // as a preview shows it
    EXPECT_EQ(Walk(F().Widget(), seen), std::vector<std::string>{}) << "step 2";
    // The grid, the details, six buttons, the format, the quality, the channels, Browse,
    // Options and the two wizard buttons at least.
    EXPECT_GE(seen, 15);

    // Step 3 as a batch's end leaves it, with its failures listed.
    F().status.Hide();
    for (Control* c : std::initializer_list<Control*>{&F().stringgrid2, &F().settingspanel,
                                                      &F().button3, &F().button4, &F().button5,
                                                      &F().button6, &F().button7, &F().button8})
        c->Hide();
    F().convertgrid.Show();
    F().spSkinGauge1.Show();
    F().openfolderbutton.Show();
    F().failurelist.Add("a.mp3: it could not be converted");
    F().failurelist.Show();
    EXPECT_EQ(Walk(F().Widget(), seen), std::vector<std::string>{}) << "step 3";
    EXPECT_GE(seen, 6);

    // The names say what each is.
    const std::pair<Control*, const char*> names[] = {
        {&F().stringgrid2, "Music files"},
        {&F().convertgrid, "Conversion jobs"},
        {&F().spSkinTrackBar1, "Output quality"},
        {&F().spSkinGauge1, "Conversion progress"},
        {&F().failurelist, "Files that could not be converted"},
        {&F().status, "File details"},
    };
    for (const auto& [control, name] : names)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(control->Widget())
                      ->text(QAccessible::Name)
                      .toStdString(),
                  name);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(F().pausebutton.Widget())
                  ->text(QAccessible::Name)
                  .toStdString(),
              "Pause");
    // The format list and the channels are told by the labels beside them.
    const std::pair<Control*, Label*> labelled[] = {
        {&F().spSkinComboBox1, &F().spSkinLabel1},
        {&F().spSkinTrackBar1, &F().spSkinLabel2},
        {&F().spSkinButton1, &F().spSkinLabel3},
    };
    for (const auto& [control, label] : labelled) {
        const auto relations =
            QAccessible::queryAccessibleInterface(control->Widget())->relations(QAccessible::Label);
        ASSERT_EQ(relations.size(), 1) << label->Caption();
        EXPECT_EQ(relations.front().first->object(), label->Widget()) << label->Caption();
    }

    // The Options dialog too.
    BatchOptionsDialog dialog;
    QDialog* options = dialog.Dialog().Widget();
    options->show();
    EXPECT_EQ(Walk(options, seen), std::vector<std::string>{}) << "Options";
    // The name, six check boxes, six lists, the cover size, OK and Cancel.
    EXPECT_GE(seen, 15);
    options->hide();
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

// Tab from the file list goes down its column, then through the right-hand column and
// the settings, then to the wizard buttons, and round again; disabled and hidden
// controls are passed over. A button reached so shows a frame of the skin's focus
// colour, and Space and Enter press it; a click on a button leaves the focus where it
// was.
TEST_F(AccessibilityTest, TabFollowsTheLayoutAndSpaceAndEnterPressTheButton) {
    ApplySkin();
    List(3);
    ASSERT_TRUE(F().stringgrid2.Focused());
    const std::vector<std::pair<Control*, const char*>> order = {
        {&F().button3, "Play"},
        {&F().button5, "Add Music Files"},
        {&F().button6, "Add Music Folder"},
        {&F().button7, "Delete Selected"},
        {&F().button8, "Delete All"},
        {&F().spSkinComboBox1, "the format"},
        {&F().spSkinButton1, "Mono"},
        {&F().spSkinButton19, "Browse"},
        {&F().optionsbutton, "Options"},
        {&F().button1, "Start Over"},
        {&F().button2, "Convert"},
        {&F().stringgrid2, "the list again"},
    };
    for (const auto& [control, name] : order) {
        input::Key(F().Widget(), Qt::Key_Tab);
        HandleWaitingEvents();
        EXPECT_TRUE(control->Focused())
            << name << "; focused: "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("nothing"));
    }
    // Shift+Tab goes back.
    input::Key(F().Widget(), Qt::Key_Backtab, Qt::ShiftModifier);
    HandleWaitingEvents();
    EXPECT_TRUE(F().button2.Focused());

    // The frame: the focused button's edge is drawn in the focus colour, the others' not.
    const auto framed = [](Button& b) {
        const QImage image = b.Widget()->grab().toImage();
        const QColor edge = image.pixelColor(image.width() / 2, 1);
        return edge.red() > 200 && edge.green() > 140 && edge.green() < 220 && edge.blue() < 80;
    };
    EXPECT_TRUE(framed(F().button2));
    EXPECT_FALSE(framed(F().button1));

    // Delete Selected, reached with Tab: Space presses it, then Enter.
    F().button7.SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return F().button7.Focused(); }, 5s));
    EXPECT_TRUE(framed(F().button7));
    input::Key(F().Widget(), Qt::Key_Space);
    ASSERT_TRUE(PumpUntil([&] { return F().stringgrid2.RowCount() == 2; }, 5s));
    input::Key(F().Widget(), Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return F().stringgrid2.RowCount() == 1; }, 5s));
    input::Key(F().Widget(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(PumpUntil([&] { return F().stringgrid2.Cell(1, 0).empty(); }, 5s));

    // A click leaves the focus where it was.
    F().stringgrid2.SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return F().stringgrid2.Focused(); }, 5s));
    input::Click(F().button4);  // Stop, with nothing playing
    HandleWaitingEvents();
    EXPECT_TRUE(F().stringgrid2.Focused());
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

}  // namespace
