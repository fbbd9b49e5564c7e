// Desktop notifications: the freedesktop notification service on the session bus.
#pragma once

#include <string>

namespace vk {

// Shows `text` under the headline `title` in the desktop's notification area, sent
// in the application's name. No answer is awaited: without a session bus or a
// notification service nothing happens, and nothing waits.
void DesktopNotify(const std::string& title, const std::string& text);

}  // namespace vk
