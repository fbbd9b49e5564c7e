// The file list on a shown window, driven by real input: its scroll bar after every
// way the rows change, the mouse wheel, and the keys that move its selection with the
// focus kept in it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <chrono>
#include <filesystem>

#include "filelist/file_list.h"
#include "filelist_fixture.h"
#include "main/wizard.h"
#include "playback/preview_support.h"
#include "support/input.h"

using namespace vk;

namespace {
using namespace std::chrono_literals;

class GridInputTest : public FileListTest {
protected:
    void SetUp() override {
        FileListTest::SetUp();
        F().ShowWindow();
        QApplication::setActiveWindow(F().Widget());
        ASSERT_TRUE(PumpUntil([&] { return F().Widget()->isActiveWindow(); }, 5s));
    }

    // `count` music files under `folder` (relative to the test's folder), tagged
    // "<folder> i"; every tenth in a sub-folder of its own.
    std::vector<std::string> MakeMusic(const std::string& folder, int count) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const std::string sub = i % 10 == 9 ? "sub" + std::to_string(i) + "/" : "";
            paths.push_back(Temp() / (folder + "/" + sub + "song " + std::to_string(i) + ".mp3"));
            WriteFile(paths.back(), std::string(300, 'x') +
                                        Id3Block(folder + " " + std::to_string(i), "", "", ""));
        }
        return paths;
    }

    QTableView* View() { return static_cast<QTableView*>(F().stringgrid2.Widget()); }
    bool BarShown() {
        return F().spSkinScrollBar1.Visible() && F().spSkinScrollBar1.Widget()->isVisible();
    }
    // The rows that fit into the grid without scrolling.
    int Fitting() {
        return View()->viewport()->height() / View()->verticalHeader()->defaultSectionSize();
    }
    // Lets the window finish what it has queued, as it does between a user's actions
    // (the reveal of new rows, the bar's check once a step is arranged), then tells
    // whether the bar is shown.
    bool BarShownOnceArranged() {
        EXPECT_TRUE(PumpUntil(
            [this] { return View()->model()->rowCount() == F().stringgrid2.RowCount(); }, 10s))
            << "the new rows never reached the view";
        HandleWaitingEvents();
        return BarShown();
    }

    std::string ShownTitle() {
        for (const std::string& line : F().status.Items())
            if (line.rfind("Title: ", 0) == 0) return line.substr(7);
        return "";
    }
};

// The bar shows whenever the rows do not fit, however they came to change: adds of
// files and folders in both steps, Delete Selected, Delete All and Start Over.
TEST_F(GridInputTest, TheScrollBarShowsWheneverTheRowsDoNotFit) {
    const std::vector<std::string> files = MakeMusic("Files", 41);
    MakeMusic("Folder", 82);
    StringGrid& grid = F().stringgrid2;

    // Step 1, "Select Music Files": 41 rows.
    ScriptFileDialog(true, files);
    input::Click(F().button1);
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    ASSERT_EQ(grid.RowCount(), 41);
    ASSERT_GT(Fitting(), 5);
    ASSERT_LT(Fitting(), 41);
    EXPECT_TRUE(BarShownOnceArranged()) << "after a file add in step 1";
    // It serves the grid: moving the bar scrolls the rows.
    auto* bar = static_cast<QScrollBar*>(F().spSkinScrollBar1.Widget());
    EXPECT_EQ(bar->maximum(), View()->verticalScrollBar()->maximum());
    EXPECT_GT(bar->maximum(), 0);

    // Delete All: step 1 hides it; five rows fit.
    input::Click(F().button8);
    ASSERT_EQ(app.wizardstep, WizardStep::Select);
    EXPECT_FALSE(BarShownOnceArranged());
    ScriptFileDialog(true, std::vector<std::string>(files.begin(), files.begin() + 5));
    input::Click(F().button1);
    ASSERT_EQ(grid.RowCount(), 5);
    EXPECT_FALSE(BarShownOnceArranged()) << "five rows fit";

    // "Add Music Files" in step 2: the five listed ones are not listed twice, 41 rows.
    ScriptFileDialog(true, files);
    input::Click(F().button5);
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    ASSERT_EQ(grid.RowCount(), 41);
    EXPECT_TRUE(BarShownOnceArranged()) << "after a file add in step 2";

    // Delete Selected: the bar stays while the rows do not fit and goes when they do.
    while (grid.RowCount() > Fitting() - 1) {
        const int rows = grid.RowCount();
        input::Click(F().button7);
        ASSERT_EQ(grid.RowCount(), rows - 1);
        EXPECT_EQ(BarShownOnceArranged(), grid.RowCount() > Fitting())
            << "Delete Selected down to " << grid.RowCount() << " rows";
    }

    // "Add Music Folder" in step 2: 82 more rows.
    ScriptFolderDialog(true, Temp() / "Folder");
    input::Click(F().button6);
    ASSERT_EQ(grid.RowCount(), Fitting() - 1 + 82);
    EXPECT_TRUE(BarShownOnceArranged()) << "after a folder add in step 2";

    // Start Over, then "Select Music Folder" in step 1: 82 rows.
    input::Click(F().button1);
    ASSERT_EQ(app.wizardstep, WizardStep::Select);
    EXPECT_FALSE(BarShownOnceArranged());
    ScriptFolderDialog(true, Temp() / "Folder");
    input::Click(F().button2);
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    ASSERT_EQ(grid.RowCount(), 82);
    EXPECT_TRUE(BarShownOnceArranged()) << "after a folder add in step 1";
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

// One notch of the wheel moves the current row by one and raises the click event,
// which shows the row's details; at either end the row stays and nothing is raised.
TEST_F(GridInputTest, TheWheelMovesTheCurrentRowAndRaisesTheClick) {
    ScriptFileDialog(true, MakeMusic("Songs", 20));
    input::Click(F().button1);
    StringGrid& grid = F().stringgrid2;
    ASSERT_EQ(grid.Row(), 0);
    ASSERT_EQ(ShownTitle(), "Songs 0");

    app.userpicked = false;
    input::Wheel(grid, -120);  // one notch down
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(View()->currentIndex().row(), 1);
    EXPECT_EQ(ShownTitle(), "Songs 1");
    EXPECT_TRUE(app.userpicked);

    input::Wheel(grid, -240);  // two notches at once
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(ShownTitle(), "Songs 3");
    input::Wheel(grid, 120);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(ShownTitle(), "Songs 2");
    // A fine-grained wheel: half notches add up.
    input::Wheel(grid, -60);
    EXPECT_EQ(grid.Row(), 2);
    input::Wheel(grid, -60);
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(ShownTitle(), "Songs 3");

    // Down to the last row; the current row stays in view.
    for (int i = 0; i < 16; ++i) input::Wheel(grid, -120);
    EXPECT_EQ(grid.Row(), 19);
    EXPECT_EQ(ShownTitle(), "Songs 19");
    const QRect last = View()->visualRect(View()->model()->index(19, 0));
    EXPECT_TRUE(View()->viewport()->rect().contains(last)) << "the row is out of view";

    // Past the last row: no move, no click.
    F().status.Clear();
    app.userpicked = false;
    input::Wheel(grid, -120);
    EXPECT_EQ(grid.Row(), 19);
    EXPECT_EQ(F().status.Count(), 0);
    EXPECT_FALSE(app.userpicked);

    // Up to the first row, and past it.
    for (int i = 0; i < 19; ++i) input::Wheel(grid, 120);
    EXPECT_EQ(grid.Row(), 0);
    EXPECT_EQ(ShownTitle(), "Songs 0");
    F().status.Clear();
    input::Wheel(grid, 120);
    EXPECT_EQ(grid.Row(), 0);
    EXPECT_EQ(F().status.Count(), 0);
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

// After a click on a row the grid keeps the keyboard focus, as it does after each key
// that moves its row: every key of the list moves the selection on, without a click in
// between, and Space and Return press no button.
TEST_F(GridInputTest, TheGridKeepsTheFocusAndEveryKeyMovesTheSelection) {
    ScriptFileDialog(true, MakeMusic("Songs", 40));
    input::Click(F().button1);
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    StringGrid& grid = F().stringgrid2;
    grid.SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return grid.Focused(); }, 5s));

    input::ClickRow(grid, 2);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(ShownTitle(), "Songs 2");
    EXPECT_TRUE(grid.Focused()) << "focused: "
                                << (QApplication::focusWidget()
                                        ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        input::Key(F().Widget(), key);
        HandleWaitingEvents();
    }
    EXPECT_FALSE(app.toolrunning) << "a key started a preview";
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    EXPECT_EQ(grid.Row(), 2);

    // One key after another, each from where the last left the row; the details follow.
    const struct {
        const char* name;
        Qt::Key key;
        int row;  // the current row afterwards
    } keys[] = {
        {"Down", Qt::Key_Down, 3},
        {"Down again", Qt::Key_Down, 4},
        {"Up", Qt::Key_Up, 3},
        {"End", Qt::Key_End, 39},
        {"Page Up", Qt::Key_PageUp, -1},
        {"Home", Qt::Key_Home, 0},
        {"Page Down", Qt::Key_PageDown, -2},
        {"Home again", Qt::Key_Home, 0},
        {"Up at the top", Qt::Key_Up, 0},
    };
    for (const auto& k : keys) {
        input::Key(F().Widget(), k.key);
        HandleWaitingEvents();
        EXPECT_TRUE(grid.Focused()) << k.name;
        if (k.row == -1) {
            // A page up from the last row: some rows up, not to the top.
            EXPECT_LT(grid.Row(), 39) << k.name;
            EXPECT_GT(grid.Row(), 0) << k.name;
        } else if (k.row == -2) {
            // A page down from the first row: as far as a page up went.
            EXPECT_GT(grid.Row(), 0) << k.name;
            EXPECT_LT(grid.Row(), 39) << k.name;
        } else {
            EXPECT_EQ(grid.Row(), k.row) << k.name;
        }
        EXPECT_EQ(ShownTitle(), "Songs " + std::to_string(grid.Row())) << k.name;
    }
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

// The grids hold columns beyond their visible width. No key and no click takes the
// view sideways to them: the first column stays at the left edge, the current column
// on it, and the keys that move rows still move them. Both grids, each from row 5 of
// 40 rows.
TEST_F(GridInputTest, NoKeyOrClickScrollsAGridSideways) {
    ScriptFileDialog(true, MakeMusic("Songs", 40));
    input::Click(F().button1);
    ASSERT_EQ(app.wizardstep, WizardStep::List);
    ASSERT_EQ(F().stringgrid2.RowCount(), 40);

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;  // the current row afterwards
    };
    const Case cases[] = {
        {"End", Qt::Key_End, Qt::NoModifier, 39},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 39},
        {"Right", Qt::Key_Right, Qt::NoModifier, 5},
        {"Home", Qt::Key_Home, Qt::NoModifier, 0},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 5},
        {"Left", Qt::Key_Left, Qt::NoModifier, 5},
        {"Down", Qt::Key_Down, Qt::NoModifier, 6},
        {"Up", Qt::Key_Up, Qt::NoModifier, 4},
    };

    auto sideways = [](QTableView* view) {
        std::string why;
        if (view->horizontalScrollBar()->value() != 0)
            why += " scrolled to " + std::to_string(view->horizontalScrollBar()->value()) + ";";
        if (view->columnViewportPosition(0) != 0)
            why += " column 0 at x " + std::to_string(view->columnViewportPosition(0)) + ";";
        if (view->columnViewportPosition(1) != view->columnWidth(0))
            why += " column 1 at x " + std::to_string(view->columnViewportPosition(1)) + ";";
        return why;
    };

    auto check = [&](StringGrid& grid, const char* which) {
        auto* view = static_cast<QTableView*>(grid.Widget());
        for (const Case& c : cases) {
            grid.SetRow(5);
            grid.SetFocus();
            ASSERT_TRUE(PumpUntil([&] { return grid.Focused(); }, 5s)) << which;
            input::Key(F().Widget(), c.key, c.modifiers);
            HandleWaitingEvents();
            EXPECT_EQ(sideways(view), "") << which << ", " << c.name;
            EXPECT_EQ(view->currentIndex().column(), 0) << which << ", " << c.name;
            EXPECT_EQ(grid.Row(), c.row) << which << ", " << c.name;
            EXPECT_EQ(view->currentIndex().row(), c.row) << which << ", " << c.name;
            const QRect current = view->visualRect(view->currentIndex());
            EXPECT_TRUE(view->viewport()->rect().intersects(current))
                << which << ", " << c.name << ": the current row is out of view";
        }
        // A click on the second column, which lies partly beyond the visible width.
        grid.SetRow(5);
        input::ClickRow(grid, 6);
        EXPECT_EQ(grid.Row(), 6) << which;
        EXPECT_EQ(sideways(view), "") << which << ", a click";
    };

    check(F().stringgrid2, "file list");

    // The job grid, alone as step 3 shows it, with text in every column.
    StringGrid& jobs = F().convertgrid;
    for (Control* c : std::initializer_list<Control*>{
             &F().stringgrid2, &F().spSkinScrollBar1, &F().settingspanel, &F().status, &F().button3,
             &F().button4, &F().button5, &F().button6, &F().button7, &F().button8})
        c->Hide();
    jobs.Show();
    jobs.SetRowCount(40);
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < jobs.ColCount(); ++col)
            jobs.SetCell(col, row,
                         "cell " + std::to_string(col) + " of row " + std::to_string(row));
    check(jobs, "job grid");
    EXPECT_TRUE(messages.empty()) << messages.front().second;
}

}  // namespace
