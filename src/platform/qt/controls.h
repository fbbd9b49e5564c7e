// The form library's controls: the base of every control and the small skinned ones
// (the form is in form.h, the string grid in string_grid.h). Texts are std::string
// bytes; Qt stays inside the implementation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vk {

using Event = std::function<void()>;

// Base of every visible control. Events raised by the user are entered through
// the error boundary (Guard); events raised because code changed a property run
// the handler directly, so its errors reach the code that made the change.
class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool enabled);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    void SetBounds(int left, int top, int width, int height);

    void SetFocus();
    bool Focused() const;
    // What a screen reader says the control is ("Music files"); a button and a label
    // say their caption unless given one.
    void SetAccessibleName(const std::string& name);
    std::string AccessibleName() const;

    // The toolkit widget, for the platform layer and for tests that click.
    QWidget* Widget() const { return widget_; }

protected:
    explicit Control(QWidget* widget);
    QWidget* widget_;
    bool visible_ = true;
};

// A plain container; its caption is not shown.
class Panel : public Control {
public:
    explicit Panel(Control* parent, const std::string& skinName = "panel");
};

// A picture drawn at its own size from the top-left corner.
class Picture : public Control {
public:
    explicit Picture(Control* parent);
    ~Picture() override;
    // Loads a bitmap file. Raises the file-open error for a file that cannot be
    // opened and "Bitmap image is not valid" for one that is no bitmap.
    void LoadFromFile(const std::string& path);
    bool Empty() const;
    int ImageWidth() const;
    int ImageHeight() const;
    // Copies the rectangle (left, top, width x height) of `source` to 0, 0 of this picture;
    // what lies beyond the source is `fill` (0xRRGGBB).
    void CopyRectFrom(const Picture& source, int left, int top, int width, int height,
                      unsigned fill = 0);
    // Colour of one pixel as 0xRRGGBB, for tests.
    unsigned PixelAt(int x, int y) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// A push button. Tab reaches it (a click leaves the focus where it was), the skin
// shows that it has the focus, and Space, Return and Enter press it.
class Button : public Control {
public:
    explicit Button(Control* parent, const std::string& caption = "");
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // The tooltip text; each carriage return is a line break, empty shows no tooltip.
    std::string Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    void SetHandCursor();
    // Raises OnClick as a user click would, through the error boundary.
    void Click();

    Event OnClick;

private:
    std::string hint_;
};

class Label : public Control {
public:
    explicit Label(Control* parent, const std::string& caption = "");
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // Right-aligned; a caption too long for the label is drawn with its middle left
    // out ("/home/me/…/Varnalo/"), so both ends stay readable. Caption() stays whole.
    void SetAlignRight();
    // The text as drawn.
    std::string ShownText() const;
    // The control this label tells (a screen reader reads the two together).
    void SetBuddy(Control& control);

private:
    std::string caption_;
};

// A list of text lines with single selection.
class ListBox : public Control {
public:
    explicit ListBox(Control* parent);
    void Clear();
    void Add(const std::string& line);
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& Item(int index) const;
    const std::vector<std::string>& Items() const { return lines_; }
    int ItemIndex() const;
    // Selects a line and scrolls it into view.
    void SetItemIndex(int index);

private:
    std::vector<std::string> lines_;
};

// A drop-down list: choose only, no typing, not sorted.
class ComboBox : public Control {
public:
    explicit ComboBox(Control* parent);
    void Clear();
    void Add(const std::string& item);
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises "List index out of bounds (%d)" for an index that names no entry.
    const std::string& Item(int index) const;
    int ItemIndex() const { return index_; }
    // Selects an entry (-1 or an index outside the list selects none). OnChange runs
    // when the shown text changes.
    void SetItemIndex(int index);
    std::string Text() const;
    void SetDropDownCount(int count);

    Event OnChange;

private:
    void Select(int index, bool byUser);
    std::vector<std::string> items_;
    int index_ = -1;
};

// A horizontal track bar. The value stays within Min..Max; OnChange runs when it changes.
class TrackBar : public Control {
public:
    TrackBar(Control* parent, int min, int max, int value);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Value() const { return value_; }
    void SetValue(int value);

    Event OnChange;

private:
    void Store(int value, bool byUser);
    int min_, max_, value_;
};

// A progress gauge without text. The value is clamped to Min..Max; lowering Max
// below the value lowers the value. Shows empty when Max equals Min.
class Gauge : public Control {
public:
    explicit Gauge(Control* parent);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Value() const { return value_; }
    void SetMin(int min);
    void SetMax(int max);
    void SetValue(int value);
    // The tooltip; empty shows none.
    std::string Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    // The text drawn on the gauge, centred; empty draws none. ("%p", "%v" and "%m"
    // would be read as the bar's own numbers.)
    std::string Text() const { return text_; }
    void SetText(const std::string& text);

private:
    void Redraw();
    std::string hint_, text_;
    int min_ = 0, max_ = 300, value_ = 0;
};

class ScrollBar : public Control {
public:
    explicit ScrollBar(Control* parent);
};

// The order in which Tab reaches the controls (Shift+Tab goes back); hidden and
// disabled ones are passed over.
void SetTabOrder(const std::vector<Control*>& order);

// Applies the skin (one style sheet) to the application.
void ApplySkin();

}  // namespace vk
