// The string grid: text cells kept as bytes, shown by a table view through a small model
// that learns of new rows in batches, with a scroll bar of the form's own.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/qt/controls.h"

namespace vk {

// A grid of text cells with whole-row selection and at least one row. Setting Row to
// another row raises OnClick; a click on any row by the user raises it too.
class StringGrid : public Control {
public:
    StringGrid(Control* parent, int colCount, int rowCount);
    ~StringGrid() override;

    int ColCount() const { return colCount_; }
    int RowCount() const;
    // Never below 1. A shrink that drops the current row moves it to the last row silently.
    void SetRowCount(int count);
    const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& text);
    // The same with a grid's named columns.
    template <class Column, std::enable_if_t<std::is_enum_v<Column>, int> = 0>
    const std::string& Cell(Column col, int row) const {
        return Cell(static_cast<int>(col), row);
    }
    template <class Column, std::enable_if_t<std::is_enum_v<Column>, int> = 0>
    void SetCell(Column col, int row, const std::string& text) {
        SetCell(static_cast<int>(col), row, text);
    }
    int Row() const { return row_; }
    void SetRow(int row);
    void SetColWidth(int col, int width);
    int ColWidth(int col) const;
    // Uses `bar` as the vertical scroll bar, shown only while the rows do not fit.
    void AttachScrollBar(ScrollBar* bar);
    void SetRightToLeft(bool rtl);
    // Raises OnClick as a user click on `row` would, through the error boundary.
    void ClickRow(int row);
    // Moves the current row by `rows` (down when positive) as the user's wheel does,
    // kept in view, and raises OnClick; at either end nothing moves and nothing is raised.
    void MoveRowBy(int rows);
    // Text colour of a row as 0xRRGGBB; -1 (the default) is the skin's colour.
    // Dropped with the row when the row count shrinks.
    void SetRowColor(int row, int rgb);
    int RowColor(int row) const;
    // The tooltip of a row; empty (the default) shows none. Dropped with the row.
    void SetRowHint(int row, const std::string& hint);
    const std::string& RowHint(int row) const;

    Event OnClick;

private:
    class Impl;
    friend class Impl;
    void UserSelect(int row);
    void UpdateScrollBar();
    int colCount_;
    int row_ = 0;
    std::vector<std::vector<std::string>> rows_;
    ScrollBar* bar_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
