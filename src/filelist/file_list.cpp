#include "filelist/file_list.h"

#include "main/main_window.h"
#include "main/wizard.h"
#include "platform/strutil.h"

void AppendFileRow(const std::string& path, const std::string& sourceRoot) {
    StringGrid& grid = Form1->stringgrid2;
    int last = grid.RowCount() - 1;
    if (!grid.Cell(1, last).empty()) {
        grid.SetRowCount(grid.RowCount() + 1);
        last = grid.RowCount() - 1;
    }
    grid.SetCell(0, last, RowNumberText(grid.RowCount()));
    grid.SetCell(1, last, DisplayNameOf(path));
    grid.SetCell(2, last, path);
    grid.SetCell(3, last, sourceRoot);
}

std::string DisplayNameOf(const std::string& path) {
    // Only '/' separates folders; a colon is an ordinary character here.
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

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
        std::string number = RowNumberText(i + 1);
        if (grid.Cell(0, i) != number) grid.SetCell(0, i, number);
    }
}

// Delete All.
void TForm1::button8Click() { ShowSelectStep(); }
