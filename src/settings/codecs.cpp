#include "settings/codecs.h"

#include "main/main_window.h"
#include "main/wizard.h"
#include "platform/files.h"
#include "platform/strutil.h"
#include "settings/line_breaks.h"

namespace {
// A line counts for a key when it holds the test anywhere; its value is the line
// without the first full key, trimmed. "Tool=x" passes "ool=" but keeps its "Tool=".
struct LineKey {
    const char* test;
    const char* key;
    int column;
};
constexpr LineKey kLineKeys[] = {
    {"ool=", "tool=", CodecTool},
    {"ode=", "code=", CodecCode},
    {"xt=", "ext=", CodecExt},
};

void EmptyCodecTable(StringGrid& table) {
    for (int col = 0; col < table.ColCount(); ++col)
        for (int row = 0; row < table.RowCount(); ++row) table.SetCell(col, row, "");
    table.SetRowCount(1);
}

// The file name less its ".dll".
std::string FormatName(const std::string& fileName) {
    return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
}
}  // namespace

std::string CodecFileText(const std::string& bytes) {
    return AdjustLineBreaks(bytes.substr(0, bytes.find('\0')));
}

void LoadCodecs() {
    TForm1& f = *Form1;
    StringGrid& table = f.StringGrid1;
    ComboBox& formats = f.spSkinComboBox1;

    // Lists the definitions and makes the codecs folder the current directory, so
    // each file is opened by its bare name.
    f.spSkinFileListBox1.Read(appfolder + "codecs", "*.dll");
    EmptyCodecTable(table);
    formats.Clear();

    const std::vector<std::string>& files = f.spSkinFileListBox1.Items();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& fileName = files[i];
        int row = 0;
        if (i > 0) {
            row = table.RowCount();
            table.SetRowCount(row + 1);
        }
        f.Memo2.Clear();
        const std::string raw = CodecFileText(ReadFileBytes(fileName));
        f.Memo2.SetText(raw);
        f.Memo1.Clear();
        // The key "42" (a shift of 42) keeps printable ASCII and CR LF clear of the
        // NUL, CR and LF bytes that reading as text would change: ' '..'~' are stored
        // as 74..168, CR as '7' and LF as '4'. The cipher's default shift is only for
        // a key that is no number from 1 to 255, which ours is not.
        f.Memo1.SetText(f.jvcaesarcipher1.Decode(raw, CodecKey));
        const std::string name = FormatName(fileName);
        table.SetCell(CodecName, row, name);
        const int lineCount = f.Memo1.Count();
        for (int line = 0; line < lineCount; ++line) {
            const std::string& text = f.Memo1.Line(line);
            for (const LineKey& k : kLineKeys)
                if (Contains(text, k.test))
                    table.SetCell(k.column, row, Trim(ReplaceFirst(text, k.key, "")));
        }
        formats.Add(name);
    }

    // The last MP3 format wins; selecting one with another name runs the quality
    // handler through the list's change event.
    for (int i = 0; i < formats.Count(); ++i)
        if (Contains(Lower(formats.Item(i)), "mp3")) formats.SetItemIndex(i);

    ShowSelectStep();
}
