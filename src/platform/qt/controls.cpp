/*
 * Wraps toolkit widgets as the program's own controls: each constructor makes one widget, hands it
 * to Control and gives it an object name or leaves it as is. Texts pass through Q on their way to
 * the widget, while the list, combo box, slider, gauge and picture keep their own copy of lines,
 * index, value or image and push it to the widget. User input comes back through toolkit signals
 * and reaches OnClick or OnChange inside Guard. Changes made by code block those signals where
 * they would echo, and call OnChange directly. The list box alone lets its widget lag behind, by
 * batching lines and selections.
 */
#include "platform/qt/controls.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "platform/qt/control_widget.h"

namespace vk {

Control::Control(QWidget* widget) : widget_(widget) {}

Control::~Control() = default;  // Qt's parent owns the widget

// visible_ records what was asked for. The widget's own isVisible would also be false while a
// parent is hidden, so the two can differ.
void Control::SetVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
}

// Answers for the parents too: a widget inside a disabled parent counts as disabled, whatever was
// set on it directly.
bool Control::Enabled() const { return widget_->isEnabled(); }
void Control::SetEnabled(bool enabled) {
    // A disabled control that had the focus leaves the window without a focused
    // control; the toolkit would hand the focus on to the next one, where a key meant
    // for nothing (Space) would press a button.
    if (!enabled && widget_->hasFocus()) widget_->clearFocus();
    // The focus has to be cleared before this call, because disabling is what makes the toolkit
    // move it on.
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
void Control::SetAccessibleName(const std::string& name) { widget_->setAccessibleName(Q(name)); }
std::string Control::AccessibleName() const { return widget_->accessibleName().toStdString(); }

// Links neighbours pairwise: {a, b, c} gives a to b, then b to c. Starting at 1 means an empty or
// one-element list links nothing.
void SetTabOrder(const std::vector<Control*>& order) {
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
}

Panel::Panel(Control* parent, const std::string& skinName)
    : Control(new QWidget(WidgetOf(parent))) {
    widget_->setObjectName(QString::fromStdString(skinName));
    // Has the background that the style sheet gives this object name painted on the plain widget.
    widget_->setAttribute(Qt::WA_StyledBackground, true);
}

class Picture::Impl {
public:
    // Kept beside the label's pixmap so that size and pixels can be read back without converting
    // from the screen's format.
    QImage image;
};

Picture::Picture(Control* parent)
    : Control(new QLabel(WidgetOf(parent))), impl_(std::make_unique<Impl>()) {
    auto* label = static_cast<QLabel*>(widget_);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setScaledContents(false);
    label->setObjectName("picture");
}

Picture::~Picture() = default;

// Decodes into a local image first, so data that is no valid image raises the error and leaves the
// picture shown before in place.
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

// The result always has the requested size; pixels that fall outside the source take `fill`
// (0xRRGGBB). With a source 10 pixels wide, left 8 and width 4, columns 0 and 1 are copied and
// columns 2 and 3 are filled. The new image is stored only after the loop, so a picture can be
// copied from itself.
void Picture::CopyRectFrom(const Picture& source, int left, int top, int width, int height,
                           unsigned fill) {
    QImage target(width, height, QImage::Format_RGB32);
    target.fill(QColor(QRgb(fill)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (source.impl_->image.valid(left + x, top + y))
                target.setPixel(x, y, source.impl_->image.pixel(left + x, top + y));
    impl_->image = target;
    static_cast<QLabel*>(widget_)->setPixmap(QPixmap::fromImage(target));
}

// Gives 0xRRGGBB with the alpha byte masked off. A point outside the image, or any point of an
// empty picture, gives 0, which is also the value of black.
unsigned Picture::PixelAt(int x, int y) const {
    if (!impl_->image.valid(x, y)) return 0;
    return impl_->image.pixel(x, y) & 0xFFFFFFu;
}

namespace {
// Return and Enter press a focused button as Space does; a button outside a dialog
// would let them pass.
class ButtonWidget : public QPushButton {
public:
    ButtonWidget(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        // Tab reaches the button, but a mouse click does not take the focus away from the control
        // that has it.
        setFocusPolicy(Qt::TabFocus);
        setAutoDefault(false);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // The keypad's Enter arrives with KeypadModifier set, so that bit is ignored. With Ctrl,
        // Shift or Alt held the key goes on to the base class.
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // A held key clicks once. Its repeats are still accepted below, so that they do not
            // travel on to the parent widget.
            if (!event->isAutoRepeat()) animateClick();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};
}  // namespace

Button::Button(Control* parent, const std::string& caption)
    : Control(new ButtonWidget(Q(caption), WidgetOf(parent))) {
    widget_->setObjectName("button");
    QObject::connect(static_cast<QPushButton*>(widget_), &QPushButton::clicked, [this] {
        // OnClick is looked up at each click, so it may be set or replaced after construction.
        Guard([this] {
            if (OnClick) OnClick();
        });
    });
}

std::string Button::Caption() const {
    return static_cast<QPushButton*>(widget_)->text().toStdString();
}

void Button::SetCaption(const std::string& caption) {
    static_cast<QPushButton*>(widget_)->setText(Q(caption));
}

// hint_ keeps the text as given; only the tooltip's copy has its carriage returns changed, so
// "a\rb" shows as two lines.
void Button::SetHint(const std::string& hint) {
    hint_ = hint;
    std::string shown = hint;
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    widget_->setToolTip(Q(shown));
}

void Button::SetHandCursor() { widget_->setCursor(Qt::PointingHandCursor); }

// Calls the handler directly, without a toolkit click or a drawn press. The checks at the top keep
// it from doing what the user could not do with a hidden or disabled button.
void Button::Click() {
    if (!Visible() || !Enabled()) return;
    Guard([this] {
        if (OnClick) OnClick();
    });
}

class LabelWidget : public QLabel {
public:
    LabelWidget(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    bool elideMiddle = false;

    QRect TextRect() const {
        const int m = margin();
        return contentsRect().adjusted(m, m, -m, -m);
    }
    // Used both for painting and for ShownText, so the text reported is the one drawn at the
    // current width and font.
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

// caption_ holds the original bytes, since Q may replace some of them for display.
void Label::SetCaption(const std::string& caption) {
    caption_ = caption;
    static_cast<QLabel*>(widget_)->setText(Q(caption));
}

// Also switches to eliding in the middle, so a long text keeps its start and its end. The text is
// plain because eliding measures and cuts it as plain characters. Setting elideMiddle does not
// itself repaint, hence the update.
void Label::SetAlignRight() {
    auto* label = static_cast<LabelWidget*>(widget_);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->elideMiddle = true;
    label->update();
}

void Label::SetBuddy(Control& control) {
    static_cast<QLabel*>(widget_)->setBuddy(control.Widget());
}

std::string Label::ShownText() const {
    return static_cast<LabelWidget*>(widget_)->Shown().toStdString();
}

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
    // Drops what is still waiting as well; otherwise lines added before the clear would turn up in
    // the emptied list.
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
    // Only the latest index is kept, so of several selections within one interval the widget sees
    // the last. The index may name a line that is itself still pending.
    void Select(int index) {
        pendingIndex_ = index;
        Schedule();
    }
    // The current row, as it is once everything pending has been applied.
    int Current(int count) const {
        if (!pendingIndex_) return currentRow();
        // An index out of range reads as no selection, as it will once applied. With a count of 5,
        // a pending 4 gives 4 even if the widget holds only 3 rows so far, and a pending 7 gives
        // -1.
        return *pendingIndex_ >= 0 && *pendingIndex_ < count ? *pendingIndex_ : -1;
    }

private:
    void Schedule() {
        if (!isVisible() || !sinceApply_.isValid() || sinceApply_.elapsed() >= kIntervalMs)
            Apply();
        else if (!timer_.isActive())
            timer_.start(kIntervalMs - static_cast<int>(sinceApply_.elapsed()));
    }
    void Apply() {
        // Schedule also calls this directly, so a timer still running from before is stopped here.
        timer_.stop();
        sinceApply_.start();
        if (!pending_.isEmpty()) {
            // Lines go in before the selection is applied, since the selected row may be one of
            // them. One addItems call inserts the whole batch.
            addItems(pending_);
            pending_.clear();
        }
        if (pendingIndex_) {
            const int index = *pendingIndex_;
            pendingIndex_.reset();
            setCurrentRow(index);
            // item gives null for -1 or an index past the end, and then there is nothing to scroll
            // to.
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
    // Lets the view measure one item and use its size for the rest, which keeps the layout of long
    // lists cheap.
    list->setUniformItemSizes(true);
}

void ListBox::Clear() {
    lines_.clear();
    static_cast<ListBoxWidget*>(widget_)->Clear();
}

// lines_ grows at once while the widget may follow later, so Item can return the line immediately,
// with its original bytes.
void ListBox::Add(const std::string& line) {
    lines_.push_back(line);
    static_cast<ListBoxWidget*>(widget_)->Append(Q(line));
}

const std::string& ListBox::Item(int index) const {
    if (index < 0 || index >= Count())
        throw Error("List index out of bounds (" + IntToStr(index) + ")");
    return lines_[static_cast<size_t>(index)];
}

int ListBox::ItemIndex() const { return static_cast<ListBoxWidget*>(widget_)->Current(Count()); }

void ListBox::SetItemIndex(int index) { static_cast<ListBoxWidget*>(widget_)->Select(index); }

ComboBox::ComboBox(Control* parent) : Control(new QComboBox(WidgetOf(parent))) {
    auto* box = static_cast<QComboBox*>(widget_);
    box->setObjectName("combobox");
    box->setEditable(false);
    // Changes made by the methods below are signal-blocked, so what arrives here counts as the
    // user's choice.
    QObject::connect(box, &QComboBox::currentIndexChanged,
                     [this](int index) { Select(index, true); });
}

void ComboBox::Clear() {
    items_.clear();
    index_ = -1;
    QSignalBlocker block(widget_);
    static_cast<QComboBox*>(widget_)->clear();
}

void ComboBox::Add(const std::string& item) {
    items_.push_back(item);
    auto* box = static_cast<QComboBox*>(widget_);
    // The toolkit selects the first item added to an empty box. Unblocked, that would reach Select
    // as a user's choice and raise OnChange.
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

void ComboBox::Select(int index, bool byUser) {
    // Unlike Item, an index out of range is no error here: with 3 items, both 3 and -1 clear the
    // selection.
    if (index < 0 || index >= Count()) index = -1;
    std::string before = Text();
    index_ = index;
    {
        QSignalBlocker block(widget_);
        static_cast<QComboBox*>(widget_)->setCurrentIndex(index);
    }
    // Compares texts, not indexes: with items "A", "B", "A", going from 0 to 2 moves the selection
    // but raises no OnChange. index_ is already updated, so the handler sees the new choice.
    if (Text() == before || !OnChange) return;
    // A user's change comes from the toolkit, so errors must stop at Guard; a change made by code
    // lets them reach its caller.
    if (byUser)
        Guard(OnChange);
    else
        OnChange();
}

TrackBar::TrackBar(Control* parent, int min, int max, int value)
    : Control(new QSlider(Qt::Horizontal, WidgetOf(parent))), min_(min), max_(max), value_(value) {
    auto* slider = static_cast<QSlider*>(widget_);
    slider->setObjectName("trackbar");
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setPageStep(0);  // a click beside the thumb does not move it
    slider->setSingleStep(1);
    slider->setFocusPolicy(Qt::NoFocus);
    // Connected after the range and first value are set, so construction raises no OnChange.
    QObject::connect(slider, &QSlider::valueChanged, [this](int v) { Store(v, true); });
}

void TrackBar::SetValue(int value) { Store(value, false); }

// Shared by the user's drags and SetValue. With a range of 0 to 10, storing 15 gives 10, and if
// the value was 10 already nothing happens and OnChange stays silent. min_ must not exceed max_,
// as std::clamp requires.
void TrackBar::Store(int value, bool byUser) {
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    {
        QSignalBlocker block(widget_);
        static_cast<QSlider*>(widget_)->setValue(value);
    }
    if (!OnChange) return;
    if (byUser)
        Guard(OnChange);
    else
        OnChange();
}

Gauge::Gauge(Control* parent) : Control(new QProgressBar(WidgetOf(parent))) {
    auto* bar = static_cast<QProgressBar*>(widget_);
    bar->setObjectName("gauge");
    bar->setTextVisible(false);
    bar->setAlignment(Qt::AlignCenter);
    Redraw();
}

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
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With min 5 and max 3, each value becomes 5.
    value_ = std::clamp(value, min_, std::max(min_, max_));
    Redraw();
}

void Gauge::SetHint(const std::string& hint) {
    if (hint == hint_) return;
    hint_ = hint;
    widget_->setToolTip(Q(hint));
}

// An empty text hides the text area altogether. An unchanged text returns early, so frequent
// progress updates do not touch the widget.
void Gauge::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    auto* bar = static_cast<QProgressBar*>(widget_);
    bar->setFormat(Q(text));
    bar->setTextVisible(!text.empty());
}

void Gauge::Redraw() {
    auto* bar = static_cast<QProgressBar*>(widget_);
    // Minimum and maximum are set one at a time, so the range can be empty in between; the bar
    // then shows as empty while value_ is kept for the next redraw.
    if (max_ <= min_) {
        bar->setRange(0, 1);  // an empty range would show a busy indicator
        bar->setValue(0);
    } else {
        bar->setRange(min_, max_);
        bar->setValue(value_);
    }
}

ScrollBar::ScrollBar(Control* parent) : Control(new QScrollBar(Qt::Vertical, WidgetOf(parent))) {
    widget_->setObjectName("scrollbar");
}

// Reads the style sheet from the program's built-in resources and sets it for the whole
// application, so the application object must exist first. If the resource cannot be opened, the
// current style stays and no error is raised.
void ApplySkin() {
    QFile file(":/skin.qss");
    if (file.open(QIODevice::ReadOnly)) qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

}  // namespace vk
