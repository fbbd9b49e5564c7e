#include "conversion/conversion_fixture.h"
#include "filelist/file_list.h"
#include "settings/codecs.h"

#include "conversion/jobs.h"
#include "platform/posix/command_line.h"
#include "platform/posix/strutil.h"

#include <regex>

using namespace vk;

void ConversionFixture::SetFormats(const std::vector<Format>& formats, int selected) {
    StringGrid& table = F().StringGrid1;
    // Emptied before the row count changes, so that rows about to be dropped do not keep old text.
    for (int row = 0; row < table.RowCount(); ++row)
        for (int col = 0; col < table.ColCount(); ++col) table.SetCell(col, row, "");
    table.SetRowCount(static_cast<int>(formats.size()));
    F().spSkinComboBox1.Clear();
    for (size_t i = 0; i < formats.size(); ++i) {
        const int row = static_cast<int>(i);
        table.SetCell(CodecColumn::Name, row, formats[i].name);
        table.SetCell(CodecColumn::Tool, row, formats[i].tool);
        table.SetCell(CodecColumn::Code, row, formats[i].code);
        table.SetCell(CodecColumn::Ext, row, formats[i].ext);
        // Added in the order of the table's rows, so an index in the combo box is also the row of
        // that format.
        F().spSkinComboBox1.Add(formats[i].name);
    }
    // Comes last, since the item to select must already be in the list.
    F().spSkinComboBox1.SetItemIndex(selected);
}

void ConversionFixture::SetQuality(int step, const std::string& channels) {
    F().spSkinTrackBar1.SetValue(step);
    F().spSkinButton1.SetCaption(channels);
}

void ConversionFixture::SetFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    StringGrid& grid = F().stringgrid2;
    for (int row = 0; row < grid.RowCount(); ++row)
        for (int col = 0; col < grid.ColCount(); ++col) grid.SetCell(col, row, "");
    grid.SetRowCount(static_cast<int>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const int row = static_cast<int>(i);
        const std::string& path = files[i].first;
        std::string name = ExtractFileName(path);
        // Cuts at the last dot only: "a.b.mp3" becomes "a.b". Without a dot, rfind gives npos and
        // the whole name stays.
        name = name.substr(0, name.rfind('.'));
        // Rows count from 0, the numbers shown from 1.
        grid.SetCell(FileColumn::Number, row, RowNumberText(row + 1));
        grid.SetCell(FileColumn::Name, row, name);
        grid.SetCell(FileColumn::Path, row, path);
        grid.SetCell(FileColumn::Root, row, files[i].second);
    }
}

std::vector<std::string> ConversionFixture::JobRow(int row) {
    std::vector<std::string> cells;
    for (int col = 0; col < 11; ++col) cells.push_back(F().convertgrid.Cell(col, row));
    return cells;
}

// The three cells are joined with nothing between them, so any space that separates arguments has
// to be in the cells themselves.
std::string ConversionFixture::CommandLineOf(int row) {
    const StringGrid& g = F().convertgrid;
    return g.Cell(JobColumn::Head, row) + g.Cell(JobColumn::Args, row) +
           g.Cell(JobColumn::Tail, row);
}

std::vector<std::string> ConversionFixture::ArgumentsOf(int row) {
    return SplitCommandLine(CommandLineOf(row));
}

std::string ConversionFixture::SummaryCounts(const std::string& summary) {
    static const std::regex timed("^(.*) in [0-9]+:[0-5][0-9]$");
    std::smatch m;
    if (!std::regex_match(summary, m, timed)) return summary;
    return m[1].str();
}
