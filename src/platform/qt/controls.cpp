/*
 * Wraps Qt widgets as a form, buttons, texts, lists, a slider, a gauge and a grid, with
 * std::string texts and callback members for events. Where a control keeps state of its own
 * (lines, items, a value, cells, a current row), that state answers queries and the widget is a
 * display brought into step with it. User input arrives as Qt signals or events, passes through a
 * member such as Select, Store or UserSelect, and raises the handler inside Guard; setters called
 * by code raise it directly or not at all. Signals are blocked, or a flag is set, while such a
 * setter moves a widget, so that one change is not reported twice. The list box and the grid hand
 * new rows to their views in batches, so a view can lag some tens of milliseconds behind the
 * state.
 */
#include "platform/qt/controls.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"

namespace vk {

namespace {
// For display only: a text that went through here may differ from the bytes given, so controls
// that must return the exact bytes keep them apart from the widget.
QString Q(const std::string& text) { return QString::fromStdString(DisplayText(text)); }

QWidget* WidgetOf(Control* parent) { return parent ? parent->Widget() : nullptr; }
}  // namespace

// ---- Control ---------------------------------------------------------------

Control::Control(QWidget* widget) : widget_(widget) {}

// The exceptions are Form and a StringGrid without a parent, whose destructors delete their widget
// themselves.
Control::~Control() = default;  // Qt's parent owns the widget

// visible_ records what was asked for. The widget's own isVisible would also be false while the
// window around it is hidden.
void Control::SetVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
}

bool Control::Enabled() const { return widget_->isEnabled(); }
void Control::SetEnabled(bool enabled) {
    // A disabled control that had the focus leaves the window without a focused
    // control; the toolkit would hand the focus on to the next one, where a key meant
    // for nothing (Space) would press a button.
    if (!enabled && widget_->hasFocus()) widget_->clearFocus();
    widget_->setEnabled(enabled);
}
int Control::Left() const { return widget_->x(); }
int Control::Top() const { return widget_->y(); }
int Control::Width() const { return widget_->width(); }
int Control::Height() const { return widget_->height(); }
void Control::SetLeft(int left) { widget_->move(left, widget_->y()); }
void Control::SetTop(int top) { widget_->move(widget_->x(), top); }
void Control::SetWidth(int width) { widget_->resize(width, widget_->height()); }
void Control::SetHeight(int height) { widget_->resize(widget_->width(), height); }
void Control::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
}
void Control::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
bool Control::Focused() const { return widget_->hasFocus(); }

// ---- Form ------------------------------------------------------------------

namespace {
// The local files of a drag. The bytes come from the URL's percent-encoding:
// QUrl::toLocalFile with QFile::encodeName would turn a name that is no UTF-8 into
// another name.
std::vector<std::string> DroppedPaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == "localhost")) continue;
        // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and decoding the
        // percent signs afterwards gives back the raw bytes: "%FF" becomes the single byte 0xFF.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!path.isEmpty()) paths.push_back(path.toStdString());
    }
    return paths;
}
}  // namespace

// The top-level widget behind a Form: turns Qt's close and drag events into the form's callbacks.
// It keeps a bare pointer, so the Form must outlive it, which holds because the Form deletes it.
class FormWidget : public QWidget {
public:
    explicit FormWidget(Form* form) : form_(form) { setAcceptDrops(true); }

protected:
    // OnClose returns nothing that is looked at here, so it cannot keep the window open: the event
    // is accepted and the event loop told to quit after it.
    void closeEvent(QCloseEvent* event) override {
        Guard([this] {
            if (form_->OnClose) form_->OnClose();
        });
        event->accept();
        QCoreApplication::quit();
    }

    void dragEnterEvent(QDragEnterEvent* event) override { Take(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Take(event); }
    // The paths are copied into the lambda now, because the mime data belongs to the drag and
    // cannot be read once this handler has returned. With the widget as the timer's context, the
    // call is dropped if the widget is destroyed first.
    void dropEvent(QDropEvent* event) override {
        if (!Take(event)) return;
        // Added after the drop event: a folder add takes long, and the dragging program
        // waits for the drop to end.
        QTimer::singleShot(0, this, [this, paths = DroppedPaths(event->mimeData())] {
            Guard([this, &paths] { form_->OnDrop(paths); });
        });
    }

private:
    // Takes a drag of local files while the form can take one. Always as a copy: a file
    // manager removes the files of a drop that was taken as a move.
    bool Take(QDropEvent* event) {
        // Enter, move and drop events all derive from QDropEvent, so one check serves the three.
        // CanDrop is asked again on each of them, so its answer may change in the middle of a
        // drag; a form without CanDrop takes drops whenever OnDrop is set.
        bool take = false;
        Guard([&] {
            take = form_->OnDrop && !DroppedPaths(event->mimeData()).empty() &&
                   (!form_->CanDrop || form_->CanDrop());
        });
        if (take) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return take;
    }

    Form* form_;
};

class Form::Impl {};

Form::Form() : Control(new FormWidget(this)), impl_(nullptr) {
    widget_->setObjectName("form");
    // With CustomizeWindowHint the window gets only the decorations listed here, which leaves out
    // a maximize button.
    widget_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowCloseButtonHint);
    // A top-level widget starts hidden, and ShowWindow sets this to true together with showing it.
    visible_ = false;
}

// The form's widget has no parent, so it is deleted here, and the widgets made inside it go with
// it. Controls on the form must not touch their widget after this point.
Form::~Form() { delete widget_; }

void Form::SetCaption(const std::string& caption) { widget_->setWindowTitle(Q(caption)); }
// Read back from the window, so it is the text as shown, with any bytes that Q replaced already
// replaced.
std::string Form::Caption() const { return widget_->windowTitle().toStdString(); }

void Form::SetFixedClientSize(int width, int height) { widget_->setFixedSize(width, height); }

void Form::CentreOnScreen() {
    // Uses the widget's present size, so the size has to be set first. On an available area 1920
    // pixels wide, a form of 600 gets its left edge at 960 - 300 = 660 from the left of that area.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    widget_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, widget_->size(),
                                             screen->availableGeometry()));
}

void Form::ShowWindow() {
    visible_ = true;
    widget_->show();
}

// Takes the same way as the window's close button: closeEvent raises OnClose and then ends the
// event loop.
void Form::Close() { widget_->close(); }

bool Form::Active() const { return widget_->isActiveWindow(); }

// ---- Panel -----------------------------------------------------------------

Panel::Panel(Control* parent, const std::string& skinName)
    : Control(new QWidget(WidgetOf(parent))) {
    // The object name is what a style sheet rule of the form #name matches, so the name passed in
    // decides which part of the skin applies.
    widget_->setObjectName(QString::fromStdString(skinName));
    // Makes the style sheet's background be painted for this otherwise empty widget.
    widget_->setAttribute(Qt::WA_StyledBackground, true);
}

// ---- Picture ---------------------------------------------------------------

class Picture::Impl {
public:
    // Kept beside the label's pixmap so that PixelAt and CopyRectFrom can read single pixels
    // without converting a pixmap back.
    QImage image;
};

Picture::Picture(Control* parent) : Control(new QLabel(WidgetOf(parent))), impl_(new Impl) {
    auto* label = static_cast<QLabel*>(widget_);
    // The image is shown unscaled from the top left corner; what is larger than the label is cut
    // off at the right and bottom.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setScaledContents(false);
    label->setObjectName("picture");
}

Picture::~Picture() { delete impl_; }

// The data is decoded into a local image as BMP only, whatever the file is called. When decoding
// fails, the throw comes before anything is stored, so the picture shown before stays.
void Picture::LoadFromFile(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()), "BMP"))
        throw Error("Bitmap image is not valid");
    impl_->image = image;
    static_cast<QLabel*>(widget_)->setPixmap(QPixmap::fromImage(image));
}

bool Picture::Empty() const { return impl_->image.isNull(); }
int Picture::ImageWidth() const { return impl_->image.width(); }
int Picture::ImageHeight() const { return impl_->image.height(); }

// Pixels outside the source stay black: copying 10 columns from left 95 of an image 100 wide gives
// 5 copied columns and 5 black ones. The result is built in a separate image, so the source may be
// this same picture. A width or height of 0 leaves the picture Empty.
void Picture::CopyRectFrom(const Picture& source, int left, int top, int width, int height) {
    QImage target(width, height, QImage::Format_RGB32);
    target.fill(Qt::black);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (source.impl_->image.valid(left + x, top + y))
                target.setPixel(x, y, source.impl_->image.pixel(left + x, top + y));
    impl_->image = target;
    static_cast<QLabel*>(widget_)->setPixmap(QPixmap::fromImage(target));
}

// The result is 0xRRGGBB with the alpha byte masked off, so opaque red, 0xFFFF0000, comes back as
// 0xFF0000. A point outside the image gives 0, which cannot be told from a black pixel.
unsigned Picture::PixelAt(int x, int y) const {
    if (!impl_->image.valid(x, y)) return 0;
    return impl_->image.pixel(x, y) & 0xFFFFFFu;
}

// ---- Button ----------------------------------------------------------------

Button::Button(Control* parent, const std::string& caption)
    : Control(new QPushButton(Q(caption), WidgetOf(parent))) {
    widget_->setObjectName("button");
    // The lambda holds a pointer to this Button, so the Button has to live as long as its widget
    // can still be clicked. OnClick is looked up at each click and may be set or replaced later.
    QObject::connect(static_cast<QPushButton*>(widget_), &QPushButton::clicked, [this] {
        Guard([this] {
            if (OnClick) OnClick();
        });
    });
}

// Comes from the widget, so it is the caption as displayed. A Label differs: it keeps the bytes it
// was given in caption_.
std::string Button::Caption() const {
    return static_cast<QPushButton*>(widget_)->text().toStdString();
}

void Button::SetCaption(const std::string& caption) {
    static_cast<QPushButton*>(widget_)->setText(Q(caption));
}

void Button::SetHint(const std::string& hint) {
    hint_ = hint;
    std::string shown = hint;
    // A carriage return is the line break within a hint, while the tooltip needs a newline: "a\rb"
    // shows as two lines. hint_ keeps the text unchanged.
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    widget_->setToolTip(Q(shown));
}

void Button::SetHandCursor() { widget_->setCursor(Qt::PointingHandCursor); }

// Raises OnClick without going through the widget, so the button is not seen to go down. A hidden
// or disabled button ignores it, as the user could not press it either.
void Button::Click() {
    if (!Visible() || !Enabled()) return;
    Guard([this] {
        if (OnClick) OnClick();
    });
}

// ---- Label -----------------------------------------------------------------

class LabelWidget : public QLabel {
public:
    LabelWidget(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    // Switched on by Label::SetAlignRight. From then on paintEvent draws the text itself, because
    // QLabel cannot shorten a text.
    bool elideMiddle = false;

    // The area the text may fill: the inside of the frame less the margin. Both the shortening and
    // the drawing use it, so that they agree on the width.
    QRect TextRect() const {
        const int m = margin();
        return contentsRect().adjusted(m, m, -m, -m);
    }
    // Worked out from the present width and font each time, so the result changes when the label
    // is resized. A text that fits comes back whole; otherwise an ellipsis replaces its middle and
    // both ends stay readable.
    QString Shown() const {
        if (!elideMiddle) return text();
        return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!elideMiddle) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawFrame(&painter);  // the skin's frame and background
        style()->drawItemText(&painter, TextRect(), static_cast<int>(alignment()), palette(),
                              isEnabled(), Shown(), foregroundRole());
    }
};

Label::Label(Control* parent, const std::string& caption)
    : Control(new LabelWidget(Q(caption), WidgetOf(parent))), caption_(caption) {
    auto* label = static_cast<QLabel*>(widget_);
    label->setObjectName("label");
    label->setFrameShape(QFrame::Box);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The skin's padding is the only space beside the text: a framed label would
    // otherwise add half an "x" more, which the longest captions do not have.
    label->setIndent(0);
}

// The widget gets the displayable form only, so caption_ is the one place where the exact bytes
// remain.
void Label::SetCaption(const std::string& caption) {
    caption_ = caption;
    static_cast<QLabel*>(widget_)->setText(Q(caption));
}

void Label::SetAlignRight() {
    auto* label = static_cast<LabelWidget*>(widget_);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The hand-drawn text is not read as markup, so the label must not detect rich text in it
    // either.
    label->setTextFormat(Qt::PlainText);
    label->elideMiddle = true;
    // Setting elideMiddle is a plain assignment that Qt does not notice, so the repaint has to be
    // asked for.
    label->update();
}

std::string Label::ShownText() const {
    return static_cast<LabelWidget*>(widget_)->Shown().toStdString();
}

// ---- ListBox ---------------------------------------------------------------

// The list box's widget. A list view lays out all its items again after each
// insertion and before it scrolls, so a line, a selection and a message pump per
// item (a folder scan reports every folder) would take time growing with the square
// of the lines. While the list is on screen, lines and selections that follow each
// other quickly reach the widget in batches, at most one interval apart.
class ListBoxWidget : public QListWidget {
public:
    static constexpr int kIntervalMs = 40;

    explicit ListBoxWidget(QWidget* parent) : QListWidget(parent) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Apply(); });
    }
    // Lines and a selection still waiting are dropped with the rest; otherwise the timer would put
    // old lines into the emptied list.
    void Clear() {
        timer_.stop();
        pending_.clear();
        pendingIndex_.reset();
        clear();
    }
    void Append(const QString& line) {
        pending_ << line;
        Schedule();
    }
    void Select(int index) {
        pendingIndex_ = index;
        Schedule();
    }
    // The current row, as it is once everything pending has been applied.
    int Current(int count) const {
        // The caller passes its own line count, since the widget may not have all lines yet. With
        // 10 lines in the widget, 3 waiting and row 12 selected, a count of 13 gives 12. An index
        // beyond the count gives -1, the same as the widget reports after being given such a row.
        if (!pendingIndex_) return currentRow();
        return *pendingIndex_ >= 0 && *pendingIndex_ < count ? *pendingIndex_ : -1;
    }

private:
    // Applies at once when the list is not on screen, on the first call, or when the last batch is
    // at least 40 ms old. Otherwise the timer covers the rest of the interval: 15 ms after a batch
    // it is set to 25 ms. A running timer is left alone, because restarting it for each line would
    // put off the batch as long as lines keep coming.
    void Schedule() {
        if (!isVisible() || !sinceApply_.isValid() || sinceApply_.elapsed() >= kIntervalMs)
            Apply();
        else if (!timer_.isActive())
            timer_.start(kIntervalMs - static_cast<int>(sinceApply_.elapsed()));
    }
    void Apply() {
        timer_.stop();
        sinceApply_.start();
        // Lines go in before the selection is applied, because the selected row may be one of
        // them.
        if (!pending_.isEmpty()) {
            addItems(pending_);
            pending_.clear();
        }
        if (pendingIndex_) {
            const int index = *pendingIndex_;
            // Reset before the row is set, so that anything run by the change of row already gets
            // the widget's own row from Current.
            pendingIndex_.reset();
            setCurrentRow(index);
            // item returns null for an index outside the list, -1 for no selection included, and
            // then there is nothing to scroll to.
            if (QListWidgetItem* line = item(index)) scrollToItem(line);
        }
    }

    QTimer timer_;
    QElapsedTimer sinceApply_;
    QStringList pending_;
    std::optional<int> pendingIndex_;
};

ListBox::ListBox(Control* parent) : Control(new ListBoxWidget(WidgetOf(parent))) {
    auto* list = static_cast<QListWidget*>(widget_);
    list->setObjectName("listbox");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one line and use its height for the others, which matters with many
    // thousands of them.
    list->setUniformItemSizes(true);
}

void ListBox::Clear() {
    lines_.clear();
    static_cast<ListBoxWidget*>(widget_)->Clear();
}

void ListBox::Add(const std::string& line) {
    // Stored at once, while the widget may get the line later; Item and Count therefore never have
    // to wait for a batch.
    lines_.push_back(line);
    static_cast<ListBoxWidget*>(widget_)->Append(Q(line));
}

// The reference points into the list's own storage, so it must not be used after Clear.
const std::string& ListBox::Item(int index) const {
    if (index < 0 || index >= Count())
        throw Error("List index out of bounds (" + IntToStr(index) + ")");
    return lines_[static_cast<size_t>(index)];
}

int ListBox::ItemIndex() const { return static_cast<ListBoxWidget*>(widget_)->Current(Count()); }

void ListBox::SetItemIndex(int index) { static_cast<ListBoxWidget*>(widget_)->Select(index); }

// ---- ComboBox --------------------------------------------------------------

ComboBox::ComboBox(Control* parent) : Control(new QComboBox(WidgetOf(parent))) {
    auto* box = static_cast<QComboBox*>(widget_);
    box->setObjectName("combobox");
    box->setEditable(false);
    // Changes made by code block the widget's signals, so what arrives here is the user's choice.
    QObject::connect(box, &QComboBox::currentIndexChanged,
                     [this](int index) { Select(index, true); });
}

// Raises no OnChange, even when an item was selected before.
void ComboBox::Clear() {
    items_.clear();
    index_ = -1;
    QSignalBlocker block(widget_);
    static_cast<QComboBox*>(widget_)->clear();
}

void ComboBox::Add(const std::string& item) {
    items_.push_back(item);
    auto* box = static_cast<QComboBox*>(widget_);
    // Qt selects the first item added to an empty box by itself. The blocker keeps that from
    // arriving as a user's choice, and the setCurrentIndex below undoes it.
    QSignalBlocker block(box);
    box->addItem(Q(item));
    box->setCurrentIndex(index_);  // adding never selects
}

const std::string& ComboBox::Item(int index) const {
    if (index < 0 || index >= Count())
        throw Error("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<size_t>(index)];
}

void ComboBox::SetItemIndex(int index) { Select(index, false); }

std::string ComboBox::Text() const {
    return index_ >= 0 ? items_[static_cast<size_t>(index_)] : "";
}

void ComboBox::SetDropDownCount(int count) {
    static_cast<QComboBox*>(widget_)->setMaxVisibleItems(count);
}

// An index outside the items means no selection and becomes -1. The texts are compared, not the
// indexes: going from one item to another with the same text moves index_ but raises no OnChange.
void ComboBox::Select(int index, bool byUser) {
    if (index < 0 || index >= Count()) index = -1;
    std::string before = Text();
    index_ = index;
    {
        QSignalBlocker block(widget_);
        static_cast<QComboBox*>(widget_)->setCurrentIndex(index);
    }
    if (Text() == before || !OnChange) return;
    // A user's choice comes in through a Qt signal, so the handler runs in Guard. Called from code
    // it runs bare, and whatever it throws reaches the caller of SetItemIndex.
    if (byUser)
        Guard(OnChange);
    else
        OnChange();
}

// ---- TrackBar --------------------------------------------------------------

TrackBar::TrackBar(Control* parent, int min, int max, int value)
    : Control(new QSlider(Qt::Horizontal, WidgetOf(parent))), min_(min), max_(max), value_(value) {
    auto* slider = static_cast<QSlider*>(widget_);
    slider->setObjectName("trackbar");
    slider->setRange(min, max);
    // The start value is set before the signal is connected, so building the control raises no
    // OnChange.
    slider->setValue(value);
    slider->setPageStep(0);  // a click beside the thumb does not move it
    slider->setSingleStep(1);
    // The slider never takes the keyboard focus, so a click on it leaves the focus where it was
    // and arrow keys do not move it.
    slider->setFocusPolicy(Qt::NoFocus);
    QObject::connect(slider, &QSlider::valueChanged, [this](int v) { Store(v, true); });
}

void TrackBar::SetValue(int value) { Store(value, false); }

// The common way for the user's drag and for SetValue. With a range of 0 to 100, 150 is stored as
// 100, and a second 150 is then no change and raises nothing. value_ is set before OnChange, so
// the handler reads the new value.
void TrackBar::Store(int value, bool byUser) {
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    {
        // Without the blocker, setting the slider from code would enter Store again as if the user
        // had moved it.
        QSignalBlocker block(widget_);
        static_cast<QSlider*>(widget_)->setValue(value);
    }
    if (!OnChange) return;
    if (byUser)
        Guard(OnChange);
    else
        OnChange();
}

// ---- Gauge -----------------------------------------------------------------

Gauge::Gauge(Control* parent) : Control(new QProgressBar(WidgetOf(parent))) {
    auto* bar = static_cast<QProgressBar*>(widget_);
    bar->setObjectName("gauge");
    bar->setTextVisible(false);
    bar->setAlignment(Qt::AlignCenter);
    Redraw();
}

// Only pushes the value up to the new minimum and leaves the maximum alone, so the range may be
// empty for a while between SetMin and SetMax; Redraw copes with that.
void Gauge::SetMin(int min) {
    min_ = min;
    value_ = std::max(value_, min_);
    Redraw();
}

void Gauge::SetMax(int max) {
    max_ = max;
    value_ = std::min(value_, max_);
    Redraw();
}

void Gauge::SetValue(int value) {
    // std::clamp requires the lower bound not to exceed the upper one. With min_ 5 and max_ 0 the
    // upper bound becomes 5, and so does the value.
    value_ = std::clamp(value, min_, std::max(min_, max_));
    Redraw();
}

void Gauge::SetHint(const std::string& hint) {
    // A hint or text set again and again during progress reaches the widget only when it differs.
    if (hint == hint_) return;
    hint_ = hint;
    widget_->setToolTip(Q(hint));
}

void Gauge::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    auto* bar = static_cast<QProgressBar*>(widget_);
    // The text serves as the bar's format, in which Qt replaces %p, %v and %m; a percent sign
    // followed by anything else is shown as it is.
    bar->setFormat(Q(text));
    bar->setTextVisible(!text.empty());
}

void Gauge::Redraw() {
    auto* bar = static_cast<QProgressBar*>(widget_);
    if (max_ <= min_) {
        bar->setRange(0, 1);  // an empty range would show a busy indicator
        bar->setValue(0);
    } else {
        // The range goes first, because the bar ignores a value outside the range it has at that
        // moment.
        bar->setRange(min_, max_);
        bar->setValue(value_);
    }
}

// ---- ScrollBar -------------------------------------------------------------

ScrollBar::ScrollBar(Control* parent) : Control(new QScrollBar(Qt::Vertical, WidgetOf(parent))) {
    widget_->setObjectName("scrollbar");
}

// ---- StringGrid ------------------------------------------------------------

namespace {
// What the grid's getters return a reference to when there is no such cell or hint; being static,
// it stays valid after the call.
const std::string emptyCell;
}

// The view learns of new rows in batches (see StringGrid::Impl::Reveal); until then
// the model reports only the rows it has revealed.
class GridModel : public QAbstractTableModel {
public:
    // Takes the grid's row count at once, so the grid must have sized its rows before it makes the
    // model.
    explicit GridModel(StringGrid* grid) : grid_(grid), shown_(grid->RowCount()) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : grid_->ColCount();
    }
    // Nothing is copied into the model: each request reads the grid's present cell, hint or
    // colour. Hint and colour belong to the row, so every column gives the same answer. An empty
    // QVariant leaves the matter to the skin.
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
    // Qt takes the first and the last new row, both included: going from 5 rows to 8 announces
    // rows 5 to 7. The count changes between begin and end, as the view expects.
    void RevealUpTo(int rows) {
        if (rows <= shown_) return;
        beginInsertRows({}, shown_, rows - 1);
        shown_ = rows;
        endInsertRows();
    }
    // Has to be followed by RowsRemoved, with the grid's rows cut between the two calls; the view
    // must not be used in between.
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

    // The style first draws the cell with its text taken out, which gives background and
    // selection; the text is then drawn on top. With a margin of 1, 33 of the 35 pixels are left
    // for the number instead of 29.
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
// only, so End, Home, Right or Tab cannot take the visible columns out of view.
class GridView : public QTableView {
public:
    GridView(QWidget* parent, StringGrid* grid) : QTableView(parent), grid_(grid) {
        // Catches every way of scrolling sideways. Setting 0 raises the signal once more with 0,
        // and there it ends.
        QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int at) {
            if (at != 0) horizontalScrollBar()->setValue(0);
        });
    }
    std::function<void()> onShown;

    // Only the row is taken from the index: scrolling to a cell in a far column would move the
    // view sideways.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        if (index.isValid()) QTableView::scrollTo(model()->index(index.row(), 0), hint);
        horizontalScrollBar()->setValue(0);
    }

protected:
    // Qt works out the target cell and only its row is kept. End leads to the last column of the
    // same row, which becomes column 0 of that row, so nothing moves.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const QModelIndex to = QTableView::moveCursor(action, modifiers);
        return to.isValid() ? model()->index(to.row(), 0) : to;
    }
    void mousePressEvent(QMouseEvent* event) override;
    // The wheel moves the current row, a notch a row, as the arrow keys do; it does
    // not only scroll the view.
    void wheelEvent(QWheelEvent* event) override {
        // A full notch is 120 units, and smaller turns add up: three events of 50 make 150, which
        // is one notch with 30 kept for the next event. Division cuts toward zero, so this works
        // the same in both directions. Turning away from the user is positive and goes up, hence
        // the minus sign.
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
    GridView* view = nullptr;
    std::unique_ptr<GridModel> model;
    // Set while code moves the view's current row, so that the currentRowChanged handler does not
    // take the move for the user's.
    bool syncing = false;
    // Appending row after row, each with a message pump between, would have the view
    // lay out all its rows on every pump. New rows are revealed to the view at most
    // once per interval instead, and at once before anything uses the view's rows.
    static constexpr int kRevealIntervalMs = 40;
    QTimer revealTimer;
    QElapsedTimer sinceReveal;
    // Brings the view up to the grid's full row count. It leaves the scroll bar alone; callers
    // that need it checked do so themselves. The interval starts again only when there were rows
    // to reveal.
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
        // HideToParent is sent when the widget itself is hidden, not when its whole window goes.
        // Returning false below lets the event go on to the widget.
        if (event->type() == QEvent::HideToParent) react_();
        return false;
    }

private:
    std::function<void()> react_;
};
}  // namespace

// A press on another row changes the current row inside Qt's handler, which raises OnClick through
// UserSelect. A press on the row that is current already changes nothing there, so its click is
// raised here. Row and hit are taken beforehand, because that handler may run OnClick, which can
// change the rows or scroll. A press below the last row hits nothing and raises nothing.
void GridView::mousePressEvent(QMouseEvent* event) {
    int before = grid_->Row();
    QModelIndex hit = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    // A press that moved the current row has raised the click already.
    if (hit.isValid() && hit.row() == before && grid_->Row() == before) grid_->ClickRow(before);
}

StringGrid::StringGrid(Control* parent, int colCount, int rowCount)
    : Control(nullptr), colCount_(colCount), impl_(new Impl) {
    // The grid always has at least one row, so there is a row to be current from the start.
    rows_.resize(static_cast<size_t>(std::max(1, rowCount)));
    // The parent widget deletes its view; a grid without one deletes it itself.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): see the destructor
    impl_->view = new GridView(WidgetOf(parent), this);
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
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the view owns it
    view->setItemDelegateForColumn(0, new NumberDelegate(view));
    // Done before the connection below, so the first current row raises no OnClick.
    view->setCurrentIndex(impl_->model->index(0, 0));
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged,
                     [this](const QModelIndex& current, const QModelIndex&) {
                         // Changes made by code are skipped through the flag, and so is the loss
                         // of the current row, for which Qt passes an invalid index.
                         if (impl_->syncing || !current.isValid()) return;
                         if (current.row() != row_) UserSelect(current.row());
                     });
    impl_->view->onShown = [this] { UpdateScrollBar(); };
    impl_->revealTimer.setSingleShot(true);
    QObject::connect(&impl_->revealTimer, &QTimer::timeout, [this] {
        impl_->Reveal(this);
        UpdateScrollBar();
    });
}

// Reads widget_, so a grid must be destroyed before the widget it was made in. A view without a
// parent is deleted before the model it shows; a view with a parent outlives the model, and Qt
// lets go of a model that is destroyed.
StringGrid::~StringGrid() {
    if (!widget_->parentWidget()) delete widget_;  // a hidden grid owns its view
    impl_->model.reset();
    delete impl_;
}

int StringGrid::RowCount() const { return static_cast<int>(rows_.size()); }

void StringGrid::SetRowCount(int count) {
    count = std::max(1, count);
    int old = RowCount();
    if (count > old) {
        rows_.resize(static_cast<size_t>(count));
        const int interval = Impl::kRevealIntervalMs;
        // rows_ has its new size at once, but the view hears of it now only if the last reveal is
        // at least 40 ms old. Otherwise one timer is set for the rest, and later growth within
        // that time joins the same batch.
        if (!impl_->sinceReveal.isValid() || impl_->sinceReveal.elapsed() >= interval)
            impl_->Reveal(this);
        else if (!impl_->revealTimer.isActive())
            impl_->revealTimer.start(interval - static_cast<int>(impl_->sinceReveal.elapsed()));
    } else if (count < old) {
        // The model must show all old rows before some are removed, or the removal would name rows
        // the view never had. Going from 10 rows to 6 removes rows 6 to 9.
        impl_->Reveal(this);
        impl_->syncing = true;
        impl_->model->RowsRemoving(count, old - 1);
        rows_.resize(static_cast<size_t>(count));
        // Otherwise a row added again later would come back with the colour or hint of the removed
        // one.
        if (impl_->rowColors.size() > rows_.size()) impl_->rowColors.resize(rows_.size());
        if (impl_->rowHints.size() > rows_.size()) impl_->rowHints.resize(rows_.size());
        impl_->model->RowsRemoved(count);
        // The current row falls back to the last one left. This raises no OnClick, since syncing
        // is set.
        if (row_ >= count) row_ = count - 1;
        impl_->view->setCurrentIndex(impl_->model->index(row_, 0));
        impl_->syncing = false;
    }
    UpdateScrollBar();
}

const std::string& StringGrid::Cell(int col, int row) const {
    if (row < 0 || row >= RowCount() || col < 0) return emptyCell;
    // A row's cells reach only as far as the last column written, so a column beyond them reads as
    // empty.
    const auto& cells = rows_[static_cast<size_t>(row)];
    return static_cast<size_t>(col) < cells.size() ? cells[static_cast<size_t>(col)] : emptyCell;
}

// Cells outside the grid are ignored without an error. Writing column 3 of an untouched row makes
// the row 4 cells long.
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

// Selecting by code: raises OnClick once, and not at all when the row is current already or does
// not exist.
void StringGrid::SetRow(int row) {
    // The model has no valid index for a row it has not revealed, so the view could not be moved
    // to it.
    impl_->Reveal(this);
    if (row < 0 || row >= RowCount() || row == row_) return;
    row_ = row;
    impl_->syncing = true;
    impl_->view->setCurrentIndex(impl_->model->index(row, 0));
    impl_->view->scrollTo(impl_->model->index(row, 0));
    impl_->syncing = false;
    // Called without Guard, so what the handler throws reaches the caller of SetRow.
    if (OnClick) OnClick();
}

// Unlike SetRow it raises OnClick for the current row too, as a mouse click does.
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

// Stops at the first and last row: 5 up from row 2 gives row 0. At the edge nothing changes and
// OnClick is not raised. The view is moved with syncing set, and UserSelect then raises the one
// click.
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

// Expects the view to be on the row already. row_ is set before the handler runs, so that it reads
// the new row.
void StringGrid::UserSelect(int row) {
    row_ = row;
    Guard([this] {
        if (OnClick) OnClick();
    });
}

// A negative colour means none and is stored as -1. Colouring row 4 of a grid without colours
// makes 5 entries, the first four of them -1; clearing a row beyond the entries needs no memory at
// all.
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
    // The view is not told, because it asks for a tooltip only when it is about to show one.
    hints[static_cast<size_t>(row)] = hint;
}

const std::string& StringGrid::RowHint(int row) const {
    const auto& hints = impl_->rowHints;
    return row >= 0 && static_cast<size_t>(row) < hints.size() ? hints[static_cast<size_t>(row)]
                                                               : emptyCell;
}

void StringGrid::SetColWidth(int col, int width) { impl_->view->setColumnWidth(col, width); }
int StringGrid::ColWidth(int col) const { return impl_->view->columnWidth(col); }

// Hides the view's own scroll bar, which goes on working unseen, and ties it to the given one in
// both directions. This does not run in circles, as a scroll bar raises valueChanged only when its
// value really changes.
void StringGrid::AttachScrollBar(ScrollBar* bar) {
    bar_ = bar;
    QScrollBar* inner = impl_->view->verticalScrollBar();
    auto* outer = static_cast<QScrollBar*>(bar->Widget());
    impl_->view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QObject::connect(inner, &QScrollBar::rangeChanged, outer, &QScrollBar::setRange);
    QObject::connect(inner, &QScrollBar::valueChanged, outer, &QScrollBar::setValue);
    QObject::connect(outer, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    // The connections report later changes only, so the present range and page step are copied by
    // hand.
    outer->setRange(inner->minimum(), inner->maximum());
    outer->setPageStep(inner->pageStep());
    // A step that hides the bar while the grid stays in view: the bar is checked again
    // once the step has finished arranging the window.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): `outer` owns it
    outer->installEventFilter(new HideWatch(outer, [this] {
        if (Visible()) QTimer::singleShot(0, impl_->view, [this] { UpdateScrollBar(); });
    }));
}

// Shows the bar only when there are more rows than fit whole: with rows of 18 pixels, a height of
// 190 holds 10, so the eleventh row brings up the bar. It counts the grid's rows, including those
// not yet revealed to the view.
void StringGrid::UpdateScrollBar() {
    if (!bar_ || !Visible()) return;
    int rowHeight = impl_->view->verticalHeader()->defaultSectionSize();
    int fitting = rowHeight > 0 ? impl_->view->viewport()->height() / rowHeight : 0;
    // Before the view is on screen its viewport may not have been laid out, so the control's own
    // height is used.
    if (!impl_->view->isVisible()) fitting = Height() / std::max(1, rowHeight);
    bool needed = RowCount() > fitting;
    // Hiding the bar here also wakes the HideWatch. Its later call finds the bar as it should be
    // and changes nothing.
    if (needed != bar_->Visible()) bar_->SetVisible(needed);
    if (needed) bar_->Widget()->raise();
}

void StringGrid::SetRightToLeft(bool rtl) {
    // Mirrored columns only where the user's language reads right to left.
    if (rtl && QGuiApplication::layoutDirection() == Qt::RightToLeft)
        impl_->view->setLayoutDirection(Qt::RightToLeft);
}

// ---- Skin ------------------------------------------------------------------

void ApplySkin() {
    // Read from the resources built into the program. If it cannot be opened, the controls keep
    // Qt's standard look. The application object must exist before this is called.
    QFile file(":/skin.qss");
    if (file.open(QIODevice::ReadOnly)) qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

}  // namespace vk
