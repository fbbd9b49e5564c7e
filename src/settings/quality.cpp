#include "settings/quality.h"

#include <optional>

#include "conversion/copy_rules.h"
#include "settings/codecs.h"
#include "settings/quality_rules.h"
#include "settings/settings_window.h"
#include "settings/window_options.h"

namespace vk {

namespace {
// The selected format's definition; none when no entry is selected.
std::optional<CodecDefinition> SelectedFormat(const SettingsWindow& f) {
    const int format = f.spSkinComboBox1.ItemIndex();
    if (format < 0 || format >= f.StringGrid1.RowCount()) return std::nullopt;
    CodecDefinition definition;
    definition.name = f.StringGrid1.Cell(CodecColumn::Name, format);
    definition.tool = f.StringGrid1.Cell(CodecColumn::Tool, format);
    definition.code = f.StringGrid1.Cell(CodecColumn::Code, format);
    definition.ext = f.StringGrid1.Cell(CodecColumn::Ext, format);
    return definition;
}
}  // namespace

void spSkinTrackBar1Change() {
    SettingsWindow& w = TheSettingsWindow();
    const ComboBox& spSkinComboBox1 = w.spSkinComboBox1;
    Label& spSkinLabel2 = w.spSkinLabel2;
    Button& spSkinButton1 = w.spSkinButton1;
    const int step = w.spSkinTrackBar1.Value();
    // The Options' bitrate beyond the slider is the one the batch uses.
    const int option = WindowOptions().options.bitrate;
    const int bitrate = ChosenBitrate(step, option);
    const std::optional<CodecDefinition> format = SelectedFormat(w);
    // A bitrate the selected format cannot hold is written as the next one it can.
    const int written = format ? WrittenBitrate(TargetCodecOf(*format).codec, bitrate) : 0;
    spSkinLabel2.SetCaption(BitrateLabel(bitrate, written));
    spSkinButton1.SetCaption(
        ChannelCaptionForStep(ChannelRuleStep(step, option), spSkinButton1.Caption()));
    // With no format selected this raises the list's index error; the label then
    // keeps the bitrate without its size hint.
    if (IsOggFormat(spSkinComboBox1.Item(spSkinComboBox1.ItemIndex())))
        spSkinButton1.SetCaption("Stereo");
    // A lossless format keeps each file's own channels: the button cannot make it mono.
    if (format && FixedStereoFormat(*format)) spSkinButton1.SetCaption("Stereo");
    if (written <= 0 || written == bitrate)
        spSkinLabel2.SetCaption(spSkinLabel2.Caption() + BitrateSizeHint(bitrate));
    // A lossless format ignores the bitrate: the label says so instead of a size.
    if (format && IsLosslessFormat(*format)) spSkinLabel2.SetCaption(LosslessQualityLabel);
}

void spSkinButton1Click() {
    Button& spSkinButton1 = TheSettingsWindow().spSkinButton1;
    spSkinButton1.SetCaption(ToggledChannelCaption(spSkinButton1.Caption()));
    // The rules of the step may put the caption straight back.
    spSkinTrackBar1Change();
}

void spSkinComboBox1Change() { spSkinTrackBar1Change(); }

}  // namespace vk
