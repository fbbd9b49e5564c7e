// The window's side of the Options dialog: step 2's "Options…" button.
#pragma once

namespace vk {

// Shows the Options dialog on the window's options; OK keeps what it holds (saved
// with the other settings at exit) and returns true, Cancel changes nothing.
bool ShowOptions();

}  // namespace vk
