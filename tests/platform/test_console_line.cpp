// The console line: bytes of each piece as a console shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/console_line.h"

using namespace vk;

namespace {
using Reads = std::vector<std::pair<std::string, bool>>;

// Each expected entry is one call of the callback: the line as it stands, and whether this is the
// first report of that line.
struct LineCase {
    const char* name;
    std::vector<std::string> pieces;
    bool outputCloses;  // Flush after the pieces
    Reads expected;
};

class ConsoleLineTest : public ::testing::TestWithParam<LineCase> {};

// One Feed can raise several reads: one at each line feed and one for the line as it stands when
// the piece ends. After "ab\rc\n" the reads are "cb" and then the new, still empty line.
TEST_P(ConsoleLineTest, RaisesTheLinesAConsoleShows) {
    ConsoleLine line;
    line.Reset();
    Reads got;
    auto read = [&](const std::string& s, bool startsOnNewLine) {
        got.emplace_back(s, startsOnNewLine);
    };
    // Passed with its size, so a zero byte inside a piece does not cut it short.
    for (const auto& piece : GetParam().pieces) line.Feed(piece.data(), piece.size(), read);
    if (GetParam().outputCloses) line.Flush(read);
    EXPECT_EQ(got, GetParam().expected);
}

// Carriage return and backspace only move the cursor; old text stays until it is overwritten, so
// "abc", two backspaces and "X" give "aXc". A tab writes eight spaces from the cursor and does not
// go to a tab stop: after "abc" eight follow, not five. In FlagAcrossPieces, "d" is false because
// the empty line it continues was already reported. Flush repeats an unfinished last line with
// false and adds nothing when that line is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleLineTest,
    ::testing::Values(
        LineCase{
            "CarriageReturnThenLineFeedInOnePiece", {"ab\rc\n"}, false, {{"cb", true}, {"", true}}},
        LineCase{"LineSplitOverTwoPieces",
                 {"size=12 ti", "me=3.5\r"},
                 false,
                 {{"size=12 ti", true}, {"size=12 time=3.5", false}}},
        LineCase{"ShorterRewriteLeavesTheOldTail",
                 {"progress 100%\rdone"},
                 false,
                 {{"doneress 100%", true}}},
        LineCase{"RewriteRunningPastTheEndLengthens", {"abc\rwxyz"}, false, {{"wxyz", true}}},
        LineCase{"TabAfterThreeCharacters", {"abc\t"}, false, {{"abc        ", true}}},
        LineCase{
            "TabOverwritesAtTheCursor", {"abcdefghijkl\r\tX"}, false, {{"        Xjkl", true}}},
        LineCase{"BackspaceAtColumnZeroStays", {"\b\b\bab"}, false, {{"ab", true}}},
        LineCase{"BackspaceThenOverwrite", {"abc\b\bX"}, false, {{"aXc", true}}},
        LineCase{"BackspacesPastTheStart", {"ab\b\b\bZ"}, false, {{"Zb", true}}},
        LineCase{"NulAndBelAreSpaces", {std::string("a\0b\ac", 5)}, false, {{"a b c", true}}},
        LineCase{"HighBytesKept", {"\xff\xfe\x80"}, false, {{"\xff\xfe\x80", true}}},
        LineCase{"CrLf", {"abc\r\n"}, false, {{"abc", true}, {"", true}}},
        LineCase{"TwoLinesInOnePiece",
                 {"one\ntwo\n"},
                 false,
                 {{"one", true}, {"two", true}, {"", true}}},
        LineCase{"FlagAcrossPieces",
                 {"a\nb", "c\n", "d"},
                 false,
                 {{"a", true}, {"b", true}, {"bc", false}, {"", true}, {"d", false}}},
        LineCase{"LastLineWithoutLineFeedArrivesOnceMore",
                 {"last line"},
                 true,
                 {{"last line", true}, {"last line", false}}},
        LineCase{"NothingMoreWhenTheLastLineWasComplete", {"x\n"}, true, {{"x", true}, {"", true}}},
        LineCase{"RewrittenLastLineArrivesAsShown",
                 {"50%\r", "100%"},
                 true,
                 {{"50%", true}, {"100%", false}, {"100%", false}}}),
    [](const auto& test) { return std::string(test.param.name); });

// Without the second Reset, "x" would continue the unfinished line and arrive as "oldx" with the
// flag false. Reset has to clear the text, the cursor and the flag together.
TEST(ConsoleLine, ResetStartsAFreshLine) {
    ConsoleLine line;
    line.Reset();
    Reads got;
    auto read = [&](const std::string& s, bool f) { got.emplace_back(s, f); };
    line.Feed("old", 3, read);
    line.Reset();
    EXPECT_EQ(line.Current(), "");
    line.Feed("x", 1, read);
    EXPECT_EQ(got.back(), (std::pair<std::string, bool>{"x", true}));
}

}  // namespace
