#include "filelist/file_list.h"

#include "filelist/music_rules.h"
#include "main/main_window.h"
#include "main/wizard.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"

namespace vk {

void AppendFileRow(const std::string& path, const std::string& sourceRoot) {
    StringGrid& grid = Form1->stringgrid2;
    int last = grid.RowCount() - 1;
    if (!grid.Cell(FileColumn::Name, last).empty()) {
        grid.SetRowCount(grid.RowCount() + 1);
        last = grid.RowCount() - 1;
    }
    grid.SetCell(FileColumn::Number, last, RowNumberText(grid.RowCount()));
    grid.SetCell(FileColumn::Name, last, DisplayNameOf(path));
    grid.SetCell(FileColumn::Path, last, path);
    grid.SetCell(FileColumn::Root, last, sourceRoot);
}

ListedFiles::ListedFiles() {
    const StringGrid& grid = Form1->stringgrid2;
    for (int row = 0; row < grid.RowCount(); ++row) {
        const std::string& path = grid.Cell(FileColumn::Path, row);
        if (!path.empty()) ids_.insert(FileIdentity(path));
    }
}

bool ListedFiles::Add(const std::string& path) { return ids_.insert(FileIdentity(path)).second; }

// Delete Selected.
void TForm1::button7Click() {
    StringGrid& grid = stringgrid2;
    const int rows = grid.RowCount();
    if (rows == 1) {
        // The grid cannot lose its last row: empty it, so nothing of it is converted.
        for (int col = 0; col < grid.ColCount(); ++col) grid.SetCell(col, 0, "");
        return;
    }
    for (int k = grid.Row(); k <= rows - 2; ++k)
        for (int col = 0; col < grid.ColCount(); ++col) grid.SetCell(col, k, grid.Cell(col, k + 1));
    grid.SetRowCount(rows - 1);
    for (int i = 0; i < grid.RowCount(); ++i) {
        const std::string number = RowNumberText(i + 1);
        if (grid.Cell(FileColumn::Number, i) != number) grid.SetCell(FileColumn::Number, i, number);
    }
}

// Delete All.
void TForm1::button8Click() { ShowSelectStep(); }

}  // namespace vk
