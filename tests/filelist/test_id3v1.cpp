// The details panel's lines from an ID3v1 block and a size, without a window.
#include <gtest/gtest.h>

#include "filelist/id3v1.h"
#include "support/locale_and_names.h"

using namespace vk;

namespace {

// Builds the 128 bytes of a block: 3 for the mark, three fields of 30, 4 for the year, 30 for the
// comment and 1 for the genre. Artist, album and year are the same in every test.
std::string Block(const std::string& title, const std::string& comment, char pad,
                  unsigned char genre) {
    auto field = [pad](std::string text, size_t size) {
        text.resize(size, pad);
        return text;
    };
    return "TAG" + field(title, 30) + field("Band", 30) + field("Album", 30) + "2001" +
           field(comment, 30) + std::string(1, static_cast<char>(genre));
}

TEST(DecodeId3v1, KeepsTheRawFieldsAndShowsThemUpToTheirFirstZero) {
    // The explicit length 6 keeps the zero and the byte 7 behind it; from the literal alone the
    // string would end at "Note".
    const Id3v1Tag tag = DecodeId3v1(Block("Intro", std::string("Note\0\x07", 6), '\0', 255));
    EXPECT_EQ(tag.Tag, "TAG");
    EXPECT_EQ(tag.Title, std::string("Intro") + std::string(25, '\0'));
    EXPECT_EQ(tag.Year, "2001");
    EXPECT_EQ(tag.Comment.size(), 30u);
    // Read back through a signed char, 255 would be -1.
    EXPECT_EQ(tag.Genre, 255);
    EXPECT_EQ(FieldText(tag.Title), "Intro");
    EXPECT_EQ(FieldText(tag.Comment), "Note");  // the track number after the zero is hidden

    // Padded with spaces, the spaces show.
    EXPECT_EQ(FieldText(DecodeId3v1(Block("Intro", "", ' ', 0)).Title),
              "Intro" + std::string(25, ' '));
}

TEST(DecodeId3v1, NoBlockGivesEmptyFields) {
    // Lengths 0, 127, 128 and 103: the third is long enough but has no mark, the last has the mark
    // but is too short.
    for (const std::string& bytes : {std::string(), std::string(127, 'x'), std::string(128, 'x'),
                                     "TAG" + std::string(100, 'x')}) {
        const Id3v1Tag tag = DecodeId3v1(bytes);
        EXPECT_EQ(tag.Tag, "");
        EXPECT_EQ(tag.Title, "");
        EXPECT_EQ(tag.Genre, 0);
    }
}

TEST(DetailLines, AreTheFourFieldsAndTheSize) {
    NumericLocale c("C");
    const Id3v1Tag tag = DecodeId3v1(Block("Intro", "Fine", '\0', 1));
    // A megabyte is 1048576 bytes here: 3456789 / 1048576 = 3.297, shown as 3.30. Year and genre
    // get no line.
    EXPECT_EQ(DetailLines(tag, 3456789),
              (std::vector<std::string>{"Title: Intro", "Author: Band", "Album: Album",
                                        "Comment: Fine", "Filesize: 3.30 MB"}));
    EXPECT_EQ(FileSizeLine(1048576), "Filesize: 1.00 MB");
    EXPECT_EQ(FileSizeLine(0), "Filesize: 0.00 MB");
    // 5 * 2^32 bytes do not fit in 32 bits; the int64_t also keeps the shift itself defined.
    EXPECT_EQ(FileSizeLine(int64_t{5} << 32), "Filesize: 20480.00 MB");
}

TEST(FileSizeLine, UsesTheLocaleDecimalSeparator) {
    NumericLocale german("de_DE.UTF-8");
    if (!german.ok()) GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(FileSizeLine(1048576 * 3 / 2), "Filesize: 1,50 MB");
}

}  // namespace
