// The three wizard steps.
#pragma once

namespace vk {

void ShowSelectStep();
void ShowListStep();
void ShowConvertStep();

}  // namespace vk
