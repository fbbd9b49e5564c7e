// The quality track bar, the channel-mode button and the format list act as one.
#include <optional>

#include "conversion/copy_rules.h"
#include "main/main_window.h"
#include "settings/codecs.h"
#include "settings/quality_rules.h"
#include "settings/window_options.h"

namespace vk {

namespace {
// The selected format's definition; none when no entry is selected.
std::optional<CodecDefinition> SelectedFormat(const TForm1& f) {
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

void TForm1::spSkinTrackBar1Change() {
    const int step = spSkinTrackBar1.Value();
    // The Options' bitrate beyond the slider is the one the batch uses.
    const int option = WindowOptions().options.bitrate;
    const int bitrate = ChosenBitrate(step, option);
    const std::optional<CodecDefinition> format = SelectedFormat(*this);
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

void TForm1::spSkinButton1Click() {
    spSkinButton1.SetCaption(ToggledChannelCaption(spSkinButton1.Caption()));
    // The rules of the step may put the caption straight back.
    spSkinTrackBar1Change();
}

void TForm1::spSkinComboBox1Change() { spSkinTrackBar1Change(); }

}  // namespace vk
