// What the control files share: a text as the toolkit shows it, and the widget a
// control's widget is made in.
#pragma once

#include <QString>
#include <string>

#include "platform/posix/strutil.h"
#include "platform/qt/controls.h"

namespace vk {

// Bytes that are no UTF-8 are shown replaced; the control keeps them as they are.
inline QString Q(const std::string& text) { return QString::fromStdString(DisplayText(text)); }

// A control made without a parent (a hidden one) gets a widget of its own.
inline QWidget* WidgetOf(Control* parent) { return parent ? parent->Widget() : nullptr; }

}  // namespace vk
