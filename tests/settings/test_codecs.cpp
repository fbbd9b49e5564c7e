// Loading the codec definitions into the codec table and the format list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/posix/files.h"
#include "platform/posix/strutil.h"
#include "platform/qt/application.h"
#include "settings/codec_fixture.h"
#include "settings/codecs.h"

using namespace vk;

namespace {

namespace fs = std::filesystem;
using Row = std::vector<std::string>;

// Builds the form over a folder of codec definition files and checks what the loading made of
// them: table rows, format list, selected format, messages and wizard step. The files must be in
// place before CreateForm, because creating the form is what loads them. One test empties the
// folder afterwards and calls LoadCodecs again. A row and a list entry share one index, so many
// tests compare both. The last tests leave made-up files behind and hold the shipped definitions
// and the codec-tool program to the plain sources.
class CodecsTest : public CodecFixture {};

TEST_F(CodecsTest, FormatsAreListedByNameWithoutRegardToCase) {
    UseCodecs({{"Gamma", "tool=g\r\n"}, {"Alpha", "tool=a\r\n"}, {"beta", "tool=b\r\n"}});
    // Matching the mask ignores case; hidden files, other names and folders are no formats.
    WriteFile(CodecsDir() + "/DELTA.DLL", CaesarCipher::Encode("tool=d\r\n", CodecKey));
    // Holds a well-formed encoded definition, so nothing but its name can keep it out of the list.
    WriteFile(CodecsDir() + "/.Hidden.dll", CaesarCipher::Encode("tool=h\r\n", CodecKey));
    WriteFile(CodecsDir() + "/readme.txt", "tool=r\r\n");
    // A folder whose name fits the mask; it has to be told apart by its kind, not by its name.
    MakeDirs(CodecsDir() + "/Folder.dll");
    CreateForm();

    // Byte order would put "DELTA" and "Gamma" before "beta", so this order holds only if case is
    // ignored while sorting.
    const std::vector<std::string> names = {"Alpha", "beta", "DELTA", "Gamma"};
    EXPECT_EQ(FormatList(), names);
    // Asserted, because the loop below reads rows 0 to 3.
    ASSERT_EQ(F().StringGrid1.RowCount(), 4);
    // Row k describes entry k.
    const char* tools[] = {"a", "b", "d", "g"};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(names[static_cast<size_t>(row)]);
        EXPECT_EQ(CodecRow(row), (Row{names[static_cast<size_t>(row)], tools[row], "", ""}));
    }
    // Each file was opened by its bare name from inside the codecs folder, which
    // stays the current directory.
    EXPECT_EQ(fs::canonical(CurrentDir()), fs::canonical(CodecsDir()));
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
}

// One definition file per case; its row shows what the line tests made of it.
struct LineCase {
    // Serves as file name, format name and expected first cell.
    const char* name;
    // The definition's text before encoding.
    const char* plain;
    // The cells expected after loading; an empty string means the column stayed blank.
    const char *tool, *code, *ext;
};

// The names start with a to k so that the sorted list keeps the order of this array; a new case
// must keep to that, since the test pairs them by index. The three key tests are independent: in
// case d the line "code=-vn ext=ogg" fills the code cell with the line less "code=", and the ext
// cell with the line less "ext=", giving "code=-vn ogg". A key is found in either case but cut out
// in lower case alone, so case b keeps "Tool=ffmpeg".
const LineCase kLineCases[] = {
    {"a plain", "tool=ffmpeg\r\ncode=-c:a aac -b:a $abrk\r\next=m4a\r\n", "ffmpeg",
     "-c:a aac -b:a $abrk", "m4a"},
    {"b capital key", "Tool=ffmpeg\r\n", "Tool=ffmpeg", "", ""},
    {"c blanks before the key", "   tool=ffmpeg  \r\n      \r\next=\tmp3 \r\n", "ffmpeg", "",
     "mp3"},
    {"d code and ext on one line", "code=-vn ext=ogg\r\n", "", "-vn ext=ogg", "code=-vn ogg"},
    {"e later ext replaces", "code=-vn ext=ogg\r\next=oga\r\n", "", "-vn ext=ogg", "oga"},
    {"f last line wins", "tool=mencoder\r\ntool=ffmpeg\r\n", "ffmpeg", "", ""},
    {"g only the first key goes", "code=-metadata code=x\r\n", "", "-metadata code=x", ""},
    {"h lines without a test", "# a comment\r\nformat=mp3\r\nrate = 44100\r\n", "", "", ""},
    {"i no line end at the end", "tool=wencoder\r\next=wma", "wencoder", "", "wma"},
    {"j key inside a word", "mytool=x\r\n", "myx", "", ""},
    {"k empty value", "tool=\r\next=   \r\n", "", "", ""},
};

TEST_F(CodecsTest, EachLineIsTestedForToolCodeAndExt) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const LineCase& c : kLineCases) files.emplace_back(c.name, c.plain);
    UseCodecs(files);
    CreateForm();
    ASSERT_EQ(F().StringGrid1.RowCount(), static_cast<int>(std::size(kLineCases)));
    // Row and case share the index, which works because the names sort in array order.
    for (int row = 0; row < static_cast<int>(std::size(kLineCases)); ++row) {
        const LineCase& c = kLineCases[row];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodecRow(row), (Row{c.name, c.tool, c.code, c.ext}));
        EXPECT_EQ(F().spSkinComboBox1.Item(row), c.name);
    }
}

// An empty file must still use up a row. If it were passed over in the table but not in the list,
// "C mp3" would be entry 2 with its data on row 1, and the selected format would read the wrong
// row.
TEST_F(CodecsTest, AnEmptyDefinitionKeepsItsRowAndEntry) {
    UseStoredCodecs({{"A.dll", CaesarCipher::Encode("tool=a\r\n", CodecKey)},
                     {"B.dll", ""},
                     {"C mp3.dll", CaesarCipher::Encode("tool=c\r\next=mp3\r\n", CodecKey)}});
    CreateForm();
    EXPECT_EQ(FormatList(), (std::vector<std::string>{"A", "B", "C mp3"}));
    ASSERT_EQ(F().StringGrid1.RowCount(), 3);
    EXPECT_EQ(CodecRow(0), (Row{"A", "a", "", ""}));
    EXPECT_EQ(CodecRow(1), (Row{"B", "", "", ""}));
    EXPECT_EQ(CodecRow(2), (Row{"C mp3", "c", "", "mp3"}));
    // The same index leads to the entry and to the row checked above.
    EXPECT_EQ(F().spSkinComboBox1.ItemIndex(), 2);
    EXPECT_TRUE(messages.empty());
}

// Shows what reading as text does to stored bytes before decoding: line breaks are made uniform
// and a NUL ends the text.
TEST_F(CodecsTest, TheRawFileIsReadAsText) {
    // The definition is cut inside the word "ffmpeg", so a raw break placed between the halves
    // lands in the middle of a value and shows up in the tool cell.
    const std::string tool = CaesarCipher::Encode("tool=ff", CodecKey);
    const std::string rest = CaesarCipher::Encode("mpeg\r\next=mp3\r\n", CodecKey);
    // A stored CR or LF, alone or as a pair, is one CR LF before decoding, which
    // decodes to two other bytes inside the line.
    const std::string brokenPair = CaesarCipher::Decode("\r\n", CodecKey);
    // Both bytes must be there, or the expected cells below would not show that a lone LF or CR
    // had grown into a pair.
    ASSERT_EQ(brokenPair.size(), 2u);
    UseStoredCodecs({
        {"a NUL.dll", CaesarCipher::Encode("tool=ffmpeg\r\n", CodecKey) + std::string(1, '\0') +
                          CaesarCipher::Encode("ext=mp3\r\n", CodecKey)},
        {"b LF.dll", tool + "\n" + rest},
        {"c CR.dll", tool + "\r" + rest},
        {"d CR LF.dll", tool + "\r\n" + rest},
        {"e LF CR.dll", tool + "\n\r" + rest},
        {"f NUL first.dll", std::string(1, '\0') + tool + rest},
        {"g other shift.dll", CaesarCipher::Encode("tool=ffmpeg\r\next=mp3\r\n", "7")},
    });
    CreateForm();
    ASSERT_EQ(F().StringGrid1.RowCount(), 7);
    // The text ends at the NUL: the ext line after it is never read.
    EXPECT_EQ(CodecRow(0), (Row{"a NUL", "ffmpeg", "", ""}));
    // The lone LF was read as CR LF, and those two bytes were then decoded like the text around
    // them.
    EXPECT_EQ(CodecRow(1), (Row{"b LF", "ff" + brokenPair + "mpeg", "", "mp3"}));
    EXPECT_EQ(CodecRow(2), (Row{"c CR", "ff" + brokenPair + "mpeg", "", "mp3"}));
    EXPECT_EQ(CodecRow(3), (Row{"d CR LF", "ff" + brokenPair + "mpeg", "", "mp3"}));
    // LF followed by CR is two breaks, not one pair, so two decoded pairs stand in the value.
    EXPECT_EQ(CodecRow(4), (Row{"e LF CR", "ff" + brokenPair + brokenPair + "mpeg", "", "mp3"}));
    // Nothing comes before the NUL, so the text is empty, yet the row and its name remain.
    EXPECT_EQ(CodecRow(5), (Row{"f NUL first", "", "", ""}));
    // Decoding with the wrong key gives text in which none of the three keys is found; this raises
    // no error and leaves the cells blank.
    EXPECT_EQ(CodecRow(6), (Row{"g other shift", "", "", ""}));
    // Memo2 holds the last file's raw text: one line, since it has no line break.
    ASSERT_EQ(F().Memo2.Count(), 1);
    // The memo keeps the bytes undecoded, and "g other shift" is the file that sorts last.
    EXPECT_EQ(F().Memo2.Line(0), CaesarCipher::Encode("tool=ffmpeg\r\next=mp3\r\n", "7"));
}

TEST_F(CodecsTest, TheLastNameHoldingMp3IsSelected) {
    struct Case {
        std::vector<std::string> names;
        std::string selected;  // empty: none
    };
    // The choice is made in sorted order, not in the order given here. The first case sorts to
    // Alpha, mp3 Lame, Xing MP3 and the last match wins; the second sorts to Alpha, aMp3b, Zed, so
    // the winner need not be the last entry. In the final case the letters are split by a blank or
    // a dot and do not match.
    const Case cases[] = {
        {{"mp3 Lame", "Alpha", "Xing MP3"}, "Xing MP3"},
        {{"Zed", "aMp3b", "Alpha"}, "aMp3b"},
        {{"LAME Mp3", "wav", "flac"}, "LAME Mp3"},
        {{"mp 3", "m.p3"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.empty() ? "none" : c.selected);
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& name : c.names) files.emplace_back(name, "tool=ffmpeg\r\n");
        UseCodecs(files);
        // The list outlives a round, so it is emptied for the next form to be judged by its own
        // messages.
        messages.clear();
        CreateForm();
        EXPECT_EQ(F().spSkinComboBox1.Text(), c.selected);
        if (c.selected.empty()) {
            // The quality handler of step 1 finds no format.
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{"List index out of bounds (-1)"});
            EXPECT_EQ(F().spSkinComboBox1.ItemIndex(), -1);
        } else {
            EXPECT_TRUE(messages.empty());
            // The size in brackets is added last, so seeing it proves that the quality handler ran
            // to its end.
            EXPECT_EQ(F().spSkinLabel2.Caption(), "Quality : 64 Kbps (28MB/cd)");
        }
        // Holds for both branches: the failed handler does not undo the step that was already set.
        EXPECT_EQ(app.wizardstep, WizardStep::Select);
    }
}

// Loads a second time into a form that already holds formats, so rows and entries left from the
// first load would show.
TEST_F(CodecsTest, NoDefinitionFilesLeaveOneBlankRowAndNoFormat) {
    CreateForm();  // with the shipped formats
    ASSERT_GT(F().spSkinComboBox1.Count(), 0);
    for (const fs::directory_entry& e : fs::directory_iterator(CodecsDir())) fs::remove(e.path());
    messages.clear();
    // Called through Guard so that the failure ends up in messages, as it does at start-up,
    // instead of ending the test.
    Guard(LoadCodecs);

    // The table keeps one row even with no formats, so its row count cannot stand for the number
    // of formats; the list's count can.
    ASSERT_EQ(F().StringGrid1.RowCount(), 1);
    for (int col = 0; col < F().StringGrid1.ColCount(); ++col)
        EXPECT_EQ(F().StringGrid1.Cell(col, 0), "");
    EXPECT_EQ(F().spSkinComboBox1.Count(), 0);
    EXPECT_EQ(F().spSkinComboBox1.ItemIndex(), -1);
    // Step 1 was entered and its quality handler failed after the bitrate and the
    // channel rule, before the size hint.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
    EXPECT_EQ(F().spSkinLabel2.Caption(), "Quality : 64 Kbps");
}

// The same empty folder, met during start-up. Step 1 gets far enough to set its button caption,
// then the index error stops what would have followed.
TEST_F(CodecsTest, NoDefinitionFilesAtStartUp) {
    UseStoredCodecs({});
    CreateForm();
    EXPECT_EQ(F().StringGrid1.RowCount(), 1);
    EXPECT_EQ(F().spSkinComboBox1.Count(), 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"List index out of bounds (-1)"});
    EXPECT_EQ(F().button1.Caption(), "Select Music Files");
    EXPECT_EQ(app.appdatafolder, "");  // the settings were not read
}

// Compare with the empty folder above: here the loading itself fails, so step 1 is not entered and
// the captions it would set stay as they were.
TEST_F(CodecsTest, NoCodecsFolderEndsStartUpBeforeStepOne) {
    fs::remove_all(CodecsDir());
    CreateForm();
    ASSERT_EQ(messages.size(), 1u);
    // Looks for the folder's path alone, leaving the rest of the wording free.
    EXPECT_NE(messages[0].second.find(AppFolder() + "codecs"), std::string::npos)
        << messages[0].second;
    EXPECT_EQ(app.wizardstep, WizardStep::StartUp);
    EXPECT_EQ(F().spSkinComboBox1.Count(), 0);
    EXPECT_EQ(F().button1.Caption(), "");
    EXPECT_EQ(F().spSkinLabel2.Caption(), "Output quality :");
    EXPECT_EQ(app.appdatafolder, "");
}

TEST_F(CodecsTest, AFileThatCannotBeOpenedEndsTheLoadingThere) {
    UseCodecs({{"A", "tool=a\r\n"}, {"C mp3", "tool=c\r\n"}});
    // A link to a missing target is listed under its own name but cannot be opened. Unlike a file
    // without read permission, it also fails for root.
    fs::create_symlink(Temp() / "missing", CodecsDir() + "/B.dll");
    CreateForm();
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(messages[0].second.rfind("Cannot open file \"B.dll\"", 0), 0u) << messages[0].second;
    // A was finished before the failure and stays; "C mp3" comes after B and is not reached.
    EXPECT_EQ(FormatList(), std::vector<std::string>{"A"});
    EXPECT_EQ(CodecRow(0), (Row{"A", "a", "", ""}));
    EXPECT_EQ(F().StringGrid1.RowCount(), 2);  // B's row was taken before its file failed
    EXPECT_EQ(app.wizardstep, WizardStep::StartUp);
}

// Opening a pipe for reading waits until someone opens it for writing, so a loader that took it
// for a definition would hang here.
TEST_F(CodecsTest, APipeNamedLikeADefinitionIsNoFormat) {
    UseCodecs({{"A", "tool=a\r\n"}, {"C mp3", "tool=c\r\next=mp3\r\n"}});
    ASSERT_EQ(mkfifo((CodecsDir() + "/B.dll").c_str(), 0644), 0);
    CreateForm();
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(FormatList(), (std::vector<std::string>{"A", "C mp3"}));
    // "C mp3" sits on row 1, so the pipe used up no row either.
    EXPECT_EQ(CodecRow(1), (Row{"C mp3", "c", "", "mp3"}));
    EXPECT_EQ(app.wizardstep, WizardStep::Select);
}

// The shipped definitions.

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a pair is dropped and the LF after it writes both bytes. So "a\r\nb" stays as
        // it is, while "a\nb" and "a\rb" both become "a\r\nb".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\r' || text[i] == '\n' ? std::string("\r\n") : std::string(1, text[i]);
    }
    return out;
}

// Format name -> plain-text source in the source tree.
std::vector<std::pair<std::string, fs::path>> ShippedSources() {
    std::vector<std::pair<std::string, fs::path>> sources;
    for (const fs::directory_entry& e : fs::directory_iterator(SourceDir() + "/codecs")) {
        const fs::path& p = e.path();
        // The build script has the same extension as the sources and must be left out by name.
        if (p.extension() != ".txt" || p.filename() == "CMakeLists.txt") continue;
        sources.emplace_back(p.stem().string(), p);
    }
    // Directory order is unspecified. Sorting without regard to case gives the order of the form's
    // list, which a later test compares entry by entry.
    std::sort(sources.begin(), sources.end(),
              [](const auto& a, const auto& b) { return Lower(a.first) < Lower(b.first); });
    return sources;
}

std::string CodecToolPath() { return std::string(VK_BINARY_DIR) + "/codec-tool"; }

TEST(ShippedCodecsTest, EveryShippedDefinitionDecodesToItsSource) {
    const auto sources = ShippedSources();
    // With no sources the loops below would pass without checking a thing.
    ASSERT_FALSE(sources.empty());
    std::vector<std::string> built;
    for (const fs::directory_entry& e : fs::directory_iterator(AppDir() + "/codecs"))
        built.push_back(e.path().filename().string());
    std::vector<std::string> expected;
    for (const auto& [name, path] : sources) expected.push_back(name + ".dll");
    // Both sides are sorted the same way, so only a missing or extra file can make them differ.
    std::sort(built.begin(), built.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(built, expected) << "the app folder's definitions and the sources differ";

    TempDir tmp;
    for (const auto& [name, path] : sources) {
        SCOPED_TRACE(name);
        const std::string dll = AppDir() + "/codecs/" + name + ".dll";
        // The tool is expected to print CR LF, whichever line ends the source file has on disk.
        const std::string plain = WithCrLf(ReadFile(path.string()));
        std::string out;
        ASSERT_EQ(RunProgram({CodecToolPath(), "decode", dll}, &out), 0) << out;
        EXPECT_EQ(out, plain);
        ASSERT_EQ(RunProgram({CodecToolPath(), "decode", dll, tmp / "plain.txt"}, &out), 0) << out;
        EXPECT_EQ(ReadFile(tmp / "plain.txt"), plain);
        // Compares the stored bytes with an encoding made here, so the check does not rest on the
        // tool's own decoding.
        EXPECT_EQ(ReadFile(dll), CaesarCipher::Encode(plain, CodecKey));
    }
}

TEST(ShippedCodecsTest, CodecToolEncodesWithCrLfLinesAndRefusesUnstorableBytes) {
    TempDir tmp;
    // One line end of each kind: LF, CR and the pair. All three must come out as CR LF.
    WriteFile(tmp / "in.txt", "tool=ffmpeg\ncode=-vn\rext=mp3\r\n");
    std::string out;
    ASSERT_EQ(RunProgram({CodecToolPath(), "encode", tmp / "in.txt", tmp / "Out.dll"}, &out), 0)
        << out;
    EXPECT_EQ(ReadFile(tmp / "Out.dll"),
              CaesarCipher::Encode("tool=ffmpeg\r\ncode=-vn\r\next=mp3\r\n", CodecKey));

    // Byte 214 would be stored as NUL and cut the definition short when read.
    WriteFile(tmp / "bad.txt", "tool=ffmpeg\r\ncode=\xd6\r\n");
    // Exit code 1 means the work failed, and 2, below, that the command is unknown.
    EXPECT_EQ(RunProgram({CodecToolPath(), "encode", tmp / "bad.txt", tmp / "Bad.dll"}, &out), 1);
    EXPECT_NE(out.find("214"), std::string::npos) << out;
    // A refused input must leave no output file behind that could be loaded later.
    EXPECT_FALSE(FileExists(tmp / "Bad.dll"));

    EXPECT_EQ(RunProgram({CodecToolPath(), "decode", tmp / "missing.dll"}, &out), 1);
    EXPECT_EQ(RunProgram({CodecToolPath(), "scramble", tmp / "in.txt"}, &out), 2);
}

class ShippedFormatsTest : public CodecFixture {};

TEST_F(ShippedFormatsTest, EveryShippedFormatIsListedAndTheMp3FormatIsSelected) {
    CreateForm();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().second;
    std::vector<std::string> names;
    for (const auto& [name, path] : ShippedSources()) names.push_back(name);
    // Asserted, because names is indexed by list position and by row from here on.
    ASSERT_EQ(FormatList(), names);

    const int selected = F().spSkinComboBox1.ItemIndex();
    ASSERT_GE(selected, 0);
    const std::string name = F().spSkinComboBox1.Text();
    EXPECT_NE(Lower(name).find("mp3"), std::string::npos);
    // No later name may hold "mp3", which makes the selected one the last match.
    for (size_t i = static_cast<size_t>(selected) + 1; i < names.size(); ++i)
        EXPECT_EQ(Lower(names[i]).find("mp3"), std::string::npos) << names[i];
    EXPECT_TRUE(SameText(F().StringGrid1.Cell(CodecColumn::Tool, selected), "ffmpeg"));
    EXPECT_EQ(F().StringGrid1.Cell(CodecColumn::Ext, selected), "mp3");
    EXPECT_EQ(F().spSkinLabel2.Caption(), "Quality : 64 Kbps (28MB/cd)");
    EXPECT_EQ(F().spSkinButton1.Caption(), "Mono");

    // Every row names a tool kind, an argument template and an extension.
    for (int row = 0; row < F().StringGrid1.RowCount(); ++row) {
        SCOPED_TRACE(names[static_cast<size_t>(row)]);
        EXPECT_EQ(F().StringGrid1.Cell(CodecColumn::Name, row), names[static_cast<size_t>(row)]);
        // Lowered first, since the cell keeps the letter case of the definition.
        const std::string tool = Lower(F().StringGrid1.Cell(CodecColumn::Tool, row));
        EXPECT_TRUE(tool == "ffmpeg" || tool == "mencoder" || tool == "wencoder") << tool;
        EXPECT_NE(F().StringGrid1.Cell(CodecColumn::Code, row), "");
        EXPECT_NE(F().StringGrid1.Cell(CodecColumn::Ext, row), "");
    }
}

}  // namespace
