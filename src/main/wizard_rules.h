// The wizard's steps, numbered as the window's routines have always numbered them, and
// what each step takes.
#pragma once

namespace vk {

// StartUp only until the window has shown its first step.
enum class WizardStep { StartUp = 0, Select = 1, List = 2, Convert = 3 };

// Whether music can be added by a drop now: only in steps 1 and 2, never while an add
// runs, nor while a step change or the close stops a tool (`stopping`).
bool DropAccepted(WizardStep step, bool adding, bool stopping);

}  // namespace vk
