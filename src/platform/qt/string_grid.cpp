#include "platform/qt/string_grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "platform/qt/application.h"
#include "platform/qt/control_widget.h"

namespace vk {

namespace {
const std::string emptyCell;
}

// The view learns of new rows in batches (see StringGrid::Impl::Reveal); until then
// the model reports only the rows it has revealed.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(StringGrid* grid) : grid_(grid), shown_(grid->RowCount()) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : grid_->ColCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::ToolTipRole) {
            const std::string& hint = grid_->RowHint(index.row());
            if (hint.empty()) return {};
            return Q(hint);
        }
        if (role == Qt::ForegroundRole) {
            int rgb = grid_->RowColor(index.row());
            if (rgb < 0) return {};
            return QColor(QRgb(static_cast<unsigned>(rgb)));
        }
        if (role != Qt::DisplayRole) return {};
        return Q(grid_->Cell(index.column(), index.row()));
    }
    int Shown() const { return shown_; }
    void RevealUpTo(int rows) {
        if (rows <= shown_) return;
        beginInsertRows({}, shown_, rows - 1);
        shown_ = rows;
        endInsertRows();
    }
    void RowsRemoving(int first, int last) { beginRemoveRows({}, first, last); }
    void RowsRemoved(int rows) {
        shown_ = rows;
        endRemoveRows();
    }
    void CellChanged(int col, int row) {
        if (row >= shown_) return;  // the view reads it when the row is revealed
        QModelIndex i = index(row, col);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
    void RowChanged(int row) {
        if (row >= rowCount({})) return;  // the view reads it when the row is shown
        emit dataChanged(index(row, 0), index(row, grid_->ColCount() - 1), {Qt::ForegroundRole});
    }

private:
    StringGrid* grid_;
    int shown_;
};

// The first column, 35 pixels wide, holds the row numbers ("00001*"): drawn with a
// pixel of margin instead of the style's three on each side, so that they fit whole.
class NumberDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kMargin = 1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);  // the row's look
        const bool selected = item.state.testFlag(QStyle::State_Selected);
        style->drawItemText(painter, item.rect.adjusted(kMargin, 0, -kMargin, 0),
                            static_cast<int>(item.displayAlignment), item.palette,
                            item.state.testFlag(QStyle::State_Enabled), text,
                            selected ? QPalette::HighlightedText : QPalette::Text);
    }
};

// The grids hold columns beyond their visible width (paths, roots, command lines) that
// the user never sees: the view never scrolls sideways, and the keyboard moves rows
// only: Home and End go to the first and the last row, the arrows, Page Up and Page
// Down by rows, and Left, Right and Tab take no visible column out of view (Tab leaves
// the grid for the next control).
class GridView : public QTableView {
public:
    GridView(QWidget* parent, StringGrid* grid) : QTableView(parent), grid_(grid) {
        QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int at) {
            if (at != 0) horizontalScrollBar()->setValue(0);
        });
    }
    std::function<void()> onShown;
    // While a press is handled: the row it made current, whose click is raised once
    // the view has also selected it.
    bool pressing = false;
    int pressedRow = -1;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        if (index.isValid()) QTableView::scrollTo(model()->index(index.row(), 0), hint);
        horizontalScrollBar()->setValue(0);
    }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const int rows = model()->rowCount();
        if (rows > 0 && action == MoveHome) return model()->index(0, 0);
        if (rows > 0 && action == MoveEnd) return model()->index(rows - 1, 0);
        const QModelIndex to = QTableView::moveCursor(action, modifiers);
        return to.isValid() ? model()->index(to.row(), 0) : to;
    }
    void mousePressEvent(QMouseEvent* event) override;
    // The wheel moves the current row, a notch a row, as the arrow keys do; it does
    // not only scroll the view.
    void wheelEvent(QWheelEvent* event) override {
        event->accept();
        wheelRest_ += event->angleDelta().y();
        const int notches = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
        wheelRest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
        if (notches != 0) grid_->MoveRowBy(-notches);
    }
    void showEvent(QShowEvent* event) override {
        QTableView::showEvent(event);
        // Runs after the current step has finished arranging the window.
        QTimer::singleShot(0, this, [this] {
            if (onShown) onShown();
        });
    }

private:
    StringGrid* grid_;
    int wheelRest_ = 0;  // a fine-grained wheel's turn short of a notch
};

class StringGrid::Impl {
public:
    std::unique_ptr<GridModel> model;
    // A hidden grid (made without a parent) owns its view; a shown one's belongs to
    // the form. Declared after the model, so an owned view goes first.
    std::unique_ptr<GridView> ownView;
    GridView* view = nullptr;
    bool syncing = false;
    // Appending row after row, each with a message pump between, would have the view
    // lay out all its rows on every pump. New rows are revealed to the view at most
    // once per interval instead, and at once before anything uses the view's rows.
    static constexpr int kRevealIntervalMs = 40;
    QTimer revealTimer;
    QElapsedTimer sinceReveal;
    void Reveal(StringGrid* grid) {
        revealTimer.stop();
        if (grid->RowCount() <= model->Shown()) return;
        sinceReveal.start();
        model->RevealUpTo(grid->RowCount());
    }
    std::vector<int> rowColors;         // only as long as the last coloured row needs
    std::vector<std::string> rowHints;  // likewise
};

namespace {
// Runs `react` when the watched widget is hidden by code.
class HideWatch : public QObject {
public:
    HideWatch(QObject* parent, std::function<void()> react)
        : QObject(parent), react_(std::move(react)) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::HideToParent) react_();
        return false;
    }

private:
    std::function<void()> react_;
};
}  // namespace

void GridView::mousePressEvent(QMouseEvent* event) {
    const int before = grid_->Row();
    const QModelIndex hit = indexAt(event->position().toPoint());
    // The view selects the pressed row only after making it current. A click handler
    // may wait a long time (a preview going on from the clicked row), so it runs once
    // the press is done and the row is lit, not in between.
    pressing = true;
    pressedRow = -1;
    QTableView::mousePressEvent(event);
    pressing = false;
    if (pressedRow >= 0)
        grid_->ClickRow(pressedRow);
    else if (hit.isValid() && hit.row() == before && grid_->Row() == before)
        grid_->ClickRow(before);
}

StringGrid::StringGrid(Control* parent, int colCount, int rowCount)
    : Control(nullptr), colCount_(colCount), impl_(std::make_unique<Impl>()) {
    rows_.resize(static_cast<size_t>(std::max(1, rowCount)));
    if (QWidget* into = WidgetOf(parent)) {
        // The parent widget deletes its view; a grid without one deletes it itself.
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): see the destructor
        impl_->view = new GridView(into, this);
    } else {
        impl_->ownView = std::make_unique<GridView>(nullptr, this);
        impl_->view = impl_->ownView.get();
    }
    widget_ = impl_->view;
    impl_->model = std::make_unique<GridModel>(this);
    QTableView* view = impl_->view;
    view->setObjectName("grid");
    view->setModel(impl_->model.get());
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionsMovable(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTabKeyNavigation(false);
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the view owns it
    view->setItemDelegateForColumn(0, new NumberDelegate(view));
    view->setCurrentIndex(impl_->model->index(0, 0));
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged,
                     [this](const QModelIndex& current, const QModelIndex&) {
                         if (impl_->syncing || !current.isValid()) return;
                         if (impl_->view->pressing) {
                             impl_->view->pressedRow = current.row();
                             return;
                         }
                         if (current.row() != row_) UserSelect(current.row());
                     });
    impl_->view->onShown = [this] { UpdateScrollBar(); };
    impl_->revealTimer.setSingleShot(true);
    QObject::connect(&impl_->revealTimer, &QTimer::timeout, [this] {
        impl_->Reveal(this);
        UpdateScrollBar();
    });
}

StringGrid::~StringGrid() = default;

int StringGrid::RowCount() const { return static_cast<int>(rows_.size()); }

void StringGrid::SetRowCount(int count) {
    count = std::max(1, count);
    int old = RowCount();
    if (count > old) {
        rows_.resize(static_cast<size_t>(count));
        const int interval = Impl::kRevealIntervalMs;
        if (!impl_->sinceReveal.isValid() || impl_->sinceReveal.elapsed() >= interval)
            impl_->Reveal(this);
        else if (!impl_->revealTimer.isActive())
            impl_->revealTimer.start(interval - static_cast<int>(impl_->sinceReveal.elapsed()));
    } else if (count < old) {
        impl_->Reveal(this);
        impl_->syncing = true;
        impl_->model->RowsRemoving(count, old - 1);
        rows_.resize(static_cast<size_t>(count));
        if (impl_->rowColors.size() > rows_.size()) impl_->rowColors.resize(rows_.size());
        if (impl_->rowHints.size() > rows_.size()) impl_->rowHints.resize(rows_.size());
        impl_->model->RowsRemoved(count);
        if (row_ >= count) row_ = count - 1;
        impl_->view->setCurrentIndex(impl_->model->index(row_, 0));
        impl_->syncing = false;
    }
    UpdateScrollBar();
}

const std::string& StringGrid::Cell(int col, int row) const {
    if (row < 0 || row >= RowCount() || col < 0) return emptyCell;
    const auto& cells = rows_[static_cast<size_t>(row)];
    return static_cast<size_t>(col) < cells.size() ? cells[static_cast<size_t>(col)] : emptyCell;
}

void StringGrid::SetCell(int col, int row, const std::string& text) {
    if (row < 0 || row >= RowCount() || col < 0 || col >= colCount_) return;
    auto& cells = rows_[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= cells.size()) {
        if (text.empty()) return;  // never-written cells read as empty already
        cells.resize(static_cast<size_t>(col) + 1);
    }
    cells[static_cast<size_t>(col)] = text;
    impl_->model->CellChanged(col, row);
}

void StringGrid::SetRow(int row) {
    impl_->Reveal(this);
    if (row < 0 || row >= RowCount() || row == row_) return;
    row_ = row;
    impl_->syncing = true;
    impl_->view->setCurrentIndex(impl_->model->index(row, 0));
    impl_->view->scrollTo(impl_->model->index(row, 0));
    impl_->syncing = false;
    if (OnClick) OnClick();
}

void StringGrid::ClickRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    impl_->Reveal(this);
    if (row != row_) {
        row_ = row;
        impl_->syncing = true;
        impl_->view->setCurrentIndex(impl_->model->index(row, 0));
        impl_->syncing = false;
    }
    Guard([this] {
        if (OnClick) OnClick();
    });
}

void StringGrid::MoveRowBy(int rows) {
    impl_->Reveal(this);
    const int row = std::clamp(row_ + rows, 0, RowCount() - 1);
    if (row == row_) return;
    impl_->syncing = true;
    impl_->view->setCurrentIndex(impl_->model->index(row, 0));
    impl_->view->scrollTo(impl_->model->index(row, 0));
    impl_->syncing = false;
    UserSelect(row);
}

void StringGrid::UserSelect(int row) {
    row_ = row;
    Guard([this] {
        if (OnClick) OnClick();
    });
}

void StringGrid::SetRowColor(int row, int rgb) {
    if (row < 0 || row >= RowCount()) return;
    auto& colors = impl_->rowColors;
    if (static_cast<size_t>(row) >= colors.size()) {
        if (rgb < 0) return;
        colors.resize(static_cast<size_t>(row) + 1, -1);
    }
    colors[static_cast<size_t>(row)] = rgb < 0 ? -1 : rgb;
    impl_->model->RowChanged(row);
}

int StringGrid::RowColor(int row) const {
    const auto& colors = impl_->rowColors;
    return row >= 0 && static_cast<size_t>(row) < colors.size() ? colors[static_cast<size_t>(row)]
                                                                : -1;
}

void StringGrid::SetRowHint(int row, const std::string& hint) {
    if (row < 0 || row >= RowCount()) return;
    auto& hints = impl_->rowHints;
    if (static_cast<size_t>(row) >= hints.size()) {
        if (hint.empty()) return;
        hints.resize(static_cast<size_t>(row) + 1);
    }
    hints[static_cast<size_t>(row)] = hint;
}

const std::string& StringGrid::RowHint(int row) const {
    const auto& hints = impl_->rowHints;
    return row >= 0 && static_cast<size_t>(row) < hints.size() ? hints[static_cast<size_t>(row)]
                                                               : emptyCell;
}

void StringGrid::SetColWidth(int col, int width) { impl_->view->setColumnWidth(col, width); }
int StringGrid::ColWidth(int col) const { return impl_->view->columnWidth(col); }

void StringGrid::AttachScrollBar(ScrollBar* bar) {
    bar_ = bar;
    QScrollBar* inner = impl_->view->verticalScrollBar();
    auto* outer = static_cast<QScrollBar*>(bar->Widget());
    impl_->view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(inner, &QScrollBar::rangeChanged, outer, &QScrollBar::setRange);
    QObject::connect(inner, &QScrollBar::valueChanged, outer, &QScrollBar::setValue);
    QObject::connect(outer, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    outer->setRange(inner->minimum(), inner->maximum());
    outer->setPageStep(inner->pageStep());
    // A step that hides the bar while the grid stays in view: the bar is checked again
    // once the step has finished arranging the window.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): `outer` owns it
    outer->installEventFilter(new HideWatch(outer, [this] {
        if (Visible()) QTimer::singleShot(0, impl_->view, [this] { UpdateScrollBar(); });
    }));
}

void StringGrid::UpdateScrollBar() {
    if (!bar_ || !Visible()) return;
    int rowHeight = impl_->view->verticalHeader()->defaultSectionSize();
    int fitting = rowHeight > 0 ? impl_->view->viewport()->height() / rowHeight : 0;
    if (!impl_->view->isVisible()) fitting = Height() / std::max(1, rowHeight);
    bool needed = RowCount() > fitting;
    if (needed != bar_->Visible()) bar_->SetVisible(needed);
    if (needed) bar_->Widget()->raise();
}

void StringGrid::SetRightToLeft(bool rtl) {
    // Mirrored columns only where the user's language reads right to left.
    if (rtl && QGuiApplication::layoutDirection() == Qt::RightToLeft)
        impl_->view->setLayoutDirection(Qt::RightToLeft);
}

}  // namespace vk
