// The main form: the top-level window that owns every control, and takes drops.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/controls.h"

namespace vk {

// The main form: a top-level window with a fixed client area, minimise and close only.
class Form : public Control {
public:
    Form();
    ~Form() override;

    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Fixes the client area's size and centres the window on the primary screen.
    void SetFixedClientSize(int width, int height);
    // From now on the user may make the client area larger than `width` x `height`
    // (never smaller); OnResize follows each change of its size.
    void AllowLargerThan(int width, int height);
    // Sets the client area's size, at most the screen's free area, not below the least
    // size allowed.
    void SetClientSize(int width, int height);
    void CentreOnScreen();
    void ShowWindow();
    // Asks the window to close; OnClose runs, then the message loop ends.
    void Close();
    // The window is the one the user works in (not minimised, not behind another).
    bool Active() const;

    Event OnClose;
    Event OnResize;
    // Files and folders dragged onto the window from another program, as paths (bytes).
    // While CanDrop says no, the drag shows no drop cursor and nothing is dropped.
    // OnDrop runs once the drop has been taken and the dragging program let go,
    // through the error boundary.
    std::function<bool()> CanDrop;
    std::function<void(const std::vector<std::string>& paths)> OnDrop;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
