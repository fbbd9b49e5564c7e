// The details panel: ID3v1 fields and the size of the selected file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <cerrno>
#include <cstring>

#include "filelist/file_details.h"
#include "filelist/file_list.h"
#include "filelist_fixture.h"
#include "main/wizard.h"
#include "platform/posix/error.h"
#include "platform/qt/application.h"

using namespace vk;

namespace {

// Runs the details panel from a click on a row of the file list to the lines it shows, with files
// written to a temporary folder. The click reads the ID3v1 block in the last 128 bytes and the
// file's size, fills the status list with four text lines and a size line, and sets
// app.userpicked. Errors land in messages, which Select empties before its own clicks. Some tests
// call ReadId3v1Tag and FileSizeOf directly.
class DetailsTest : public FileListTest {
protected:
    // Lists one file and selects it as the user would.
    void Select(const std::string& path) {
        ShowSelectStep();
        AppendFileRow(path, ExtractDir(path));
        AppendFileRow(Temp() / "other.mp3", Temp() / "");
        WriteFile(Temp() / "other.mp3", "");
        ShowListStep();
        messages.clear();
        // Going to row 1 first makes the click on row 0 a real change of row. Row 1 needs an
        // existing file for this, or its own click would leave a message behind. The flag is reset
        // in between, so only the last click can set it.
        F().stringgrid2.ClickRow(1);
        app.userpicked = false;
        F().stringgrid2.ClickRow(0);
    }
    // Keeps the final slash: "/t/Music/song.mp3" gives "/t/Music/". Without a slash, npos + 1
    // wraps to 0 and the result is empty.
    static std::string ExtractDir(const std::string& path) {
        return path.substr(0, path.rfind('/') + 1);
    }
};

struct TagCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // the four text lines
};

TEST_F(DetailsTest, ShowsTheIdBlockFields) {
    const std::string audio(4000, '\x55');
    std::string v11 = Id3Block("Intro", "Band", "Album", "Nice one");
    // The comment field starts at byte 97, after 3 + 30 + 30 + 30 + 4 bytes. A zero in its byte 28
    // marks byte 29 as the track number, which must not show up in the comment line.
    v11[97 + 28] = '\0';
    v11[97 + 29] = '\x07';  // track 7
    // Thirty characters leave no room for a closing zero, so the reader has to stop at the field's
    // width or run on into the next field.
    std::string full = Id3Block(std::string(30, 'T'), std::string(30, 'A'), std::string(30, 'B'),
                                std::string(30, 'C'));
    const TagCase cases[] = {
        {"zero padding",
         audio + Id3Block("Intro", "Band", "Album", "Comment"),
         {"Title: Intro", "Author: Band", "Album: Album", "Comment: Comment"}},
        {"space padding keeps the spaces",
         audio + Id3Block("Intro", "Band", "", "", ' '),
         {"Title: Intro" + std::string(25, ' '), "Author: Band" + std::string(26, ' '),
          "Album: " + std::string(30, ' '), "Comment: " + std::string(30, ' ')}},
        {"ID3v1.1 track byte",
         audio + v11,
         {"Title: Intro", "Author: Band", "Album: Album", "Comment: Nice one"}},
        {"text up to the first zero byte",
         audio + Id3Block(std::string("Ab\0cd", 5), "", "", ""),
         {"Title: Ab", "Author: ", "Album: ", "Comment: "}},
        {"fields filled to the last byte",
         audio + full,
         {"Title: " + std::string(30, 'T'), "Author: " + std::string(30, 'A'),
          "Album: " + std::string(30, 'B'), "Comment: " + std::string(30, 'C')}},
        {"the whole file is the block",
         Id3Block("Only", "", "", ""),
         {"Title: Only", "Author: ", "Album: ", "Comment: "}},
        {"no tag", audio, {"Title: ", "Author: ", "Album: ", "Comment: "}},
        {"TAG not at the block's start",
         audio + "xTAG" + std::string(124, 'x'),
         {"Title: ", "Author: ", "Album: ", "Comment: "}},
        {"shorter than 128 bytes",
         Id3Block("Short", "", "", "").substr(0, 127),
         {"Title: ", "Author: ", "Album: ", "Comment: "}},
        {"empty file", "", {"Title: ", "Author: ", "Album: ", "Comment: "}},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Temp() / "Music/song.mp3";
        WriteFile(path, c.bytes);
        Select(path);
        std::vector<std::string> expected = c.lines;
        char size[32];
        // The largest case has 4000 + 128 bytes, about 0.004 MB, so each size line here reads 0.00
        // MB.
        std::snprintf(size, sizeof size, "Filesize: %.2f MB", c.bytes.size() / 1048576.0);
        expected.push_back(size);
        EXPECT_EQ(F().status.Items(), expected);
        EXPECT_TRUE(app.userpicked);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(DetailsTest, ReadIdBlockKeepsTheRawFields) {
    const std::string path = Temp() / "tagged.mp3";
    WriteFile(path, "audio" + Id3Block("Intro", "Band", "Album", "Comment", '\0', "2001", 255));
    Id3v1Tag tag;
    // Stale text shows that a read replaces what the caller's tag held. The second read below does
    // the same for a file of 13 bytes, too short for a block: the fields turn empty and the genre
    // 0.
    tag.Title = "left over";
    ReadId3v1Tag(path, tag);
    EXPECT_EQ(tag.Tag, "TAG");
    // The padding stays in the raw field, 5 + 25 bytes; the cut at the first zero happens only
    // when the lines are made.
    EXPECT_EQ(tag.Title, std::string("Intro") + std::string(25, '\0'));
    EXPECT_EQ(tag.Artist, std::string("Band") + std::string(26, '\0'));
    EXPECT_EQ(tag.Year, "2001");
    EXPECT_EQ(tag.Comment.size(), 30u);
    EXPECT_EQ(tag.Genre, 255);

    WriteFile(path, "no block here");
    ReadId3v1Tag(path, tag);
    EXPECT_EQ(tag.Tag, "");
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.Year, "");
    EXPECT_EQ(tag.Genre, 0);
}

TEST_F(DetailsTest, TextThatIsNotUtf8IsShownAsLatin1) {
    const std::string path = Temp() / "Music/song.mp3";
    // A lone E9 byte is no valid UTF-8, while C3 B6 is one letter. Each line is judged by itself:
    // reading both as Latin-1 would turn the second name's one letter into two.
    WriteFile(path, Id3Block("Caf\xE9", "Bj\xC3\xB6rk", "", ""));
    Select(path);
    // The lines keep the bytes; the list shows Latin-1 where the bytes are no UTF-8.
    EXPECT_EQ(F().status.Item(0), "Title: Caf\xE9");
    EXPECT_EQ(F().status.Item(1), "Author: Bj\xC3\xB6rk");
    auto* list = static_cast<QListWidget*>(F().status.Widget());
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("Title: Caf\u00e9"));
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("Author: Bj\u00f6rk"));
}

TEST_F(DetailsTest, SizeLines) {
    // Sizes are divided by 1048576 and rounded to two places: 3456789 gives 3.2966, shown as 3.30,
    // and the odd byte in the last case vanishes. The shifts start from int64_t because 3 << 30
    // does not fit an int.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Filesize: 0.00 MB"},
        {1048576, "Filesize: 1.00 MB"},
        {3456789, "Filesize: 3.30 MB"},
        {1048576 * 105 / 10, "Filesize: 10.50 MB"},
        // Above 2 GiB and 4 GiB: the real size, made sparse.
        {int64_t{3} << 30, "Filesize: 3072.00 MB"},
        {(int64_t{5} << 30) + 5 * 1048576 + 1, "Filesize: 5125.00 MB"},
    };
    for (const auto& [size, line] : cases) {
        SCOPED_TRACE(line);
        const std::string path = Temp() / "Music/big.wav";
        WriteFile(path, "");
        ASSERT_EQ(truncate(path.c_str(), size), 0) << std::strerror(errno);
        EXPECT_EQ(FileSizeOf(path), size);
        Select(path);
        ASSERT_EQ(F().status.Count(), 5);
        EXPECT_EQ(F().status.Item(4), line);
    }
}

TEST_F(DetailsTest, ATagAtTheEndOfAFileAbove4GiBIsRead) {
    const std::string path = Temp() / "Music/huge.mp3";
    const int64_t size = (int64_t{4} << 30) + 1000;
    WriteFile(path, "");
    // The file is a hole up to the place of the block, and the append then brings it to its full
    // size. The block starts at 4 GiB + 872; an offset cut to 32 bits would land at 872, among
    // zeros, and find no tag.
    ASSERT_EQ(truncate(path.c_str(), size - 128), 0);
    {
        std::string block = Id3Block("Far Away", "", "", "");
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, block.data(), block.size()), 128);
        close(fd);
    }
    Select(path);
    EXPECT_EQ(F().status.Items(),
              (std::vector<std::string>{
                  "Title: Far Away", "Author: ", "Album: ", "Comment: ", "Filesize: 4096.00 MB"}));
}

TEST(FileSizeOf, CountsFromTheCurrentDirectoryAndFindsFolders) {
    TempDir tmp;
    WriteFile(tmp / "five.bin", "12345");
    MakeDirs(tmp / "folder");
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const std::string before = CurrentDir();
    SetCurrentDir(tmp.Path());
    EXPECT_EQ(FileSizeOf("five.bin"), 5);
    // A folder's own size depends on the file system; what counts is that it differs from the -1
    // of a missing path.
    EXPECT_GE(FileSizeOf("folder"), 0);
    EXPECT_EQ(FileSizeOf("missing.bin"), -1);
    EXPECT_EQ(FileSizeOf(tmp / "five.bin"), 5);
    SetCurrentDir(before);
}

TEST_F(DetailsTest, AFileThatCannotBeOpenedIsReported) {
    const std::string path = Temp() / "Music/gone \"now\".mp3";
    WriteFile(path, Id3Block("Gone", "", "", ""));
    Select(path);
    ASSERT_EQ(F().status.Count(), 5);
    // The row stays in the list while its file goes away, so the next click meets a path that no
    // longer exists.
    unlink(path.c_str());
    // This line must be gone after the failed read, so the panel never shows details of another
    // file beside the error.
    F().status.Add("old line");
    app.userpicked = false;
    F().stringgrid2.ClickRow(0);  // clicking the current row raises the click too
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].second.find("\"" + path + "\""), std::string::npos) << messages[0].second;
    EXPECT_NE(messages[0].second.find(std::strerror(ENOENT)), std::string::npos)
        << messages[0].second;
    EXPECT_EQ(F().status.Count(), 0);
    EXPECT_TRUE(app.userpicked);

    // A folder where a file was: opening it fails as well.
    MakeDirs(path);
    messages.clear();
    F().stringgrid2.ClickRow(0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].second.find(path), std::string::npos);
    EXPECT_EQ(F().status.Count(), 0);
}

// A pipe, a socket or a device under a music name is refused at once; it never holds
// the window.
TEST_F(DetailsTest, APipeUnderAMusicNameIsRefusedWithoutWaiting) {
    const std::string path = Temp() / "Music/0pipe.mp3";
    MakeDirs(Temp() / "Music");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    AppendFileRow(path, Temp() / "Music/");
    Guard(ShowListStep);  // its click on row 0 reads the details
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Cannot open file \"" + path + "\". It is not a regular file.");
    EXPECT_EQ(F().status.Count(), 0);
    EXPECT_EQ(app.wizardstep, WizardStep::List);
    Id3v1Tag tag;
    EXPECT_THROW(ReadId3v1Tag("/dev/zero", tag), Error);
}

TEST_F(DetailsTest, TheEmptyListGivesNoLines) {
    ShowListStep();
    F().status.Add("old line");
    app.userpicked = false;
    F().stringgrid2.ClickRow(0);
    EXPECT_EQ(F().status.Count(), 0);
    EXPECT_TRUE(app.userpicked);
    EXPECT_TRUE(messages.empty());
}

// The grid keeps the keyboard focus after its click handler, so the keys go on moving
// the selection.
TEST_F(DetailsTest, AClickKeepsTheFocusOnTheGridAndRefillsThePanel) {
    const std::string path = Temp() / "Music/song.mp3";
    WriteFile(path, Id3Block("Intro", "", "", ""));
    F().ShowWindow();
    // Qt gives the keyboard focus only inside the active window, so the focus checks below depend
    // on this.
    QApplication::setActiveWindow(F().Widget());
    AppendFileRow(path, Temp() / "Music/");
    ShowListStep();
    EXPECT_TRUE(F().stringgrid2.Focused());
    const std::vector<std::string> lines = F().status.Items();
    F().status.Clear();
    F().stringgrid2.ClickRow(0);
    EXPECT_EQ(F().status.Items(), lines);
    EXPECT_TRUE(F().stringgrid2.Focused());
    // Qt takes the focus from a widget that gets disabled, so a handler that switched the grid off
    // while reading would lose it.
    EXPECT_TRUE(F().stringgrid2.Enabled());
}

}  // namespace
