// The wizard's steps, numbered as the window's routines have always numbered them.
#pragma once

namespace vk {

// StartUp only until the window has shown its first step.
enum class WizardStep { StartUp = 0, Select = 1, List = 2, Convert = 3 };

}  // namespace vk
