#include "settings/quality.h"

#include "conversion/copy_rules.h"
#include "conversion/sound_rules.h"
#include "settings/codecs.h"
#include "settings/quality_rules.h"
#include "settings/settings_window.h"

namespace vk {

void spSkinTrackBar1Change() {
    SettingsWindow& w = TheSettingsWindow();
    const TrackBar& spSkinTrackBar1 = w.spSkinTrackBar1;
    const ComboBox& spSkinComboBox1 = w.spSkinComboBox1;
    const StringGrid& StringGrid1 = w.StringGrid1;
    Label& spSkinLabel2 = w.spSkinLabel2;
    Button& spSkinButton1 = w.spSkinButton1;
    const int step = spSkinTrackBar1.Value();
    // A bitrate the selected format cannot hold is written as the next one it can.
    int written = 0;
    const int format = spSkinComboBox1.ItemIndex();
    if (format >= 0 && format < StringGrid1.RowCount()) {
        CodecDefinition definition;
        definition.tool = StringGrid1.Cell(CodecColumn::Tool, format);
        definition.code = StringGrid1.Cell(CodecColumn::Code, format);
        definition.ext = StringGrid1.Cell(CodecColumn::Ext, format);
        written = WrittenBitrate(TargetCodecOf(definition).codec, BitrateOf(step));
    }
    spSkinLabel2.SetCaption(QualityLabel(step, written));
    spSkinButton1.SetCaption(ChannelCaptionForStep(step, spSkinButton1.Caption()));
    // With no format selected this raises the list's index error; the label then
    // keeps the bitrate without its size hint.
    if (IsOggFormat(spSkinComboBox1.Item(spSkinComboBox1.ItemIndex())))
        spSkinButton1.SetCaption("Stereo");
    if (written <= 0 || written == BitrateOf(step))
        spSkinLabel2.SetCaption(spSkinLabel2.Caption() + SizeHint(step));
    // A lossless format ignores the bitrate: the label says so instead of a size.
    if (format >= 0 && format < StringGrid1.RowCount() &&
        IsLosslessCodec(StringGrid1.Cell(CodecColumn::Code, format)))
        spSkinLabel2.SetCaption(LosslessQualityLabel);
}

void spSkinButton1Click() {
    Button& spSkinButton1 = TheSettingsWindow().spSkinButton1;
    spSkinButton1.SetCaption(ToggledChannelCaption(spSkinButton1.Caption()));
    // The rules of the step may put the caption straight back.
    spSkinTrackBar1Change();
}

void spSkinComboBox1Change() { spSkinTrackBar1Change(); }

}  // namespace vk
