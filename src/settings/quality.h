// The quality track bar, the channel-mode button and the format list, which act as one.
#pragma once

namespace vk {

// The track bar moved (or its rules must be applied again): the quality label and the
// channel-mode caption follow the step and the selected format.
void spSkinTrackBar1Change();
// The channel-mode button: "Mono" and "Stereo" in turn, as the step's rules allow.
void spSkinButton1Click();
// Another format selected.
void spSkinComboBox1Change();

}  // namespace vk
