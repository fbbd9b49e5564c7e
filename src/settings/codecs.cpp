#include "settings/codecs.h"

#include "platform/posix/files.h"
#include "settings/codec_rules.h"
#include "settings/settings_window.h"

namespace vk {

namespace {
void EmptyCodecTable(StringGrid& table) {
    for (int col = 0; col < table.ColCount(); ++col)
        for (int row = 0; row < table.RowCount(); ++row) table.SetCell(col, row, "");
    table.SetRowCount(1);
}
}  // namespace

void LoadCodecs() {
    SettingsWindow& f = TheSettingsWindow();
    StringGrid& table = f.StringGrid1;
    ComboBox& formats = f.spSkinComboBox1;

    // Lists the definitions and makes the codecs folder the current directory, so
    // each file is opened by its bare name. Pipes and devices are not listed.
    f.spSkinFileListBox1.Read(f.appfolder + "codecs", "*.dll", NameOrder::Letters);
    EmptyCodecTable(table);
    formats.Clear();

    const std::vector<std::string>& files = f.spSkinFileListBox1.Items();
    for (size_t i = 0; i < files.size(); ++i) {
        int row = 0;
        if (i > 0) {
            row = table.RowCount();
            table.SetRowCount(row + 1);
        }
        f.Memo2.Clear();
        const std::string raw = CodecFileText(ReadFileBytes(files[i]));
        f.Memo2.SetText(raw);
        f.Memo1.Clear();
        // The key "42" (a shift of 42) keeps printable ASCII and CR LF clear of the
        // NUL, CR and LF bytes that reading as text would change: ' '..'~' are stored
        // as 74..168, CR as '7' and LF as '4'.
        f.Memo1.SetText(f.jvcaesarcipher1.Decode(raw, CodecKey));
        CodecDefinition definition;
        definition.name = FormatName(files[i]);
        table.SetCell(CodecColumn::Name, row, definition.name);
        const int lineCount = f.Memo1.Count();
        for (int line = 0; line < lineCount; ++line) ReadCodecLine(f.Memo1.Line(line), definition);
        table.SetCell(CodecColumn::Tool, row, definition.tool);
        table.SetCell(CodecColumn::Code, row, definition.code);
        table.SetCell(CodecColumn::Ext, row, definition.ext);
        table.SetCell(CodecColumn::Vbr, row, definition.vbr);
        table.SetCell(CodecColumn::Engine, row, definition.engine);
        formats.Add(definition.name);
    }

    // The last MP3 format wins; selecting one with another name runs the quality
    // handler through the list's change event.
    std::vector<std::string> names;
    for (int i = 0; i < formats.Count(); ++i) names.push_back(formats.Item(i));
    const int preselected = PreselectedFormat(names);
    if (preselected >= 0) formats.SetItemIndex(preselected);

    f.showSelectStep();
}

}  // namespace vk
