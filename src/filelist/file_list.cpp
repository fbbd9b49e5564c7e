/*
 * Adds and deletes rows of the file grid and tells whether a file or track is already listed. A
 * last row with an empty Name counts as free, which is the state that deleting the only row leaves
 * behind, so the next add writes over it. ListedFiles reads the grid once when constructed; rows
 * appended or deleted later are not seen, and only Add extends its set.
 */
#include "filelist/file_list.h"

#include "filelist/cue_sheet.h"
#include "filelist/list_window.h"
#include "filelist/music_rules.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"

namespace vk {

namespace {
// "441000:882000" gives "441000"; an empty cell gives "", the default partStart of a whole file.
std::string PartKey(const std::string& partCell) { return partCell.substr(0, partCell.find(':')); }
}  // namespace

void AppendFileRow(const std::string& path, const std::string& sourceRoot) {
    StringGrid& grid = TheListWindow().stringgrid2;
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

void AppendMusicRow(const ListedMusic& music, const std::string& sourceRoot) {
    AppendFileRow(music.path, sourceRoot);
    StringGrid& grid = TheListWindow().stringgrid2;
    const int last = grid.RowCount() - 1;
    const std::string part = music.part ? PartText(*music.part) : std::string();
    // An empty part is written too when the cell differs, since a reused row must not keep an
    // earlier one.
    if (grid.Cell(FileColumn::Part, last) != part) grid.SetCell(FileColumn::Part, last, part);
    if (music.part) grid.SetCell(FileColumn::Name, last, music.name);
}

ListedFiles::ListedFiles() {
    const StringGrid& grid = TheListWindow().stringgrid2;
    for (int row = 0; row < grid.RowCount(); ++row) {
        const std::string& path = grid.Cell(FileColumn::Path, row);
        if (!path.empty())
            ids_.insert(FileIdentity(path) + "\n" + PartKey(grid.Cell(FileColumn::Part, row)));
    }
}

bool ListedFiles::Add(const std::string& path, const std::string& partStart) {
    return ids_.insert(FileIdentity(path) + "\n" + partStart).second;
}

void button7Click() {
    StringGrid& grid = TheListWindow().stringgrid2;
    const int rows = grid.RowCount();
    if (rows == 1) {
        // The grid cannot lose its last row: empty it, so nothing of it is converted.
        for (int col = 0; col < grid.ColCount(); ++col) grid.SetCell(col, 0, "");
        return;
    }
    // With five rows and row 2 selected, rows 2 and 3 take the cells of 3 and 4; the duplicate row
    // 4 is then cut off.
    for (int k = grid.Row(); k <= rows - 2; ++k)
        for (int col = 0; col < grid.ColCount(); ++col) grid.SetCell(col, k, grid.Cell(col, k + 1));
    grid.SetRowCount(rows - 1);
    // The shift carried the old numbers along.
    for (int i = 0; i < grid.RowCount(); ++i) {
        const std::string number = RowNumberText(i + 1);
        if (grid.Cell(FileColumn::Number, i) != number) grid.SetCell(FileColumn::Number, i, number);
    }
}

}  // namespace vk
