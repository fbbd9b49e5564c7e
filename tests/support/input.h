// Real input for the widget tests: mouse clicks, wheel turns and key presses handed
// to the window as the windowing system hands them over, so that they reach whichever
// widget lies under the pointer or holds the keyboard focus, as a user's would.
#pragma once

#include <QPoint>
#include <Qt>

class QWidget;

namespace vk {
class Control;
class StringGrid;
}  // namespace vk

namespace input {

// A left click (press and release) at `at`, in the coordinates of `widget`, which
// must lie on a shown window.
void ClickAt(QWidget* widget, QPoint at);
// A left click in the middle of a control.
void Click(vk::Control& control);
// A left click in the middle of a control `ms` milliseconds after the last click, by the
// windowing system's clock: within the double-click interval, it is a double click's
// second click.
void ClickAgain(vk::Control& control, int ms);
// A left click on the middle of a grid's row, which must be in view.
void ClickRow(vk::StringGrid& grid, int row);
// Turns the mouse wheel over `at` of `widget`: 120 is one notch away from the user
// (up), -120 one notch towards the user (down).
void WheelAt(QWidget* widget, QPoint at, int angleDeltaY);
// Turns the wheel over the middle of a grid's rows.
void Wheel(vk::StringGrid& grid, int angleDeltaY);
// Presses and releases a key on the window of `widget`; it goes to the focused
// widget, or to the window when none has the focus.
void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace input
