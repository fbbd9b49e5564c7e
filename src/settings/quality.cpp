// The quality track bar, the channel-mode button and the format list act as one:
// low bitrates are mono, high ones stereo, an Ogg format always stereo; only at
// 64 Kbps does the user choose.
#include "main/main_window.h"
#include "platform/strutil.h"

namespace {
constexpr int kFreeChoiceStep = 4;

// The size of a CD's worth of music grows by 7 MB per step of 16 Kbps.
std::string SizeHint(int step) { return " (" + IntToStr(step * 7) + "MB/cd)"; }
}  // namespace

void TForm1::spSkinTrackBar1Change() {
    const int step = spSkinTrackBar1.Value();
    spSkinLabel2.SetCaption("Quality : " + IntToStr(step << 4) + " Kbps");
    if (step > kFreeChoiceStep) spSkinButton1.SetCaption("Stereo");
    if (step < kFreeChoiceStep) spSkinButton1.SetCaption("Mono");
    // With no format selected this raises the list's index error; the label then
    // keeps the bitrate without its size hint.
    const std::string format = spSkinComboBox1.Item(spSkinComboBox1.ItemIndex());
    if (Contains(Lower(" " + format), "ogg")) spSkinButton1.SetCaption("Stereo");
    spSkinLabel2.SetCaption(spSkinLabel2.Caption() + SizeHint(step));
}

void TForm1::spSkinButton1Click() {
    spSkinButton1.SetCaption(spSkinButton1.Caption() == "Stereo" ? "Mono" : "Stereo");
    // The rules of the step may put the caption straight back.
    spSkinTrackBar1Change();
}

void TForm1::spSkinComboBox1Change() { spSkinTrackBar1Change(); }
