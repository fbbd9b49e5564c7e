#include "support/input.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <stdexcept>

#include "platform/qt/string_grid.h"

namespace input {

namespace {
// The window that the windowing system delivers to, and where `at` of `widget` lies in it.
QWindow* WindowAt(QWidget* widget, QPoint at, QPoint& inWindow) {
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window || !top->isVisible()) throw std::logic_error("the widget is on no shown window");
    inWindow = widget->mapTo(top, at);
    return window;
}

QTableView* ViewOf(vk::StringGrid& grid) { return static_cast<QTableView*>(grid.Widget()); }

// The time of the last click's press, by the clock the clicks are given.
int lastPress = 0;

void ClickAtTime(QWidget* widget, QPoint at, int timestamp) {
    QPoint pos;
    QWindow* window = WindowAt(widget, at, pos);
    const QPointF global = window->mapToGlobal(QPointF(pos));
    // Through the test library's entry for the windowing system's mouse input, but
    // without its pump of messages after each event: a click comes from the message
    // loop, and a handler that returns is done with it.
    lastPress = timestamp;
    qt_handleMouseEvent(window, pos, global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, timestamp);
    qt_handleMouseEvent(window, pos, global, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, timestamp + 1);
}
}  // namespace

void ClickAt(QWidget* widget, QPoint at) {
    // Clicks lie far enough apart in time never to make a double click.
    ClickAtTime(widget, at, lastPress + 10000);
}

void Click(vk::Control& control) {
    QWidget* widget = control.Widget();
    ClickAt(widget, widget->rect().center());
}

void ClickAgain(vk::Control& control, int ms) {
    QWidget* widget = control.Widget();
    ClickAtTime(widget, widget->rect().center(), lastPress + ms);
}

void ClickRow(vk::StringGrid& grid, int row) {
    QTableView* view = ViewOf(grid);
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    if (!view->viewport()->rect().contains(cell.center()))
        throw std::logic_error("the row is not in view");
    ClickAt(view->viewport(), QPoint(view->viewport()->width() / 2, cell.center().y()));
}

void WheelAt(QWidget* widget, QPoint at, int angleDeltaY) {
    QPoint pos;
    QWindow* window = WindowAt(widget, at, pos);
    QWheelEvent event(QPointF(pos), QPointF(window->mapToGlobal(pos)), QPoint(),
                      QPoint(0, angleDeltaY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false, Qt::MouseEventNotSynthesized);
    QGuiApplication::sendEvent(window, &event);
}

void Wheel(vk::StringGrid& grid, int angleDeltaY) {
    QWidget* viewport = ViewOf(grid)->viewport();
    WheelAt(viewport, viewport->rect().center(), angleDeltaY);
}

void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = widget->window()->windowHandle();
    if (!window) throw std::logic_error("the widget is on no shown window");
    QTest::keyClick(window, key, modifiers);
}

}  // namespace input
