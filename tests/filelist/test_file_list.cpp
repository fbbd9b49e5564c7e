// The file list grid: display names, appending rows, Delete Selected and Delete All.
#include <gtest/gtest.h>

#include "filelist/file_list.h"
#include "filelist_fixture.h"
#include "main/wizard.h"

using namespace vk;

namespace {

// An empty list is a grid with one blank row, not with none. Appending looks at the last row: if
// its name cell is empty the file goes there, otherwise a new row is added below. The tests that
// follow depend on this rule.
TEST_F(FileListTest, AppendIntoAFreshListUsesRowZero) {
    AppendFileRow("/M/a.mp3", "/M/");
    EXPECT_EQ(Rows(), (std::vector<Row>{{"a", "/M/a.mp3", "/M/"}}));
    EXPECT_EQ(Numbers(), std::vector<std::string>{"00001*"});
    // Appending neither moves the selection nor raises the click event.
    EXPECT_EQ(F().stringgrid2.Row(), 0);
    EXPECT_FALSE(app.userpicked);
    for (int col = 4; col < 11; ++col) EXPECT_EQ(F().stringgrid2.Cell(col, 0), "");
}

TEST_F(FileListTest, AFileWithAnEmptyDisplayNameLeavesItsRowFree) {
    AppendFileRow("/M/first.mp3", "/M/");
    // The display name is the file name without folder and extension, so ".mp3" leaves nothing.
    // The row has a path and a number but still counts as free.
    AppendFileRow("/M/.mp3", "/M/");
    EXPECT_EQ(Rows(), (std::vector<Row>{{"first", "/M/first.mp3", "/M/"}, {"", "/M/.mp3", "/M/"}}));
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"00001*", "00002*"}));
    // The free last row is written over, keeping its number.
    AppendFileRow("/N/b.flac", "/N/");
    EXPECT_EQ(Rows(),
              (std::vector<Row>{{"first", "/M/first.mp3", "/M/"}, {"b", "/N/b.flac", "/N/"}}));
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"00001*", "00002*"}));
}

TEST_F(FileListTest, AppendAfterExistingRowsNumbersOn) {
    AppendFileRow("/M/1.mp3", "/M/");
    AppendFileRow(Temp() / "2.mp3", Temp() / "");
    // The "/M/" paths do not exist, as appending does not need the file on disk. This one is made
    // real before its row becomes the current one.
    WriteFile(Temp() / "2.mp3", "");
    F().stringgrid2.SetRow(1);
    // Cleared after SetRow, so that only the appends below could set it.
    app.userpicked = false;
    for (const char* p : {"/M/3.mp3", "/M/sub/4.mp3", "/M/5.wav"}) AppendFileRow(p, "/M/");
    EXPECT_EQ(Numbers(),
              (std::vector<std::string>{"00001*", "00002*", "00003*", "00004*", "00005*"}));
    // The folder cell holds the second argument as given, "/M/", not the folder the file lies in,
    // "/M/sub/".
    EXPECT_EQ(Rows()[3], (Row{"4", "/M/sub/4.mp3", "/M/"}));
    EXPECT_EQ(F().stringgrid2.Row(), 1);
    EXPECT_FALSE(app.userpicked);
}

TEST_F(FileListTest, RowNumbersGrowPastFiveDigits) {
    F().stringgrid2.SetRowCount(99999);
    // Row 99998 is the last of 99999. With a name in it the row is taken, so the append has to add
    // row 99999, numbered 100000. Five digits are thus a minimum width, not a limit.
    F().stringgrid2.SetCell(FileColumn::Name, 99998, "taken");
    AppendFileRow("/M/last.mp3", "/M/");
    EXPECT_EQ(F().stringgrid2.RowCount(), 100000);
    EXPECT_EQ(F().stringgrid2.Cell(FileColumn::Number, 99999), "100000*");
}

// Delete Selected, in step 2 through its button, over real files.
class DeleteSelectedTest : public FileListTest {
protected:
    void MakeList(int count) {
        for (int i = 0; i < count; ++i) {
            std::string path = Temp() / ("Music/song" + std::to_string(i) + ".mp3");
            // Real files are needed because ShowListStep clicks row 0, which reads that file's
            // details.
            WriteFile(path, "audio " + std::to_string(i));
            AppendFileRow(path, Temp() / "Music/");
            // Marks the row just appended in the last of the 11 columns, so that a deletion which
            // moved only the filled columns would be noticed.
            F().stringgrid2.SetCell(10, F().stringgrid2.RowCount() - 1, "x" + std::to_string(i));
        }
        ShowListStep();
    }
};

struct DeleteCase {
    // Both row values count from 0, while the numbers shown in the grid count from 1.
    int rows, current;
    std::vector<int> remaining;  // original row indexes, in order
    int currentAfter;
};

TEST_F(DeleteSelectedTest, RemovesTheCurrentRowAndRenumbers) {
    // With 4 rows and row 1 current, songs 2 and 3 move up to rows 1 and 2 and are renumbered
    // 00002* and 00003*; the selection keeps index 1, now song 2. With row 3 current that index is
    // gone, so it drops to 2.
    const DeleteCase cases[] = {
        {4, 1, {0, 2, 3}, 1},  // a middle row: the selection stands on the next file
        {4, 3, {0, 1, 2}, 2},  // the last row: the selection moves up
        {4, 0, {1, 2, 3}, 0},
        {2, 1, {0}, 0},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.rows) + ", current " + std::to_string(c.current));
        // Empties the list left by the previous case; otherwise MakeList would append to it.
        ShowSelectStep();
        MakeList(c.rows);
        F().stringgrid2.SetRow(c.current);
        const std::vector<std::string> details = F().status.Items();
        // Guards the comparison further down, which would mean little between two empty panels.
        ASSERT_FALSE(details.empty());
        app.userpicked = false;
        F().button7.Click();

        ASSERT_EQ(F().stringgrid2.RowCount(), static_cast<int>(c.remaining.size()));
        for (size_t i = 0; i < c.remaining.size(); ++i) {
            std::string n = std::to_string(c.remaining[i]);
            EXPECT_EQ(F().stringgrid2.Cell(FileColumn::Name, static_cast<int>(i)), "song" + n);
            EXPECT_EQ(F().stringgrid2.Cell(FileColumn::Path, static_cast<int>(i)),
                      Temp() / ("Music/song" + n + ".mp3"));
            EXPECT_EQ(F().stringgrid2.Cell(10, static_cast<int>(i)),
                      "x" + n);  // all 11 columns move
        }
        std::vector<std::string> expectedNumbers;
        // The fixed "0000" prefix is right only while the lists here stay below ten rows.
        for (size_t i = 0; i < c.remaining.size(); ++i)
            expectedNumbers.push_back("0000" + std::to_string(i + 1) + "*");
        EXPECT_EQ(Numbers(), expectedNumbers);
        EXPECT_EQ(F().stringgrid2.Row(), c.currentAfter);
        // No click event: the details of the removed file stay, app.userpicked stays clear.
        EXPECT_EQ(F().status.Items(), details);
        EXPECT_FALSE(app.userpicked);
        EXPECT_TRUE(messages.empty());
    }
}

// The grid keeps its single row and only the cells are blanked, the number included. Unlike Delete
// All, this leaves the wizard in the list step, and the blank row is taken by the next append.
TEST_F(DeleteSelectedTest, OnTheOnlyRowEmptiesTheList) {
    MakeList(1);
    F().button7.Click();
    EXPECT_EQ(F().stringgrid2.RowCount(), 1);
    for (int col = 0; col < 11; ++col) EXPECT_EQ(F().stringgrid2.Cell(col, 0), "") << col;
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    // The emptied row is free: the next file takes it as row 1.
    AppendFileRow("/M/next.mp3", "/M/");
    EXPECT_EQ(Rows(), (std::vector<Row>{{"next", "/M/next.mp3", "/M/"}}));
    EXPECT_EQ(Numbers(), std::vector<std::string>{"00001*"});
}

// Ends in the same one-row blank grid as deleting the only file, but also goes back to step one,
// where the grid is hidden.
TEST_F(DeleteSelectedTest, DeleteAllEmptiesTheListAndReturnsToStepOne) {
    MakeList(3);
    F().button8.Click();
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    EXPECT_EQ(F().stringgrid2.RowCount(), 1);
    for (int col = 0; col < 11; ++col) EXPECT_EQ(F().stringgrid2.Cell(col, 0), "");
    EXPECT_FALSE(F().stringgrid2.Visible());
}

}  // namespace
